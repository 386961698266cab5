// Demo recording, playback and seeking: the format-6 writer with its backups
// and pending name, the reader of formats 4, 5 and 6 with the replayed
// riders' table, and the rewind and skip of a demo being played.
#include "race/demo.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/roots.h"
#include "core/stream.h"
#include "core/util.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "platform/assert.h"
#include "platform/log.h"
#include "race/history.h"
#include "race/online.h"
#include "race/progress.h"
#include "race/race_hooks.h"
#include "race/standings.h"
#include "race/track.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/packed_state.h"
#include "vehicle/world.h"

demo_player_t demo_player;
demo_rider demo_riders[RIDER_SLOTS];
demo_recorder_t demo_recorder;
const char *demo_file_to_play;
int demo_backups = 0;
int demo_playing;
int demo_recording;
int demo_accurate_skip;
// Null until the race installs it (race.cpp's race_install_hooks).
void (*demo_seek_tick)();

namespace {

// The recorder stores states every 4 ticks and writes them every 16.
constexpr int RECORD_STATE_PERIOD = 4;
constexpr int RECORD_WRITE_PERIOD = 16;
constexpr int MAX_BACKUPS = 100;
// Reading ahead of the race clock: records (format 6) per call, and ticks.
constexpr int READ_RECORDS_PER_TICK = 128;
constexpr int READ_AHEAD_TICKS = 64;
constexpr int READ_AHEAD_TICKS_OLD_FORMATS = 8;
// A header without a start tick: 14 s.
constexpr int DEFAULT_START_TICK = (int)(14.0 / sim_dt);
// A rewind places the file this far before its target.
constexpr int SEEK_LEAD_TICKS = 64;
constexpr int COPY_BLOCK_BYTES = 1024;

void put_word(uint8_t *p, uint32_t v) {
    for (int k = 0; k < 4; k++) p[k] = (uint8_t)(v >> (8 * k));
}
uint32_t get_word(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// ---- Recording ----

int online() { return race_online(); }

// The slots recorded, in slot order; the position in the list is the demo index.
int recorded_slots(int list[RIDER_SLOTS]) {
    int n = 0;
    int spectating = race_spectating();
    for (int i = 0; i < RIDER_SLOTS; i++) {
        if (!rider_slot_table[i].bike) continue;
        int kind = rider_slot_table[i].kind;
        int taken = !online()    ? kind == SLOT_LOCAL || kind == SLOT_ROBOT
                    : spectating ? kind == SLOT_REMOTE || kind == SLOT_ROBOT
                                 : 1;
        if (taken) list[n++] = i;
    }
    return n;
}

const char *text_or_empty(const char *t) { return t ? t : ""; }

void write_header() {
    data_stream *f = demo_recorder.file;
    int slots[RIDER_SLOTS];
    int n = recorded_slots(slots);
    stream_printf(f, "RV06 %d %d %d %d\n", n, race_clock.race_length, race_clock.extra_laps, race_clock.start_tick);
    stream_printf(f, "%s\n", current_track.folder);
    for (int i = 0; i < n; i++) {
        int s = slots[i];
        const bike *b = rider_slot_table[s].bike;
        const rider_identity &id = rider_identity_table[s];
        const char *gear, *graphics, *wheels, *helmet;
        if (online()) {
            gear = id.riding_gear;
            graphics = id.bike_graphics;
            wheels = id.wheel_graphics;
            helmet = id.helmet;
        } else {
            gear = bike_riding_gear_texture_name(b);
            graphics = bike_graphics_texture_name(b);
            wheels = bike_wheels_texture_name(b);
            helmet = bike_helmet_texture_name(b);
        }
        stream_printf(f, "%s|%s|%s|%s|%s\n%s\n%s\n\n", text_or_empty(bike_model_name(b)), text_or_empty(gear),
                      text_or_empty(graphics), text_or_empty(wheels), text_or_empty(helmet),
                      text_or_empty(bike_number(b)), id.name);
    }
    stream_flush(f);
}

void write_record_header(uint32_t payload_length, int tick, int type) {
    uint8_t h[DEMO_RECORD_HEADER_BYTES];
    put_word(h, payload_length ^ demo_recorder.previous_length);
    put_word(h + 4, (uint32_t)tick);
    h[8] = (uint8_t)type;
    stream_write(demo_recorder.file, h, sizeof h);
    demo_recorder.previous_length = payload_length;
}

// ---- Reading ----

// Reads exactly n bytes; 0 on a short read.
int read_exact(data_stream *f, void *to, int n) { return n == 0 || stream_read(f, to, n) == n; }

// Reads and drops up to n bytes; 0 when the data ended first.
int discard(data_stream *f, int64_t n) {
    uint8_t block[COPY_BLOCK_BYTES];
    while (n > 0) {
        int want = n > (int64_t)sizeof block ? (int)sizeof block : (int)n;
        int got = stream_read(f, block, want);
        if (got <= 0) return 0;
        n -= got;
    }
    return 1;
}

// Skips to the end of a record's payload: by seeking where the stream can,
// else by reading.
void skip_payload(data_stream *f, int64_t at, uint32_t length) {
    int64_t target = at + length;
    if (target <= (int64_t)UINT32_MAX && stream_seek(f, (uint32_t)target)) return;
    discard(f, target - (int64_t)stream_tell(f));
}

// One header line: ends in a newline; the newline is kept.
int read_line(data_stream *f, char line[DEMO_LINE_CHARS + 1]) {
    if (!stream_gets(f, line, DEMO_LINE_CHARS + 1)) return 0;
    size_t n = std::strlen(line);
    return n > 0 && line[n - 1] == '\n';
}
void strip_newline(char *line) {
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = 0;
}

const char *safe_texture(const char *name) {
    if (!name || !name[0]) return nullptr;
    if (name[0] == '@' && texture_name_is_safe(name)) return intern_string(name);
    log_printf("Demo: refused texture name '%.200s'\n", name);
    return nullptr;
}
const char *safe_bike_id(const char *id) {
    if (!id || !id[0]) return nullptr;
    if (std::strchr(id, '/') || std::strchr(id, '\\') || std::strchr(id, '@') || std::strstr(id, "..")) {
        log_printf("Demo: refused bike id '%.200s'\n", id);
        return nullptr;
    }
    return intern_string(id);
}

// A clock number or tick of a demo, held to what a race clock counts (as a
// server's are).
int clock_value(int v) { return v < 0 ? 0 : v > RACE_TICK_LIMIT ? RACE_TICK_LIMIT : v; }

struct demo_header {
    int version, riders, race_length, extra_laps, start_tick;
    char track[sizeof demo_player.track];
};

// Reads the header; with fill set the demo riders' table takes its riders.
// 1 when it is complete and usable.
int read_header(data_stream *f, demo_header *h, int fill) {
    char line[DEMO_LINE_CHARS + 1];
    if (!read_line(f, line)) return 0;
    h->extra_laps = 0;
    h->start_tick = DEFAULT_START_TICK;
    int got =
        std::sscanf(line, "RV%d %d %d %d %d", &h->version, &h->riders, &h->race_length, &h->extra_laps, &h->start_tick);
    if (got < 3 || h->version < 4 || h->version > 6 || h->riders < 0 || h->riders > RIDER_SLOTS) return 0;
    if (got < 4) h->extra_laps = 0;
    if (got < 5) h->start_tick = DEFAULT_START_TICK;
    // The clock takes no negative and no larger numbers than a server may give.
    h->race_length = clock_value(h->race_length);
    h->extra_laps = clock_value(h->extra_laps);
    h->start_tick = clock_value(h->start_tick);
    if (!read_line(f, line)) return 0;
    strip_newline(line);
    if (std::strlen(line) >= sizeof h->track) return 0;
    if (line[0] && !data_name_is_safe(line)) {
        log_printf("Demo: refused track name '%.200s'\n", line);
        line[0] = 0;
    }
    std::memcpy(h->track, line, std::strlen(line) + 1);  // its length checked above
    for (int r = 0; r < h->riders; r++) {
        if (!read_line(f, line)) return 0;
        strip_newline(line);
        const char *fields[5] = {};
        char *p = line;
        for (int k = 0; k < 5 && p; k++) {
            fields[k] = p;
            p = std::strchr(p, '|');
            if (p) *p++ = 0;
        }
        demo_rider &d = demo_riders[r];
        if (fill) {
            d.bike_id = safe_bike_id(fields[0]);
            d.riding_gear = safe_texture(fields[1]);
            d.bike_graphics = safe_texture(fields[2]);
            d.wheel_graphics = safe_texture(fields[3]);
            d.helmet = safe_texture(fields[4]);
        }
        if (!read_line(f, line)) return 0;
        strip_newline(line);
        if (fill) std::snprintf(d.number, sizeof d.number, "%.3s", line);
        if (h->version == 6) {
            if (!read_line(f, line)) return 0;
            strip_newline(line);
            if (fill) d.name = intern_string(line);
            do {
                if (!read_line(f, line)) return 0;
            } while (line[0] != '\n');
        }
    }
    return 1;
}

void clear_riders() {
    for (int i = 0; i < RIDER_SLOTS; i++) demo_rider_clear(i);
    demo_player.track[0] = 0;
}

int state_bytes() { return demo_player.format == 6 ? PACKED_STATE_BYTES : packed_state_size(demo_player.format); }

// Puts the player's stream at a position of the file: by seeking, else by
// reading forward to it, else by opening the file again and reading from
// its start. 0 when none of it works.
int reach_offset(int64_t target) {
    demo_player_t &p = demo_player;
    if (!p.file || target < 0) return 0;
    if (target <= (int64_t)UINT32_MAX && stream_seek(p.file, (uint32_t)target)) return 1;
    int64_t at = stream_tell(p.file);
    if (target >= at) {
        discard(p.file, target - at);
        return 1;
    }
    stream_close(p.file);
    p.file = stream_open(p.name, "rb");
    if (!p.file) {
        demo_playing = 0;
        return 0;
    }
    discard(p.file, target);
    return 1;
}

// The start of the record to go back to in a stream that can't seek: the
// last record before the current one whose tick is at or before the limit,
// else the first record; with the payload length of the record before it.
int find_record_forward(int limit, int64_t *start, uint32_t *previous) {
    demo_player_t &p = demo_player;
    int64_t end = p.records_offset;
    if (!reach_offset(p.header_length)) return 0;
    int64_t at = p.header_length;
    uint32_t prev = 0;
    *start = at;
    *previous = 0;
    while (at < end) {
        uint8_t h[DEMO_RECORD_HEADER_BYTES];
        if (!read_exact(p.file, h, sizeof h)) break;
        uint32_t length = get_word(h) ^ prev;
        int tick = (int)get_word(h + 4);
        if (tick <= limit) {
            *start = at;
            *previous = prev;
        }
        if (!discard(p.file, length)) break;
        prev = length;
        at += DEMO_RECORD_HEADER_BYTES + (int64_t)length;
    }
    return 1;
}

// Steps the format-6 stream back, record by record, to the first one at or
// before the limit (or the first record of the file).
void step_back_records(int limit) {
    demo_player_t &p = demo_player;
    while (p.records_offset > p.header_length) {
        int64_t start = p.records_offset - (int64_t)p.previous_length - DEMO_RECORD_HEADER_BYTES;
        if (start < p.header_length) break;  // a broken chain: stay where it is
        uint8_t h[8];
        if (start > (int64_t)UINT32_MAX || !stream_seek(p.file, (uint32_t)start)) {
            // No seeking in this stream: find the record from the start.
            int64_t found;
            uint32_t previous;
            if (!find_record_forward(limit, &found, &previous) || !reach_offset(found)) return;
            p.records_offset = found;
            p.previous_length = previous;
            return;
        }
        if (!read_exact(p.file, h, sizeof h)) {
            reach_offset(p.records_offset);
            return;
        }
        int tick = (int)get_word(h + 4);
        p.previous_length ^= get_word(h);
        p.records_offset = start;
        stream_seek(p.file, (uint32_t)start);
        if (tick <= limit) break;
    }
}

void tick_format6() {
    demo_player_t &p = demo_player;
    for (int n = 0; n < READ_RECORDS_PER_TICK && p.file && p.next_tick <= race_clock.tick + READ_AHEAD_TICKS; n++) {
        uint8_t h[DEMO_RECORD_HEADER_BYTES];
        if (!read_exact(p.file, h, 4)) return;
        uint32_t length = get_word(h) ^ p.previous_length;
        if (!read_exact(p.file, h + 4, 5)) return;
        // Ticks are held to what a race clock counts, so that the offsets
        // and the history's tick differences stay within an int.
        int tick = clock_value((int)get_word(h + 4));
        int type = h[8];
        int64_t payload_at = p.records_offset + DEMO_RECORD_HEADER_BYTES;
        if (type == DEMO_RECORD_STATES && length % DEMO_STATE_ENTRY_BYTES == 0) {
            if (p.first_record_tick == -1 && p.first_state_at == DEMO_OWN_CLOCK) {
                p.first_record_tick = tick;
                race_clock.tick = tick;
            }
            for (uint32_t e = 0; e < length / DEMO_STATE_ENTRY_BYTES; e++) {
                uint8_t entry[DEMO_STATE_ENTRY_BYTES];
                if (!read_exact(p.file, entry, sizeof entry)) break;
                int state_tick = clock_value((int)get_word(entry + 1));
                if (p.first_record_tick == -1) {
                    // A ghost's states are moved onto the running race by its
                    // first state, not by the record's tick: a record is written
                    // after the states it holds.
                    p.first_record_tick = tick;
                    p.tick_offset = p.first_state_at - state_tick;
                }
                if (entry[0] >= RIDER_SLOTS) continue;
                int64_t at = (int64_t)state_tick + p.tick_offset;
                if (at < 0 || at > RACE_TICK_LIMIT) continue;
                add_state_to_history(demo_riders[entry[0]].slot, entry + 5, (int)at);
            }
        } else if (type == DEMO_RECORD_TEXT) {
            char text[DEMO_LINE_CHARS + 1];
            int want = length > DEMO_LINE_CHARS ? DEMO_LINE_CHARS : (int)length;
            int got = stream_read(p.file, text, want);
            if (got < 0) got = 0;
            text[got] = 0;
            // Printed as it is: the text is never a format.
            if (got > 0) console_print(text);
            if (length > (uint32_t)got) skip_payload(p.file, payload_at, length);
        } else {
            skip_payload(p.file, payload_at, length);
        }
        p.records_offset = payload_at + length;
        p.previous_length = length;
        if (p.first_record_tick != -1) p.next_tick = tick + p.tick_offset;
    }
}

void tick_old_formats() {
    demo_player_t &p = demo_player;
    if (p.first_record_tick == -1) {
        p.first_record_tick = 0;
        p.next_tick = race_clock.tick;
    }
    const int size = state_bytes();
    while (p.file && p.next_tick <= race_clock.tick + READ_AHEAD_TICKS_OLD_FORMATS) {
        int used = 0;
        for (int s = 0; s < RIDER_SLOTS && used < p.rider_count; s++) {
            if (!rider_slot_table[s].bike || rider_slot_table[s].kind != SLOT_REMOTE) continue;
            used++;
            uint8_t state[PACKED_STATE_BYTES] = {};
            if (read_exact(p.file, state, size)) {
                add_state_to_history(s, state, p.next_tick);
                if (race_hooks.rider_replayed) race_hooks.rider_replayed(s, 1);
            } else {
                // The demo has ended: the rider falls silent.
                if (race_hooks.rider_replayed) race_hooks.rider_replayed(s, 0);
            }
        }
        for (; used < p.rider_count; used++) discard(p.file, size);
        p.next_tick++;
    }
}

}  // namespace

// ---- Recording ----

void demo_record_start() {
    if (demo_recorder.file) demo_record_stop();
    std::string name;
    if (race_state.time_trial) {
        name = track_file_name(DEMO_LAST_LAP_FILE);
    } else {
        int n = demo_backups < 0 ? 0 : demo_backups > MAX_BACKUPS ? MAX_BACKUPS : demo_backups;
        char from[64], to[64];
        for (int k = n - 2; k >= 0; k--) {
            std::snprintf(from, sizeof from, DEMO_BACKUP_NAME_FORMAT, k);
            std::snprintf(to, sizeof to, DEMO_BACKUP_NAME_FORMAT, k + 1);
            (void)file_replace(from, to);  // a backup not yet made is no fault
        }
        if (n > 0) {
            std::snprintf(to, sizeof to, DEMO_BACKUP_NAME_FORMAT, 0);
            (void)file_replace(DEMO_DEFAULT_NAME, to);  // nor is a first demo
        }
        name = DEMO_DEFAULT_NAME;
    }
    demo_recorder.file = stream_open(name.c_str(), "wb");
    if (!demo_recorder.file) return;  // the race goes on unrecorded
    demo_recorder.default_file = !race_state.time_trial;
    demo_recorder.previous_length = 0;
    demo_recording = 1;
    write_header();
    // A recording begun on the tick the last one ended (a time trial's next
    // lap) starts with the states of that tick, which the last one wrote as
    // its end: the history holds each tick once, so they are marked again.
    int slots[RIDER_SLOTS];
    int n = recorded_slots(slots);
    for (int i = 0; i < n; i++) {
        slot_history &h = state_history[slots[i]];
        if (h.pending == 0 && h.ticks[h.head] == race_clock.tick) h.pending = 1;
    }
}

void demo_record_tick(int forced) {
    if (!demo_recorder.file) return;
    const int tick = race_clock.tick;
    if (forced || tick % RECORD_STATE_PERIOD == 0)
        for (int i = 0; i < RIDER_SLOTS; i++) {
            const rider_slot &s = rider_slot_table[i];
            if (!s.bike || (s.kind != SLOT_LOCAL && s.kind != SLOT_ROBOT)) continue;
            uint8_t state[PACKED_STATE_BYTES];
            bike_pack_state(s.bike, state);
            add_state_to_history(i, state, tick);
        }
    if (!forced && tick % RECORD_WRITE_PERIOD != 0) return;
    int slots[RIDER_SLOTS];
    int n = recorded_slots(slots);
    uint32_t entries = 0;
    for (int i = 0; i < n; i++) entries += (uint32_t)state_history[slots[i]].pending;
    if (entries == 0) return;
    write_record_header(entries * DEMO_STATE_ENTRY_BYTES, tick, DEMO_RECORD_STATES);
    for (int i = 0; i < n; i++) {
        slot_history &h = state_history[slots[i]];
        for (int k = h.pending - 1; k >= 0; k--) {
            int at = (h.head - k + HISTORY_ENTRIES) % HISTORY_ENTRIES;
            uint8_t entry[DEMO_STATE_ENTRY_BYTES];
            entry[0] = (uint8_t)i;
            put_word(entry + 1, (uint32_t)h.ticks[at]);
            std::memcpy(entry + 5, h.states[at], PACKED_STATE_BYTES);
            stream_write(demo_recorder.file, entry, sizeof entry);
        }
        h.pending = 0;
    }
    stream_flush(demo_recorder.file);
}

void demo_record_text(const char *text) {
    if (!demo_recorder.file || !text) return;
    size_t n = std::strlen(text);
    // An empty record would look like the start of the file to a rewind.
    if (n == 0) return;
    write_record_header((uint32_t)n, race_clock.tick, DEMO_RECORD_TEXT);
    stream_write(demo_recorder.file, text, (int)n);
    stream_flush(demo_recorder.file);
}

void demo_record_stop() {
    demo_recording = 0;
    if (!demo_recorder.file) return;
    stream_close(demo_recorder.file);
    demo_recorder.file = nullptr;
    if (demo_recorder.pending_name[0] && demo_recorder.default_file) {
        std::string target = std::string("@demos/") + demo_recorder.pending_name;
        if (!file_replace(DEMO_DEFAULT_NAME, target.c_str()))
            console_printf("Can't name the demo '%.200s'; it stays the default demo", demo_recorder.pending_name);
        demo_recorder.pending_name[0] = 0;
    }
}

int demo_set_save_name(const char *name) {
    if (!name || !name[0] || std::strchr(name, '/') || std::strchr(name, '\\') || std::strstr(name, "..")) {
        console_print("Demo name refused: give a plain file name, without \"/\", \"\\\" or \"..\"");
        return 0;
    }
    static const char suffix[] = ".rvdemo";
    size_t n = std::strlen(name), s = sizeof suffix - 1;
    int has_suffix = n >= s && std::strcmp(name + n - s, suffix) == 0;
    if (n + (has_suffix ? 0 : s) > DEMO_NAME_CHARS) {
        console_print("Demo name refused: too long");
        return 0;
    }
    std::snprintf(demo_recorder.pending_name, sizeof demo_recorder.pending_name, "%s%s", name,
                  has_suffix ? "" : suffix);
    console_print("Demo name updated");
    return 1;
}

// ---- Playback ----

void demo_rider_clear(int slot) {
    if (slot < 0 || slot >= RIDER_SLOTS) return;
    demo_riders[slot] = {};
    demo_riders[slot].slot = -1;
}

int demo_playback_open(int first_state_tick) {
    RV_ASSERT(first_state_tick == DEMO_OWN_CLOCK || first_state_tick >= 0, "a demo opened onto a negative tick");
    demo_playback_close();
    clear_riders();
    demo_player_t &p = demo_player;
    std::string name = demo_file_to_play       ? demo_file_to_play
                       : race_state.time_trial ? track_file_name(DEMO_FAST_LAP_FILE)
                                               : std::string(DEMO_DEFAULT_NAME);
    if (name.size() > DEMO_NAME_CHARS) return 0;
    p.file = stream_open(name.c_str(), "rb");
    if (!p.file) {
        p.rider_count = 0;
        return 0;
    }
    demo_header h;
    if (!read_header(p.file, &h, 1)) {
        clear_riders();
        stream_close(p.file);
        p.file = nullptr;
        p.rider_count = 0;
        log_printf("Demo '%.200s': unreadable header\n", name.c_str());
        return 0;
    }
    std::snprintf(p.name, sizeof p.name, "%s", name.c_str());
    std::snprintf(p.track, sizeof p.track, "%s", h.track);
    p.rider_count = h.riders;
    p.tick_offset = 0;
    p.first_state_at = first_state_tick;
    p.first_record_tick = -1;
    p.next_tick = 1;
    p.format = h.version;
    p.previous_length = 0;
    p.header_length = p.records_offset = stream_tell(p.file);
    race_clock.start_tick = h.start_tick;
    race_clock.race_length = h.race_length;
    race_clock.extra_laps = h.extra_laps;
    demo_playing = 1;
    return 1;
}

void demo_playback_close() {
    if (demo_player.file) stream_close(demo_player.file);
    demo_player.file = nullptr;
    demo_player.rider_count = 0;
    demo_playing = 0;
}

void demo_playback_tick() {
    if (!demo_player.file) return;
    if (demo_player.format == 6)
        tick_format6();
    else
        tick_old_formats();
}

int demo_state_version() { return demo_playing && demo_player.format == 4 ? 4 : PACKED_STATE_VERSION; }

void demo_seek(float seconds) {
    RV_ASSERT(std::isfinite(seconds), "a demo seek to a time that is not a number");
    demo_player_t &p = demo_player;
    if (!p.file || !demo_playing || demo_recorder.file || !demo_seek_tick) return;
    for (const rider_slot &s : rider_slot_table)
        if (s.bike && s.kind != SLOT_REMOTE) return;
    race_clock_t &c = race_clock;
    if (seconds > 0 && (p.format == 6 || demo_accurate_skip)) {
        // Forward by running the race, without dirt.
        int target = (int)(c.tick + seconds / sim_dt);
        int roost = render_settings.roost_frequency;
        render_settings.roost_frequency = 0;
        while (c.tick < target) demo_seek_tick();
        render_settings.roost_frequency = roost;
        return;
    }
    int t = (int)(c.tick + seconds / sim_dt - 1);
    if (t < 0) t = 0;
    if (p.format == 6) {
        step_back_records(t - SEEK_LEAD_TICKS > 0 ? t - SEEK_LEAD_TICKS : 0);
    } else {
        int64_t at = p.header_length + (int64_t)t * p.rider_count * state_bytes();
        if (!reach_offset(at)) return;
        p.records_offset = at;
    }
    if (!p.file) return;
    p.next_tick = t;
    if (t < c.tick) {
        for (const rider_slot &s : rider_slot_table) {
            if (!s.bike) continue;
            for (int n = race_gates_passed(s.bike); n > 0; n = race_gates_passed(s.bike)) {
                int last = race_gate_tick(s.bike, n - 1);
                if (last >= 0 && last <= t) break;
                race_set_gates_passed(s.bike, n - 1);
                race_state.results_final = 0;
            }
        }
        race_update_standings();
    }
    c.tick = t;
    for (int i = 0; i < RIDER_SLOTS; i++) state_history_clear(i);
    demo_playback_tick();
    demo_seek_tick();
}

namespace {
// No demo rider has a slot before the first demo opens.
struct demo_riders_start {
    demo_riders_start() {
        for (int i = 0; i < RIDER_SLOTS; i++) demo_rider_clear(i);
    }
} the_demo_riders_start;
}  // namespace
