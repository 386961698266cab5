// Bike option bits, control and setup setters, defaults and getters. Every
// setter clamps into its range and none fails.
#include <cmath>

#include "core/clamp.h"
#include "gfx/texture.h"
#include "vehicle/bike.h"

namespace {

// The throttle, sit/dab, back-up and lean setters store 0 while the crash timer runs, and
// bike_shift ignores its request. The test happens at the moment of the call, so a setter does not
// go back and clear a value stored earlier.
bool crashed(const bike *b) { return b->crash_timer > 0; }

// The bit argument is a mask such as 8, not a bit number such as 3. The arithmetic promotes to
// int, hence the casts back to a byte.
void set_bit(uint8_t *byte, int bit, int on) {
    if (on)
        *byte = (uint8_t)(*byte | bit);
    else
        *byte = (uint8_t)(*byte & ~bit);
}

const float pi = 3.14159265358979f;

}  // namespace

// --- option bits ----------------------------------------------------------

void bike_set_option_bit0(bike *b, int v) { set_bit(&b->options, BIKE_OPT_AIR_STEERING, v & 1); }
// Writes bits 1 and 2 together as one mode of 0..3: v = 3 gives 6, both bits set, and v = 0 clears
// both. The old pair has to be masked out first, or a lower mode would keep bits of the previous
// one.
void bike_set_stop_wheelies(bike *b, int v) {
    b->options = (uint8_t)((b->options & ~(BIKE_OPT_STOP_WHEELIES | BIKE_OPT_FRONT_BRAKE_CUT)) | ((v & 3) << 1));
}
// Only the lowest bit of v counts, here and in the single-bit setters below: 2 switches the option
// off although it is nonzero.
void bike_set_front_antilock(bike *b, int v) { set_bit(&b->options, BIKE_OPT_FRONT_ANTILOCK, v & 1); }
void bike_set_rear_antilock(bike *b, int v) { set_bit(&b->options, BIKE_OPT_REAR_ANTILOCK, v & 1); }
void bike_set_automatic_shifting(bike *b, int v) { set_bit(&b->options, BIKE_OPT_AUTO_SHIFT, v & 1); }
void bike_set_dab_when_stopped(bike *b, int v) { set_bit(&b->options, BIKE_OPT_DAB_WHEN_STOPPED, v & 1); }
void bike_set_realign_after_fall(bike *b, int v) { set_bit(&b->options, BIKE_OPT_REALIGN, v & 1); }
// The arcade flag lives in the second byte because the first is full: its getters below read all
// eight bits.
void bike_set_arcade_physics(bike *b, int v) { set_bit(&b->options2, BIKE_OPT2_ARCADE, v & 1); }

// These getters use plain shifts instead of the BIKE_OPT_ masks, so moving an option to another
// bit means changing its shift here as well.
int bike_option_bit0(const bike *b) { return b->options & 1; }
int bike_stop_wheelies_mode(const bike *b) { return (b->options >> 1) & 3; }
int bike_front_antilock(const bike *b) { return (b->options >> 3) & 1; }
int bike_rear_antilock(const bike *b) { return (b->options >> 4) & 1; }
int bike_automatic_shifting(const bike *b) { return (b->options >> 5) & 1; }
int bike_dab_when_stopped(const bike *b) { return (b->options >> 6) & 1; }
int bike_realign_after_fall(const bike *b) { return (b->options >> 7) & 1; }
int bike_arcade_physics(const bike *b) { return b->options2 & 1; }

// --- controls -------------------------------------------------------------

void bike_set_throttle(bike *b, float v) { b->throttle = crashed(b) ? 0 : clamp_float_nan_low(v, 0, 1); }
// Clutch, brakes and steer have no crash test and keep following the input after a fall. A clutch
// of 1 is fully closed; bike_drive_coupling scales its torque by the square, so 0.5 lets through a
// quarter at most.
void bike_set_clutch(bike *b, float v) { b->clutch = clamp_float_nan_low(v, 0, 1); }
// A fraction of the handling setup's torque: with the default of 250, a control of 0.5 asks for
// 125. bike_brake_torques may still cut that to 0 for the antilock or front brake cut options.
void bike_set_front_brake(bike *b, float v) { b->front_brake_control = clamp_float_nan_low(v, 0, 1); }
void bike_set_rear_brake(bike *b, float v) { b->rear_brake_control = clamp_float_nan_low(v, 0, 1); }
void bike_set_steer(bike *b, float v) { b->steer = clamp_float_nan_low(v, -1, 1); }
// bike_step saves this value and restores it near its end, so a back-up pulse that overrides it in
// between does not lose the player's setting.
void bike_set_sit_dab(bike *b, float v) { b->sit_dab = crashed(b) ? 0 : clamp_float_nan_low(v, 0, 1); }
// bike_step only asks whether this is above 0, and then backs up only below its slow speed; the
// size of the value does not change the pulse.
void bike_set_back_up(bike *b, float v) { b->back_up = crashed(b) ? 0 : clamp_float_nan_low(v, 0, 1); }
void bike_set_lean(bike *b, float v) { b->lean = crashed(b) ? 0 : clamp_float_nan_low(v, -1, 1); }

