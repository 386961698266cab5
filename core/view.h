// The view modes: the view chosen each frame, Tab, the watched rider, and the
// two cameras the frame loop drives itself: the chase camera behind a bike
// and the free camera a spectator flies.
#pragma once

#include "race/race.h"

struct terrain;

// 0 first-person, 2 editor, 3 chase camera, 4 trackside or free camera, 5 title screen.
extern int view_mode;
// The rider slot whose view, HUD and sounds are in front.
extern int viewed_slot;
// The trackside camera shown in view 4; -1 selects the free camera.
extern int track_camera_index;
// View 4 follows the camera of the gate the viewed rider heads for.
extern int auto_camera;
// The chase camera's target in the bike frame's coordinates.
extern float chase_centre[3];
extern int spy_mode;
// The spectator's free camera (field of view 90 at first) and its speed in
// ft/s, kept in -100..100.
extern track_camera free_camera;
extern float free_camera_speed;
// The spectator's chase camera: yaw (radians), distance and height (ft).
extern float spectator_yaw;
extern float spectator_distance;
extern float spectator_height;
// The eye of the last chase view drawn.
extern float chase_camera_eye[3];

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
