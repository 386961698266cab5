// The learned racing lines between races and the graph of their chains: the
// lines files, their thinning, circle centres, compatibility, line costs,
// the chain programme and the best chains.
#include "race/lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/stream.h"
#include "core/util.h"
#include "platform/log.h"
#include "race/autopilot.h"
#include "race/gates.h"
#include "race/learning.h"
#include "terrain/terrain_file.h"
#include "vehicle/world.h"

int lines_skill = -1;
// While this is zero, lines_write_file writes nothing and returns 0.
int lines_learning;
const char *const lines_file_names[3] = {"lines_novice", "lines_amateur", "lines_expert"};
// Not owned here: lines_free drops the pointer without freeing the text.
const char *loaded_lines_name;
// Counts the records lines_read tried in its latest call, including refused ones and those past
// the last slot.
int lines_records_scanned;

// Skills outside 0..2 are clamped, so the initial lines_skill of -1 gives the novice file.
const char *lines_file_of_skill(int skill) {
    if (skill < 0) skill = 0;
    if (skill > 2) skill = 2;
    return lines_file_names[skill];
}

namespace {

// Bounds the halving in lines_read_slot. With one run left the totals stop shrinking, so the
// limits alone might not end that loop.
constexpr int HALVING_PASSES_MAX = 17;

// "@<folder>/<name>" of the loaded track; 0 when it does not fit.
int lines_data_name(char *out, size_t size, const char *name, const char *suffix) {
    if (!name || !current_track.folder[0]) return 0;
    int n = std::snprintf(out, size, "@%s/%s%s", current_track.folder, name, suffix);
    return n > 0 && (size_t)n < size;
}

int occupied(const autopilot_line &l) { return l.point_count > 0 && l.points; }

}  // namespace

int lines_occupied(const autopilot_segment *segment) {
    int n = 0;
    for (const autopilot_line &l : segment->lines) n += occupied(l);
    return n;
}

void lines_empty_all() {
    if (!autopilot_segments) return;
    for (int s = 0; s < autopilot_segment_count; s++)
        for (autopilot_line &l : autopilot_segments[s].lines) autopilot_line_empty(&l);
}

// Writes a header with the segment count, then for each segment its number of lines and their
// records. That number and the loop below both go by occupied, and they must agree or lines_read
// loses its place. Line ids are not saved; reading hands out new ones. Returns 1 only once the new
// file has taken the old one's place.
int lines_write_file(const char *name) {
    if (!lines_learning || !autopilot_segments) return 0;
    char target[512], temporary[512];
    if (!lines_data_name(target, sizeof target, name, "") ||
        !lines_data_name(temporary, sizeof temporary, name, ".new"))
        return 0;
    // The new lines go beside the old file, which is replaced only once they
    // are all written.
    data_stream *f = stream_open(temporary, "wb");
    if (!f) {
        log_printf("Can't open '%s'; the old lines stay\n", temporary);
        return 0;
    }
    stream_printf(f, "ct03 %d\n", autopilot_segment_count);
    for (int s = 0; s < autopilot_segment_count; s++) {
        stream_printf(f, "%d\n", lines_occupied(&autopilot_segments[s]));
        for (const autopilot_line &l : autopilot_segments[s].lines) {
            if (!occupied(l)) continue;
            stream_printf(f, "%d %d %d %d %d %d %d %d %d\n", l.point_count, l.learned_ticks, l.learned_pair_ticks,
                          l.runs, l.best_ticks, l.best_pair_ticks, l.total_ticks, l.total_pair_ticks, l.failures);
            for (int k = 0; k < l.point_count; k++) {
                const line_point &p = l.points[k];
                stream_printf(f, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean);
            }
        }
    }
    // The results of the prints above are not looked at, so the close is what tells whether the
    // file is whole. It has to come before the replacement.
    if (stream_close(f) != 0) {
        log_printf("Can't write '%s'; the old lines stay\n", temporary);
        return 0;
    }
    if (!file_replace(temporary, target)) {
        log_printf("Can't replace '%s'; the old lines stay\n", target);
        return 0;
    }
    return 1;
}

