// Wheel effects: roost, wheel tracks and ruts.
#include "vehicle/roost.h"

#include <algorithm>
#include <cmath>

#include "core/util.h"
#include "core/vec3.h"
#include "gfx/scene.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/wheel.h"
#include "vehicle/world.h"

// A do-nothing default lets the emitters below call roost_spawn without testing it for null.
static int no_particle(const float *, const float *, const roost_params *) { return 0; }
roost_spawn_fn roost_spawn = no_particle;

namespace {

// The length of one tick as a float, used to spread a tick's particles along their paths.
const float dt = (float)sim_dt;

// The 31-bit integer is rounded to float before scaling, so the highest draws become 2^31 and the
// result can be exactly 1.
float uniform31() { return (float)(rng_next() & 0x7fffffffu) * 4.656613e-10f; }
float uniform24() { return (float)(rng_next() & 0xffffffu) * 5.960465e-08f; }

// p is a world position; the result joins the body's linear velocity with the part its spin adds
// at p.
void point_velocity(dBodyID body, const float p[3], float out[3]) {
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    for (int k = 0; k < 3; k++) out[k] = (float)v[k];
}

// The share of a quantity between a low and a high mark, 0..1; a step where
// the two marks coincide.
float ramp(float x, float lo, float hi) {
    if (!(hi != lo)) return x >= hi ? 1.0f : 0.0f;
    // The marks may also fall: with lo 20 and hi 10, x = 5 gives 1.5, which is clamped to 1.
    return std::clamp((x - lo) / (hi - lo), 0.0f, 1.0f);
}

// Shifts each component by at most half of randomize either way.
void jitter(float v[3], float randomize) {
    float j0 = uniform24() - 0.5f, j1 = uniform24() - 0.5f, j2 = uniform24() - 0.5f;
    v[0] += randomize * j0;
    v[1] += randomize * j1;
    v[2] += randomize * j2;
}

void splash(const bike_wheel *w, const roost_params *r, int m) {
    const dReal *bv = dBodyGetLinearVel(w->body);
    const float *nrm = w->contact_normal;
    float v[3] = {(float)bv[0], (float)bv[1], (float)bv[2]};
    float nv = v3::dot(nrm, v);
    float vt[3] = {v[0] - nrm[0] * nv, v[1] - nrm[1] * nv, v[2] - nrm[2] * nv};
    float L = v3::length(vt);
    float tt[3] = {0, 0, 0};
    if (L > 0) {
        for (int k = 0; k < 3; k++) tt[k] = vt[k] / L;
    }
    float b[3];
    v3::cross(b, nrm, tt);
    float d1[3], d2[3];
    for (int k = 0; k < 3; k++) {
        d1[k] = (b[k] + nrm[k]) * 0.70710677f * L;
        d2[k] = (nrm[k] - b[k]) * 0.70710677f * L;
    }
    for (int i = 0; i < m; i++) {
        // Sides alternate within a tick, and the tick number flips which comes first, so a single
        // particle per tick still goes to both sides in turn.
        const float *d = ((race_clock.tick ^ i) & 1) ? d2 : d1;
        float pos[3], vel[3];
        // Staggers the particles over the tick: with m = 4 they start 0, 1/4, 1/2 and 3/4 of a
        // tick along their path, not in one clump.
        float s = i * dt / m;
        for (int k = 0; k < 3; k++) pos[k] = w->contact_point[k] + d[k] * s;
        for (int k = 0; k < 3; k++) vel[k] = d[k];
        jitter(vel, r->randomize);
        // One factor for all three components varies the speed but keeps the direction.
        float scale = r->vscale * uniform31();
        for (float &c : vel) c *= scale;
        roost_spawn(pos, vel, r);
    }
}

// Throws dirt off the tyre: the contact point is turned about the axle by a random angle up to a,
// and the particle leaves with the wheel's own velocity at that place.
void roost(const bike_wheel *w, const roost_params *r, int m, float max_angle) {
    const float *cv = w->contact_velocity;
    if (v3::dot(cv, cv) < r->slip_threshold * r->slip_threshold) return;
    const dReal *bv = dBodyGetLinearVel(w->body);
    float v[3] = {(float)bv[0], (float)bv[1], (float)bv[2]};
    float a;
    if (v3::dot(v, cv) >= 0) {
        a = 0.049087387f;  // skidding: close to the ground
    } else {
        const dReal *av = dBodyGetAngularVel(w->body);
        float w2 = (float)(av[0] * av[0] + av[1] * av[1] + av[2] * av[2]);
        // The ramp runs on squared speeds, which saves a root but bends the curve: with marks 10
        // and 30, a spin of 20 gives (400 - 100) / (900 - 100) = 0.375.
        float q = ramp(w2, r->slow_speed * r->slow_speed, r->fast_speed * r->fast_speed);
        a = std::min(r->slow_angle + (r->fast_angle - r->slow_angle) * q, max_angle);
    }
    dVector3 ax;
    dBodyVectorToWorld(w->body, w->axle[0], w->axle[1], w->axle[2], ax);
    float A[3] = {(float)ax[0], (float)ax[1], (float)ax[2]};
    const dReal *cp = dBodyGetPosition(w->body);
    float C[3] = {(float)cp[0], (float)cp[1], (float)cp[2]};
    float rr[3] = {w->contact_point[0] - C[0], w->contact_point[1] - C[1], w->contact_point[2] - C[2]};
    float ar = v3::dot(A, rr);
    float axr[3];
    v3::cross(axr, A, rr);
    for (int i = 0; i < m; i++) {
        float theta = -uniform24() * a;
        float c = std::cos(theta), s = std::sin(theta);
        float p[3], vel[3], pos[3];
        // Rodrigues' rotation of rr about A, which needs A to be of unit length.
        for (int k = 0; k < 3; k++) p[k] = C[k] + rr[k] * c + axr[k] * s + A[k] * ar * (1 - c);
        point_velocity(w->body, p, vel);
        float t = i * dt / m;
        for (int k = 0; k < 3; k++) pos[k] = p[k] + vel[k] * t;
        jitter(vel, r->randomize);
        for (float &x : vel) x *= r->vscale;
        roost_spawn(pos, vel, r);
    }
}

int ring_next(int i) { return (i + 1) % WHEEL_TRACK_ENTRIES; }

}  // namespace

