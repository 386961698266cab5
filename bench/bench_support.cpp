// What the benchmarks share: data roots, a hidden GL window, a world of each
// benchmark's own and the one-track list.
#include "bench/bench_support.h"

#include <ode/ode.h>

#include <cstdlib>

#include "app/app.h"
#include "core/util.h"
#include "front/widgets.h"
#include "net/net.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/track.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/world.h"

namespace bench {

namespace {

// Gives a benchmark the surroundings the game's code expects: environment and race hooks, a GL
// context in a hidden window, a fresh physics world and a track list of one entry.
// use_generated_data belongs before open_hidden_gl, since SDL picks its video driver from the
// environment when it starts.
constexpr float gravity_ft_per_s2 = (float)-sim_gravity;

char sample_folder[] = "rabbithill";
char sample_description[] = "Rabbit Hill";
char *sample_folders[1] = {sample_folder};
char *sample_descriptions[1] = {sample_description};

}  // namespace

void use_generated_data() {
    setenv("RV_HOME", RV_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", RV_BENCH_HOME, 1);
    // The last argument of 0 keeps a driver already set by the caller, while the data roots above
    // are replaced regardless.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    race_install_hooks();
    app_install_race_hooks();
}

SDL_GLContext open_hidden_gl(const char *title, int width, int height, int depth_bits, SDL_Window **window) {
    *window = nullptr;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
    // Context attributes only affect windows created after they are set.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    if (depth_bits > 0) SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
    *window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    return *window ? SDL_GL_CreateContext(*window) : nullptr;
}

void create_ode_world() {
    net_reset();  // offline, unless the benchmark goes online itself
    // Riders go before the world, as their bikes' bodies live in it.
    race_free_riders();
    if (contact_group) dJointGroupDestroy(contact_group);
    if (ode_world) dWorldDestroy(ode_world);
    static bool started = false;
    if (!started) dInitODE2(0);
    started = true;
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, gravity_ft_per_s2, 0);
    contact_group = dJointGroupCreate(0);
    // A fixed seed and a cleared clock start each run from the same state.
    rng_seed(0);
    race_clock = {};
}

void destroy_bikes(std::vector<bike *> *bikes) {
    for (bike *b : *bikes) {
        // Slots let go of the bike before it is destroyed, so none is left pointing at freed
        // memory.
        for (auto &slot : rider_slot_table)
            if (slot.bike == b) slot.bike = nullptr;
        bike_destroy(b);
    }
    bikes->clear();
    if (contact_group) dJointGroupEmpty(contact_group);
}

void unload_track() {
    if (track_loaded) track_unload();
}

void choose_sample_track() { track_list_use(sample_folders, sample_descriptions, 1); }

}  // namespace bench
