// Spheres and sphere sets against the terrain, each other and wheels.
#include "vehicle/sphere_collide.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/vec3.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/contact.h"
#include "vehicle/geometry.h"
#include "vehicle/ground_triangles.h"
#include "vehicle/shape.h"
#include "vehicle/wheel.h"

namespace {

void body_velocity_at(dBodyID body, const float p[3], float out[3]) {
    if (!body) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    out[0] = (float)v[0];
    out[1] = (float)v[1];
    out[2] = (float)v[2];
}

void sphere_ground_joint(dBodyID body, int mode, float mu, float mu2, const float point[3], const float normal[3],
                         float depth, const float *fdir) {
    contact_desc desc{};
    desc.mode = mode;
    desc.mu = mu;
    desc.mu2 = mu2;
    desc.kp = CONTACT_SPHERE_TERRAIN_KP;
    desc.kd = CONTACT_SPHERE_TERRAIN_KD;
    std::memcpy(desc.pos, point, sizeof desc.pos);
    std::memcpy(desc.normal, normal, sizeof desc.normal);
    desc.depth = depth;
    if (fdir) std::memcpy(desc.fdir1, fdir, sizeof desc.fdir1);
    contact_create(&desc, body, nullptr, nullptr);
}

// A sphere this far clear of the ground's triangles (above their highest
// corner) or of another set's spheres (outside the box about them) surely
// misses them, whatever the rounding of the exact tests (feet).
constexpr float CLEAR_SLACK = 1.0f / 64;

// The cell range of point_terrain_contact for the span lo..hi on one axis:
// cells c0 to c1 exclusive; 0 when the span is not finite or absurdly far.
int cell_span(float lo, float hi, float s, int *c0, int *c1) {
    float f0 = std::floor(lo / s), f1 = std::ceil(hi / s);
    if (!(f0 > -1e7f && f1 < 1e7f)) return 0;
    *c0 = (int)f0;
    *c1 = (int)f1;
    return 1;
}

// The highest grid vertex of the cells x0..x1 by z0..z1 (exclusive), taken
// as the cell triangles take them (clamped to the grid). A vertex that is
// not a number is passed over: the triangles it belongs to touch nothing.
float cells_top(const terrain *t, int x0, int x1, int z0, int z1) {
    const int c = t->samples_per_side;
    float top = -INFINITY;
    if (x0 >= 0 && z0 >= 0 && x1 < c && z1 < c) {
        for (int z = z0; z <= z1; z++) {
            const float *row = t->heights + (size_t)z * c;
            for (int x = x0; x <= x1; x++)
                if (row[x] > top) top = row[x];
        }
        return top;
    }
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++) {
            float h = ground_sample(t, x, z);
            if (h > top) top = h;
        }
    return top;
}

// Whether the point lies above the triangle's plane (normal up) by more than
// reach: then no point of the triangle is within reach of it.
bool above_plane(const geo_triangle &g, const float x[3], float reach) {
    const float *a = g.v[0], *b = g.v[1], *c = g.v[2];
    float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float w[3] = {x[0] - a[0], x[1] - a[1], x[2] - a[2]};
    float h = n[0] * w[0] + n[1] * w[1] + n[2] * w[2], nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    return h > 0 && h * h > reach * reach * nn;
}

// Whether a body of lowest point `low` over the cells surely clears them.
bool clears_cells(const terrain *t, float low, int x0, int x1, int z0, int z1) {
    return low - CLEAR_SLACK > cells_top(t, x0, x1, z0, z1);
}

}  // namespace

void body_pose(dBodyID body, float position[3], float rotation[9]) {
    const dReal *p = dBodyGetPosition(body);
    const dReal *r = dBodyGetRotation(body);
    for (int k = 0; k < 3; k++) position[k] = (float)p[k];
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) rotation[row * 3 + col] = (float)r[row * 4 + col];
}

