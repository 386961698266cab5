// What the benchmarks share: the generated data as the game's data root, a
// hidden OpenGL window, a physics world of each benchmark's own and the
// sample track as the only entry of the track list.
//
// The benchmarks of one program share the game's per-program state. Each one
// starts from a world of its own (create_ode_world), gives back the bikes it
// made itself (destroy_bikes) and, when it writes the track's terrain itself,
// unloads the track first (unload_track), so that the whole suite and a
// filtered run measure the same thing.
#pragma once

#include <SDL2/SDL.h>

#include <vector>

struct bike;

namespace bench {

// The generated data as RV_HOME, a scratch home folder of this build tree's
// own (the data roots search it first), the offscreen video and dummy audio
// drivers unless the caller chose others, and the race's hooks as the game
// installs them at start-up.
void use_generated_data();

// A hidden window of the given client size with a compatibility-profile
// context made current; null when there is no video.
SDL_GLContext open_hidden_gl(const char *title, int width, int height, int depth_bits, SDL_Window **window);

// A physics world of the caller's own, offline: a connection an earlier
// benchmark opened is closed, the race's riders are freed, the
// world an earlier benchmark made goes with every body and joint left in it,
// and a new world with the game's gravity and an empty contact group is
// made. The random numbers start again from seed 0 and the race clock from
// tick 0, so a race reset gives the same race alone and in the suite.
void create_ode_world();

// The bikes a benchmark made itself, destroyed (and taken out of any rider
// slot that lists them); the list is left empty.
void destroy_bikes(std::vector<bike *> *bikes);

// For a benchmark that loads or makes track_terrain itself: the loaded
// track, if any, is unloaded, so that the next race reset loads it again.
void unload_track();

// The track list holding "rabbithill" ("Rabbit Hill") alone, chosen.
void choose_sample_track();

}  // namespace bench
