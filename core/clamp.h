// The engine's clamps of ints, floats and doubles into a range. The plain
// clamps let a NaN through as it is; clamp_float_nan_low sends a NaN to the
// low end, for values that come from outside and must land in range.
#pragma once

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
inline float clamp_float(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Held to 0 .. 1; a NaN stays as it is.
inline float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
inline double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// Held to lo .. hi; a NaN becomes lo.
inline float clamp_float_nan_low(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}
