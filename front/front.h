// The front end's view records (the view mode, the rider in front, the
// trackside, free and chase cameras' settings) and its start-up hooks on the
// engine. Widgets, menus, drawing, the HUD and engine sound each have a
// header of their own.
#pragma once

struct track_camera;

// Start-up: points the vehicle's dirt, feet and bike-change hooks at the
// front end.
void front_install_hooks();
// Start-up: points the race's hooks (race/race_hooks.h), its reset loading
// screen and the client's identity-update hold at the front end.
void front_install_race_hooks();
// The race setup from the pages' widgets: the Track choice, the Bike
// choice, the race number and name, the four skin choices, the terrain
// rendering method and the field of view.
struct race_setup;
void front_fill_race_setup(race_setup *setup);

// ---- Cameras ---------------------------------------------------------------

// The view modes.
enum view_mode_code {
    VIEW_FIRST_PERSON,
    VIEW_EDITOR,
    VIEW_CHASE,
    VIEW_TRACKSIDE,  // trackside or free camera
    VIEW_TITLE
};
// The view drawn; the frame loop chooses it at the start of every frame.
extern view_mode_code view_mode;
// The viewed rider slot (viewed_slot) is the race's: race/race.h.
// The trackside camera shown in the trackside view; -1 selects the free camera.
extern int track_camera_index;
// The trackside view follows the camera of the gate the viewed rider heads for.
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
