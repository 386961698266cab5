// Points series: loading the ".series" files and their standings, round
// positions from the moto points, and storing the running event's result.
#include "race/series.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/stream.h"
#include "core/util.h"
#include "core/vfs.h"
#include "platform/log.h"
#include "race/progress.h"
#include "race/race_state.h"
#include "race/standings.h"
#include "race/track.h"
#include "vehicle/bike.h"

// Keeps the points series in one heap array. Loading parses a definition file, reads the finishing
// positions stored beside it, then derives the round order from them, so the derived order is
// never saved. When a race ends, the standings update calls in here: the race order becomes one
// more row of positions, the rounds are recomputed and the positions file is rewritten.
// Throughout, a rider's index is its place in the series' number list, with the player one past
// the last robot. The running pair of indices selects where a result goes and is cleared once
// used.
series_t *series_list;
int series_count;
int series_selected;
int series_running = -1;
int series_running_event = -1;

namespace {

enum { NAME_BYTES = 1024 };
constexpr int ROUND_TAKEN = -1000000;
const char *const SERIES_SUFFIX = ".series";
// The fewest bytes one event's text can take: two one-letter names, time,
// laps and the points, each a digit and a separator.
constexpr int64_t EVENT_TEXT_BYTES = 2 * 2 + 2 * 2 + 2 * 2 * SERIES_POINTS;

// A name in double quotes, or one word.
int read_name(data_stream *in, char name[NAME_BYTES]) {
    // The width of 1023 leaves one byte of NAME_BYTES for the terminator, so the two must change
    // together.
    if (stream_scanf(in, " \"%1023[^\"]\"", name) == 1) return 1;
    return stream_scanf(in, " %1023s", name) == 1;
}

// Any word other than the first two counts as the highest skill, so a misspelt one does not drop
// the series.
int skill_of(const char *name) {
    if (!std::strcmp(name, "Novice")) return 0;
    if (!std::strcmp(name, "Amateur")) return 1;
    return 2;
}

int track_index(const char *folder) {
    for (int i = 0; i < track_count; i++)
        if (track_folders && track_folders[i] && !std::strcmp(track_folders[i], folder)) return i;
    return -1;
}

// Parses one series file; 0 drops it.
int parse_series(data_stream *in, series_t *s, const char *file) {
    // Both buffers are reused for each event, so names that must outlive the parse are interned
    // first.
    char name[NAME_BYTES], word[NAME_BYTES];
    if (!read_name(in, name)) return 0;
    int riders;
    if (stream_scanf(in, " %d %1023s", &riders, word) != 2) return 0;
    // The player needs an entry too, so at most 159 robots fit in the 160-entry arrays.
    if (riders < 0 || riders + 1 > SERIES_RIDERS_MAX) return 0;
    s->name = intern_string(name);
    s->skill = skill_of(word);
    s->rider_count = riders;
    for (int i = 0; i < riders; i++)
        if (stream_scanf(in, " %d", &s->numbers[i]) != 1) return 0;
    int events;
    if (stream_scanf(in, " %d", &events) != 1 || events < 0 || events > SERIES_EVENTS_MAX) return 0;
    // Every event needs its two names, time, laps and points: a count the
    // rest of the file cannot hold is refused before the events are made.
    if ((int64_t)events * EVENT_TEXT_BYTES > stream_bytes_left(in) + 1) {
        log_printf("Series '%.200s': %d events do not fit in the file\n", file, events);
        return 0;
    }
    if (debug_level) log_printf("series %s (%s)\n", file, s->name);
    // Room for at least one event is requested even when the count is zero. Clearing it matters
    // beyond the parse: only the first 40 points are read, so finishing places past those score
    // zero.
    s->events = static_cast<series_event *>(xmalloc(sizeof(series_event) * (events > 0 ? events : 1)));
    std::memset(s->events, 0, sizeof(series_event) * (events > 0 ? events : 1));
    s->event_count = events;
    for (int e = 0; e < events; e++) {
        series_event &ev = s->events[e];
        if (!read_name(in, name) || !read_name(in, word)) return 0;
        ev.name = intern_string(name);
        ev.track = track_index(word);
        // One event on a track that is not in the list drops the whole series. The caller then
        // releases what was filled in so far.
        if (ev.track < 0) return 0;
        if (stream_scanf(in, " %d %d", &ev.minutes, &ev.laps) != 2) return 0;
        for (int i = 0; i < SERIES_POINTS; i++)
            if (stream_scanf(in, " %d", &ev.moto_points[i]) != 1) return 0;
        for (int i = 0; i < SERIES_POINTS; i++)
            if (stream_scanf(in, " %d", &ev.round_points[i]) != 1) return 0;
        if (debug_level) log_printf("  event %s (%s)\n", word, ev.name);
    }
    return 1;
}

// The events with results from the standings file; a short event, or a
// place outside 1..N+1, ends the reading there.
void read_standings(series_t *s) {
    s->completed = 0;
    data_stream *in = stream_open(s->standings_file, "rb");
    if (!in) return;
    int places = s->rider_count + 1;
    for (int e = 0; e < s->event_count; e++) {
        // A row is collected here first, so a broken one leaves the event's positions untouched.
        // Places are 1-based in the file and 0-based in memory: with two robots, "2 1 3" becomes
        // 1, 0, 2, the last being the player's.
        int values[SERIES_RIDERS_MAX];
        int m = 0;
        for (; m < places; m++)
            if (stream_scanf(in, " %d", &values[m]) != 1 || values[m] < 1 || values[m] > places) break;
        if (m < places) break;
        for (int i = 0; i < places; i++) s->events[e].positions[i] = values[i] - 1;
        s->completed = e + 1;
    }
    stream_close(in);
}

void write_standings(const series_t *s) {
    // Written beside the real file, which is replaced only after the close has succeeded.
    std::string temp = std::string(s->standings_file) + ".new";
    data_stream *out = stream_open(temp.c_str(), "wb");
    if (!out) return;
    for (int e = 0; e < s->completed; e++) {
        for (int i = 0; i <= s->rider_count; i++) stream_printf(out, "%d ", s->events[e].positions[i] + 1);
        stream_printf(out, "\n");
    }
    // The old standings stay until the new ones are complete.
    if (stream_close(out) != 0 || !file_replace(temp.c_str(), s->standings_file))
        log_printf("Can't write the standings '%.200s'\n", s->standings_file);
}

void free_one(series_t *s) {
    std::free(s->standings_file);
    std::free(s->events);
    // Cleared because the loader reuses the same entry for the next file after a failed parse.
    std::memset(s, 0, sizeof *s);
}

int ends_with(const char *text, const char *tail) {
    size_t n = std::strlen(text), m = std::strlen(tail);
    // The length test comes first, since n - m would wrap for a name shorter than the suffix.
    return n >= m && !std::strcmp(text + n - m, tail);
}

}  // namespace