void shape_place(shape *s, const float p[3], const float m[9]) {
    if (!s || !s->master || s->master == s) return;
    const shape_sphere *src = s->master->spheres;
    int n = std::min(s->count, s->master->count);
    for (int i = 0; i < n; i++) {
        const float *c = src[i].centre;
        float *w = s->spheres[i].centre;
        for (int row = 0; row < 3; row++)
            w[row] = m[row * 3] * c[0] + m[row * 3 + 1] * c[1] + m[row * 3 + 2] * c[2] + p[row];
    }
}

int point_terrain_contact(const terrain *t, const float X[3], float r, float point[3], float normal[3], float *depth) {
    if (!t || !t->heights || !(r > 0)) return 0;
    float s = t->spacing;
    int x0, x1, z0, z1;
    // A centre that is not finite, or absurdly far away, has no contact.
    if (!cell_span(X[0] - r, X[0] + r, s, &x0, &x1) || !cell_span(X[2] - r, X[2] + r, s, &z0, &z1)) return 0;
    const float low = X[1] - r - CLEAR_SLACK, reach = r + CLEAR_SLACK;
    // A sphere above every vertex of its cells meets none of their triangles.
    if (clears_cells(t, X[1] - r, x0, x1, z0, z1)) return 0;
    float best = 0, bp[3] = {0, 0, 0}, bn[3] = {0, 1, 0};
    geo_triangle tri[2];
    for (int z = z0; z < z1; z++)
        for (int x = x0; x < x1; x++) {
            ground_cell_triangles(t, x, z, tri);
            for (const geo_triangle &g : tri) {
                // Nor one above the triangle's highest corner, nor one
                // farther above the triangle's plane than its radius.
                if (low > std::max(g.v[0][1], std::max(g.v[1][1], g.v[2][1]))) continue;
                if (above_plane(g, X, reach)) continue;
                float p[3], n[3];
                float d = point_triangle_depth(X, r, &g, p, n);
                if (d > best) {
                    best = d;
                    std::memcpy(bp, p, sizeof bp);
                    std::memcpy(bn, n, sizeof bn);
                }
            }
        }
    if (!(best > 0)) return 0;
    wheel_fix_normal(bn);
    std::memcpy(point, bp, sizeof bp);
    std::memcpy(normal, bn, sizeof bn);
    *depth = best;
    return 1;
}

namespace {

// Whether every sphere of the placed set surely clears the ground: the set's
// lowest point above every vertex of the cells its spheres span. Each
// sphere's own test would find the same; this only saves asking them one by
// one.
bool set_clears_ground(const shape *s, const terrain *t) {
    if (s->count < 2 || !t || !t->heights) return false;
    float x_lo = INFINITY, x_hi = -INFINITY, z_lo = INFINITY, z_hi = -INFINITY, low = INFINITY;
    for (int i = 0; i < s->count; i++) {
        const shape_sphere &sp = s->spheres[i];
        // A sphere without a radius touches nothing; one not a number is for its own test.
        if (!(sp.radius > 0)) continue;
        const float *c = sp.centre;
        x_lo = std::min(x_lo, c[0] - sp.radius);
        x_hi = std::max(x_hi, c[0] + sp.radius);
        z_lo = std::min(z_lo, c[2] - sp.radius);
        z_hi = std::max(z_hi, c[2] + sp.radius);
        low = std::min(low, c[1] - sp.radius);
        if (!std::isfinite(c[0] + c[1] + c[2])) return false;
    }
    if (low == INFINITY) return true;  // no sphere with a radius
    int x0, x1, z0, z1;
    if (!cell_span(x_lo, x_hi, t->spacing, &x0, &x1) || !cell_span(z_lo, z_hi, t->spacing, &z0, &z1)) return false;
    return clears_cells(t, low, x0, x1, z0, z1);
}

}  // namespace

int shape_collide_terrain(shape *s, dBodyID body, const float position[3], const float rotation[9], const terrain *t) {
    if (!s) return 0;
    shape_place(s, position, rotation);
    if (set_clears_ground(s, t)) return 0;
    int touched = 0;
    for (int i = 0; i < s->count; i++) {
        const shape_sphere &sp = s->spheres[i];
        float p[3], n[3], d;
        if (!point_terrain_contact(t, sp.centre, sp.radius, p, n, &d)) continue;
        touched = 1;
        if (!body) break;
        sphere_ground_joint(body, CONTACT_MODE_PLAIN, sp.mu, 0, p, n, d, nullptr);
    }
    return touched;
}

