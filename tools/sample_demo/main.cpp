// The sample demo of the game data: a race on rabbithill run by the game's
// own race logic with nobody at the controls and recording on, written into
// the data folder as "demos/sample.rvdemo". Rider 0 is ridden here, throttle
// from the drop and steering toward the next gate of the course; the robots
// on the grid ride themselves, as their driver has them do. The random
// generator is seeded, so the same build writes the same demo.
//   rv_sample_demo DATA_FOLDER SCRATCH_HOME
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/util.h"
#include "front/widgets.h"
#include "race/demo.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/race_state.h"
#include "tools/offline/offline_race.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/world.h"

namespace fs = std::filesystem;

namespace {

// The race: the sample track, the ridden rider and three robots, 30 s of
// racing after the gate drops, three laps that nobody completes in that time.
constexpr const char *TRACK_FOLDER = "rabbithill";
constexpr int RACE_LAPS = 3;
constexpr int RACING_SECONDS = 30;
constexpr unsigned int RANDOM_SEED = 20261219u;
const int GRID[] = {GRID_HUMAN, GRID_ROBOT, GRID_ROBOT, GRID_ROBOT};
constexpr const char *DEMO_DATA_NAME = "demos/sample.rvdemo";

// The ridden rider: a throttle that holds about 35 ft/s, steering toward the
// next gate in proportion to the heading error (a full lock at 0.5 rad).
constexpr double CRUISE_SPEED = 35.0;
constexpr double THROTTLE_PER_FOOT_PER_SECOND = 0.25;
constexpr double STEER_PER_RADIAN = 1.0;

float clamp(double v, double lo, double hi) { return (float)(v < lo ? lo : v > hi ? hi : v); }

// Throttle, clutch and steering of the ridden rider for this tick.
void ride(bike *b) {
    const dReal *v = dBodyGetLinearVel(bike_frame_body(b));
    double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    bike_set_throttle(b, clamp((CRUISE_SPEED - speed) * THROTTLE_PER_FOOT_PER_SECOND, 0, 1));
    bike_set_clutch(b, 1);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
    float gate[3];
    if (!course_queries.next_gate_position || !course_queries.next_gate_position(race_gates_passed(b), gate)) {
        bike_set_steer(b, 0);
        return;
    }
    const dReal *p = dBodyGetPosition(bike_frame_body(b));
    dVector3 f;
    dBodyVectorToWorld(bike_frame_body(b), 0, 0, -1, f);
    double dx = gate[0] - p[0], dz = gate[2] - p[2];
    // Steering +1 turns the heading (f.x, f.z) toward (-f.z, f.x).
    double error = std::atan2(f[0] * dz - f[2] * dx, f[0] * dx + f[2] * dz);
    bike_set_steer(b, clamp(error * STEER_PER_RADIAN, -1, 1));
}

int fail(const char *what) {
    std::fprintf(stderr, "rv_sample_demo: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::string data, scratch;
    if (!offline_race_arguments("rv_sample_demo", argc, argv, &data, &scratch)) return 2;
    std::error_code ec;
    fs::remove(scratch + "Rutvane/demos/default.rvdemo", ec);
    // The game data read, the scratch folder as the home the recorder writes
    // to; no window on the screen and no sound.
    if (!offline_race_open("rv_sample_demo", data, scratch, TRACK_FOLDER, "Rabbit Hill")) return 1;

    rng_seed(RANDOM_SEED);
    demo_backups = 0;
    int grid[RIDER_SLOTS] = {};
    for (size_t i = 0; i < sizeof GRID / sizeof GRID[0]; i++) grid[i] = GRID[i];
    int status = 0;
    if (!race_reset({.slot_list = grid, .record_demo = 1, .laps = RACE_LAPS}) || !demo_recording) {
        status = fail("rabbithill did not load, or the demo could not be opened");
    } else {
        int end = race_clock.start_tick + RACING_SECONDS * sim_ticks_per_second;
        while (race_clock.tick < end) {
            if (race_clock.tick > race_clock.start_tick && rider_slot_table[0].bike) ride(rider_slot_table[0].bike);
            race_tick();
        }
        demo_record_tick(1);
        demo_record_stop();
        int gates = rider_slot_table[0].bike ? race_gates_passed(rider_slot_table[0].bike) : 0;
        // Into the data folder under a temporary name first, so an
        // interrupted build leaves no half demo behind.
        fs::path from = scratch + "Rutvane/" + "demos/default.rvdemo", to = data + DEMO_DATA_NAME;
        fs::path part = to;
        part += ".part";
        fs::create_directories(to.parent_path(), ec);
        fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::rename(part, to, ec);
        if (ec) {
            status = fail(("writing " + to.string() + ": " + ec.message()).c_str());
        } else {
            std::printf("rv_sample_demo: %d s of racing on %s, %ju bytes; rider 0 passed %d gates\n", RACING_SECONDS,
                        TRACK_FOLDER, (uintmax_t)fs::file_size(to, ec), gates);
        }
    }
    offline_race_close();
    return status;
}
