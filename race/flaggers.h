// Trackside signalling from the "flaggers" file: the start board that counts
// the riders down and slides away, the lap board that shows the leader's
// lap, and flaggers that wave while a rider in trouble heads for a gate
// they watch; all of them billboards whose texture follows the race.
#pragma once

#include <cstdint>

#include "platform/array.h"

struct start_board_t {
    int billboard;         // -1 when the file defines none
    uint32_t textures[5];  // countdown stages 0 to 4
    float rest[3];         // x, height above the terrain, z
    float away[3];         // where it slides to, same form
    float travel_time;     // seconds; 1 when the file gives none
};
struct lap_board_t {
    int billboard;         // -1 none
    uint32_t textures[4];  // stages 0 to 3
};
struct flagger {
    int billboard;
    uint32_t calm_texture;
    uint32_t waving_texture;
    int watched_gates[4];  // checkpoint indices, -1 none
};

extern start_board_t start_board;
extern lap_board_t lap_board;
extern growable_array flaggers;  // flagger

void flaggers_create();
void flaggers_free();
// Reads the file at path (a data name); what scans before a bad record stays.
void flaggers_load(const char *path);
// Once per rendered view: the start board's place and stage, the lap board's
// stage and every flagger's picture.
void update_boards_and_flaggers();
// The start board's stage 0..4 and slide fraction 0..1 at t seconds, the
// countdown beginning at s whole seconds.
int start_board_stage(float t, float s, float travel_time, float *fraction);
// The lap board's stage 0..3 for the leader's gates passed.
int lap_board_stage(int leader_gates);
