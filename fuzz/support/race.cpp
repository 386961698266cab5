// The race world the game-reader harnesses run in: a physics world, the
// OpenGL context, the sample track "rabbithill" as the only installed track,
// loaded once by an empty race.
#include <ode/ode.h>

#include "front/widgets.h"
#include "fuzz/support/fuzz.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/track.h"
#include "vehicle/world.h"

static char race_folder[] = "rabbithill";
static char race_description[] = "Rabbit Hill";
static char *race_folders[] = {race_folder};
static char *race_descriptions[] = {race_description};

bool fuzz_race_prepare() {
    static int state = 0;  // 0 not tried, 1 ready, -1 failed
    if (state) return state > 0;
    state = -1;
    if (!fuzz_gl()) return false;
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -sim_gravity, 0);
    contact_group = dJointGroupCreate(0);
    track_list_use(race_folders, race_descriptions, 1);
    for (rider_slot &slot : rider_slot_table) slot = {nullptr, SLOT_REMOTE};
    int grid[RIDER_SLOTS] = {};
    if (!race_reset({.slot_list = grid, .laps = 1}) || !track_loaded) return false;
    fuzz_quiet();
    state = 1;
    return true;
}

std::string fuzz_object_file(const char *file, const uint8_t *data, size_t size) {
    std::string relative = std::string("fuzzobjects/") + file;
    fuzz_write(relative, data, size);
    return "@" + relative;
}
