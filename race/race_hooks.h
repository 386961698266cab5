// What the race tells the layers above it: the front end (engine sounds, dirt
// particles, the chase camera, the track's loading screen) and the editor set
// these at start-up (app/app.h's app_install_race_hooks); each may be null,
// and the race then carries on without it. The reset's own loading frames go
// through race/race.h's reset_loading_screen.
#pragma once

struct bike;
struct race_setup;
struct terrain;

struct race_hooks_t {
    // Fills the local setup from where it is chosen (the race reset, the
    // track load and the client's identity ask for it).
    void (*fill_setup)(race_setup *setup);
    // A rider's bike was made in the slot; graphics: its bike graphics data
    // name, null for the default.
    void (*rider_made)(int slot, bike *b, const char *graphics);
    // The slot's rider is about to be freed (called for every slot the race
    // empties, whether or not a bike is in it).
    void (*rider_freeing)(int slot);
    // A replayed rider has a state for this tick (1) or its demo has ended (0).
    void (*rider_replayed)(int slot, int has_state);
    // Every rider of the reset is on the grid.
    void (*riders_made)();
    // The reset has ended with this bike in view (null: none).
    void (*reset_done)(bike *viewed);
    // One race tick's riders have been stepped.
    void (*tick_done)();
    // The track load's frame on screen, with the setup's view angle.
    void (*track_loading_screen)(double view_angle);
    // The track load made the dirt particles' billboard of this number.
    void (*dirt_billboard_made)(int number, int billboard);
    // The track's objects are loaded; the track is about to be freed.
    void (*track_loaded)(terrain *t);
    void (*track_unloading)();
};
extern race_hooks_t race_hooks;
