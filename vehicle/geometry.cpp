#include "vehicle/geometry.h"

#include <cmath>

#include "core/clamp.h"

namespace {

struct v3 {
    float x, y, z;
};
inline v3 ld(const float p[3]) { return {p[0], p[1], p[2]}; }
inline void st(const v3 &v, float out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
inline v3 operator+(v3 a, v3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline v3 operator-(v3 a, v3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline v3 operator-(v3 a) { return {-a.x, -a.y, -a.z}; }
inline v3 operator*(v3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(v3 a, v3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline v3 cross(v3 a, v3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float len2(v3 a) { return dot(a, a); }
inline float len(v3 a) { return std::sqrt(dot(a, a)); }
inline float fmin2(float a, float b) { return a < b ? a : b; }
inline float fmax2(float a, float b) { return a > b ? a : b; }

constexpr float TWO_M20 = 9.5367431640625e-07f;  // 2^-20
constexpr float TWO_M30 = 9.313225746154785e-10f;
// The margin by which a height must pass the search's reach before the search
// is left out: a part of the reach and feet per foot of the coordinates'
// size, far above the rounding of either.
constexpr float SEARCH_SLACK_RATIO = 1.0f / 1024;
constexpr float SEARCH_SLACK_PER_FOOT = 4e-6f;

struct tri {
    v3 t[3];
    v3 d[3];  // edge directions
    v3 n;     // unnormalised normal, up
};

inline bool tri_load(const geo_triangle *g, tri *t) {
    for (int i = 0; i < 3; i++) t->t[i] = ld(g->v[i]);
    for (int i = 0; i < 3; i++) t->d[i] = t->t[(i + 1) % 3] - t->t[i];
    t->n = cross(t->d[0], t->t[2] - t->t[0]);
    float nn = len2(t->n);
    return nn > 0.0f && std::isfinite(nn);  // a degenerate triangle touches nothing
}

inline bool outside_edge(const tri &t, int i, v3 x) { return dot(x - t.t[i], cross(t.d[i], t.n)) > 0.0f; }

inline bool inside_prism(const tri &t, v3 x) {
    for (int i = 0; i < 3; i++)
        if (outside_edge(t, i, x)) return false;
    return true;
}

inline bool inside_outline(const tri &t, v3 x) {
    for (int i = 0; i < 3; i++) {
        v3 e = {-t.d[i].z, 0.0f, t.d[i].x};
        if (dot(x - t.t[i], e) > 0.0f) return false;
    }
    return true;
}

// The perpendicular part of w against the axis a.
inline v3 perp(v3 w, v3 a, float aa) { return aa > 0.0f ? w - a * (dot(a, w) / aa) : w; }

// The nearest ring point, on loaded vectors.
v3 ring_point(v3 p, v3 a, float r, v3 x) {
    float aa = len2(a);
    float limit = r * 1e-6f;
    v3 w = perp(x - p, a, aa);
    if (!(len2(w) >= limit)) {
        // On the axis: the first of the substitutes with a usable perpendicular part.
        bool found = false;
        for (int k = 1; k < 8 && !found; k++) {
            v3 s = {(k & 1) ? r : 0.0f, (k & 2) ? r : 0.0f, (k & 4) ? r : 0.0f};
            w = perp(s, a, aa);
            found = len2(w) >= limit;
        }
        if (!found) return p;  // no radius or no axis: the ring is its centre
    }
    float l = len(w);
    if (!(l > 0.0f)) return p;
    return p + w * (r / l);
}

}  // namespace

void ring_closest_point(const float p[3], const float a[3], float r, const float x[3], float out[3]) {
    st(ring_point(ld(p), ld(a), r, ld(x)), out);
}

float point_plane_distance(const float q[3], const float d[3], const float x[3]) {
    v3 dv = ld(d);
    float l = len(dv);
    if (!(l > 0.0f)) return 0.0f;
    return std::fabs(dot(ld(x) - ld(q), dv)) / l;
}

int line_plane_intersect(const float l[3], const float d[3], const float q[3], const float m[3], float out[3]) {
    v3 lv = ld(l), dv = ld(d), mv = ld(m);
    float den = dot(dv, mv);
    if (den == 0.0f) {
        st(lv, out);
        return 0;
    }
    float t = dot(ld(q) - lv, mv) / den;
    st(lv + dv * t, out);
    return 1;
}

float point_triangle_depth(const float xp[3], float r, const geo_triangle *g, float point[3], float normal[3]) {
    tri t;
    if (!tri_load(g, &t)) return 0.0f;
    v3 x = ld(xp);
    v3 nh = t.n * (1.0f / len(t.n));
    int out_edge = -1;
    for (int i = 0; i < 3 && out_edge < 0; i++)
        if (outside_edge(t, i, x)) out_edge = i;
    if (out_edge >= 0) {
        v3 near = t.t[0];
        bool on_edge = false;
        for (int j = 0; j < 3 && !on_edge; j++) {
            float dd = len2(t.d[j]);
            if (!(dd > 0.0f)) continue;
            float s = dot(x - t.t[j], t.d[j]) / dd;
            if (s >= 0.0f && s <= 1.0f) {
                near = t.t[j] + t.d[j] * s;
                on_edge = true;
            }
        }
        if (!on_edge) {
            float best = len2(x - t.t[0]);
            for (int k = 1; k < 3; k++) {
                float d2 = len2(x - t.t[k]);
                if (d2 < best) {
                    best = d2;
                    near = t.t[k];
                }
            }
        }
        v3 sep = x - near;
        float dist = len(sep);
        // A centre on the boundary itself has no direction of its own.
        v3 n = dist > 1e-6f ? sep * (1.0f / dist) : nh;
        st(x - n * r, point);
        st(n, normal);
        return r - dist;
    }
    float depth = r - dot(nh, x - t.t[0]);
    if (depth > 2.0f * r && !inside_outline(t, x)) return 0.0f;
    st(x - nh * r, point);
    st(nh, normal);
    return depth;
}

namespace {

// A lower bound of the distance between the ring and the segment from x0
// along d: the segment's distance from the ring's plane when it lies on one
// side of it, and its distance from the sphere of radius R about the centre.
float segment_ring_bound(v3 p, v3 a, float aa, float R, v3 x0, v3 d) {
    v3 x1 = x0 + d;
    float bound = 0.0f;
    if (aa > 0.0f) {
        float inv = 1.0f / std::sqrt(aa);
        float s0 = dot(x0 - p, a) * inv, s1 = dot(x1 - p, a) * inv;
        if ((s0 > 0.0f) == (s1 > 0.0f)) bound = fmin2(std::fabs(s0), std::fabs(s1));
    }
    float dd = len2(d);
    float s = dd > 0.0f ? clamp_float_nan_low(dot(p - x0, d) / dd, 0.0f, 1.0f) : 0.0f;
    float near = len(x0 + d * s - p), far = std::sqrt(fmax2(len2(x0 - p), len2(x1 - p)));
    bound = fmax2(bound, fmax2(near - R, R - far));
    return bound * 0.999f;  // a margin for rounding
}

// The edge and corner search, on loaded vectors: the distance between the
// ring and the triangle's boundary (its three edges, by a Newton search of the
// ring distance along each, and its three corners), with the nearest point and
// a normal. The normal is left unnormalised on the edge path. Edges that cannot
// come nearer than cutoff are not searched (callers that need the exact
// distance pass infinity).
float ring_boundary_distance(v3 p, v3 a, float R, float r, const tri &t, v3 n, v3 *point_out, v3 *normal_out,
                             float cutoff = INFINITY) {
    float aa = len2(a);
    float g = aa > 0.0f ? 1.0f / aa : 0.0f;
    // The corners first: an edge whose bound lies beyond the nearest corner
    // cannot win, and is not searched.
    float corner_best = INFINITY;
    int corner_k = -1;
    for (int k = 0; k < 3; k++) {
        v3 w = perp(t.t[k] - p, a, aa);
        float ww = len2(w);
        if (ww > R * R) w = w * (R / std::sqrt(ww));
        float dist = len(p + w - t.t[k]);
        if (dist < corner_best) {
            corner_best = dist;
            corner_k = k;
        }
    }
    float best = INFINITY;
    int best_kind = -1;  // 0..2 edge, 3..5 vertex
    v3 best_x = t.t[0];
    for (int i = 0; i < 3; i++) {
        v3 d = t.d[i], q = p - t.t[i];
        float a_ = dot(d, d);
        if (!(a_ > 0.0f)) continue;
        if (cutoff < INFINITY) {
            float bound = segment_ring_bound(p, a, aa, R, t.t[i], d);
            if (bound >= fmin2(best, cutoff) || bound > corner_best) continue;
        }
        float b = dot(d, q), e = dot(d, a), c = dot(q, q), f = dot(q, a);
        float R2 = R * R, g2 = g * g;
        float k4 = g * a_ * a_ * e * e - a_ * a_ * a_;
        float k3 = 4 * a_ * a_ * b - 2 * g * a_ * a_ * e * f - 2 * g * a_ * b * e * e;
        float k2 = g * a_ * a_ * f * f + a_ * a_ * R2 - a_ * a_ * c - 5 * a_ * b * b + 4 * g * a_ * b * e * f +
                   g * b * b * e * e - 2 * g * a_ * e * e * R2 + g2 * e * e * e * e * R2;
        float k1 = 2 * g * a_ * e * f * R2 + 2 * b * b * b - 2 * a_ * b * R2 + 2 * a_ * b * c + 2 * g * b * e * e * R2 -
                   2 * g * a_ * b * f * f - 2 * g * b * b * e * f - 2 * g2 * e * e * e * f * R2;
        float k0 = g2 * e * e * f * f * R2 + g * b * b * f * f + b * b * R2 - b * b * c - 2 * g * b * e * f * R2;
        auto F = [&](float s) { return (((k4 * s + k3) * s + k2) * s + k1) * s + k0; };
        auto dF = [&](float s) { return ((4 * k4 * s + 3 * k3) * s + 2 * k2) * s + k1; };
        float tm = b / a_;
        v3 V = cross(cross(d, a), a);
        float vv = len2(V);
        float delta = vv >= R * 1e-6f ? std::fabs(dot(V * (R / std::sqrt(vv)), d)) / a_ : 0.001f * R;
        float seeds[2] = {tm - delta, tm + delta};
        float cand_d = INFINITY;
        v3 cand_x = t.t[i];
        for (float s : seeds) {
            int accepted = 0;
            while (accepted < 4) {
                float df = dF(s);
                if (!(std::fabs(df) >= TWO_M30)) break;  // also stops on NaN
                float fs = F(s);
                float s2 = s - fs / df;
                if (!std::isfinite(s2) || std::fabs(F(s2)) > std::fabs(fs)) break;
                s = s2;
                accepted++;
            }
            if (!(s >= 0.0f)) s = 0.0f;  // NaN clamps to the edge's start
            if (s > 1.0f) s = 1.0f;
            v3 x = t.t[i] + d * s;
            float dist = len(x - ring_point(p, a, R, x));
            if (dist < cand_d) {
                cand_d = dist;
                cand_x = x;
            }
        }
        if (cand_d < best) {
            best = cand_d;
            best_kind = i;
            best_x = cand_x;
        }
    }
    // An edge point as near as the nearest corner wins over it.
    if (corner_best < best) {
        best = corner_best;
        best_kind = 3 + corner_k;
        best_x = t.t[corner_k];
    }
    if (best_kind < 0) {  // nothing finite to measure
        *point_out = t.t[0];
        *normal_out = n;
        return INFINITY;
    }
    if (best_kind < 3) {
        v3 d = t.d[best_kind];
        v3 q = ring_point(p, a, R, best_x);
        if (best > TWO_M20) {
            *point_out = best_x;
            *normal_out = q - best_x;
            return best;
        }
        v3 gv = cross(q - p, a);
        if (dot(gv, n) < 0.0f) gv = -gv;
        v3 nm = cross(d, gv);
        if (len2(nm) < TWO_M20) nm = n;
        nm = nm * (1.0f / len(nm));
        *point_out = q - nm * r;
        *normal_out = nm;
        return best;
    }
    v3 nm = a;
    if (dot(best_x - p, a) > 0.0f) nm = -nm;
    *point_out = best_x;
    *normal_out = nm;
    return best;
}

float torus_depth(const float pp[3], const float ap[3], float R, float r, const geo_triangle *g, float point[3],
                  float normal[3], bool quick, float floor = -INFINITY) {
    tri t;
    if (!tri_load(g, &t)) return 0.0f;
    v3 p = ld(pp), a = ld(ap);
    float aa = len2(a);
    if (!(aa > 0.0f)) return 0.0f;
    v3 n = t.n;
    v3 nh = n * (1.0f / len(n));
    v3 w = cross(cross(n, a), a);
    // A ring lying parallel to the triangle has no lowest point of its own:
    // every point of it is as low as any other, so any direction across the
    // axis serves.
    if (!(len2(w) > 1e-10f * len2(n) * aa * aa)) {
        float tmp[3], o[3] = {0, 0, 0}, axis[3];
        st(a, axis);
        ring_closest_point(o, axis, 1.0f, o, tmp);  // a unit direction across the axis
        w = ld(tmp);
    }
    if (dot(w, n) > 0.0f) w = -w;
    v3 wh = w * (1.0f / len(w));
    v3 lo = p + wh * R, hi = p - wh * R;
    v3 out_p, out_n;
    float depth;
    float lo_h = dot(lo - t.t[0], n);
    if (lo_h > 0.0f) {
        if (!inside_prism(t, lo)) goto search;
        v3 f = lo - n * (lo_h / len2(n));
        out_p = ring_point(p, a, R, f) - nh * r;
        out_n = nh;
        depth = r - len(f - lo);
        goto done;
    }
    if (dot(hi - t.t[0], n) > 0.0f) {
        float xc_[3], pa[3], wa[3], t0[3], na[3];
        st(p, pa);
        st(w, wa);
        st(t.t[0], t0);
        st(n, na);
        line_plane_intersect(pa, wa, t0, na, xc_);
        v3 xc = ld(xc_);
        if (inside_prism(t, xc)) {
            float loa[3];
            st(lo, loa);
            out_n = nh;
            out_p = ring_point(p, a, R, lo) - nh * r;
            depth = point_plane_distance(t0, na, loa) + r;
            goto done;
        }
        bool side[3];
        for (int k = 0; k < 3; k++) side[k] = dot(t.t[k] - p, a) <= 0.0f;
        for (int i = 0; i < 3; i++) {
            if (!outside_edge(t, i, xc) || side[i] == side[(i + 1) % 3]) continue;
            float ti[3], di[3], y_[3], aa3[3];
            st(t.t[i], ti);
            st(t.d[i], di);
            st(a, aa3);
            line_plane_intersect(ti, di, pa, aa3, y_);
            v3 y = ld(y_);
            if (!(len2(y - p) < R * R)) continue;
            v3 gv = cross(y - p, a);
            if (dot(gv, n) < 0.0f) gv = -gv;
            v3 nm = cross(t.d[i], gv);
            float l = len(nm);
            nm = l > 1e-12f ? nm * (1.0f / l) : nh;  // the edge through the very centre
            out_n = nm;
            out_p = ring_point(p, a, R, y) - nm * r;
            depth = r - TWO_M20;
            goto done;
        }
        goto search;
    }
    if (inside_outline(t, p)) {
        out_p = lo;
        out_n = {0.0f, 1.0f, 0.0f};
        depth = 2.0f * R;
        goto done;
    }
search:
    if (quick) return 0.0f;
    // A ring wholly above the triangle's plane, its lowest point a height h
    // above it and e beside the triangle (along the plane): a point of its
    // disc c from the lowest point along the plane rises at least
    // s c^2 / 2R above it (s the sine of the ring's tilt to the plane), so
    // every point of the disc lies at least min(sqrt(h^2 + e^2/4),
    // h + s e^2 / 8R) from the triangle. A boundary farther than the tube
    // radius less the floor makes no contact deeper than the floor.
    if (floor >= 0.0f && lo_h > 0.0f) {
        float reach = fmin2(r, r - floor);
        float size = fmax2(fmax2(std::fabs(p.x), std::fabs(p.y)), std::fabs(p.z)) + R + r;
        float nl = len(n), h = lo_h / nl;
        float e = 0.0f;
        for (int i = 0; i < 3; i++) {
            float dl = len(t.d[i]);
            if (dl > 0.0f) e = fmax2(e, dot(lo - t.t[i], cross(t.d[i], n)) / (dl * nl));
        }
        float tilt = len(cross(a, n)) / (std::sqrt(aa) * nl);
        float beside = std::sqrt(h * h + 0.25f * e * e), above = h + tilt * e * e / (8.0f * R);
        if (fmin2(beside, above) > reach + SEARCH_SLACK_RATIO * reach + SEARCH_SLACK_PER_FOOT * size) return 0.0f;
    }
    {
        // Only a distance below the tube radius makes a contact, and below
        // r - floor one deeper than the caller's floor.
        float dist = ring_boundary_distance(p, a, R, r, t, n, &out_p, &out_n, fmin2(r, r - floor));
        depth = r - dist;
        float l = len(out_n);
        // No usable normal (a degenerate search): no contact rather than a NaN one.
        if (!(l > 0.0f) || !std::isfinite(l)) return 0.0f;
        out_n = out_n * (1.0f / l);
    }
done:
    // A pose that is not finite (a broken body) touches nothing, so that no
    // NaN reaches a contact joint.
    if (!std::isfinite(depth) || !std::isfinite(len2(out_p)) || !std::isfinite(len2(out_n))) return 0.0f;
    st(out_p, point);
    st(out_n, normal);
    return depth;
}

}  // namespace

float torus_triangle_helper(const float p[3], const float a[3], float ring_r, float tube_r, const geo_triangle *g,
                            const float n[3], float point[3], float normal[3]) {
    tri t;
    for (int i = 0; i < 3; i++) t.t[i] = ld(g->v[i]);
    for (int i = 0; i < 3; i++) t.d[i] = t.t[(i + 1) % 3] - t.t[i];
    t.n = ld(n);
    v3 op, on;
    float d = ring_boundary_distance(ld(p), ld(a), ring_r, tube_r, t, t.n, &op, &on);
    st(op, point);
    st(on, normal);
    return d;
}

float torus_triangle_depth(const float p[3], const float a[3], float ring_r, float tube_r, const geo_triangle *t,
                           float point[3], float normal[3]) {
    return torus_depth(p, a, ring_r, tube_r, t, point, normal, false);
}

float torus_triangle_depth_above(const float p[3], const float a[3], float ring_r, float tube_r, const geo_triangle *t,
                                 float floor, float point[3], float normal[3]) {
    return torus_depth(p, a, ring_r, tube_r, t, point, normal, false, floor);
}

float torus_triangle_depth_quick(const float p[3], const float a[3], float ring_r, float tube_r, const geo_triangle *t,
                                 float point[3], float normal[3]) {
    return torus_depth(p, a, ring_r, tube_r, t, point, normal, true);
}
