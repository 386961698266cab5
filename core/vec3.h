// The engine's float triples and the 3 x 3 rotations of bodies and views,
// row-major: one home for the vector arithmetic of every layer. Results are
// written through the first argument, which may be one of the inputs.
#pragma once

#include <cmath>

namespace v3 {

inline void set(float d[3], float x, float y, float z) {
    d[0] = x;
    d[1] = y;
    d[2] = z;
}
inline void copy(float d[3], const float s[3]) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
}
inline void add(float d[3], const float a[3], const float b[3]) {
    for (int i = 0; i < 3; i++) d[i] = a[i] + b[i];
}
inline void sub(float d[3], const float a[3], const float b[3]) {
    for (int i = 0; i < 3; i++) d[i] = a[i] - b[i];
}
inline void scale(float d[3], const float a[3], float s) {
    for (int i = 0; i < 3; i++) d[i] = a[i] * s;
}
// d = a + b * s
inline void madd(float d[3], const float a[3], const float b[3], float s) {
    for (int i = 0; i < 3; i++) d[i] = a[i] + b[i] * s;
}
inline float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float length(const float a[3]) { return std::sqrt(dot(a, a)); }
// d = a x b
inline void cross(float d[3], const float a[3], const float b[3]) {
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    d[0] = x;
    d[1] = y;
    d[2] = z;
}
// Two ways to unit length, which round differently, so each caller keeps
// the one its results were made with; a vector of length 0 stays as it is.
// normalise scales by the reciprocal of the length ...
inline void normalise(float d[3], const float a[3]) {
    const float l = length(a);
    if (l > 0)
        scale(d, a, 1.0f / l);
    else
        copy(d, a);
}
// ... normalise_by_division divides each component by the length, in place.
inline void normalise_by_division(float v[3]) {
    const float l = length(v);
    if (l > 0)
        for (int i = 0; i < 3; i++) v[i] /= l;
}
inline float distance(const float a[3], const float b[3]) {
    float d[3];
    sub(d, a, b);
    return length(d);
}
inline bool finite(const float a[3]) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

// Column c of a row-major rotation: a body's axis c in world space.
inline void column(float d[3], const float r[9], int c) {
    d[0] = r[c];
    d[1] = r[3 + c];
    d[2] = r[6 + c];
}
// World position of a point p in a body's own coordinates.
inline void body_point(float d[3], const float position[3], const float r[9], const float p[3]) {
    float out[3];
    for (int i = 0; i < 3; i++) out[i] = position[i] + r[3 * i] * p[0] + r[3 * i + 1] * p[1] + r[3 * i + 2] * p[2];
    copy(d, out);
}
// A direction p in a body's coordinates turned into world space.
inline void body_vector(float d[3], const float r[9], const float p[3]) {
    float out[3];
    for (int i = 0; i < 3; i++) out[i] = r[3 * i] * p[0] + r[3 * i + 1] * p[1] + r[3 * i + 2] * p[2];
    copy(d, out);
}

}  // namespace v3
