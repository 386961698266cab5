// The span routines of the software ground composition: one row of a decal
// drawn with nearest or bilinear sampling and alpha blending, and one row of
// a ground texture multiplied by the bilinearly sampled lighting map. They run
// on the processor's MMX unit; the composer uses them while mmx_enabled is
// set and its plain loops otherwise (the two round differently).
//
// Conventions: destinations are RGB texels (3 bytes), written left to right,
// count >= 1. Texture positions are 16.16 fixed point (65536 = one texel),
// u across and v down. Blend sources are RGBA rows of w texels; the modulate
// source is RGB rows of row_length texels.
#pragma once

#include <cstdint>

// Non-zero when the MMX span routines may be used: set by cpu_detect_mmx,
// cleared again by "--nommx".
extern int mmx_enabled;

// Sets mmx_enabled from the processor (CPUID function 1, EDX bit 23).
void cpu_detect_mmx();

// Nearest-texel sampling with alpha blending; positions limited into the source.
void mmx_span_nearest_blend(uint8_t *destination, int count, const uint8_t *source, int w, int h, int u, int v, int du,
                            int dv);
// Bilinear sampling (texel centres) with alpha blending; the 2 x 2 footprint is
// kept inside the source.
void mmx_span_bilinear_blend(uint8_t *destination, int count, const uint8_t *source, int w, int h, int u, int v, int du,
                             int dv);
// Bilinear sampling of the lighting multiplied into the destination at twice
// its value. No position is limited: the caller keeps the footprint inside.
void mmx_span_bilinear_modulate(uint8_t *destination, int count, const uint8_t *source, int row_length, int u, int v,
                                int du);