void lines_write(const char *name) { lines_write_file(name); }

void lines_free() {
    lines_empty_all();
    loaded_lines_name = nullptr;
}

// Reads one record. Short means its nine numbers were not there; refused means a bad point count
// or broken points. In both cases the slot keeps what it had, because points go into a new buffer
// that is handed over only when complete.
line_record_result lines_read_slot(data_stream *stream, autopilot_line *slot) {
    int v[9];
    if (stream_scanf(stream, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                     &v[8]) < 9)
        return LINE_RECORD_SHORT;
    if (v[0] < 0 || v[0] > LINE_POINTS_MAX) return LINE_RECORD_REFUSED;
    size_t count = (size_t)v[0];
    line_point p;
    if (!slot) {
        // A record without a slot still has its points read, so that the stream stands at the next
        // record.
        for (size_t k = 0; k < count; k++)
            if (stream_scanf(stream, " [ %f %f %f ] %f %f ", &p.x, &p.y, &p.z, &p.speed, &p.lean) < 5) break;
        return LINE_RECORD_READ;
    }
    line_point *points = (line_point *)xmalloc(std::max<size_t>(1, count) * sizeof(line_point));
    for (size_t k = 0; k < count; k++) {
        line_point &q = points[k];
        if (stream_scanf(stream, " [ %f %f %f ] %f %f ", &q.x, &q.y, &q.z, &q.speed, &q.lean) < 5) {
            std::free(points);
            return LINE_RECORD_REFUSED;
        }
    }
    if (count == 0) {
        // Nothing to follow: the slot stays empty.
        std::free(points);
        return LINE_RECORD_READ;
    }
    std::free(slot->points);
    slot->points = points;
    slot->point_count = v[0];
    slot->learned_ticks = v[1];
    slot->learned_pair_ticks = v[2];
    slot->runs = v[3];
    slot->best_ticks = v[4];
    slot->best_pair_ticks = v[5];
    slot->total_ticks = v[6];
    slot->total_pair_ticks = v[7];
    slot->failures = v[8];
    slot->line_id = ++line_id_counter;
    // Halves runs and failures until the counters fit, keeping the average times nearly unchanged:
    // 9 runs with 9005 ticks become 4 runs with 1000 * 4 = 4000. The totals must be scaled before
    // runs changes, since they divide by the old value. Runs booked later then weigh more against
    // the old ones.
    for (int pass = 0; pass < HALVING_PASSES_MAX; pass++) {
        if (!(slot->total_pair_ticks > LINE_TOTAL_TICKS_MAX || slot->runs > LINE_COUNT_MAX ||
              slot->failures > LINE_COUNT_MAX))
            break;
        int h = slot->runs / 2;
        if (h != 0) {
            slot->total_ticks = (slot->total_ticks / slot->runs) * h;
            slot->total_pair_ticks = (slot->total_pair_ticks / slot->runs) * h;
            slot->runs = h;
        }
        slot->failures /= 2;
    }
    // What the halving could not bring down, such as a huge total on a single run, is cut to the
    // limit.
    slot->total_ticks = std::min(slot->total_ticks, LINE_TOTAL_TICKS_MAX);
    slot->total_pair_ticks = std::min(slot->total_pair_ticks, LINE_TOTAL_TICKS_MAX);
    slot->runs = std::min(slot->runs, LINE_COUNT_MAX);
    slot->failures = std::min(slot->failures, LINE_COUNT_MAX);
    return LINE_RECORD_READ;
}

