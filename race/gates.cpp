// The "timing_gates" file: reading the grid, the gates and the two lap
// lists into the course records, sizing the learned-line table, and writing
// the file back.
#include "race/gates.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/stream.h"
#include "core/util.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "platform/log.h"
#include "race/objects.h"
#include "race/race_state.h"
#include "race/track.h"
#include "vehicle/shape.h"

// Reads a track's start grid, checkpoints and lap lists from one text file, and writes them back
// in the same order. Loading frees the old course first, then stores grid places as it meets them,
// while gates and lists wait in temporary vectors until all of them prove usable. The learned-line
// table is sized from the list entries below 100000. Saving takes the names of each start gate's
// model, texture and shape from its statue.
autopilot_segment *autopilot_segments;
int autopilot_segment_count;
// Three ints for each segment, allocated and freed together with autopilot_segments.
int *best_chains;
int line_id_counter;
checkpoint *checkpoints;
int checkpoint_count;
start_gate start_gates[START_GATES_MAX];
int start_gate_count;

const char *const default_gate_model = "@startgate.dm";
const char *const default_gate_texture = "@startgate.ppm";
const char *const default_gate_shape = "@startgate.shp";

namespace {

const float pi = 3.14159265358979f;
const int line_bytes = 1024;

// 1 when the line's first word is exactly `word`.
int first_word_is(const char *line, const char *word) {
    while (*line == ' ' || *line == '\t' || *line == '\r' || *line == '\n') line++;
    size_t n = std::strlen(word);
    if (std::strncmp(line, word, n) != 0) return 0;
    // The word must end here, so a longer word that merely begins the same way is not taken for
    // it.
    char after = line[n];
    return after == 0 || after == ' ' || after == '\t' || after == '\r' || after == '\n' || after == '\f' ||
           after == '\v';
}

int all_finite(const float *v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return 0;
    return 1;
}

// Reads one lap list of "%d" entries; counts those below 100000.
void read_list(data_stream *in, std::vector<int> &list, int *segments) {
    *segments = 0;
    int value;
    // The first thing that isn't a number ends the list, which is how the "normallap:" title is
    // reached. A first list with more than GATE_LIST_MAX entries leaves a number where that title
    // is expected, and the load is then given up.
    while ((int)list.size() < GATE_LIST_MAX && stream_scanf(in, "%d", &value) == 1) {
        list.push_back(value);
        // Counted before normalise runs, yet the count still holds afterwards: a negative entry
        // becomes 0, also below 100000, and a flagged one stays flagged.
        if (value < GATE_NO_SEGMENT_END) (*segments)++;
    }
}

// Negative entries become 0, the flag of 100000 or more is kept once, and the
// index is limited to the last checkpoint.
void normalise(std::vector<int> &list, int count) {
    for (int &e : list) {
        int flag = 0;
        if (e < 0) e = 0;
        if (e >= GATE_NO_SEGMENT_END) {
            // With 20 checkpoints, 100025 becomes 25, then 19, then 100019 with the flag put back;
            // 200007 becomes 100007.
            e %= GATE_NO_SEGMENT_END;
            flag = GATE_NO_SEGMENT_END;
        }
        if (e > count - 1) e = count - 1;
        e += flag;
    }
}

// Reads one grid line; 1 when it held a place (stored unless the grid is full).
int read_grid_line(const char *line) {
    float v[4];
    char names[3][1024];
    int got = std::sscanf(line, " [ %f %f %f ] %f %1023s %1023s %1023s", &v[0], &v[1], &v[2], &v[3], names[0], names[1],
                          names[2]);
    // The four numbers are required, but the names are optional from the right: a line may give a
    // model only and take the default texture and shape.
    if (got < 4 || !all_finite(v, 4)) return 0;
    const char *model = got >= 5 ? names[0] : default_gate_model;
    const char *texture = got >= 6 ? names[1] : default_gate_texture;
    const char *shape = got >= 7 ? names[2] : default_gate_shape;
    float h = v[3];
    // Wraps the heading into -pi to pi by keeping the fraction of a turn: 4 gives f = 1.137, and
    // the fraction 0.137 gives about -2.283, which is 4 - 2 pi. A heading already in range is left
    // exactly as read.
    if (h < -pi || h > pi) {
        float f = (h + pi) / (2 * pi);
        h = (f - std::floor(f)) * 2 * pi - pi;
    }
    // The caller must have checked that start_gate_count is below START_GATES_MAX, as nothing here
    // does.
    start_gate &g = start_gates[start_gate_count];
    g.position[0] = v[0];
    g.position[1] = v[1];
    g.position[2] = v[2];
    g.heading = h;
    g.drop = 0;
    // The word "null" stands for no model, texture or shape, and timing_gates_save writes the same
    // word for a missing one.
    auto named = [](const char *n) { return std::strcmp(n, "null") ? n : nullptr; };
    // The gate piece stands 3 units from the rider's place, against the heading: at heading 0 it
    // is at z - 3.
    g.gate_piece =
        statue_add(v[0] - 3 * std::sin(h), v[1], v[2] - 3 * std::cos(h), h, named(model), named(texture), named(shape));
    start_gate_count++;
    return 1;
}

}  // namespace

