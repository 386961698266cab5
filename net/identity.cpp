// Rider identity strings: building the local player's from the setup and
// splitting announced riders' into the identity table. Texture names from a
// server are outside input and only plain "@" data names are kept.
#include "net/identity.h"

#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "race/race_setup.h"
#include "vehicle/setup.h"

namespace {

const char *text_or_empty(const char *text) { return text ? text : ""; }

void copy_cut(char *out, int size, const char *text) { std::snprintf(out, (size_t)size, "%s", text); }

// A name that is too long is emptied, not cut, because a cut path would name a different file. The
// length test also leaves room for the terminating zero.
void copy_texture(char *out, const char *text) {
    if (std::strlen(text) >= IDENTITY_TEXTURE_BYTES || !identity_texture_ok(text))
        out[0] = 0;
    else
        copy_cut(out, IDENTITY_TEXTURE_BYTES, text);
}

}  // namespace

int identity_texture_ok(const char *name) {
    if (!name[0]) return 1;
    if (name[0] != '@' || name[1] == '/' || name[1] == 0) return 0;
    // Two dots are refused anywhere in the name, so "@a..b" fails as well as "@../x".
    if (std::strstr(name, "..") || std::strchr(name, '\\')) return 0;
    // The cast keeps bytes above 127 from counting as negative where char is signed, so accented
    // names pass.
    for (const char *p = name; *p; p++)
        if ((unsigned char)*p < 32 || *p == 127) return 0;
    return 1;
}

int rider_identity_build(char *buffer, int room) {
    if (room <= 0) return 0;
    const race_setup &setup = *race_setup_read();
    const char *bike = text_or_empty(setup.bike);
    const char *gear = text_or_empty(setup.skins[SKIN_GEAR]), *graphics = text_or_empty(setup.skins[SKIN_BIKE]),
               *wheels = text_or_empty(setup.skins[SKIN_WHEELS]), *helmet = text_or_empty(setup.skins[SKIN_HELMET]);
    const char *number = text_or_empty(setup.number), *name = text_or_empty(setup.name);
    size_t sum = std::strlen(bike) + std::strlen(gear) + std::strlen(graphics) + std::strlen(wheels) +
                 std::strlen(helmet) + std::strlen(number) + std::strlen(name);
    int n;
    // The 6 counts four bars and two newlines, and the strict comparison leaves a byte for the
    // zero. With a room of 465, texts adding up to 458 still take the full form (464 characters).
    if (sum + 6 < (size_t)room)
        n = std::snprintf(buffer, (size_t)room, "%s|%s|%s|%s|%s\n%s\n%s", bike, gear, graphics, wheels, helmet, number,
                          name);
    else
        n = std::snprintf(buffer, (size_t)room, "%s\n%s\n%s", bike, number, name);
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    // snprintf returns the length the uncut text would have had, so a cut text reports room - 1,
    // which is what the buffer really holds.
    return n < room ? n : room - 1;
}

// Splits in place by writing zeros over the separators, so the caller's text is changed.
void rider_identity_parse(int slot, char *text) {
    if (slot < 0 || slot >= RIDER_SLOTS || !text) return;
    rider_identity &e = rider_identity_table[slot];
    char *line2 = std::strchr(text, '\n');
    if (line2) {
        *line2++ = 0;
        char *line3 = std::strchr(line2, '\n');
        if (line3) *line3++ = 0;
        // Clearing first leaves no digits of a longer earlier number; at most three characters are
        // kept.
        std::memset(e.number, 0, sizeof e.number);
        std::strncpy(e.number, line2, 3);
        if (line3) {
            char *end = std::strchr(line3, '\n');
            if (end) *end = 0;
            copy_cut(e.name, sizeof e.name, line3);
        }
    }
    char *fields[5] = {};
    int count = 0;
    char *p = text;
    // The short form has no bars and gives one field, so the entry's textures stay as they were. A
    // bar after the fifth field ends it, and the rest is dropped.
    while (count < 5) {
        fields[count++] = p;
        char *bar = std::strchr(p, '|');
        if (!bar) break;
        *bar = 0;
        p = bar + 1;
    }
    copy_cut(e.bike_id, sizeof e.bike_id, fields[0]);
    char *textures[4] = {e.riding_gear, e.bike_graphics, e.wheel_graphics, e.helmet};
    for (int i = 1; i < count; i++) copy_texture(textures[i - 1], fields[i]);
}

void rider_identity_clear() { std::memset(rider_identity_table, 0, sizeof rider_identity_table); }
