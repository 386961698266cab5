// The blade vehicle and the terrain shaping operations.
#include "vehicle/blade.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "vehicle/sphere_collide.h"
#include "vehicle/world.h"

// Drives a wheeled blade rig in the physics world and reshapes the heightfield and tile map around
// its blade. Creation places nine bodies and hinges them; the setters store values that the drive
// call and the blade update read later. Shaping derives the blade segment from the chassis pose
// and blade height, edits the vertices near it, then relights the touched area once. Soil moves
// through the spreading walk and surface changes through the tile painter, which also work without
// a rig. Grid reads clamp to the border, while writes outside the grid are dropped.
blade_vehicle *blade_rig;

namespace {

const float dt = (float)sim_dt;

// Pairs share a z and odd wheels sit on the +x side. For k = 5 the pair is 2, so x = 5 and z =
// (2/3 - 0.5) * 10, about 1.67.
void wheel_rest(int k, float out[3]) {
    int pair = k / 2;
    out[0] = (k & 1) ? 5.0f : -5.0f;
    out[1] = 1.0f;
    out[2] = (pair / 3.0f - 0.5f) * 10.0f;
}

// Clears velocities and accumulated forces too, so no earlier motion carries into the next step.
void place(dBodyID body, float x, float y, float z) {
    dBodySetPosition(body, x, y, z);
    dMatrix3 r;
    dRSetIdentity(r);
    dBodySetRotation(body, r);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
}

// The steer rate is read here, so a new one acts only at the next drive call. Speed 10 with steer
// rate 2 gives even wheels 8 and odd wheels 12.
void set_motors(blade_vehicle *v, float speed) {
    for (int k = 0; k < BLADE_WHEELS; k++) {
        float vel = (k & 1) ? speed + v->steer_rate : speed - v->steer_rate;
        dJointSetHingeParam(v->joints[k], dParamVel, vel);
        dJointSetHingeParam(v->joints[k], dParamFMax, 10000);
    }
}

// Coordinates beyond the grid read the nearest border sample, so callers may look past the edge.
float height_clamped(const terrain *t, int X, int Z) {
    int c = t->samples_per_side;
    return t->heights[(size_t)std::clamp(Z, 0, c - 1) * c + std::clamp(X, 0, c - 1)];
}

// Writes a height inside the grid while edits are not locked.
void write_height(terrain *t, int X, int Z, float h) {
    int c = t->samples_per_side;
    if (X < 0 || Z < 0 || X >= c || Z >= c || t->edits_locked) return;
    t->heights[(size_t)Z * c + X] = h;
    t->heights_edited = 1;
    // The height bounds only widen here; lowering the highest vertex does not bring max_height
    // down.
    if (h > t->max_height) t->max_height = h;
    if (h < t->min_height) t->min_height = h;
}

int corner_material(int32_t code, int corner) {
    return ((tile_code_mask(code) >> corner) & 1) ? tile_code_material_b(code) : tile_code_material_a(code);
}

}  // namespace

blade_vehicle *blade_vehicle_create() {
    blade_vehicle *v = (blade_vehicle *)std::calloc(1, sizeof(blade_vehicle));
    if (!v) return nullptr;
    dMass m;
    v->bodies[BLADE_CHASSIS] = dBodyCreate(ode_world);
    dMassSetBoxTotal(&m, 7.8125, 10, 5, 10);
    dBodySetMass(v->bodies[BLADE_CHASSIS], &m);
    for (int k = 0; k < BLADE_WHEELS; k++) {
        v->bodies[k] = dBodyCreate(ode_world);
        dMassSetSphereTotal(&m, 1.25, 1.5);
        dBodySetMass(v->bodies[k], &m);
    }
    // The bodies must stand in their rest pose before the hinges are made, because ODE records
    // anchors and axes relative to the current body poses.
    blade_vehicle_reset(v);
    for (int k = 0; k < BLADE_WHEELS; k++) {
        float p[3];
        wheel_rest(k, p);
        dJointID j = dJointCreateHinge(ode_world, nullptr);
        dJointAttach(j, v->bodies[k], v->bodies[BLADE_CHASSIS]);
        dJointSetHingeAnchor(j, p[0], p[1], p[2]);
        dJointSetHingeAxis(j, 1, 0, 0);
        v->joints[k] = j;
    }
    set_motors(v, 0);
    return v;
}