// Lines are stored by table segment, so a file with another segment count is turned away whole.
// After that the function returns 1 even if the data ends early, and the lines read so far stay.
// Slots the file does not fill are not emptied here.
int lines_read(const char *name) {
    lines_records_scanned = 0;
    char path[512];
    if (!autopilot_segments || !lines_data_name(path, sizeof path, name, "")) return 0;
    data_stream *f = stream_open(path, "rb");
    if (!f) return 0;
    int segments = -1;
    if (stream_scanf(f, "ct03 %d ", &segments) < 1 || segments != autopilot_segment_count) {
        stream_close(f);
        return 0;
    }
    for (int s = 0; s < autopilot_segment_count; s++) {
        int c;
        if (stream_scanf(f, " %d ", &c) < 1) break;
        // A count the rest of the file cannot hold ends at the first short
        // record, at the latest at the end of the data.
        for (int j = 0; j < c; j++) {
            lines_records_scanned++;
            if (lines_read_slot(f, j < LINE_SLOTS ? &autopilot_segments[s].lines[j] : nullptr) == LINE_RECORD_SHORT)
                break;
        }
        if (debug_level > 0) log_printf("%d: %d\n", s, c);
    }
    stream_close(f);
    return 1;
}

// Tells whether c and d lie on different sides of the endless line through a and b, seen from
// above. With a (0, 0), b (10, 0), c (5, 3) and d (5, -2) the products are 30 and -20, so they do.
// A point on the line counts with the positive side. For a real crossing the test must also hold
// with the pairs swapped, as lines_cross does.
int segments_cross_xz(const line_point *a, const line_point *b, const line_point *c, const line_point *d) {
    float e = b->x - a->x, f = a->z - b->z;
    int side_c = e * (c->z - a->z) + f * (c->x - a->x) >= 0;
    int side_d = e * (d->z - b->z) + f * (d->x - b->x) >= 0;
    return side_c != side_d;
}

namespace {

int lines_cross(const autopilot_line &m, const autopilot_line &j) {
    for (int a = 0; a + 1 < m.point_count; a++)
        for (int b = 0; b + 1 < j.point_count; b++) {
            const line_point *p = &m.points[a], *q = &m.points[a + 1], *r = &j.points[b], *s = &j.points[b + 1];
            if (segments_cross_xz(p, q, r, s) && segments_cross_xz(r, s, p, q)) return 1;
        }
    return 0;
}

}  // namespace

// Thins crowded segments of the first lap only. Each pass counts for every line how many others it
// crosses, empties one of those with the most crossings, then the slot learning would replace
// next.
void lines_prune() {
    if (!autopilot_segments) return;
    int first = autopilot_first_lap_segments();
    for (int s = 0; s < first && s < autopilot_segment_count; s++) {
        autopilot_segment &seg = autopilot_segments[s];
        int c = lines_occupied(&seg);
        while (c > LINES_CROWDED) {
            int crossings[LINE_SLOTS] = {};
            for (int m = 0; m < LINE_SLOTS; m++) {
                if (seg.lines[m].point_count < 2) continue;
                for (int j = 0; j < LINE_SLOTS; j++)
                    if (j != m && seg.lines[j].point_count >= 2 && lines_cross(seg.lines[m], seg.lines[j]))
                        crossings[m]++;
            }
            int victim = -1;
            for (int m = 0; m < LINE_SLOTS; m++) {
                // A line that crosses no other cannot be the victim, so this step may empty
                // nothing.
                if (crossings[m] < 1) continue;
                if (victim < 0 || crossings[m] > crossings[victim]) {
                    victim = m;
                    continue;
                }
                if (crossings[m] < crossings[victim]) continue;
                const autopilot_line &l = seg.lines[m], &v = seg.lines[victim];
                bool better;
                if (l.runs && !v.runs)
                    better = true;
                else if (l.runs && v.runs)
                    better = l.total_pair_ticks / l.runs < v.total_pair_ticks / v.runs;
                else if (!l.runs && !v.runs)
                    better = l.learned_pair_ticks < v.learned_pair_ticks;
                else
                    better = false;
                if (better) victim = m;
            }
            if (victim >= 0) autopilot_line_empty(&seg.lines[victim]);
            // Picked after the victim is gone, so the scores and the crowding are those of the
            // lines that remain.
            int other = autopilot_pick_slot_to_replace(&seg);
            if (other >= 0) autopilot_line_empty(&seg.lines[other]);
            // The count drops by two whatever was emptied, so the loop ends even when nothing
            // crosses or no slot may be picked.
            c -= 2;
        }
    }
}