// Gears count from 0, so a five-speed model has no ratio at index 5 and a request for 5 returns 4.
// The search only goes down, which works because absent gears follow the present ones. Index 0 is
// returned without looking at its ratio.
int bike_present_gear(const bike_info *info, int gear) {
    if (gear < 0) gear = 0;
    if (gear > 5) gear = 5;
    while (gear > 0 && !(info->gear_ratio[gear] > 0)) gear--;
    return gear;
}

// Shifts on a change of request, so a held lever gives one shift: starting in gear 1, the requests
// 1, 1, 0, 1 lead to gears 2, 2, 2, 3. The caller must therefore also pass 0 on release, or the
// next shift in the same direction is ignored.
void bike_shift(bike *b, int request) {
    // A refused request is not remembered either. One still held when the crash timer runs out
    // therefore counts as new and shifts then.
    if (crashed(b) || request == b->shift_request || request < -1 || request > 1) return;
    b->shift_request = request;
    b->gear = bike_present_gear(&b->info, b->gear + request);
}

// Works during a crash too and leaves shift_request alone, so a lever held at the time does not
// shift again.
void bike_set_gear(bike *b, int gear) { b->gear = bike_present_gear(&b->info, gear); }

// --- handling setters -----------------------------------------------------

void bike_set_roll_damping(bike *b, float v) { b->handling.roll_damping = clamp_float_nan_low(v, 0, 100); }
void bike_set_leveling(bike *b, float v) { b->handling.leveling = clamp_float_nan_low(v, 0, 100); }
void bike_set_roll_limit_factor(bike *b, float v) { b->handling.roll_limit_factor = clamp_float_nan_low(v, 0, 64); }
// Angles are in radians; the upper bound is half a turn.
void bike_set_roll_limit_angle(bike *b, float v) { b->handling.roll_limit_angle = clamp_float_nan_low(v, 0, pi); }
void bike_set_steering_damping(bike *b, float v) { b->handling.steering_damping = clamp_float_nan_low(v, 0, 100); }
void bike_set_steering_strength(bike *b, float v) { b->handling.steering_strength = clamp_float_nan_low(v, 0, 100); }
void bike_set_max_steering_force(bike *b, float v) { b->handling.max_steering_force = clamp_float_nan_low(v, 0, 1000); }
void bike_set_direct_steering(bike *b, float v) { b->handling.direct_steering = clamp_float_nan_low(v, 0, 1); }
void bike_set_slow_damping_speed(bike *b, float v) { b->handling.slow_damping_speed = clamp_float_nan_low(v, 0, 100); }
// The lower bound of 1, unlike the 0 of most neighbours, keeps the factor from ever dropping below
// one; the landing factor has the same floor.
void bike_set_slow_damping_factor(bike *b, float v) { b->handling.slow_damping_factor = clamp_float_nan_low(v, 1, 10); }
void bike_set_landing_damping_falloff(bike *b, float v) {
    b->handling.landing_damping_falloff = clamp_float_nan_low(v, 0, 0.5f);
}
void bike_set_landing_damping_factor(bike *b, float v) {
    b->handling.landing_damping_factor = clamp_float_nan_low(v, 1, 3);
}
// The automatic clutch starts to close at this engine speed and is fully closed 2000 rpm above it.
// At the default 5000 it is half closed at 6000 rpm.
void bike_set_auto_clutch_rpm(bike *b, float v) { b->handling.auto_clutch_rpm = clamp_float_nan_low(v, 0, 5000); }
// The field brake_torque belongs to the front wheel alone; the rear has its own.
void bike_set_front_brake_torque(bike *b, float v) { b->handling.brake_torque = clamp_float_nan_low(v, 0, 500); }
void bike_set_rear_brake_torque(bike *b, float v) { b->handling.rear_brake_torque = clamp_float_nan_low(v, 0, 500); }
void bike_set_max_dab_speed(bike *b, float v) { b->handling.max_dab_speed = clamp_float_nan_low(v, 7, 100); }
void bike_set_full_lock_speed(bike *b, float v) { b->handling.full_lock_speed = clamp_float_nan_low(v, 1, 100); }
void bike_set_restricted_lock_speed(bike *b, float v) {
    b->handling.restricted_lock_speed = clamp_float_nan_low(v, 1, 100);
}
void bike_set_restricted_lock_angle(bike *b, float v) {
    // The limit is 45 degrees.
    b->handling.restricted_lock_angle = clamp_float_nan_low(v, 0, pi / 4);
}

