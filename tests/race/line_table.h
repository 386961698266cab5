// A learned-line table of F first-lap and L lap segments, every line empty,
// as the gates loader leaves it; its freeing; how near a point comes to a
// line; and every three neighbouring samples of the loaded lines with the
// turn they make.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "race/autopilot.h"
#include "race/gates.h"
#include "race/lines.h"

namespace racetest {

inline void free_line_table() {
    if (autopilot_segments) lines_empty_all();
    std::free(autopilot_segments);
    std::free(best_chains);
    autopilot_segments = nullptr;
    best_chains = nullptr;
    autopilot_segment_count = 0;
    gate_sequence.first_lap_segments = gate_sequence.lap_segments = 0;
}

inline void make_line_table(int F, int L) {
    free_line_table();
    gate_sequence.first_lap_segments = F;
    gate_sequence.lap_segments = L;
    autopilot_segment_count = F + L;
    autopilot_segments = (autopilot_segment *)std::calloc((size_t)(F + L), sizeof(autopilot_segment));
    best_chains = (int *)std::calloc(3 * (size_t)(F + L), sizeof(int));
    for (int s = 0; s < F + L; s++)
        for (autopilot_line &l : autopilot_segments[s].lines) autopilot_line_empty(&l);
    line_id_counter = 0;
}

// The distance from p to the polyline of l on the ground plane (x-z); a
// large number for a line of fewer than two points.
inline float distance_to_line_xz(const line_point &p, const autopilot_line &l) {
    float best = 1e30f;
    for (int i = 0; i + 1 < l.point_count; i++) {
        const line_point &a = l.points[i], &b = l.points[i + 1];
        const float ex = b.x - a.x, ez = b.z - a.z, e2 = ex * ex + ez * ez;
        const float t = e2 > 0 ? std::clamp(((p.x - a.x) * ex + (p.z - a.z) * ez) / e2, 0.0f, 1.0f) : 0.0f;
        best = std::min(best, std::hypot(p.x - (a.x + ex * t), p.z - (a.z + ez * t)));
    }
    return best;
}

// The curvature (1/ft) of the circle through a, p and b on the ground plane;
// 0 where two of them coincide.
inline double turn_through(const line_point &a, const line_point &p, const line_point &b) {
    const double ax = a.x - p.x, az = a.z - p.z, bx = b.x - p.x, bz = b.z - p.z;
    const double pa = std::hypot(ax, az), pb = std::hypot(bx, bz), ab = std::hypot(a.x - b.x, a.z - b.z);
    if (pa < 1e-3 || pb < 1e-3 || ab < 1e-3) return 0;
    return 2 * std::fabs(ax * bz - az * bx) / (pa * pb * ab);
}

// Every sample p of every line of every segment of the loaded table with the
// samples a before it and b after it, and the segment's index.
inline void for_each_line_sample(
    const std::function<void(int s, const line_point &a, const line_point &p, const line_point &b)> &visit) {
    const int segments = autopilot_first_lap_segments() + autopilot_lap_segments();
    for (int s = 0; s < segments; s++)
        for (const autopilot_line &l : autopilot_segments[s].lines)
            for (int i = 1; i + 1 < l.point_count; i++) visit(s, l.points[i - 1], l.points[i], l.points[i + 1]);
}

}  // namespace racetest