void bike_emit_roost(bike *b, int simulated) {
    int f = render_settings.roost_frequency;
    int n = f / 100;
    // The remainder becomes a chance: a frequency of 250 gives 2 particles, and a third in half of
    // the ticks.
    if ((int)(rng_next() % 100) < f % 100) n += 1;
    if (n <= 0) return;
    // The front wheel's throw is capped at an eighth of pi, 22.5 degrees; the rear's cap is a full
    // turn.
    emit_wheel_roost(&b->front_contact, simulated, n, 0.3926991f);
    emit_wheel_roost(&b->rear_contact, simulated, n, 6.2831855f);
}

void emit_wheel_roost(bike_wheel *w, int simulated, int n, float max_angle) {
    const terrain *t = &track_terrain;
    if (!t->heights || !t->tilemap) return;
    if (!simulated) {
        float depth = 0;
        if (wheel_terrain_probe(t, w, w->contact_point, w->contact_normal, &depth)) {
            w->depth = depth;
            point_velocity(w->body, w->contact_point, w->contact_velocity);
        } else {
            // Clears the depth left from an earlier tick, so a wheel off the ground stops at the
            // test below.
            w->depth = 0;
        }
    }
    if (!(w->depth > 0)) return;
    int type = terrain_tile_at(t, w->contact_point[0], w->contact_point[2]);
    const roost_params *slots = t->tile_roost[type];
    // A slot of kind 0 ends the list, so slots after it are not reached.
    for (int k = 0; k < TILE_ROOST_SLOTS && slots[k].kind != 0; k++) {
        const roost_params *r = &slots[k];
        float whole = std::floor(r->count);
        // Rounds at random so the average is kept: a count of 2.25 gives 3 in a quarter of the
        // calls, else 2.
        int m = (int)whole + (uniform31() < r->count - whole ? 1 : 0);
        m = std::min(m, n);
        if (m <= 0) continue;
        if (r->kind == 2)
            splash(w, r, m);
        else if (r->kind == 1)
            roost(w, r, m, max_angle);
    }
}