int sphere_collide_terrain_dir(const terrain *t, const float centre[3], float radius, float mu, float mu2,
                               const float dir[3], dBodyID body) {
    float p[3], n[3], d;
    if (!point_terrain_contact(t, centre, radius, p, n, &d)) return 0;
    if (!body) return 1;
    float f[3];
    v3::cross(f, n, dir);
    float l2 = v3::dot(f, f);
    if (l2 > 0 && std::isfinite(l2)) {
        float l = std::sqrt(l2);
        for (float &c : f) c /= l;
        sphere_ground_joint(body, CONTACT_MODE_FDIR_MU2, mu, mu2, p, n, d, f);
    } else {
        sphere_ground_joint(body, CONTACT_MODE_PLAIN, mu, 0, p, n, d, nullptr);
    }
    return 1;
}

int sphere_pair_collide(const shape_sphere *sa, dBodyID a, const shape_sphere *sb, dBodyID b, int mode,
                        bike_wheel *record) {
    float D[3] = {sb->centre[0] - sa->centre[0], sb->centre[1] - sa->centre[1], sb->centre[2] - sa->centre[2]};
    float sum = sa->radius + sb->radius;
    float d2 = v3::dot(D, D);
    if (!(d2 < sum * sum)) return 0;
    if (!a && !b) return 1;
    float dist = std::sqrt(d2);
    float n[3], point[3], depth = sum - dist;
    if (dist > 1e-6f) {
        for (int k = 0; k < 3; k++) n[k] = D[k] / dist;
        float along = sa->radius - depth * 0.5f;
        for (int k = 0; k < 3; k++) point[k] = sa->centre[k] + n[k] * along;
    } else {
        // Coincident centres have no line between them: push B straight up
        // from the common centre rather than dividing by zero.
        n[0] = 0;
        n[1] = 1;
        n[2] = 0;
        depth = sum;
        std::memcpy(point, sa->centre, sizeof point);
    }
    if (record) {
        std::memcpy(record->contact_point, point, sizeof point);
        body_velocity_at(a, point, record->contact_velocity);
        std::memcpy(record->contact_normal, n, sizeof n);
        record->depth = depth;
        std::memset(&record->feedback, 0, sizeof record->feedback);
    }
    if (mode == PAIR_TEST) return 1;
    float kp = std::min(sa->kp, sb->kp), kd = std::min(sa->kd, sb->kd), mu = std::min(sa->mu, sb->mu);
    if (mode == PAIR_JOINT) {
        contact_desc desc{};
        desc.mode = CONTACT_MODE_PLAIN;
        desc.mu = mu;
        desc.kp = kp;
        desc.kd = kd;
        std::memcpy(desc.pos, point, sizeof point);
        std::memcpy(desc.normal, n, sizeof n);
        desc.depth = depth;
        contact_create(&desc, b, a, nullptr);
        return 1;
    }
    float va[3], vb[3];
    body_velocity_at(a, point, va);
    body_velocity_at(b, point, vb);
    float rel[3] = {va[0] - vb[0], va[1] - vb[1], va[2] - vb[2]};
    float F = v3::dot(rel, n) * kd + depth * kp;
    if (!std::isfinite(F)) return 1;  // a broken body's velocity: the touch counts, no force
    F = std::clamp(F, -PAIR_FORCE_LIMIT, PAIR_FORCE_LIMIT);
    if (b && dBodyIsEnabled(b)) dBodyAddForceAtPos(b, F * n[0], F * n[1], F * n[2], point[0], point[1], point[2]);
    if (a && dBodyIsEnabled(a)) dBodyAddForceAtPos(a, -F * n[0], -F * n[1], -F * n[2], point[0], point[1], point[2]);
    return 1;
}

