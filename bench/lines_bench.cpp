// The race reset of three robots on rabbithill with its expert lines file,
// against the same reset when the lines file ends right after a huge record
// count for its last segment (2 x 10^8 and 2 x 10^9). Goal: a damaged file
// costs at most twice an ordinary reset.
//   ./build/bench/rv_bench --benchmark_filter=LinesReset
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/roots.h"
#include "gfx/scene.h"
#include "platform/window.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/race_state.h"
#include "vehicle/setup.h"

namespace {

constexpr int EXPERT = 2, LAPS = 3;

struct lines_track {
    bool ready = false;
    std::string home, sample;
    lines_track() {
        bench::use_generated_data();
        // A home folder of its own: the damaged file stays out of every other run.
        home = "/tmp/rv-bench-lines-" + std::to_string(getpid());
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        data_roots_free();
        if (!app_window) app_window = gl_window_open("lines bench", 64, 48, 24, 0, 16, 0, 0);
        bench::create_ode_world();
        bench::choose_sample_track();
        for (auto &slot : rider_slot_table) slot = {nullptr, SLOT_REMOTE};
        setup_apply_stability(100);
        std::ifstream in(std::string(RV_DATA_DIR) + "/rabbithill/lines_expert");
        std::stringstream text;
        text << in.rdbuf();
        sample = text.str();
        ready = app_window && !sample.empty();
    }
    ~lines_track() { std::system(("rm -rf " + home).c_str()); }
    // The home copy of the lines file: the sample's up to its last segment,
    // whose count becomes count with nothing after it; none for count 0.
    void use_lines(long long count) {
        std::string folder = home + "/Rutvane/rabbithill", file = folder + "/lines_expert";
        std::remove(file.c_str());
        if (count == 0) return;
        std::system(("mkdir -p " + folder).c_str());
        // The last segment's count is the last line that holds one number.
        size_t end = sample.size() - 1, at = std::string::npos;
        while (end > 0) {
            size_t start = sample.rfind('\n', end - 1);
            start = start == std::string::npos ? 0 : start + 1;
            std::string line = sample.substr(start, end - start);
            if (!line.empty() && line.find(' ') == std::string::npos) {
                at = start;
                break;
            }
            end = start - 1;
        }
        std::ofstream(file) << sample.substr(0, at) << count << "\n";
    }
    bool reset() {
        int grid[RIDER_SLOTS] = {GRID_ROBOT, GRID_ROBOT, GRID_ROBOT};
        return race_reset({.slot_list = grid, .laps = LAPS, .skill = EXPERT}) == 1;
    }
};

void run(benchmark::State &state, long long count) {
    static lines_track t;
    if (!t.ready) {
        state.SkipWithError("no OpenGL context or no sample lines");
        return;
    }
    t.use_lines(count);
    for (auto _ : state)
        if (!t.reset()) state.SkipWithError("race reset failed");
    state.counters["records"] = lines_records_scanned;
    t.use_lines(0);
}

void BM_LinesReset_ordinary(benchmark::State &state) { run(state, 0); }
BENCHMARK(BM_LinesReset_ordinary)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_LinesReset_huge_count(benchmark::State &state) { run(state, state.range(0)); }
BENCHMARK(BM_LinesReset_huge_count)
    ->Arg(200000000)
    ->Arg(2000000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