// --- suspension, gearing and rider setters --------------------------------

void bike_set_gearing(bike *b, float countershaft_offset, float rear_offset) {
    // Offsets are in teeth and apply to the table's counts, not to the current gearing, so
    // repeated calls do not add up.
    countershaft_offset = clamp_float_nan_low(countershaft_offset, -2, 2);
    rear_offset = clamp_float_nan_low(rear_offset, -2, 2);
    // Teeth are whole, so 13 with an offset of 1.5 becomes 14. The minimum of 3 keeps the divisor
    // below away from zero, and fmax also yields 3 if the count is NaN.
    float front = std::fmax(3.0f, std::floor(b->info.countershaft_teeth + countershaft_offset));
    float rear = std::fmax(3.0f, std::floor(b->info.rear_sprocket_teeth + rear_offset));
    // bike_overall_ratio multiplies this by the gear and primary ratios, so a larger rear sprocket
    // or smaller countershaft gives a shorter gearing.
    b->final_drive = rear / front;
}

// The two damping arguments are factors of 0.5 to 2 on the model's own values, while spring,
// preload and oil are fractions within the model's ranges. All start from the table, so the call
// can be repeated without drift.
void bike_set_fork(bike *b, float compression, float rebound, float spring, float preload, float oil) {
    b->fork_compression_damping = clamp_float_nan_low(compression, 0.5f, 2) * b->info.fork_compression_damping;
    b->fork_rebound_damping = clamp_float_nan_low(rebound, 0.5f, 2) * b->info.fork_rebound_damping;
    b->fork_spring_rate = lerp_range_nan_low(b->info.fork_spring_range, spring);
    b->fork_preload = lerp_range_nan_low(b->info.fork_preload_range, preload);
    b->fork_oil = lerp_range_nan_low(b->info.fork_oil_range, oil);
}

// Same scheme as the fork, without an oil setting.
void bike_set_shock(bike *b, float compression, float rebound, float spring, float preload) {
    b->shock_compression_damping = clamp_float_nan_low(compression, 0.5f, 2) * b->info.shock_compression_damping;
    b->shock_rebound_damping = clamp_float_nan_low(rebound, 0.5f, 2) * b->info.shock_rebound_damping;
    b->shock_spring_rate = lerp_range_nan_low(b->info.shock_spring_range, spring);
    b->shock_preload = lerp_range_nan_low(b->info.shock_preload_range, preload);
}

void bike_set_rider_springs(bike *b, float vertical, float forward) {
    b->rider_vertical_spring = clamp_float_nan_low(vertical, 0, 1);
    b->rider_forward_spring = clamp_float_nan_low(forward, 0, 1);
}

void bike_set_rider_damping(bike *b, float vertical, float forward) {
    b->rider_vertical_damping = clamp_float_nan_low(vertical, 0, 1);
    b->rider_forward_damping = clamp_float_nan_low(forward, 0, 1);
}

// Moves part of the rider's mass between two bodies while the total stays the same: with a rider
// of 5 slugs and a share of 0.4, the rider body gets 2 and the frame gets its own mass plus 3.
// Both bodies must already exist.
void bike_set_rider_mass_distribution(bike *b, float share) {
    share = clamp_float_nan_low(share, 0.33f, 0.5f);
    const bike_info &i = b->info;
    dMass m;
    dMassSetZero(&m);
    dMassSetBoxTotal(&m, (double)i.frame_mass + (1.0 - (double)share) * (double)i.rider_mass, i.frame_box[0],
                     i.frame_box[1], i.frame_box[2]);
    dBodySetMass(b->bodies[BODY_FRAME], &m);
    dMassSetZero(&m);
    // The radius of 1 foot affects only the rotational inertia, since the total mass is given.
    dMassSetSphereTotal(&m, (double)share * (double)i.rider_mass, 1.0);
    dBodySetMass(b->bodies[BODY_RIDER], &m);
}