namespace {

// Whether the sphere surely lies apart from the box on some axis (one whose
// centre or radius is not a number never does).
bool clear_of_box(const shape_sphere &q, const float lo[3], const float hi[3]) {
    if (!(q.radius >= 0)) return false;
    for (int k = 0; k < 3; k++) {
        float reach = q.radius + CLEAR_SLACK;
        if (q.centre[k] + reach < lo[k] || q.centre[k] - reach > hi[k]) return true;
    }
    return false;
}

}  // namespace

int shape_pair_collide(shape *sa, dBodyID a, const float pa[3], const float ma[9], shape *sb, dBodyID b,
                       const float pb[3], const float mb[9], int mode) {
    if (!sa || !sb) return 0;
    float D[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    float reach = sa->bounding_radius + sb->bounding_radius;
    if (!(v3::dot(D, D) < reach * reach)) return 0;
    shape_place(sa, pa, ma);
    shape_place(sb, pb, mb);
    // The box about B's placed spheres: a sphere of A clear of it meets none of them.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int j = 0; j < sb->count; j++) {
        const shape_sphere &q = sb->spheres[j];
        // A negative radius still meets within its square: no box then.
        if (!(q.radius >= 0)) {
            lo[0] = lo[1] = lo[2] = -INFINITY;
            hi[0] = hi[1] = hi[2] = INFINITY;
            break;
        }
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], q.centre[k] - q.radius);
            hi[k] = std::max(hi[k], q.centre[k] + q.radius);
        }
    }
    int touched = 0;
    for (int i = 0; i < sa->count; i++) {
        const shape_sphere &q = sa->spheres[i];
        if (clear_of_box(q, lo, hi)) continue;
        for (int j = 0; j < sb->count; j++)
            touched |= sphere_pair_collide(&sa->spheres[i], a, &sb->spheres[j], b, mode, nullptr);
    }
    return touched;
}

int shape_wheel_collide(shape *s, dBodyID body, const float position[3], const float rotation[9], bike_wheel *wheel,
                        int mode) {
    if (!s || !wheel || !wheel->body) return 0;
    const dReal *pw = dBodyGetPosition(wheel->body);
    float P[3] = {(float)pw[0], (float)pw[1], (float)pw[2]};
    float D[3] = {P[0] - position[0], P[1] - position[1], P[2] - position[2]};
    float reach = wheel->tube_radius + wheel->ring_radius + s->bounding_radius;
    if (!(v3::dot(D, D) < reach * reach)) return 0;
    dVector3 aw;
    dBodyVectorToWorld(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], aw);
    float A[3] = {(float)aw[0], (float)aw[1], (float)aw[2]};
    shape_place(s, position, rotation);
    shape_sphere proxy{};
    proxy.radius = wheel->tube_radius;
    proxy.mu = CONTACT_WHEEL_AS_SPHERE_MU;
    proxy.kp = CONTACT_WHEEL_AS_SPHERE_KP;
    proxy.kd = CONTACT_WHEEL_AS_SPHERE_KD;
    bike_wheel best{}, rec{};
    best.depth = 0;
    int touched = 0;
    for (int i = 0; i < s->count; i++) {
        const shape_sphere &sp = s->spheres[i];
        ring_closest_point(P, A, wheel->ring_radius, sp.centre, proxy.centre);
        rec.depth = 0;
        if (!sphere_pair_collide(&proxy, wheel->body, &sp, body, mode, &rec)) continue;
        touched = 1;
        if (rec.depth > best.depth) best = rec;
    }
    if (best.depth > 0 && wheel->depth == 0) {
        std::memcpy(wheel->contact_point, best.contact_point, sizeof best.contact_point);
        std::memcpy(wheel->contact_velocity, best.contact_velocity, sizeof best.contact_velocity);
        std::memcpy(wheel->contact_normal, best.contact_normal, sizeof best.contact_normal);
        wheel->depth = best.depth;
        std::memset(&wheel->feedback, 0, sizeof wheel->feedback);
    }
    return touched;
}
