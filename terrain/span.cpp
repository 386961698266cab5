/*
 * Draws one row of RGB texels at a time, either laying a sampled RGBA picture over it or
 * multiplying it by a filtered RGB map. The arithmetic runs in 16-bit lanes: a byte b becomes b *
 * 257, so 255 turns into 65535, and each product keeps its high 16 bits. The blend routines pick
 * source texels inside the picture and mix by their alpha. Both branches of RV_SPAN_MMX truncate
 * and saturate at the same steps, so a change to one has to be made in the other.
 */
#include "terrain/span.h"

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <mmintrin.h>
#include <xmmintrin.h>  // the unsigned high multiply on MMX registers (pmulhuw)
#define RV_SPAN_MMX 1
#else
#define RV_SPAN_MMX 0
#endif

int mmx_enabled;

void cpu_detect_mmx() {
#if RV_SPAN_MMX
    unsigned a = 0, b = 0, c = 0, d = 0;
    mmx_enabled = (__get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 23))) ? 1 : 0;
#else
    mmx_enabled = 0;
#endif
}

static inline int limit(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// The four texels around a 16.16 sample point, half a texel back so that the
// point lies between texel centres: the top-left texel, the steps to its right
// and lower neighbours (none for a one-texel-wide source, which reuses the
// texel) and the 16-bit fractions between them.
struct bilinear_texels {
    const uint8_t *tl;
    int dx;
    size_t dy;
    int fu, fv;
};

static inline bilinear_texels bilinear_address(const uint8_t *src, int w, int h, int u, int v) {
    // The largest position whose right or lower neighbour still exists: for w = 4 it is 196607,
    // which gives texel 2 with fraction 65535. A one-texel side gives -1, which the limits below
    // turn into 0. w and h have to stay under 32768 for the products to fit an int.
    const int umax = w * 65536 - 65537, vmax = h * 65536 - 65537;
    const size_t row = (size_t)w * 4;
    // A position of 98304, the centre of texel 1, becomes 65536 here, so it reads texel 1 with
    // fraction 0.
    int uu = u - 32768, vv = v - 32768;
    uu = uu < 0 ? 0 : (uu > umax ? (umax < 0 ? 0 : umax) : uu);
    vv = vv < 0 ? 0 : (vv > vmax ? (vmax < 0 ? 0 : vmax) : vv);
    int x = uu >> 16, y = vv >> 16;
    bilinear_texels t;
    t.tl = src + (size_t)y * row + (size_t)x * 4;
    t.dx = x + 1 < w ? 4 : 0;
    t.dy = y + 1 < h ? row : 0;
    t.fu = uu & 65535;
    t.fv = vv & 65535;
    return t;
}

#if RV_SPAN_MMX

// Four bytes widened to four 16-bit lanes of b * 257.
static inline __m64 widen4(const uint8_t *p) {
    uint32_t bits = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    __m64 v = _mm_cvtsi32_si64((int)bits);
    // Pairing v with itself puts each byte in both halves of its lane: 128 becomes 0x8080, which
    // is 128 * 257.
    return _mm_unpacklo_pi8(v, v);
}

// Reads three bytes and no more, so the last texel of an RGB row can be widened; the fourth lane
// is 0.
static inline __m64 widen3(const uint8_t *p) {
    uint32_t bits = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
    __m64 v = _mm_cvtsi32_si64((int)bits);
    return _mm_unpacklo_pi8(v, v);
}

// Lanes (16-bit, values <= 255) packed and stored as three bytes.
static inline void store3(uint8_t *d, __m64 lanes) {
    // The pack treats lanes as signed: 256 to 32767 become 255, but 32768 and above would become
    // 0, so callers shift right first.
    uint32_t bits = (uint32_t)_mm_cvtsi64_si32(_mm_packs_pu16(lanes, _mm_setzero_si64()));
    d[0] = (uint8_t)bits;
    d[1] = (uint8_t)(bits >> 8);
    d[2] = (uint8_t)(bits >> 16);
}

// colour (c * 257 lanes) over the destination with alpha a (1..254).
static inline void blend3(uint8_t *d, __m64 colour, int a) {
    // The two weights add up to 65535. Colour 200 over 100 with a = 128 gives 25800 + 12799 =
    // 38599, whose high byte is 150.
    __m64 alpha = _mm_set1_pi16((short)(a * 257));
    __m64 rest = _mm_set1_pi16((short)((255 - a) * 257));
    __m64 x = _mm_mulhi_pu16(colour, alpha);
    __m64 y = _mm_mulhi_pu16(widen3(d), rest);
    store3(d, _mm_srli_pi16(_mm_adds_pu16(x, y), 8));
}

// The four weighted texels summed with saturation: 16-bit filtered lanes.
static inline __m64 bilinear4(const uint8_t *tl, const uint8_t *tr, const uint8_t *br, const uint8_t *bl, int fu,
                              int fv, __m64 (*widen)(const uint8_t *)) {
    // The weights are products of 16-bit fractions, computed unsigned because 65535 * 65535
    // overflows an int. They add up to at most 65534, yet four texels of 255 still sum to more
    // than 65280, so opaque alpha comes out as exactly 255.
    unsigned iu = 65535u - (unsigned)fu, iv = 65535u - (unsigned)fv;
    __m64 w0 = _mm_set1_pi16((short)((iu * iv) >> 16));
    __m64 w1 = _mm_set1_pi16((short)(((unsigned)fu * iv) >> 16));
    __m64 w2 = _mm_set1_pi16((short)(((unsigned)fu * (unsigned)fv) >> 16));
    __m64 w3 = _mm_set1_pi16((short)((iu * (unsigned)fv) >> 16));
    __m64 s = _mm_mulhi_pu16(widen(tl), w0);
    s = _mm_adds_pu16(s, _mm_mulhi_pu16(widen(tr), w1));
    s = _mm_adds_pu16(s, _mm_mulhi_pu16(widen(br), w2));
    return _mm_adds_pu16(s, _mm_mulhi_pu16(widen(bl), w3));
}

void mmx_span_nearest_blend(uint8_t *d, int count, const uint8_t *src, int w, int h, int u, int v, int du, int dv) {
    for (int i = 0; i < count; i++, d += 3, u += du, v += dv) {
        const uint8_t *p = src + ((size_t)limit(v >> 16, h - 1) * w + limit(u >> 16, w - 1)) * 4;
        int a = p[3];
        if (a == 0) continue;
        if (a == 255) {
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
            continue;
        }
        blend3(d, widen4(p), a);
    }
    // MMX registers share the x87 register file, so floating-point code run on that unit
    // afterwards would fail without this.
    _mm_empty();
}

void mmx_span_bilinear_blend(uint8_t *d, int count, const uint8_t *src, int w, int h, int u, int v, int du, int dv) {
    for (int i = 0; i < count; i++, d += 3, u += du, v += dv) {
        bilinear_texels t = bilinear_address(src, w, h, u, v);
        __m64 f = _mm_srli_pi16(bilinear4(t.tl, t.tl + t.dx, t.tl + t.dy + t.dx, t.tl + t.dy, t.fu, t.fv, widen4), 8);
        // Alpha is the top lane. Colour is filtered without regard to it, so the colour stored in
        // transparent texels also counts at an edge.
        int a = (int)((uint32_t)_mm_cvtsi64_si32(_mm_srli_si64(f, 48)) & 0xffff);
        if (a == 0) continue;
        if (a == 255) {
            store3(d, f);
            continue;
        }
        // f holds bytes by now; copying each into the high half of its lane restores the b * 257
        // form that blend3 expects.
        blend3(d, _mm_or_si64(f, _mm_slli_pi16(f, 8)), a);
    }
    _mm_empty();
}

void mmx_span_bilinear_modulate(uint8_t *d, int count, const uint8_t *src, int row_length, int u, int v, int du) {
    // v is fixed for the whole row, so two source rows serve every texel; unlike in the blend,
    // positions get no half-texel shift.
    const uint8_t *top = src + (size_t)(v >> 16) * row_length * 3;
    const uint8_t *bottom = top + (size_t)row_length * 3;
    int fv = v & 65535;
    for (int i = 0; i < count; i++, d += 3, u += du) {
        size_t x = (size_t)(u >> 16) * 3;
        __m64 s = bilinear4(top + x, top + x + 3, bottom + x + 3, bottom + x, u & 65535, fv, widen3);
        // Shifting by 7 where 8 would give the plain product doubles it: lighting 127 turns 200
        // into 199, and lighting 255 turns it into 401, stored as 255.
        __m64 m = _mm_srli_pi16(_mm_mulhi_pu16(s, widen3(d)), 7);
        store3(d, m);  // packing saturates at 255
    }
    _mm_empty();
}

#else  // the same values in plain code on processors without MMX

static inline unsigned blend_channel(unsigned c, unsigned dst, unsigned a) {
    unsigned x = (c * 257 * (a * 257)) >> 16, y = (dst * 257 * ((255 - a) * 257)) >> 16;
    unsigned s = x + y;
    return (s > 65535 ? 65535 : s) >> 8;
}

static inline unsigned weighted(unsigned ch, unsigned w) { return (ch * 257 * w) >> 16; }

void mmx_span_nearest_blend(uint8_t *d, int count, const uint8_t *src, int w, int h, int u, int v, int du, int dv) {
    for (int i = 0; i < count; i++, d += 3, u += du, v += dv) {
        const uint8_t *p = src + ((size_t)limit(v >> 16, h - 1) * w + limit(u >> 16, w - 1)) * 4;
        unsigned a = p[3];
        if (a == 0) continue;
        for (int k = 0; k < 3; k++) d[k] = a == 255 ? p[k] : (uint8_t)blend_channel(p[k], d[k], a);
    }
}

static void filter(const uint8_t *tl, const uint8_t *tr, const uint8_t *br, const uint8_t *bl, int fu, int fv,
                   int channels, unsigned out[4]) {
    unsigned iu = 65535u - (unsigned)fu, iv = 65535u - (unsigned)fv;
    unsigned w0 = (iu * iv) >> 16, w1 = ((unsigned)fu * iv) >> 16, w2 = ((unsigned)fu * (unsigned)fv) >> 16,
             w3 = (iu * (unsigned)fv) >> 16;
    for (int k = 0; k < channels; k++) {
        unsigned s = weighted(tl[k], w0);
        s = s + weighted(tr[k], w1);
        // Clamped after each addition, as the saturating lane additions do.
        if (s > 65535) s = 65535;
        s += weighted(br[k], w2);
        if (s > 65535) s = 65535;
        s += weighted(bl[k], w3);
        out[k] = s > 65535 ? 65535 : s;
    }
}

void mmx_span_bilinear_blend(uint8_t *d, int count, const uint8_t *src, int w, int h, int u, int v, int du, int dv) {
    for (int i = 0; i < count; i++, d += 3, u += du, v += dv) {
        bilinear_texels t = bilinear_address(src, w, h, u, v);
        unsigned f[4];
        filter(t.tl, t.tl + t.dx, t.tl + t.dy + t.dx, t.tl + t.dy, t.fu, t.fv, 4, f);
        unsigned a = f[3] >> 8;
        if (a == 0) continue;
        for (int k = 0; k < 3; k++) d[k] = a == 255 ? (uint8_t)(f[k] >> 8) : (uint8_t)blend_channel(f[k] >> 8, d[k], a);
    }
}

void mmx_span_bilinear_modulate(uint8_t *d, int count, const uint8_t *src, int row_length, int u, int v, int du) {
    const uint8_t *top = src + (size_t)(v >> 16) * row_length * 3;
    const uint8_t *bottom = top + (size_t)row_length * 3;
    int fv = v & 65535;
    for (int i = 0; i < count; i++, d += 3, u += du) {
        size_t x = (size_t)(u >> 16) * 3;
        unsigned s[4];
        filter(top + x, top + x + 3, bottom + x + 3, bottom + x, u & 65535, fv, 3, s);
        for (int k = 0; k < 3; k++) {
            unsigned m = ((s[k] * (d[k] * 257u)) >> 16) >> 7;
            d[k] = (uint8_t)(m > 255 ? 255 : m);
        }
    }
}

#endif
