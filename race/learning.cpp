// Line learning from laps: sampling riders who are not robots, turning a
// cleanly ridden segment into a line of the table, booking robots' runs and
// mishaps against the lines they followed, the slot to replace, and the
// slow-down of a robot that has finished.
#include "race/learning.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/util.h"
#include "platform/array.h"
#include "platform/log.h"
#include "race/autopilot.h"
#include "race/gate_sequence.h"
#include "race/gates.h"
#include "race/lines.h"
#include "race/progress.h"
#include "race/race_state.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/suspension.h"
#include "vehicle/world.h"

namespace {

// At 128 ticks a second this is 640 ticks. autopilot_line_score charges it by failure share, so
// one failure in four tries adds 160 ticks.
constexpr int PENALTY_TICKS = 5 * sim_ticks_per_second;  // the cost of a failure
constexpr int SAMPLE_TICKS = sim_ticks_per_second / 4;   // four samples a second
// While a segment has fewer lines than this with more runs than failures,
// autopilot_pick_slot_to_replace passes over those lines.
constexpr int PROVEN_PROTECTED = 23;
constexpr float TICK_S = (float)sim_dt;  // s, one race tick

int occupied(const autopilot_line &l) { return l.point_count > 0 && l.points; }

// Books a failure on the line the robot followed in segment k.
void book_failure(bike *b, int k) {
    // The ids form a ring over four segments, hence k % 4. The id is zeroed before the other
    // checks, so one followed segment cannot be booked twice. A line replaced in the meantime
    // carries a new line_id, so the search below finds nothing and the newcomer is not blamed.
    if (k < 0) return;
    int id = b->recent_line_ids[k % 4];
    b->recent_line_ids[k % 4] = 0;
    int t = autopilot_segment_index(k);
    if (id == 0 || t < 0) return;
    for (autopilot_line &l : autopilot_segments[t].lines)
        if (occupied(l) && l.line_id == id) {
            l.failures++;
            return;
        }
}

int sequence_value(int entry) {
    int value = gate_sequence_value(&gate_sequence, entry);
    return value < 0 ? GATE_NO_SEGMENT_END : value;
}

// e1 and e0: the two segment-ending entries before k (-1 when none).
void previous_ends(int k, int *e1, int *e0) {
    int found[2] = {-1, -1}, n = 0;
    for (int e = k - 1; e >= 0 && n < 2; e--)
        if (entry_ends_segment(sequence_value(e))) found[n++] = e;
    *e1 = found[0];
    *e0 = found[1];
}

int all_ticked(bike *b, int from, int to) {
    // From may be -1, the start of the race, which has no gate entry; the check then begins at
    // entry 0.
    for (int e = std::max(from, 0); e <= to; e++)
        if (race_gate_tick(b, e) < 0) return 0;
    return 1;
}

// Entry -1 is the start of the race and counts as tick 0, so the first segment is timed from
// there.
int tick_of(bike *b, int e) { return e < 0 ? 0 : race_gate_tick(b, e); }

void frame_position(const bike *b, float p[3]) {
    const dReal *q = dBodyGetPosition(b->bodies[BODY_FRAME]);
    p[0] = (float)q[0];
    p[1] = (float)q[1];
    p[2] = (float)q[2];
}

// Learns segment s - 1 one segment late, when s ends, because a line is rated by its time over its
// own segment and the next. With ends e0, e1 and k at ticks 1000, 1500 and 2100, a is 500 and bt
// is 1100. The samples of s - 1 have waited in one parity buffer while those of s went into the
// other.
void end_of_segment_human(bike *b, int k) {
    int s = race_segment_of_gate_count(k);
    if (s > 0 && autopilot_segments) {
        int e1, e0;
        previous_ends(k, &e1, &e0);
        if (!all_ticked(b, e0, k)) goto clean;
        {
            int a = tick_of(b, e1) - tick_of(b, e0), bt = tick_of(b, k) - tick_of(b, e0);
            growable_array &cand = b->line_samples[(s - 1) % 2];
            int t = autopilot_segment_index(s - 1);
            if (t < 0) goto clean;
            if (cand.count == 0 || (b->cancelled_parities & (1 << ((s - 1) % 2)))) {
                if (debug_level > 0) log_printf("auto pilot: %d canceled\n", t);
                goto clean;
            }
            const line_point *c = growable_array_at<line_point>(&cand, 0);
            autopilot_segment &seg = autopilot_segments[t];
            for (const autopilot_line &l : seg.lines) {
                if (!occupied(l) || l.point_count != cand.count) continue;
                bool same = true;
                // Two lines are the same when each pair of points lies within 1/16 of a unit and
                // the speeds differ by at most 1/16. Speeds keep their sign here, so a sample
                // taken in the air does not match one taken on the ground at riding speed.
                for (int i = 0; i < l.point_count && same; i++) {
                    float dx = l.points[i].x - c[i].x, dy = l.points[i].y - c[i].y, dz = l.points[i].z - c[i].z;
                    same = dx * dx + dy * dy + dz * dz <= 0.00390625f &&
                           std::fabs(l.points[i].speed - c[i].speed) <= 0.0625f;
                }
                if (same) {
                    if (debug_level > 0) log_printf("auto pilot: %d rejected (duplicate)\n", t);
                    goto clean;
                }
            }
            int target = -1;
            for (int i = 0; i < LINE_SLOTS && target < 0; i++)
                if (!occupied(seg.lines[i])) target = i;
            if (target < 0) target = autopilot_pick_slot_to_replace(&seg);
            if (target < 0) goto clean;
            autopilot_line &slot = seg.lines[target];
            // The new line has no robot runs yet, so its time gets the same quarter on top as an
            // untested line in autopilot_line_score: 800 ticks count as 1000 and lose to a tested
            // score of 900. An empty slot takes the same test, with whatever emptying left in
            // learned_pair_ticks.
            if (bt * 5 / 4 > autopilot_line_score(&slot)) {
                if (debug_level > 0) log_printf("auto pilot: %d rejected (too slow)\n", t);
                goto clean;
            }
            if (debug_level > 0)
                log_printf("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", t,
                           slot.learned_ticks * TICK_S, slot.learned_pair_ticks * TICK_S, slot.runs, slot.failures,
                           slot.runs ? (slot.total_ticks / slot.runs) * TICK_S : 0.0f,
                           slot.runs ? (slot.total_pair_ticks / slot.runs) * TICK_S : 0.0f, a * TICK_S, bt * TICK_S);
            // The slot owns its points and needs its own copy, since the sample buffer is reused
            // for later segments.
            line_point *points = (line_point *)xmalloc(sizeof(line_point) * (size_t)cand.count);
            std::memcpy(points, c, sizeof(line_point) * (size_t)cand.count);
            std::free(slot.points);
            slot.points = points;
            slot.point_count = cand.count;
            slot.runs = 0;
            slot.learned_ticks = a;
            slot.learned_pair_ticks = bt;
            slot.best_ticks = slot.best_pair_ticks = LINE_TIME_NONE;
            slot.total_ticks = slot.total_pair_ticks = 0;
            slot.failures = 0;
            // A fresh id cuts the slot off from robots that still remember the old line, so their
            // runs and failures are not booked on this one.
            slot.line_id = ++line_id_counter;
        }
    }
clean:
    // The segment after k shares its parity with the one just learned from, so that buffer and its
    // cancel bit are reset. The other buffer holds segment s and must stay for the next end. Every
    // rejection above comes through here too.
    int p = race_segment_of_gate_count(k + 1) % 2;
    b->line_samples[p].count = 0;
    b->cancelled_parities &= ~(1 << p);
}

void end_of_segment_robot(bike *b, int k) {
    int s = race_segment_of_gate_count(k);
    if (s <= 0 || !autopilot_segments) return;
    int n = b->robot_path.count;
    int q = (int)autopilot_path_progress(b);
    bool good = false;
    if (n > 0) {
        const line_point *path = growable_array_at<line_point>(&b->robot_path, 0);
        const line_point &A = path[std::clamp(q - 1, 0, n - 1)], &B = path[std::clamp(q, 0, n - 1)];
        float P[3];
        frame_position(b, P);
        float ab[3] = {B.x - A.x, B.y - A.y, B.z - A.z}, ap[3] = {P[0] - A.x, P[1] - A.y, P[2] - A.z};
        float abab = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
        // u is not clamped, so the distance is measured to the endless line through A and B. When
        // both clamp to the same point, abab is 0 and the distance to that point is used.
        float u = abab > 0 ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / abab : 0.0f;
        float off[3] = {ap[0] - u * ab[0], ap[1] - u * ab[1], ap[2] - u * ab[2]};
        const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
        float speed = std::sqrt((float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        // The robot must be within 4 units of its path and not much faster than planned: beside a
        // path speed of 30 it may do up to 32. Being slow is no failure here. Without a path, good
        // stays false.
        good = off[0] * off[0] + off[1] * off[1] + off[2] * off[2] <= 16 &&
               (speed * 0.9375f <= std::fabs(A.speed) || speed * 0.9375f <= std::fabs(B.speed));
    }
    if (!good) {
        book_failure(b, s);
        for (int &id : b->recent_line_ids) id = 0;
        return;
    }
    int e1, e0;
    previous_ends(k, &e1, &e0);
    // A gate without a tick between e0 and e1 is a failure of the segment that holds it. A gap
    // after e1 books nothing yet: at the next segment end those gates lie between the new e0 and
    // e1.
    for (int g = e0 + 1; g <= e1; g++)
        if (g >= 0 && race_gate_tick(b, g) < 0) {
            book_failure(b, race_segment_of_gate_count(g));
            for (int &id : b->recent_line_ids) id = 0;
            return;
        }
    if (!all_ticked(b, e0, k)) return;
    int a = tick_of(b, e1) - tick_of(b, e0), bt = tick_of(b, k) - tick_of(b, e0);
    int id = b->recent_line_ids[(s - 1) % 4];
    int t = autopilot_segment_index(s - 1);
    if (id == 0 || t < 0) return;
    // The run belongs to the line followed in s - 1, with bt also covering s, the same pair of
    // segments a human's line was timed over.
    for (autopilot_line &l : autopilot_segments[t].lines)
        if (occupied(l) && l.line_id == id) {
            l.runs++;
            l.best_ticks = std::min(l.best_ticks, a);
            l.best_pair_ticks = std::min(l.best_pair_ticks, bt);
            l.total_ticks += a;
            l.total_pair_ticks += bt;
            return;
        }
}

}  // namespace

// Lower is better. A tested line with 3 runs, 3600 pair ticks in total and 1 failure scores 1200 +
// 160 = 1360. An untested one learned at 960 scores 1200, or 1840 once it has failed without a
// single run.
int autopilot_line_score(const autopilot_line *l) {
    if (l->runs > 0) return l->total_pair_ticks / l->runs + PENALTY_TICKS * l->failures / (l->runs + l->failures);
    if (l->failures > 0) return l->learned_pair_ticks * 5 / 4 + PENALTY_TICKS;
    return l->learned_pair_ticks * 5 / 4;
}

// Picks the highest score, the lowest index on a tie. It also returns -1 when every occupied line
// is protected by the proven rule.
int autopilot_pick_slot_to_replace(const autopilot_segment *seg) {
    int score[LINE_SLOTS], proven = 0;
    for (int i = 0; i < LINE_SLOTS; i++) {
        score[i] = autopilot_line_score(&seg->lines[i]);
        if (seg->lines[i].runs > seg->lines[i].failures) proven++;
    }
    for (int i = 0; i < LINE_SLOTS; i++) {
        const autopilot_line &l = seg->lines[i];
        if (!occupied(l)) continue;
        bool crowded = false;
        for (int j = 0; j < LINE_SLOTS && !crowded; j++) {
            const autopilot_line &o = seg->lines[j];
            if (j == i || !occupied(o)) continue;
            float dx = l.points[0].x - o.points[0].x, dy = l.points[0].y - o.points[0].y,
                  dz = l.points[0].z - o.points[0].z;
            crowded = dx * dx + dy * dy + dz * dz < 4;
        }
        // A line with no other starting within 2 units of its start has its score cut by a
        // quarter, 1200 to 900, so different ways into the segment survive longer.
        if (!crowded) score[i] = score[i] * 3 / 4;
    }
    int pick = -1;
    for (int i = 0; i < LINE_SLOTS; i++) {
        const autopilot_line &l = seg->lines[i];
        if (!occupied(l)) continue;
        if (proven < PROVEN_PROTECTED && l.runs > l.failures) continue;
        if (pick < 0 || score[i] > score[pick]) pick = i;
    }
    return pick;
}

void learning_sample(bike *b) {
    if (!b || b->personality != 0 || race_clock.tick % SAMPLE_TICKS != 0) return;
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    line_point s;
    s.x = (float)p[0];
    s.y = (float)p[1];
    s.z = (float)p[2];
    s.speed = std::sqrt((float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    // A negative speed marks a sample with both wheels off the ground. Code that needs the plain
    // speed takes its absolute value.
    if (b->front_contact.depth <= 0 && b->rear_contact.depth <= 0) s.speed = -s.speed;
    s.lean = body_lean_angle(b->bodies[BODY_FRAME]);
    // A sample that finds no room is dropped: the lap's line is a little coarser.
    (void)growable_array_append(&b->line_samples[race_segment_of_gate_count(b->gates_passed) % 2], &s);
}

void learning_book_mishap(bike *b) {
    if (!b || b->personality == 0) return;
    int n = b->gates_passed;
    book_failure(b, race_segment_of_gate_count(n));
    // Less than a second after a gate, the line leading up to it is blamed as well. If that gate
    // did not end a segment, both calls name the same one and the second finds its id already
    // zeroed.
    if (n > 0) {
        int last = race_gate_tick(b, n - 1);
        if (last >= 0 && (float)(race_clock.tick - last) * TICK_S < 1)
            book_failure(b, race_segment_of_gate_count(n - 1));
    }
    for (int &id : b->recent_line_ids) id = 0;
}

void learning_spoil_segment(bike *b) {
    if (!b) return;
    // The bit outlives the segment: end_of_segment_human tests it one segment later, when this
    // buffer would become a line.
    b->cancelled_parities |= 1 << (race_segment_of_gate_count(b->gates_passed) % 2);
}

void learning_end_of_segment(bike *b, int k, int as_next) {
    if (!b) return;
    if (b->personality != 0) {
        end_of_segment_robot(b, k);
    } else if (as_next) {
        end_of_segment_human(b, k);
    } else {
        // A crossing out of turn leaves neither buffer covering one whole segment, so both start
        // again and the next end finds nothing to learn.
        b->line_samples[0].count = 0;
        b->line_samples[1].count = 0;
    }
}

void learning_slow_finished_robot(bike *b) {
    if (!b || b->personality == 0) return;
    int n = b->robot_path.count;
    int q = std::max(0, (int)autopilot_path_progress(b));
    line_point *path = growable_array_at<line_point>(&b->robot_path, 0);
    // With q 10 and n 20 the factor is 1 at point 10, 0.625 at 15 and 0.325 at 19. Multiplying
    // keeps the sign that marks points in the air. The path is changed in place, so a second call
    // would slow it further. The loop body runs only for q below n, so the divisor is at least 1.
    for (int i = q; i < n; i++) path[i].speed *= 0.25f + 0.75f * (float)(n - i) / (float)(n - q);
}