// Clears what was learned but carries last_picked_tick over. The line must already be initialised,
// since its points pointer is freed and that tick is read.
void autopilot_line_empty(autopilot_line *line) {
    std::free(line->points);
    int picked = line->last_picked_tick;
    *line = autopilot_line{};
    line->learned_ticks = line->learned_pair_ticks = LINE_TIME_NONE;
    line->best_ticks = line->best_pair_ticks = LINE_TIME_NONE;
    line->last_picked_tick = picked;
}

void autopilot_segments_make(int count) {
    if (autopilot_segments) {
        // The points belong to the lines and must go before the table does, walked with the old
        // count while it still matches.
        for (int s = 0; s < autopilot_segment_count; s++)
            for (autopilot_line &l : autopilot_segments[s].lines) std::free(l.points);
    }
    std::free(autopilot_segments);
    autopilot_segments = nullptr;
    std::free(best_chains);
    best_chains = nullptr;
    autopilot_segment_count = count > 0 ? count : 0;
    if (autopilot_segment_count == 0) return;
    autopilot_segments = (autopilot_segment *)xmalloc(sizeof(autopilot_segment) * (size_t)autopilot_segment_count);
    best_chains = (int *)xmalloc(sizeof(int) * 3 * (size_t)autopilot_segment_count);
    std::memset(best_chains, 0, sizeof(int) * 3 * (size_t)autopilot_segment_count);
    for (int s = 0; s < autopilot_segment_count; s++)
        for (autopilot_line &l : autopilot_segments[s].lines) {
            // The memory from xmalloc is raw. Without this, autopilot_line_empty would free a
            // garbage pointer and keep a garbage tick.
            l = autopilot_line{};
            autopilot_line_empty(&l);
        }
}

void timing_gates_free() {
    autopilot_segments_make(0);
    std::free(checkpoints);
    checkpoints = nullptr;
    checkpoint_count = 0;
    // The lap entries share this allocation, so freeing first_lap releases both lists; lap must
    // not be freed by itself.
    std::free(gate_sequence.first_lap);
    gate_sequence = gate_sequence_t{};
    start_gate_count = 0;
}