void series_compute_rounds(series_t *s) {
    int riders = s->rider_count + 1;
    int total[SERIES_RIDERS_MAX] = {};
    for (int e = 0; e < s->completed && e < s->event_count; e++) {
        series_event &ev = s->events[e];
        for (int m = 0; m < riders; m++) total[m] += ev.moto_points[ev.positions[m]];
        // Points keep adding up over the motos until an event closes the round.
        if (ev.round_points[0] == 0) continue;
        for (int f = 0; f < riders; f++) {
            // Picks the highest total for each place, a tie going to whoever finished better in
            // the closing moto. In a first round with totals 25, 47, 47 and closing positions 0,
            // 2, 1, rider 2 comes first, rider 1 second and rider 0 third.
            int o = 0;
            for (int m = 1; m < riders; m++)
                if (total[m] > total[o] || (total[m] == total[o] && ev.positions[m] < ev.positions[o])) o = m;
            ev.round_positions[o] = f;
            total[o] = ROUND_TAKEN;
        }
    }
}

int series_load_files() {
    series_free();
    const char *const *names = vfs_list_names();
    int wanted = 0;
    for (const char *const *n = names; n && *n; n++)
        if (ends_with(*n, SERIES_SUFFIX)) wanted++;
    if (wanted > 0) {
        series_list = static_cast<series_t *>(xmalloc(sizeof(series_t) * wanted));
        std::memset(series_list, 0, sizeof(series_t) * wanted);
    }
    for (const char *const *n = names; n && *n && series_count < wanted; n++) {
        if (!ends_with(*n, SERIES_SUFFIX)) continue;
        std::string file = std::string("@") + *n;
        data_stream *in = stream_open(file.c_str(), "rb");
        if (!in) continue;
        // The entry is claimed only by the increment at the end of the loop, so a dropped file
        // leaves no gap.
        series_t *s = &series_list[series_count];
        s->standings_file = xstrdup((file + "_standings").c_str());
        int ok = parse_series(in, s, *n);
        stream_close(in);
        if (!ok) {
            free_one(s);
            continue;
        }
        read_standings(s);
        // Needs the positions and completed count that the standings file has just supplied.
        series_compute_rounds(s);
        series_count++;
    }
    if (series_count == 0) {
        std::free(series_list);
        series_list = nullptr;
    }
    series_selected = 0;
    series_running = -1;
    series_running_event = -1;
    return 1;
}

void series_record_race_result() {
    if (series_running < 0 || series_running >= series_count) return;
    series_t *s = &series_list[series_running];
    int event = series_running_event;
    // Only the first event without a result can take one, which keeps results in event order;
    // riding an earlier event again stores nothing.
    if (s->completed != event || event < 0 || event >= s->event_count) {
        series_running = series_running_event = -1;
        return;
    }
    series_event &ev = s->events[event];
    int N = s->rider_count;
    // Everyone starts at the last place, N, and whoever is not placed below keeps it, so several
    // riders can share it.
    for (int i = 0; i <= N; i++) ev.positions[i] = N;
    const standings_entry *list = race_state.results_final ? race_state.final_standings : race_state.live_standings;
    int place = 0;
    // The live count serves both lists, as the final one is also built with one entry per occupied
    // slot.
    for (int k = 0; k < race_state.live_count && place <= N; k++) {
        int slot = list[k].slot;
        bike *b = slot_bike(slot);
        if (!b) continue;
        if (rider_slot_table[slot].kind == SLOT_LOCAL) {
            // The player takes its own entry only, whatever its number.
            if (race_state.results_final || (race_rider_finished(b) && cut_penalty(b, race_gates_passed(b)) == 0))
                ev.positions[N] = place++;
            continue;
        }
        char text[16];
        for (int i = 0; i < N; i++) {
            // Numbers are compared as text, so a rider showing "07" does not match 7. A robot
            // whose number is not in the series takes no place.
            std::snprintf(text, sizeof text, "%d", s->numbers[i]);
            if (!std::strcmp(text, bike_number(b))) {
                ev.positions[i] = place++;
                break;
            }
        }
    }
    // The count goes up first because both the round computation and the file writer stop at it.
    s->completed++;
    series_compute_rounds(s);
    series_running = series_running_event = -1;
    write_standings(s);
}

void series_free() {
    for (int i = 0; i < series_count; i++) free_one(&series_list[i]);
    std::free(series_list);
    series_list = nullptr;
    series_count = 0;
    series_running = series_running_event = -1;
}
