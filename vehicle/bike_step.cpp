#include "vehicle/bike_step.h"

#include "vehicle/bike.h"

// NOT YET BUILT: steering, drivetrain, brakes, suspension and crashes per tick.
void bike_step(bike *) {}

float bike_engine_rpm(const bike *b) { return b->engine_speed * 9.5492965855137211f; }

// NOT YET BUILT: the drivetrain keeps the tick's torque; until then the curves
// at the current engine speed and throttle.
float bike_engine_torque(const bike *b) {
    return bike_info_torque(&b->info, bike_engine_rpm(b), b->throttle);
}

int bike_is_active(const bike *b) { return b->activity > 0.25f; }
