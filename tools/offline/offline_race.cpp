// The tools' offline race: start-up and shutdown of the race logic without the
// application's frame loop.
#include "tools/offline/offline_race.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/app.h"
#include "front/front.h"
#include "front/widgets.h"
#include "gfx/scene.h"
#include "net/net.h"
#include "platform/window.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/track.h"
#include "terrain/terrain.h"
#include "vehicle/setup.h"
#include "vehicle/world.h"

namespace {

// Storage behind the one-entry track list handed to track_list_use. It is static so the pointers
// outlive offline_race_open; each buffer holds 31 characters and a terminator, and longer text is
// cut there.
char folder_text[32], description_text[32];
char *folders[1] = {folder_text}, *descriptions[1] = {description_text};

}  // namespace

int offline_race_arguments(const char *tool, int argc, char **argv, std::string *data, std::string *scratch) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER SCRATCH_HOME\n", tool);
        return 0;
    }
    *data = argv[1];
    *scratch = argv[2];
    // The other code joins paths by plain concatenation, so "out" has to become "out/" or "out" +
    // "lastlog.txt" would name a file beside the folder.
    if (data->empty() || data->back() != '/') *data += '/';
    if (scratch->empty() || scratch->back() != '/') *scratch += '/';
    std::error_code ec;
    std::filesystem::create_directories(*scratch, ec);
    return 1;
}

int offline_race_open(const char *tool, const std::string &data, const std::string &scratch, const char *track_folder,
                      const char *description) {
    // The last argument 1 replaces any value inherited from the shell. SDL picks its drivers when
    // it starts, so the two driver names have to be set before the window is opened.
    setenv("RV_HOME", data.c_str(), 1);
    setenv("XDG_DATA_HOME", scratch.c_str(), 1);
    setenv("DORL_LOGFILE", (scratch + "lastlog.txt").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    race_install_hooks();
    front_install_hooks();
    net_install_hooks();
    app_install_race_hooks();
    setup_apply_stability((int)stability_slider.value);
    // The track's textures are made in an OpenGL context.
    app_window = gl_window_open(tool, 64, 48, 24, 0, 16, 0, 0);
    if (!app_window) {
        std::fprintf(stderr, "%s: no offscreen OpenGL window\n", tool);
        return 0;
    }
    app_terrain = &track_terrain;
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -sim_gravity, 0);
    contact_group = dJointGroupCreate(0);

    // The list points at these buffers, so they are filled before it is put in use.
    std::snprintf(folder_text, sizeof folder_text, "%s", track_folder);
    std::snprintf(description_text, sizeof description_text, "%s", description);
    track_list_use(folders, descriptions, 1);
    for (rider_slot &slot : rider_slot_table) slot = {nullptr, SLOT_REMOTE};
    return 1;
}

// The order matters: a bike's joints and bodies belong to ode_world, so riders go before the
// world, and textures need the OpenGL context, so the window goes last. The tests let it run after
// a race that failed to load.
void offline_race_close() {
    race_free_riders();
    if (track_loaded) track_unload();
    track_list_use(nullptr, nullptr, 0);
    if (contact_group) dJointGroupDestroy(contact_group);
    if (ode_world) dWorldDestroy(ode_world);
    contact_group = nullptr;
    ode_world = nullptr;
    dCloseODE();
    if (app_window) gl_window_close(app_window);
    app_window = nullptr;
}
