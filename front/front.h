// The front end's view records (the view mode, the rider in front, the
// trackside, free and chase cameras' settings) and its start-up hooks on the
// engine. Widgets, menus, drawing, the HUD and engine sound each have a
// header of their own.
#pragma once

struct track_camera;

// Start-up: points the vehicle's dirt, feet and bike-change hooks at the
// front end.
void front_install_hooks();

// ---- Cameras ---------------------------------------------------------------

// The view modes.
enum view_mode_code {
    VIEW_FIRST_PERSON = 0,
    VIEW_EDITOR = 2,
    VIEW_CHASE = 3,
    VIEW_TRACKSIDE = 4,  // trackside or free camera
    VIEW_TITLE = 5
};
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
