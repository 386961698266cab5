// What a race is set up with on the local side: the chosen track, the local
// rider (bike, race number, name, the four skins), how the track is shown
// while it loads (terrain mode, view angle) and whether the races a server
// starts are recorded. The front end fills the record
// from its pages whenever the race asks for it (race_hooks.fill_setup);
// without that hook the record keeps what was last put into it.
#pragma once

#include "vehicle/setup.h"

struct race_setup {
    int track;                           // the entry of track_folders; outside the list: none chosen
    const char *bike;                    // the bike id; null: none chosen
    const char *number;                  // the race number text
    const char *name;                    // the rider's name
    const char *skins[SKIN_LIST_COUNT];  // "@" data names by skin list; null: the default
    int terrain_mode;                    // the terrain rendering method's entry (0..4)
    double view_angle;                   // field of view in degrees
    int record_demo;                     // the Record Demo choice's entry (1: yes) for the races a server starts
};
extern race_setup race_setup_record;

// The setup as it stands now: filled through race_hooks.fill_setup when that
// is set, then returned.
const race_setup *race_setup_read();
