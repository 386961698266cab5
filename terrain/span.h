// NOT YET BUILT: minimal stand-in until the MMX span routines are built.
#pragma once

#include <cstdint>

// Non-zero when the MMX span routines may be used.
extern int mmx_enabled;

// Sets mmx_enabled from the processor.
void cpu_detect_mmx();
void mmx_span_nearest_blend(uint8_t *destination, int count, const uint8_t *source, int w, int h, int u, int v,
                            int du, int dv);
void mmx_span_bilinear_blend(uint8_t *destination, int count, const uint8_t *source, int w, int h, int u, int v,
                             int du, int dv);
void mmx_span_bilinear_modulate(uint8_t *destination, int count, const uint8_t *source, int row_length, int u,
                                int v, int du);
