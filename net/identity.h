// Rider identity strings: the text that describes a rider to the other
// clients (bike, four skins, race number, name), the local player's built
// from the setup, and every announced rider's table entry parsed from it.
#pragma once

#include "race/race_state.h"

enum {
    IDENTITY_ROOM_CLIENT_INFO = 982,
    IDENTITY_ROOM_UPDATE = 465,
    IDENTITY_BIKE_BYTES = 64,
    IDENTITY_NUMBER_BYTES = 8,  // at most 3 characters are kept
    IDENTITY_NAME_BYTES = 128,
    IDENTITY_TEXTURE_BYTES = 256,
};

// One slot's entry; empty texts mean none (the default skin for a texture).
// Texts that do not fit their buffer are cut, texture names that do not fit
// or are not plain "@" data names are left empty.
struct rider_identity {
    char bike_id[IDENTITY_BIKE_BYTES];
    char number[IDENTITY_NUMBER_BYTES];
    char name[IDENTITY_NAME_BYTES];
    char riding_gear[IDENTITY_TEXTURE_BYTES];
    char helmet[IDENTITY_TEXTURE_BYTES];
    char bike_graphics[IDENTITY_TEXTURE_BYTES];
    char wheel_graphics[IDENTITY_TEXTURE_BYTES];
};
extern rider_identity rider_identity_table[RIDER_SLOTS];

// Writes the local player's identity with its terminating zero into the
// buffer: the full form "bike|gear|graphics|wheels|helmet\nnumber\nname" when
// it fits with its zero, else the short form "bike\nnumber\nname" (cut to
// the room). Returns the text's length.
int rider_identity_build(char *buffer, int room);
// Splits an identity text (cut at its separators) into a slot's entry;
// fields that are absent keep their values. Slots outside 0..159 are ignored.
void rider_identity_parse(int slot, char *text);
// Every entry empty.
void rider_identity_clear();
// 1 for a texture name that may come from a server: empty, or an "@" data
// name without "..", a backslash, a leading "/" or control characters.
int identity_texture_ok(const char *name);
