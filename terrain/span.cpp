// NOT YET BUILT: minimal stand-in until the MMX span routines are built.
// Reports MMX present on x86 (every 64-bit x86 processor has it); the span
// routines draw nothing yet.
#include "terrain/span.h"

int mmx_enabled;

void cpu_detect_mmx() {
#if defined(__x86_64__) || defined(__i386__)
    mmx_enabled = __builtin_cpu_supports("mmx") ? 1 : 0;
#else
    mmx_enabled = 0;
#endif
}

void mmx_span_nearest_blend(uint8_t *, int, const uint8_t *, int, int, int, int, int, int) {}
void mmx_span_bilinear_blend(uint8_t *, int, const uint8_t *, int, int, int, int, int, int) {}
void mmx_span_bilinear_modulate(uint8_t *, int, const uint8_t *, int, int, int, int) {}