void blade_vehicle_destroy(blade_vehicle *v) {
    if (!v) return;
    for (dJointID j : v->joints) dJointDestroy(j);
    for (dBodyID b : v->bodies) dBodyDestroy(b);
    // Clears the global pointer before the memory goes, so it cannot dangle.
    if (blade_rig == v) blade_rig = nullptr;
    std::free(v);
}

void blade_vehicle_reset(blade_vehicle *v) {
    place(v->bodies[BLADE_CHASSIS], 0, 2, 0);
    for (int k = 0; k < BLADE_WHEELS; k++) {
        float p[3];
        wheel_rest(k, p);
        place(v->bodies[k], p[0], p[1], p[2]);
    }
    v->blade_height = 0.5f;
    v->steer_rate = 0;
    v->blade_target = 0.5f;
    v->blade_rate = 0;
    v->mode = BLADE_CUT_PUSH;
}

// One offset for all nine bodies keeps the hinges satisfied; rotations and velocities stay as they
// are.
void blade_vehicle_translate(blade_vehicle *v, float dx, float dy, float dz) {
    for (dBodyID b : v->bodies) {
        const dReal *p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void blade_vehicle_set_steer_rate(blade_vehicle *v, float rate) { v->steer_rate = rate; }
void blade_vehicle_set_blade_target(blade_vehicle *v, float target) { v->blade_target = target; }
void blade_vehicle_set_blade_rate(blade_vehicle *v, float rate) { v->blade_rate = rate; }
void blade_vehicle_set_mode(blade_vehicle *v, int mode) { v->mode = mode; }
void blade_vehicle_drive(blade_vehicle *v, float speed) { set_motors(v, speed); }
dBodyID blade_vehicle_chassis_body(blade_vehicle *v) { return v->bodies[BLADE_CHASSIS]; }

void blade_vehicle_update_blade(blade_vehicle *v) {
    const dReal *lv = dBodyGetLinearVel(v->bodies[BLADE_CHASSIS]);
    float d = (float)std::sqrt(lv[0] * lv[0] + lv[1] * lv[1] + lv[2] * lv[2]) * dt;
    // The step grows with distance travelled and has the target's sign, not that of the remaining
    // gap. Travel 0.14 with target 0.5 gives q = 0.01, raising the blade by 0.005; a step that
    // passes the target stops on it.
    float q = d * v->blade_target / 7.0f;
    float h = v->blade_height + q / 2;
    if ((q >= 0 && h > v->blade_target) || (q < 0 && h < v->blade_target)) h = v->blade_target;
    // The manual rate is added after the target limit, so it can carry the blade past the target
    // within this call.
    if (v->blade_rate != 0) h = std::clamp(h + v->blade_rate * dt, -1.0f, 1.0f);
    v->blade_height = h;
}

void blade_vehicle_blade_segment(const blade_vehicle *v, float p0[3], float p1[3]) {
    dBodyID chassis = v->bodies[BLADE_CHASSIS];
    dVector3 f, base;
    dBodyVectorToWorld(chassis, 0, 0, -1, f);
    float fx = (float)f[0], fz = (float)f[2];
    float fl = std::sqrt(fx * fx + fz * fz);
    if (fl > 1e-6f) {
        fx /= fl;
        fz /= fl;
    } else {  // chassis standing on its end: keep the world's forward
        fx = 0;
        fz = -1;
    }
    // The blade height acts as a slope: rise per unit forward. At 0.5, n is about 0.894, so the
    // blade's centre lies 6.26 ahead of the base point and 3.13 above it, with each end 5.37 to
    // the side.
    float b = v->blade_height, n = 1.0f / std::sqrt(1 + b * b);
    float t[3] = {fx * n, b * n, fz * n}, u[3] = {fz * n, 0, -fx * n};
    dBodyGetRelPointPos(chassis, 0, -2, 0, base);
    for (int k = 0; k < 3; k++) {
        float m = (float)base[k] + 7 * t[k];
        p0[k] = m + 6 * u[k];
        p1[k] = m - 6 * u[k];
    }
}

void blade_vehicle_shape_terrain(blade_vehicle *v) { blade_vehicle_shape_terrain_on(v, &track_terrain); }

void blade_vehicle_shape_terrain_on(blade_vehicle *v, terrain *t) {
    if (!t->heights) return;
    for (int k = 0; k < BLADE_WHEELS; k++) {
        dBodyID w = v->bodies[k];
        const dReal *p = dBodyGetPosition(w);
        float c[3] = {(float)p[0], (float)p[1], (float)p[2]};
        dVector3 ax;
        dBodyVectorToWorld(w, -1, 0, 0, ax);
        float dir[3] = {(float)ax[0], (float)ax[1], (float)ax[2]};
        sphere_collide_terrain_dir(t, c, 1.0f, 1.0f, 0.25f, dir, w);
    }
    float s = t->spacing, r = 2 * s;
    float p0[3], p1[3];
    blade_vehicle_blade_segment(v, p0, p1);
    float lox = std::min(p0[0], p1[0]) - r, hix = std::max(p0[0], p1[0]) + r;
    float loz = std::min(p0[2], p1[2]) - r, hiz = std::max(p0[2], p1[2]) + r;
    // Must precede the integer conversions: a float outside int's range has no defined conversion,
    // and the loops would run over a huge area.
    if (!(lox > -1e7f && hix < 1e7f && loz > -1e7f && hiz < 1e7f)) return;
    int X0 = (int)std::floor(lox / s), X1 = (int)std::ceil(hix / s);
    int Z0 = (int)std::floor(loz / s), Z1 = (int)std::ceil(hiz / s);
    int c = t->samples_per_side;
    float seg[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float seg2 = seg[0] * seg[0] + seg[1] * seg[1] + seg[2] * seg[2];
    int changed = 0;
    for (int Z = Z0; Z <= Z1; Z++)
        for (int X = X0; X <= X1; X++) {
            // Heights are edited in place, so later vertices of this pass see what earlier ones
            // wrote.
            float h = height_clamped(t, X, Z);
            // The reference point lies r below the vertex; e then runs from it to the nearest
            // blade point, which makes e[1] the blade's height above the vertex plus r.
            float g[3] = {X * s, h - r, Z * s};
            float u = 0;
            if (seg2 > 0)
                u = std::clamp(((g[0] - p0[0]) * seg[0] + (g[1] - p0[1]) * seg[1] + (g[2] - p0[2]) * seg[2]) / seg2,
                               0.0f, 1.0f);
            float e[3];
            for (int k = 0; k < 3; k++) e[k] = p0[k] + u * seg[k] - g[k];
            float d2 = e[0] * e[0] + e[2] * e[2];
            if (v->mode == BLADE_FILL) {
                if (d2 > 0.25f) continue;
                changed = 1;
                float a = p0[1] + u * seg[1] - h;
                if (a >= 0) {
                    terrain_spread_soil(t, X, Z, e, a, 0);
                    terrain_paint_material(t, X / 2, Z / 2, 0);
                }
            } else if (v->mode == BLADE_SMOOTH) {
                if (d2 > 0.25f) continue;
                changed = 1;
                float sum = 0;
                for (int zz = Z - 10; zz <= Z + 10; zz++)
                    for (int xx = X - 10; xx <= X + 10; xx++) sum += height_clamped(t, xx, zz);
                write_height(t, X, Z, sum / 441.0f);
            } else {
                // Cuts with a round profile of radius r whose lowest line is the blade. With r =
                // 2, blade at 3 and ground at 4, a vertex straight below loses 2 - 1 = 1 and ends
                // at 3; one unit aside it loses about 0.73. Depth at or below zero means the
                // ground is already under the profile.
                float k2 = r * r - d2;
                if (!(k2 > 0)) continue;
                float depth = std::sqrt(k2) - e[1];
                if (!(depth > 0)) continue;
                changed = 1;
                write_height(t, X, Z, h - depth);
                terrain_paint_material(t, X / 2, Z / 2, 0);
                if (v->mode == BLADE_CUT_PUSH) {
                    // Reversing e points from the blade toward the vertex, so the soil travels
                    // away from the blade. The first vertex is skipped because it was just cut.
                    float back[3] = {-e[0], -e[1], -e[2]};
                    terrain_spread_soil(t, X, Z, back, depth, 1);
                }
            }
        }
    if (changed) {
        terrain_relight(t, std::clamp(X0, 0, c - 1), std::clamp(Z0, 0, c - 1), std::clamp(X1, 0, c - 1),
                        std::clamp(Z1, 0, c - 1));
        t->edit_count++;
    }
}

void terrain_set_transition(terrain *t, int x, int z, int material, int mask) {
    int side = 1 << t->size_exponent;
    if (!t->tilemap || x < 0 || z < 0 || x >= side || z >= side) return;
    uint8_t &cell = t->tilemap[(z << t->size_exponent) + x];
    int corners[4];
    // Corners outside the mask keep the material that the cell's present tile gives them.
    for (int k = 0; k < 4; k++)
        corners[k] = ((mask >> k) & 1) ? material : corner_material(t->tile_transition[cell], k);
    int found = -1;
    for (int i = 0; i < t->tile_count; i++) {
        int k = 0;
        while (k < 4 && corner_material(t->tile_transition[i], k) == corners[k]) k++;
        if (k == 4) found = i;
    }
    // Without a tile type that fits all four corners, the cell stays unchanged.
    if (found >= 0) cell = (uint8_t)found;
}

void terrain_paint_material(terrain *t, int x, int z, int material) {
    int side = 1 << t->size_exponent;
    if (!t->tilemap || x < 0 || z < 0 || x >= side || z >= side) return;
    uint8_t &cell = t->tilemap[(z << t->size_exponent) + x];
    if (cell == material) return;
    cell = (uint8_t)material;
    // Indexed by neighbour offset, z first. The neighbour at dx = -1, dz = 0 touches the painted
    // cell with its +x side, corners 0 and 2, hence mask 5; diagonal neighbours share a single
    // corner.
    static const int masks[3][3] = {{1, 3, 2}, {5, 0, 10}, {4, 12, 8}};
    for (int dz = -1; dz <= 1; dz++)
        for (int dx = -1; dx <= 1; dx++)
            if (dx || dz) terrain_set_transition(t, x + dx, z + dz, material, masks[dz + 1][dx + 1]);
}

void terrain_spread_soil(terrain *t, int X, int Z, const float direction[3], float amount, int skip_first) {
    if (!t->heights || !(amount >= 0) || !std::isfinite(amount)) return;
    float s = t->spacing;
    int sx = direction[0] < 0 ? -1 : 1, sz = direction[2] < 0 ? -1 : 1;
    int c = t->samples_per_side;
    // Every pass either holds the rest or spends at least half a spacing of
    // it, so the walk ends; the bound only guards against runaway values.
    for (int steps = 0; steps < 16 * c + 1024; steps++) {
        float hA = height_clamped(t, X + sx, Z), hB = height_clamped(t, X, Z + sz);
        int nx = X, nz = Z;
        float hn;
        // The soil follows the lower of the two forward neighbours, and a tie goes along z.
        if (hB <= hA) {
            nz = Z + sz;
            hn = hB;
        } else {
            nx = X + sx;
            hn = hA;
        }
        if (skip_first) {
            skip_first = 0;
        } else {
            float hc = height_clamped(t, X, Z);
            // On flat ground with spacing 1, an amount of 2 leaves 0.5 on each of four successive
            // vertices; the fourth takes the rest and ends the walk.
            if ((hc + amount - hn) / s <= 0.5f) {
                write_height(t, X, Z, hc + amount);
                return;
            }
            // The maximum with hc keeps a vertex that already stands higher from being lowered,
            // which would also increase the amount carried on.
            float h2 = std::max(hn + 0.5f * s, hc);
            amount -= h2 - hc;
            write_height(t, X, Z, h2);
        }
        X = nx;
        Z = nz;
    }
}
