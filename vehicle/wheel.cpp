#include "vehicle/wheel.h"

#include <cmath>

#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/contact.h"
#include "vehicle/geometry.h"
#include "vehicle/ground_triangles.h"

namespace {

// How far below the first triangle's depth the search's floor lies, as a part
// of that depth: far above the rounding of any depth.
constexpr float FIRST_FLOOR_SLACK = 1.0f / 256;

// False only for a triangle that no path of the torus test can touch: the
// wheel's centre lies strictly above the triangle's plane (so the ring is not
// wholly under it) and the triangle's box lies farther than ring + tube
// radius from the centre (so no point of the torus comes near it).
inline bool may_touch(const geo_triangle &t, const float p[3], float reach) {
    const float *a = t.v[0], *b = t.v[1], *c = t.v[2];
    float d = 0.0f;
    for (int i = 0; i < 3; i++) {
        float lo = a[i] < b[i] ? a[i] : b[i], hi = a[i] > b[i] ? a[i] : b[i];
        lo = c[i] < lo ? c[i] : lo;
        hi = c[i] > hi ? c[i] : hi;
        float e = p[i] < lo ? lo - p[i] : (p[i] > hi ? p[i] - hi : 0.0f);
        d += e * e;
    }
    if (!(d > reach * reach)) return true;
    float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float h = (p[0] - a[0]) * n[0] + (p[1] - a[1]) * n[1] + (p[2] - a[2]) * n[2];
    return !(h > 0.0f);
}

struct wheel_frame {
    float p[3], a[3], R, r;
    int x0, x1, z0, z1;
};

// The wheel's centre, world axle and cell range; 0 for a wheel whose state is
// not finite or lies absurdly far away (nothing to touch there).
bool wheel_setup(const terrain *t, const bike_wheel *w, wheel_frame *f) {
    if (!t->heights || !w->body) return false;
    const dReal *pos = dBodyGetPosition(w->body);
    dVector3 axle;
    dBodyVectorToWorld(w->body, w->axle[0], w->axle[1], w->axle[2], axle);
    for (int i = 0; i < 3; i++) {
        f->p[i] = (float)pos[i];
        f->a[i] = (float)axle[i];
    }
    f->R = w->ring_radius;
    f->r = w->tube_radius;
    float e = f->R + f->r;
    const float far = 1e7f;
    for (int i = 0; i < 3; i++)
        if (!(std::fabs(f->p[i]) < far) || !std::isfinite(f->a[i])) return false;
    if (!(e > 0.0f) || !(t->inv_spacing > 0.0f)) return false;
    f->x0 = (int)std::floor((f->p[0] - e) * t->inv_spacing);
    f->x1 = (int)std::ceil((f->p[0] + e) * t->inv_spacing);
    f->z0 = (int)std::floor((f->p[2] - e) * t->inv_spacing);
    f->z1 = (int)std::ceil((f->p[2] + e) * t->inv_spacing);
    return true;
}

}  // namespace

void wheel_fix_normal(float n[3]) {
    if (n[1] < 0.0f) {
        if (n[0] * n[0] + n[2] * n[2] >= 1.0f / 1024.0f) {
            n[1] = 0.0f;
        } else {
            n[0] = 0.0f;
            n[1] = 1.0f;
            n[2] = 0.0f;
        }
    }
    float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (l > 0.0f && std::isfinite(l)) {
        for (int i = 0; i < 3; i++) n[i] /= l;
    } else {
        n[0] = 0.0f;
        n[1] = 1.0f;
        n[2] = 0.0f;
    }
}

namespace {

// The i-th cell of n visited from the middle outward.
inline int middle_out(int n, int i) {
    int mid = (n - 1) / 2;
    return (i & 1) ? mid + 1 + i / 2 : mid - i / 2;
}

}  // namespace