// ---- the line graph ----

line_point circle_centre_xz(const line_point &p0, const line_point &p1, const line_point &p2) {
    float dx = p1.x - p0.x, dz = p1.z - p0.z;
    float mx = p0.x + dx / 2, mz = p0.z + dz / 2;
    float nx = dz, nz = -dx;
    float hx = (p2.x - p1.x) / 2, hz = (p2.z - p1.z) / 2;
    float qx = p1.x + hx, qz = p1.z + hz;
    float den = nx * hx + nz * hz;
    float t = std::fabs(den) > 0.000001f ? (qx * hx + qz * hz - (mx * hx + mz * hz)) / den : 1000000.0f;
    line_point c{};
    c.x = mx + t * nx;
    c.y = p0.y;
    c.z = mz + t * nz;
    return c;
}

namespace {

constexpr float JOIN_REACH_FT = 2.5f, JOIN_TANGENT_FT = 2.0f, JOIN_SPEED_DROP = 15.0f;

float horizontal_distance(const line_point &a, const line_point &b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The compatibility of one segment's slots with the next one's.
void compatibility(const autopilot_segment &from, const autopilot_segment &to, uint8_t out[LINE_SLOTS][LINE_SLOTS]) {
    for (int i = 0; i < LINE_SLOTS; i++) {
        const autopilot_line &a = from.lines[i];
        // Three points are needed for the circle at the end of a line. A shorter line gets a row
        // of zeros and so cannot be continued in any chain.
        if (a.point_count < 3 || !a.points) {
            std::memset(out[i], 0, LINE_SLOTS);
            continue;
        }
        const line_point &last = a.points[a.point_count - 1];
        // The end of line a is carried on as the circle through its last three points. Line b fits
        // if it starts near that circle, if its first two points are about equally far from the
        // centre, so that it runs along the circle, and if a does not arrive too fast. For radius
        // 40 and speed 60, b must start 37.5 to 42.5 from the centre at a speed of at least 45.
        line_point q = circle_centre_xz(a.points[a.point_count - 3], a.points[a.point_count - 2], last);
        float r = horizontal_distance(q, last), v = std::fabs(last.speed);
        // Kept at 0 or more because squares are compared: for radius 1 a lower bound of -1.5 would
        // square to 2.25 and shut out a start at distance 1.
        float lo = std::max(r - JOIN_REACH_FT, 0.0f), hi = r + JOIN_REACH_FT;
        for (int j = 0; j < LINE_SLOTS; j++) {
            const autopilot_line &b = to.lines[j];
            if (b.point_count < 2 || !b.points) {
                out[i][j] = 0;
                continue;
            }
            float d0 = horizontal_distance(q, b.points[0]), d1 = horizontal_distance(q, b.points[1]);
            out[i][j] = v <= std::fabs(b.points[0].speed) + JOIN_SPEED_DROP && lo * lo <= d0 * d0 &&
                        d0 * d0 <= hi * hi && std::fabs(d1 - d0) <= JOIN_TANGENT_FT;
        }
    }
}

}  // namespace

// Puts the two lines alone into otherwise empty segments, so that a single pair is judged by
// exactly the rule the chains use. The points are borrowed, not copied.
int lines_compatible(const autopilot_line *i, const autopilot_line *j) {
    autopilot_segment a{}, b{};
    a.lines[0] = *i;
    b.lines[0] = *j;
    uint8_t out[LINE_SLOTS][LINE_SLOTS];
    compatibility(a, b, out);
    return out[0][0];
}

// Modes 0 to 2 give expected ticks over the line's own segment: the average time plus up to 640
// ticks for the failure share. With 8 runs, 4000 total ticks and 2 failures, mode 0 gives 500 +
// 128 = 628 and mode 2, which weighs the share fourfold, 1012. Own ticks are used, not pair ticks,
// since a chain adds up every segment and would count time twice.
int autopilot_line_cost(const autopilot_line *l, int mode) {
    const int penalty_ticks = 5 * sim_ticks_per_second;
    if (mode >= 0 && mode <= 2) {
        int known = mode == 2 ? 1 : 5;
        if (l->runs < known) return LINE_COST_UNKNOWN;
        float f = (float)l->failures / (float)(l->runs + l->failures);
        if (mode == 1) f *= 1.1428572f;
        if (mode == 2) f *= 4.0f;
        return (int)((float)l->total_ticks / (float)l->runs + (float)penalty_ticks * std::clamp(f, 0.0f, 1.0f));
    }
    // Other modes rate how much a line has been tried, so the cheapest chain leads through
    // little-tried lines. A failure counts as four tries: 3 runs and 1 failure make 7, three bits,
    // cost 7000. Each doubling adds 1000, and an untried line is free. Lines failing more than
    // four times as often as they succeed get their own cost after six tries.
    if (l->runs + l->failures >= 6 && l->failures > 4 * l->runs) return LINE_COST_FAILING;
    unsigned tries = (unsigned)l->runs + 4u * (unsigned)l->failures;
    if (tries == 0) return 0;
    int bits = 0;
    while (tries) {
        bits++;
        tries >>= 1;
    }
    return 1000 * (bits + 4);
}

// After the loop, cost[a][j] is the cheapest chain that starts in slot a of segment first and can
// go on into slot j of the segment after the last; the cost of j itself is not included. back
// needs count - 1 tables of LINE_SLOTS by LINE_SLOTS, each holding the slot a chain came through.
// A segment outside the table ends the work with both partly filled.
void autopilot_line_dp(uint8_t *back, int *cost, int first, int count, int mode) {
    if (!autopilot_segments || count <= 0) return;
    uint8_t compat[LINE_SLOTS][LINE_SLOTS];
    int c[LINE_SLOTS], row[LINE_SLOTS];
    for (int k = first; k < first + count; k++) {
        int t = autopilot_segment_index(k), u = autopilot_segment_index(k + 1);
        if (t < 0 || u < 0) return;
        const autopilot_segment &seg = autopilot_segments[t];
        compatibility(seg, autopilot_segments[u], compat);
        for (int i = 0; i < LINE_SLOTS; i++) c[i] = autopilot_line_cost(&seg.lines[i], mode);
        if (k == first) {
            // The first segment has no predecessor, so it fills cost directly and has no table in
            // back.
            for (int a = 0; a < LINE_SLOTS; a++)
                for (int j = 0; j < LINE_SLOTS; j++) cost[a * LINE_SLOTS + j] = compat[a][j] ? c[a] : CHAIN_NONE;
            continue;
        }
        uint8_t *b = back + (size_t)(k - first - 1) * LINE_SLOTS * LINE_SLOTS;
        for (int a = 0; a < LINE_SLOTS; a++) {
            int *ca = cost + a * LINE_SLOTS;
            for (int j = 0; j < LINE_SLOTS; j++) {
                // LINE_SLOTS as predecessor means that no chain gets here. CHAIN_NONE plus a
                // line's cost must still fit an int, as the sum is formed before it is compared.
                int best = CHAIN_NONE, arg = LINE_SLOTS;
                for (int i = 0; i < LINE_SLOTS; i++)
                    if (compat[i][j] && c[i] + ca[i] < best) {
                        best = c[i] + ca[i];
                        arg = i;
                    }
                // Collected in row because later values of j still read the old ca; it is copied
                // over once the whole row is done.
                row[j] = best;
                b[a * LINE_SLOTS + j] = (uint8_t)arg;
            }
            std::memcpy(ca, row, sizeof row);
        }
    }
}

namespace {

// Only a line with at least five runs is named; otherwise the entry is 0, even if the chain went
// through that slot.
int chain_entry(int table_segment, int slot) {
    const autopilot_line &l = autopilot_segments[table_segment].lines[slot];
    return l.runs > 4 ? l.line_id : 0;
}

// Fills out[base + 1 .. base + count - 1] walking back from cur.
void walk_back(const uint8_t *back, int *out, int base, int count, int row, int cur) {
    // Table m - 1 gives the slot used in segment base + m, so a count of 3 reads table 1, then
    // table 0. Once no chain is found, the remaining entries become 0. The entry at base is the
    // row itself and is left to the caller.
    for (int m = count - 1; m >= 1; m--) {
        if (cur != LINE_SLOTS) cur = back[(size_t)(m - 1) * LINE_SLOTS * LINE_SLOTS + row * LINE_SLOTS + cur];
        out[base + m] = cur == LINE_SLOTS ? 0 : chain_entry(base + m, cur);
    }
}

}  // namespace

// The lap is solved first, as a closed chain that can enter its own starting slot again. The first
// lap is then the cheapest chain leading into that slot, so the order cannot be turned round.
void autopilot_best_path(int *out, int mode) {
    int F = autopilot_first_lap_segments(), L = autopilot_lap_segments();
    if (!autopilot_segments || F + L <= 0 || L <= 0) return;
    std::vector<uint8_t> back((size_t)std::max(F, L) * LINE_SLOTS * LINE_SLOTS, LINE_SLOTS);
    std::vector<int> cost(LINE_SLOTS * LINE_SLOTS, CHAIN_NONE);
    autopilot_line_dp(back.data(), cost.data(), F, L, mode);
    int start = 0;
    // The diagonal holds the chains that come back to the slot they started from, which is what
    // lets the lap be repeated.
    for (int a = 1; a < LINE_SLOTS; a++)
        if (cost[a * LINE_SLOTS + a] < cost[start * LINE_SLOTS + start]) start = a;
    int lap_cost = cost[start * LINE_SLOTS + start];
    // Has to happen before the first lap is solved, because that reuses back and cost.
    walk_back(back.data(), out, F, L, start, start);
    out[F] = chain_entry(F, start);
    int first_cost = 0;
    if (F > 0) {
        autopilot_line_dp(back.data(), cost.data(), 0, F, mode);
        int a0 = 0;
        // Here the end is fixed and the start is free, so one column is searched instead of the
        // diagonal.
        for (int a = 1; a < LINE_SLOTS; a++)
            if (cost[a * LINE_SLOTS + start] < cost[a0 * LINE_SLOTS + start]) a0 = a;
        first_cost = cost[a0 * LINE_SLOTS + start];
        walk_back(back.data(), out, 0, F, a0, start);
        out[0] = chain_entry(0, a0);
    }
    if (debug_level > 0) {
        // These are seconds for modes 0 to 2; the costs of other modes do not count ticks.
        log_printf("First lap: %f\n", first_cost * sim_dt);
        log_printf("Normal lap: %f\n", lap_cost * sim_dt);
    }
}

void autopilot_compute_best_paths() {
    int n = autopilot_segment_count;
    if (n <= 0 || !best_chains) return;
    // best_chains holds one block of n line ids per mode, so it needs room for BEST_CHAIN_MODES *
    // n entries.
    for (int mode = 0; mode < BEST_CHAIN_MODES; mode++) autopilot_best_path(best_chains + mode * n, mode);
}
