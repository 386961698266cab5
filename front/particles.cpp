// The dirt particle pool: spawning, the per-tick flight and the reset.
#include "front/particles.h"

#include <cstdint>

#include "platform/array.h"
#include "race/objects.h"
#include "terrain/terrain.h"
#include "terrain/tiletype.h"
#include "vehicle/world.h"

namespace {

// Simulates thrown dirt with two linked lists threaded through one fixed array. spawn_particle
// moves the head of the free list to the active list and sets up its billboard; update_particles
// integrates the active particles, copies the results to their billboards and returns landed ones
// to the free list. particles_reset rebuilds both lists but keeps the billboard numbers.
const float GRAVITY = (float)sim_gravity;  // ft/s^2

struct pool_init {
    // Runs at start-up, so a spawn works without a prior particles_reset; particle i starts with
    // billboard i.
    pool_init() {
        for (int i = 0; i < PARTICLE_POOL_SIZE; i++) {
            particle_pool[i].billboard = i;
            particle_pool[i].next = i + 1 < PARTICLE_POOL_SIZE ? &particle_pool[i + 1] : nullptr;
        }
        free_particles = &particle_pool[0];
    }
};

billboard *particle_billboard(const particle *p) {
    // The track may hold fewer billboards than the pool has particles, so the count is checked at
    // each lookup.
    if (p->billboard < 0 || p->billboard >= billboards.count || p->billboard >= PARTICLE_BILLBOARDS) return nullptr;
    return growable_array_at<billboard>(&billboards, p->billboard);
}

uint8_t add_clamped(uint8_t v, int8_t change) {
    // Summed as int so nothing wraps: 250 + 10 gives 255, 5 - 10 gives 0.
    const int r = (int)v + (int)change;
    return (uint8_t)(r < 0 ? 0 : r > 255 ? 255 : r);
}

const terrain *ground() { return app_terrain ? app_terrain : &track_terrain; }

}  // namespace

particle particle_pool[PARTICLE_POOL_SIZE];
particle *active_particles;
particle *free_particles;
static pool_init pool_initialised;

int spawn_particle(const float position[3], const float velocity[3], const roost_params *params) {
    if (!params) return 0;
    // A particle without a billboard of the track is never thrown: it leaves
    // the free list until the next reset.
    while (free_particles && !particle_billboard(free_particles)) free_particles = free_particles->next;
    particle *p = free_particles;
    if (!p) return 0;
    free_particles = p->next;
    // Only the pointer is kept and update_particles reads it each step, so params must outlive the
    // flight.
    p->roost = params;
    for (int i = 0; i < 3; i++) {
        p->position[i] = position[i];
        p->velocity[i] = velocity[i];
    }
    if (billboard *b = particle_billboard(p)) {
        b->height = params->size;
        b->texture = (uint32_t)params->texture;
        b->x = position[0];
        b->base_height = position[1];
        b->z = position[2];
        b->tint[0] = params->r;
        b->tint[1] = params->g;
        b->tint[2] = params->b;
        b->tint[3] = params->a;
    }
    p->next = active_particles;
    active_particles = p;
    return 1;
}

void update_particles() {
    const float dt = (float)sim_dt;
    const terrain *t = ground();
    // link addresses whichever pointer leads to p, the list head or a predecessor's next, so
    // unlinking needs no special case.
    particle **link = &active_particles;
    while (particle *p = *link) {
        const roost_params *r = p->roost;
        for (int i = 0; i < 3; i++) p->position[i] += p->velocity[i] * dt;
        // Drag scales the velocity by 1 - dt * drag, after the move has used the old velocity and
        // before gravity is added.
        for (int i = 0; i < 3; i++) p->velocity[i] -= p->velocity[i] * (dt * r->drag);
        p->velocity[1] -= GRAVITY * dt;
        billboard *b = particle_billboard(p);
        if (b) {
            b->x = p->position[0];
            b->base_height = p->position[1];
            b->z = p->position[2];
            b->height += dt * r->grow;
            b->tint[0] = add_clamped(b->tint[0], r->fade_r);
            b->tint[1] = add_clamped(b->tint[1], r->fade_g);
            b->tint[2] = add_clamped(b->tint[2], r->fade_b);
            b->tint[3] = add_clamped(b->tint[3], r->fade_a);
        }
        // Only a falling particle lands: one thrown up from below the surface flies on.
        if (p->velocity[1] < 0 && t->heights && terrain_height(t, p->position[0], p->position[2]) > p->position[1]) {
            if (b) b->texture = 0;
            *link = p->next;
            // p->next may change only now that *link holds the successor; link stays put so the
            // successor is visited next.
            p->next = free_particles;
            free_particles = p;
            continue;
        }
        link = &p->next;
    }
}

void particles_reset() {
    active_particles = nullptr;
    for (int i = 0; i < PARTICLE_POOL_SIZE; i++) {
        particle *p = &particle_pool[i];
        // Relinking the whole array also brings back particles that spawn_particle dropped.
        p->next = i + 1 < PARTICLE_POOL_SIZE ? &particle_pool[i + 1] : nullptr;
        if (billboard *b = particle_billboard(p)) b->texture = 0;
    }
    free_particles = &particle_pool[0];
}

int particles_active_count() {
    int n = 0;
    for (const particle *p = active_particles; p; p = p->next) n++;
    return n;
}

void particle_attach_billboard(int number, int billboard) {
    if (number >= 0 && number < PARTICLE_POOL_SIZE) particle_pool[number].billboard = billboard;
}