// Writes the fields directly instead of through the setters, so a changed default must be kept
// inside its setter's range by hand. It replaces setup and options, so player choices have to be
// applied afterwards. Controls, gear and body masses are not touched.
void bike_setup_defaults(bike *b) {
    const bike_info &i = b->info;
    // The same formula as bike_set_gearing with both offsets 0; keep the two in step.
    b->final_drive =
        std::fmax(3.0f, std::floor(i.rear_sprocket_teeth)) / std::fmax(3.0f, std::floor(i.countershaft_teeth));
    b->fork_compression_damping = i.fork_compression_damping;
    b->fork_rebound_damping = i.fork_rebound_damping;
    b->fork_spring_rate = lerp_range_nan_low(i.fork_spring_range, 0.5f);
    b->fork_preload = lerp_range_nan_low(i.fork_preload_range, 0.5f);
    // Oil starts at the first end of its range while springs and preloads start at 0.5, so the
    // matching bike_set_fork call passes 0 for oil.
    b->fork_oil = i.fork_oil_range[0];
    b->shock_compression_damping = i.shock_compression_damping;
    b->shock_rebound_damping = i.shock_rebound_damping;
    b->shock_spring_rate = lerp_range_nan_low(i.shock_spring_range, 0.5f);
    b->shock_preload = lerp_range_nan_low(i.shock_preload_range, 0.5f);
    b->rider_vertical_spring = b->rider_vertical_damping = 0.5f;
    b->rider_forward_spring = b->rider_forward_damping = 0.5f;

    handling_setup &h = b->handling;
    h.roll_damping = 60;
    h.leveling = 20;
    h.roll_limit_factor = 10;
    h.roll_limit_angle = pi / 4;
    h.steering_damping = 45;
    h.steering_strength = 75;
    h.max_steering_force = 400;
    h.direct_steering = 1;
    h.slow_damping_speed = 0;
    h.slow_damping_factor = 1;
    h.landing_damping_falloff = 0.25f;
    h.landing_damping_factor = 2;
    // This is the top of the setter's range, so a player can only lower it.
    h.auto_clutch_rpm = 5000;
    h.brake_torque = 250;
    h.rear_brake_torque = 250;
    h.max_dab_speed = 30;
    h.full_lock_speed = 10;
    h.restricted_lock_speed = 50;
    // This is 5 degrees.
    h.restricted_lock_angle = 0.0872665f;
    b->options = BIKE_DEFAULT_OPTIONS;
    // Clears just the arcade bit and keeps the rest of this byte, whereas the line above replaces
    // the whole first byte.
    b->options2 = (uint8_t)(b->options2 & ~BIKE_OPT2_ARCADE);
}

// --- getters --------------------------------------------------------------

dBodyID bike_frame_body(const bike *b) { return b->bodies[BODY_FRAME]; }
dBodyID bike_rider_body(const bike *b) { return b->bodies[BODY_RIDER]; }
float bike_throttle(const bike *b) { return b->throttle; }
float bike_clutch(const bike *b) { return b->clutch; }
int bike_gear(const bike *b) { return b->gear; }
const char *bike_model_name(const bike *b) { return b->info.model_id; }
const char *bike_class_name(const bike *b) { return b->info.class_name; }
const char *bike_number(const bike *b) { return b->number_text; }
const char *bike_riding_gear_texture_name(const bike *b) { return texture_get_name(b->body_texture); }
const char *bike_helmet_texture_name(const bike *b) { return texture_get_name(b->head_texture); }
const char *bike_graphics_texture_name(const bike *b) { return texture_get_name(b->bike_texture); }
const char *bike_wheels_texture_name(const bike *b) { return texture_get_name(b->wheels_texture); }
// bike_step raises the stall flag when the bike is below 5 ft/s more than 2 seconds after the gate
// drop. A finished bike reports nothing, even with the flag set.
int bike_mishap_pending(const bike *b) { return b->stall_flag != 0 && !b->finished; }

// Signed speed along the bike's own forward axis: rolling backward reads negative, and sliding
// sideways adds nothing.
float bike_speed_mph(const bike *b) {
    dBodyID frame = b->bodies[BODY_FRAME];
    const dReal *r = dBodyGetRotation(frame);  // rows; the z axis is column 2
    const dReal *v = dBodyGetLinearVel(frame);
    // ODE pads each rotation row to four values, so column 2 is at 2, 6 and 10. The minus sign is
    // there because forward is -z.
    double forward = -(r[2] * v[0] + r[6] * v[1] + r[10] * v[2]);
    // Converts feet per second to miles per hour: 44 ft/s is 30 mph.
    return (float)(forward * 0.681818);
}

// The handling getters return the value as stored after clamping, so a leveling set to 500 reads
// back as 100.
float bike_leveling(const bike *b) { return b->handling.leveling; }
float bike_roll_damping(const bike *b) { return b->handling.roll_damping; }
float bike_roll_limit_angle(const bike *b) { return b->handling.roll_limit_angle; }
float bike_roll_limit_factor(const bike *b) { return b->handling.roll_limit_factor; }
float bike_steering_damping(const bike *b) { return b->handling.steering_damping; }
float bike_steering_strength(const bike *b) { return b->handling.steering_strength; }
float bike_max_steering_force(const bike *b) { return b->handling.max_steering_force; }
float bike_direct_steering(const bike *b) { return b->handling.direct_steering; }
float bike_slow_damping_speed(const bike *b) { return b->handling.slow_damping_speed; }
float bike_slow_damping_factor(const bike *b) { return b->handling.slow_damping_factor; }
float bike_max_rpm(const bike *b) { return b->info.max_rpm; }