int wheel_terrain_contact(const terrain *t, const bike_wheel *w, float point[3], float normal[3], float *depth) {
    wheel_frame f;
    if (!wheel_setup(t, w, &f)) return 0;
    float best = 0.0f, bp[3] = {0, 0, 0}, bn[3] = {0, 1, 0};
    geo_triangle tri[2];
    // The triangle under the centre first: usually the deepest, it lets the
    // search pass over the rest. Every triangle as deep as it stays above the
    // floor it gives, so the grid-order search below keeps the same contact.
    // Its depth is exact, so its own turn below takes it as it is.
    float floor = 0.0f, first_d = 0.0f, first_p[3] = {0, 0, 0}, first_n[3] = {0, 1, 0};
    float fx = f.p[0] * t->inv_spacing, fz = f.p[2] * t->inv_spacing;
    const int first_x = (int)std::floor(fx), first_z = (int)std::floor(fz);
    const float u = fx - (float)first_x, v = fz - (float)first_z;
    const int first_k = (((first_x ^ first_z) & 1) == 0 ? u <= v : u + v <= 1.0f) ? 0 : 1;
    ground_cell_triangles(t, first_x, first_z, tri);
    const bool first_asked = may_touch(tri[first_k], f.p, f.R + f.r);
    if (first_asked) {
        first_d = torus_triangle_depth_above(f.p, f.a, f.R, f.r, &tri[first_k], 0.0f, first_p, first_n);
        if (first_d > 0.0f) floor = first_d - first_d * FIRST_FLOOR_SLACK;
    }
    for (int z = f.z0; z < f.z1; z++)
        for (int x = f.x0; x < f.x1; x++) {
            ground_cell_triangles(t, x, z, tri);
            for (int k = 0; k < 2; k++) {
                if (!may_touch(tri[k], f.p, f.R + f.r)) continue;
                float pt[3], n[3];
                float above = best > floor ? best : floor, d;
                if (first_asked && x == first_x && z == first_z && k == first_k) {
                    d = first_d;
                    for (int i = 0; i < 3; i++) {
                        pt[i] = first_p[i];
                        n[i] = first_n[i];
                    }
                } else {
                    d = torus_triangle_depth_above(f.p, f.a, f.R, f.r, &tri[k], above, pt, n);
                }
                if (d > above) {
                    best = d;
                    for (int i = 0; i < 3; i++) {
                        bp[i] = pt[i];
                        bn[i] = n[i];
                    }
                }
            }
        }
    if (!(best > 0.0f)) return 0;
    wheel_fix_normal(bn);
    for (int i = 0; i < 3; i++) {
        point[i] = bp[i];
        normal[i] = bn[i];
    }
    *depth = best;
    return 1;
}

int wheel_terrain_probe(const terrain *t, const bike_wheel *w, float point[3], float normal[3], float *depth) {
    wheel_frame f;
    if (!wheel_setup(t, w, &f)) return 0;
    int nx = f.x1 - f.x0, nz = f.z1 - f.z0;
    geo_triangle tri[2];
    for (int iz = 0; iz < nz; iz++) {
        int z = f.z0 + middle_out(nz, iz);
        for (int ix = 0; ix < nx; ix++) {
            int x = f.x0 + middle_out(nx, ix);
            ground_cell_triangles(t, x, z, tri);
            for (int k = 0; k < 2; k++) {
                float pt[3], n[3];
                float d = torus_triangle_depth_quick(f.p, f.a, f.R, f.r, &tri[k], pt, n);
                if (d > 0.0f) {
                    wheel_fix_normal(n);
                    for (int i = 0; i < 3; i++) {
                        point[i] = pt[i];
                        normal[i] = n[i];
                    }
                    *depth = d;
                    return 1;
                }
            }
        }
    }
    return 0;
}

int wheel_tile_type(const terrain *t, float x, float z) {
    int side = 1 << t->size_exponent;
    float fx = x * 0.5f * t->inv_spacing, fz = z * 0.5f * t->inv_spacing;
    float hi = (float)(side - 1);
    // Clamp first (NaN goes to the first tile), then take the integer part.
    fx = fx > 0.0f ? (fx < hi ? fx : hi) : 0.0f;
    fz = fz > 0.0f ? (fz < hi ? fz : hi) : 0.0f;
    return t->tilemap ? t->tilemap[(int)fz * side + (int)fx] : 0;
}

float wheel_curve_friction(const friction_point c[TILE_CURVE_POINTS], float q) {
    int i = 0;
    while (i < TILE_CURVE_POINTS && !(c[i].key == 0.0f || q < c[i].key * c[i].key)) i++;
    if (i == 0) return c[0].value;
    if (i == TILE_CURVE_POINTS || c[i].key == 0.0f) return c[i - 1].value;
    float k0 = c[i - 1].key * c[i - 1].key, k1 = c[i].key * c[i].key;
    float span = k1 - k0;
    float s = span > 0.0f ? (q - k0) / span : 1.0f;  // a zero-width range steps to its far value
    s = s > 0.0f ? (s < 1.0f ? s : 1.0f) : 0.0f;
    return c[i - 1].value + (c[i].value - c[i - 1].value) * s;
}

