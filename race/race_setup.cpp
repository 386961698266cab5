// The local setup record and its reading through the front end's hook.
#include "race/race_setup.h"

#include "race/race_hooks.h"

// Until a front end fills it: the first track, the default bike and skins,
// no number and no name.
race_setup race_setup_record = {0, nullptr, "", "", {}, 0, 0.0, 0};

const race_setup *race_setup_read() {
    if (race_hooks.fill_setup) race_hooks.fill_setup(&race_setup_record);
    return &race_setup_record;
}
