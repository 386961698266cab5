// The engine's clamps of ints, floats and doubles into a range, and the lerps
// over a {lo, hi} range through them. The plain ones let a NaN through as it
// is; the _nan_low ones send a NaN to the low end, for values that come from
// outside and must land in range.
#pragma once

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
inline float clamp_float(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
inline float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
inline double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
inline float clamp_float_nan_low(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

// range[0] + t * (range[1] - range[0]) with t held to 0 .. 1.
inline float lerp_range(const float range[2], float t) { return range[0] + clamp01(t) * (range[1] - range[0]); }
inline float lerp_range_nan_low(const float range[2], float t) {
    return range[0] + clamp_float_nan_low(t, 0, 1) * (range[1] - range[0]);
}