void wheel_curve_roll(const roll_point c[TILE_CURVE_POINTS], float w, float *a, float *b) {
    int i = 0;
    while (i < TILE_CURVE_POINTS && !(c[i].key == 0.0f || w < c[i].key)) i++;
    if (i == 0) {
        *a = c[0].a;
        *b = c[0].b;
        return;
    }
    if (i == TILE_CURVE_POINTS || c[i].key == 0.0f) {
        *a = c[i - 1].a;
        *b = c[i - 1].b;
        return;
    }
    float span = c[i].key - c[i - 1].key;
    float s = span > 0.0f ? (w - c[i - 1].key) / span : 1.0f;
    s = s > 0.0f ? (s < 1.0f ? s : 1.0f) : 0.0f;
    *a = c[i - 1].a + (c[i].a - c[i - 1].a) * s;
    *b = c[i - 1].b + (c[i].b - c[i - 1].b) * s;
}

int wheel_friction_direction(const float n[3], const float v[3], const float axle[3], float dir[3]) {
    float d[3] = {n[1] * v[2] - n[2] * v[1], n[2] * v[0] - n[0] * v[2], n[0] * v[1] - n[1] * v[0]};
    float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (!(dd >= 1.0f / 1024.0f)) {
        d[0] = n[1] * axle[2] - n[2] * axle[1];
        d[1] = n[2] * axle[0] - n[0] * axle[2];
        d[2] = n[0] * axle[1] - n[1] * axle[0];
        dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
    // A wheel lying flat and still has no direction of its own.
    if (!(dd > 0.0f) || !std::isfinite(dd)) return 0;
    float l = std::sqrt(dd);
    for (int i = 0; i < 3; i++) dir[i] = d[i] / l;
    return 1;
}

float wheel_depth_ratio(float depth, float tube_radius) {
    float m = tube_radius > 0.0f ? depth / tube_radius : 1.0f;
    return m < 1.0f ? m : 1.0f;
}

void wheel_stiffness(float m, float *kp, float *kd) {
    float m3 = m * m * m;
    *kp = 24000.0f * m3 + 1000.0f;
    *kd = 2300.0f * m3 + 200.0f;
}

int wheel_collide_terrain(const terrain *t, bike_wheel *w, float grip) {
    float point[3], normal[3], depth;
    if (!wheel_terrain_contact(t, w, point, normal, &depth)) {
        w->depth = 0.0f;
        return 0;
    }
    dVector3 pv;
    dBodyGetPointVel(w->body, point[0], point[1], point[2], pv);
    float v[3] = {(float)pv[0], (float)pv[1], (float)pv[2]};
    for (int i = 0; i < 3; i++) {
        w->contact_point[i] = point[i];
        w->contact_normal[i] = normal[i];
        w->contact_velocity[i] = v[i];
    }
    w->depth = depth;

    int type = wheel_tile_type(t, point[0], point[2]);
    float q = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    float mu = wheel_curve_friction(t->tile_friction[type], q) * grip;

    float m = wheel_depth_ratio(depth, w->tube_radius);
    contact_desc s{};
    s.mode = CONTACT_MODE_PLAIN;
    s.mu = mu;
    wheel_stiffness(m, &s.kp, &s.kd);
    s.depth = depth;
    for (int i = 0; i < 3; i++) {
        s.pos[i] = point[i];
        s.normal[i] = normal[i];
    }
    // Friction direction: across the sliding motion, or along the rolling
    // direction when the contact point barely moves.
    dVector3 aw;
    dBodyVectorToWorld(w->body, w->axle[0], w->axle[1], w->axle[2], aw);
    float axle[3] = {(float)aw[0], (float)aw[1], (float)aw[2]};
    if (wheel_friction_direction(normal, v, axle, s.fdir1)) s.mode = CONTACT_MODE_FDIR;
    contact_create(&s, w->body, nullptr, &w->feedback);

    // Rolling resistance along the ground, fading linearly below 1 ft/s.
    const dReal *lv = dBodyGetLinearVel(w->body);
    float u[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
    float un = u[0] * normal[0] + u[1] * normal[1] + u[2] * normal[2];
    float ut[3] = {u[0] - normal[0] * un, u[1] - normal[1] * un, u[2] - normal[2] * un};
    float speed = std::sqrt(ut[0] * ut[0] + ut[1] * ut[1] + ut[2] * ut[2]);
    float ra, rb;
    wheel_curve_roll(t->tile_roll_resist[type], speed, &ra, &rb);
    if (speed > 1.0f)
        for (float &c : ut) c /= speed;
    float drag = ra + (rb - ra) * m;
    float fx = -drag * ut[0], fy = -drag * ut[1], fz = -drag * ut[2];
    // A NaN force would spread through the whole island in the next step.
    if (std::isfinite(fx + fy + fz)) dBodyAddForce(w->body, fx, fy, fz);
    return 1;
}
