// The dirt particles the wheels throw: a pool of 2000 points flying under
// gravity and drag, each shown by one of the track's first 2000 billboards,
// a square that grows and changes colour and is retired once the particle
// falls back below the ground. Nothing is allocated after start.
#pragma once

struct roost_params;

enum { PARTICLE_POOL_SIZE = 2000 };

struct particle {
    float position[3];  // ft
    float velocity[3];  // ft/s
    int billboard;      // its billboard, 0..1999
    const roost_params *roost;
    particle *next;  // in the active or the free list
};

// The pool and the heads of its two lists.
extern particle particle_pool[PARTICLE_POOL_SIZE];
extern particle *active_particles;
extern particle *free_particles;

// Throws one particle: 1, or 0 when all 2000 are in flight (nothing changes then).
int spawn_particle(const float position[3], const float velocity[3], const roost_params *params);
// Moves every particle one simulation step and retires those that fell below the ground.
void update_particles();
// Gives particle `number` of the pool its billboard (an index into the track's
// billboard list); the track loader makes the first 2000 billboards for them.
void particle_attach_billboard(int number, int billboard);
// No particle in flight; every particle's billboard hidden.
void particles_reset();
// The particles in flight.
int particles_active_count();
