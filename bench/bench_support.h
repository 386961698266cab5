// What the benchmarks share: the generated data as the game's data root, a
// hidden OpenGL window, the ODE world as the game makes it and the sample
// track as the only entry of the track list.
#pragma once

#include <SDL2/SDL.h>

namespace bench {

// The generated data as RV_HOME, a scratch home folder, the offscreen video
// and dummy audio drivers unless the caller chose others.
void use_generated_data();

// A hidden window of the given client size with a compatibility-profile
// context made current; null when there is no video.
SDL_GLContext open_hidden_gl(const char *title, int width, int height, int depth_bits, SDL_Window **window);

// ODE started, the world with the game's gravity and the contact group;
// kept when another benchmark of the program made them.
void create_ode_world();

// The track list holding "rabbithill" ("Rabbit Hill") alone, chosen.
void choose_sample_track();

}  // namespace bench
