// The view modes: the view chosen each frame, Tab, the watched rider, and the
// two cameras the frame loop drives itself: the chase camera behind a bike
// and the free camera a spectator flies.
#pragma once

struct terrain;

// The view records (view_mode, viewed_slot, the cameras) are the front end's
// (front/front.h); the frame loop chooses and drives them here.

// Chooses view_mode at the start of every frame.
void view_choose();
// Draws the view of view_mode (between frame begin and the overlays).
void view_draw(int show_hud);
// Per tick, without a menu and with someone else in view: the spectator cameras.
void view_spectator_tick();
// Tab outside the menus.
void view_tab();
// Previous Bike (-1) and Next Bike (+1).
void view_change_rider(int direction);

// The chase camera for a target point, the bike's forward axis (unit, world)
// and its linear velocity: the eye and the orientation (rows right, up,
// back). The local rider's camera follows the settings, anyone else's the
// spectator values. Raised to 5 ft above the averaged ground of the terrain
// (when it has one).
void chase_camera_compute(int local, const float target[3], const float forward[3], const float velocity[3],
                          const terrain *ground, float eye[3], float orientation[3][3]);
// One tick of the free camera's flight under throttle and front brake.
void free_camera_fly(float throttle, float front_brake, const terrain *ground);
// Lifts every bike just clear of the terrain after terrain edits.
void view_lift_bikes();