void record_wheel_track(bike *b, bike_wheel *w) {
    int &write = b->wheel_track_index[0];
    int read = b->wheel_track_index[1];
    // The ring counts as full with one entry still free, because equal indices mean empty; a
    // sample that finds it full is dropped.
    if (!(w->depth > 0) || ring_next(write) == read) return;
    const terrain *t = &track_terrain;
    const erosion_params &e = t->tile_erosion[terrain_tile_at(t, w->contact_point[0], w->contact_point[2])];
    const dReal *bv = dBodyGetLinearVel(w->body);
    float v = (float)std::sqrt(bv[0] * bv[0] + bv[1] * bv[1] + bv[2] * bv[2]);
    float f = ramp(v, e.off_speed, e.on_speed);
    float fx = f * (float)w->feedback.f1[0], fz = f * (float)w->feedback.f1[2];
    float *entry = b->wheel_track_ring[write];
    entry[0] = w->contact_point[0];
    entry[1] = w->contact_point[2];
    entry[2] = fx;
    entry[3] = fz;
    float f2 = fx * fx + fz * fz;
    // The entry becomes part of the ring here. A weak force leaves the index alone and the next
    // sample overwrites it; the fixed limit, a force of 1/32, holds even where lower is 0.
    if (f2 > e.lower * e.lower && f2 > 1.0f / 1024.0f) write = ring_next(write);
}

void bike_dig_ruts(bike *b) {
    if (!(render_settings.erode_rate > 0)) return;
    terrain *t = &track_terrain;
    if (!t->heights || !t->tilemap) return;
    record_wheel_track(b, &b->front_contact);
    record_wheel_track(b, &b->rear_contact);
    const dReal *fp = dBodyGetPosition(b->bodies[BODY_FRAME]);
    int &read = b->wheel_track_index[1];
    for (int k = 0; k < 4; k++) {
        if (read == b->wheel_track_index[0]) break;
        const float *entry = b->wheel_track_ring[read];
        float x = entry[0], z = entry[1], fx = entry[2], fz = entry[3];
        float dx = x - (float)fp[0], dz = z - (float)fp[2];
        // Samples lie in riding order, so the first one still too close ends the pass and waits
        // for a later tick.
        if (dx * dx + dz * dz < 100.0f) break;
        // Taken out before the tests below, so a rejected sample is not tried again.
        read = ring_next(read);
        const erosion_params &e = t->tile_erosion[terrain_tile_at(t, x, z)];
        float F = std::sqrt(fx * fx + fz * fz);
        if (!(F > 0)) continue;
        float g = ramp(F, e.lower, e.upper) * e.displacement;
        // With force (3, 4) and g = 1 the soil lands at x - 0.6, z - 0.8.
        float x2 = x - g * fx / F, z2 = z - g * fz / F;
        // Skips soil that would have to climb more steeply than max_slope over the distance g.
        if (terrain_height(t, x2, z2) - terrain_height(t, x, z) > g * e.max_slope) continue;
        float amount = render_settings.erode_rate * (1.0f / 2048.0f) * e.depth;
        // The same amount is taken here and added at the target, so soil is moved, not made.
        terrain_brush(t, x, z, e.radius, -amount);
        terrain_brush(t, x2, z2, e.radius, amount);
    }
}