void timing_gates_load(const char *path) {
    // Done before the file is opened, so a missing or unusable file leaves no gates rather than
    // those of the previous track.
    timing_gates_free();
    data_stream *in = stream_open(path, "rb");
    if (!in) return;
    char word[81] = "";
    int have_gates = 0;
    if (stream_scanf(in, " %80s ", word) == 1) {
        // The grid is optional: a file may open with either title, but without "checkpoints:" it
        // is given up.
        if (!std::strcmp(word, "startinggate:")) {
            char line[line_bytes];
            while (stream_gets(in, line, sizeof line)) {
                if (first_word_is(line, "checkpoints:")) {
                    have_gates = 1;
                    break;
                }
                // Once the grid is full, further lines are skipped unread until the "checkpoints:"
                // title turns up.
                if (start_gate_count >= START_GATES_MAX) continue;
                // A line that holds no place ends the reading with have_gates still 0, so no gates
                // are loaded, though the places already stored remain.
                if (!read_grid_line(line)) break;
            }
        } else if (!std::strcmp(word, "checkpoints:")) {
            have_gates = 1;
        }
    }
    if (!have_gates) {
        stream_close(in);
        return;
    }

    std::vector<checkpoint> gates;
    // The "firstlap:" title doesn't scan as a number, and that ends the gates.
    while ((int)gates.size() < CHECKPOINTS_MAX) {
        float v[7];
        if (stream_scanf(in, "%f [ %f %f %f ] [ %f %f %f ] ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) != 7 ||
            !all_finite(v, 7))
            break;
        // The file puts the radius first, while the record keeps it after position and direction;
        // the last 0 is the flagged mark.
        gates.push_back({{v[1], v[2], v[3]}, {v[4], v[5], v[6]}, v[0], 0});
    }
    std::vector<int> first, lap;
    int first_segments = 0, lap_segments = 0;
    if (stream_scanf(in, " %80s ", word) == 1 && !std::strcmp(word, "firstlap:")) {
        read_list(in, first, &first_segments);
        if (stream_scanf(in, " %80s ", word) == 1 && !std::strcmp(word, "normallap:"))
            read_list(in, lap, &lap_segments);
    }
    int count = (int)gates.size();
    normalise(first, count);
    normalise(lap, count);
    // Both lists need an entry that ends a segment. Up to here only the grid has been stored, so
    // giving up leaves the checkpoints and the sequence empty.
    if (count == 0 || first.empty() || lap.empty() || first_segments == 0 || lap_segments == 0) {
        stream_close(in);
        return;
    }

    // One segment for each entry that ends one, the first lap's before the repeating lap's: 9 and
    // 7 make a table of 16, whatever the race length.
    autopilot_segments_make(first_segments + lap_segments);
    line_id_counter = 0;
    checkpoints = (checkpoint *)xmalloc(sizeof(checkpoint) * (size_t)count);
    std::memcpy(checkpoints, gates.data(), sizeof(checkpoint) * (size_t)count);
    checkpoint_count = count;
    // One block for both lists, with lap pointing into it, as timing_gates_free relies on.
    int *entries = (int *)xmalloc(sizeof(int) * (first.size() + lap.size()));
    std::memcpy(entries, first.data(), sizeof(int) * first.size());
    std::memcpy(entries + first.size(), lap.data(), sizeof(int) * lap.size());
    gate_sequence.first_lap = entries;
    gate_sequence.first_lap_count = (int)first.size();
    gate_sequence.lap = entries + first.size();
    gate_sequence.lap_count = (int)lap.size();
    gate_sequence.first_lap_segments = first_segments;
    gate_sequence.lap_segments = lap_segments;
    stream_close(in);
    if (debug_level > 0)
        log_printf("Found %d timing gates, first lap has %d gates, normal lap has %d\n", checkpoint_count,
                   gate_sequence.first_lap_count, gate_sequence.lap_count);
}

int timing_gates_save() {
    track_save_file file;
    data_stream *out = track_save_open(&file, "timing_gates");
    if (!out) return 0;
    if (start_gate_count > 0) {
        stream_printf(out, "startinggate:\n");
        for (int i = 0; i < start_gate_count; i++) {
            const start_gate &g = start_gates[i];
            stream_printf(out, "[%f %f %f]", (double)g.position[0], (double)g.position[1], (double)g.position[2]);
            stream_printf(out, " %f", (double)g.heading);
            // These stay in use when the place has no valid statue to take names from.
            const char *names[3] = {default_gate_model, default_gate_texture, default_gate_shape};
            if (g.gate_piece >= 0 && g.gate_piece < statues.count) {
                const statue *s = growable_array_at<statue>(&statues, g.gate_piece);
                const char *model = s->model ? model_get_name(s->model) : nullptr;
                const char *texture = s->texture ? texture_get_name(s->texture) : nullptr;
                const char *shape = s->sphere_set ? shape_name(s->sphere_set) : nullptr;
                names[0] = model ? model : "null";
                names[1] = texture ? texture : "null";
                names[2] = shape ? shape : "null";
            }
            // The names are read by position, so they are left out only when all three are the
            // defaults; otherwise all three are written.
            if (!std::strcmp(names[0], default_gate_model) && !std::strcmp(names[1], default_gate_texture) &&
                !std::strcmp(names[2], default_gate_shape))
                stream_printf(out, "\n");
            else
                stream_printf(out, " %s %s %s\n", names[0], names[1], names[2]);
        }
    }
    if (checkpoint_count > 0) {
        stream_printf(out, "checkpoints:\n");
        for (int i = 0; i < checkpoint_count; i++) {
            const checkpoint &c = checkpoints[i];
            stream_printf(out, "%f ", (double)c.radius);
            stream_printf(out, "[%f %f %f]", (double)c.position[0], (double)c.position[1], (double)c.position[2]);
            stream_printf(out, " ");
            stream_printf(out, "[%f %f %f]", (double)c.direction[0], (double)c.direction[1], (double)c.direction[2]);
            stream_printf(out, "\n");
        }
    }
    const int *lists[2] = {gate_sequence.first_lap, gate_sequence.lap};
    const int counts[2] = {gate_sequence.first_lap_count, gate_sequence.lap_count};
    const char *titles[2] = {"firstlap:\n", "normallap:\n"};
    for (int k = 0; k < 2; k++) {
        if (counts[k] <= 0 || !lists[k]) continue;
        stream_printf(out, "%s", titles[k]);
        // Entries go out as normalised, with the 100000 flag still in them, so reading them back
        // gives the same segment counts.
        for (int i = 0; i < counts[k]; i++) stream_printf(out, "%d ", lists[k][i]);
        stream_printf(out, "\n");
    }
    return track_save_finish(&file, out);
}
