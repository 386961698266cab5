// A seeded race of robots on rabbithill, run to its end by the race logic with
// nobody at the controls, and the results file it writes printed on standard
// output with its date left out. The same build prints the same results: a
// change that should not alter what the race computes can be checked against
// the output of the build before it.
//   rv_seeded_race DATA_FOLDER SCRATCH_HOME
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/util.h"
#include "race/race.h"
#include "race/race_state.h"
#include "tools/offline/offline_race.h"
#include "vehicle/course.h"
#include "vehicle/world.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *TRACK_FOLDER = "rabbithill";
constexpr unsigned int RANDOM_SEED = 20261219u;
constexpr int ROBOTS = 10;
constexpr int RACE_LAPS = 2;
constexpr int ROBOT_SKILL = 2;
// A race whose robots strand ends here, unfinished.
constexpr int LIMIT_SECONDS = 600;

int fail(const char *what) {
    std::fprintf(stderr, "rv_seeded_race: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::string data, scratch;
    if (!offline_race_arguments("rv_seeded_race", argc, argv, &data, &scratch)) return 2;
    std::error_code ec;
    const fs::path results = scratch + "Rutvane/results.txt";
    fs::remove(results, ec);
    if (!offline_race_open("rv_seeded_race", data, scratch, TRACK_FOLDER, "Rabbit Hill")) return 1;

    rng_seed(RANDOM_SEED);
    int grid[RIDER_SLOTS] = {};
    for (int i = 0; i < ROBOTS; i++) grid[i] = GRID_ROBOT;
    int status = 0;
    if (!race_reset({.slot_list = grid, .laps = RACE_LAPS, .skill = ROBOT_SKILL})) {
        status = fail("rabbithill did not load");
    } else {
        const int limit = race_clock.start_tick + LIMIT_SECONDS * sim_ticks_per_second;
        while (race_clock.tick < limit && !race_state.results_final) race_tick();
        std::ifstream in(results, std::ios::binary);
        if (!race_state.results_final || !in) {
            status = fail("the race did not end with a results file");
        } else {
            std::stringstream text;
            text << in.rdbuf();
            std::string s = text.str();
            // The first line ends with the date the file was written.
            size_t date = s.find("|Date="), end = s.find("\r\n");
            if (date != std::string::npos && end != std::string::npos && date < end) s.erase(date, end - date);
            std::cout << s;
        }
    }
    offline_race_close();
    return status;
}
