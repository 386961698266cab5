// Rider identity strings: the text that describes a rider to the other
// clients (bike, four skins, race number, name), the local player's built
// from the setup, and every announced rider's table entry parsed from it.
#pragma once

#include "race/online.h"
#include "race/race_state.h"

enum {
    IDENTITY_ROOM_CLIENT_INFO = 982,
    IDENTITY_ROOM_UPDATE = 465,
};

// The identity table and its entries are the race's (race/online.h).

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
