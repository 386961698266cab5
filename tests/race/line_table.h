// A learned-line table of F first-lap and L lap segments, every line empty,
// as the gates loader leaves it; and its freeing.
#pragma once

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

}  // namespace racetest
