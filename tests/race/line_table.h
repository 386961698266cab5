// A learned-line table of F first-lap and L lap segments, every line empty,
// as the gates loader leaves it; its freeing; and how near a point comes to
// a line.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

}  // namespace racetest
