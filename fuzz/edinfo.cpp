// Fuzzes the reader of the editor's "edinfo" (gradients and their profile
// points) in the loaded sample track's folder, and the profile values the
// gradient brushes paint with over what was read.
#include <cmath>

#include "editor/editor.h"
#include "editor/gradient.h"
#include "fuzz/support/fuzz.h"
#include "platform/array.h"
#include "terrain/terrain_file.h"

const char *const fuzz_seeds[] = {"*/edinfo", nullptr};

void fuzz_prepare() { fuzz_race_prepare(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_race_prepare()) return 0;
    fuzz_write(std::string(current_track.folder) + "/edinfo", data, size);
    editor_state_t &e = editor_state;
    e.selected_gradient = -1;
    edinfo_read();
    for (int i = 0; i < gradient_count(); i++) {
        e.selected_gradient = i;
        const gradient *g = gradient_selected();
        float length = gradient_length(g);
        for (int k = -1; k <= 5; k++) {
            float v = profile_value(length * (float)k / 4);
            float w = gradient_linear_value(g->start_x + (float)k * 7, g->start_z);
            float r = gradient_radial_value(g->end_x, g->end_z + (float)k * 11);
            if (std::isinf(v) || std::isinf(w) || std::isinf(r)) __builtin_trap();
        }
    }
    for (int i = 0; i < e.gradients.count; i++) gradient_free(growable_array_at<gradient>(&e.gradients, i));
    growable_array_free(&e.gradients);
    e.gradients = growable_array{};
    e.selected_gradient = -1;
    fuzz_quiet();
    return 0;
}
