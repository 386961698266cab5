// The front end's program-wide records: scene drawing, overlays, menus and widgets, skin lists and the
// rider drawing services the simulation asks about.
#pragma once

struct bike;
struct roost_params;
struct sound_sample;
struct track_camera;

// ---- Widgets -------------------------------------------------------------

// The widget records, the settings they hold, presets and video modes.
#include "front/widgets.h"
#include "race/race.h"
#include "vehicle/setup.h"

// The texture variant lists.
#include "front/variants.h"

// ---- Menus ---------------------------------------------------------------

#include "front/menu.h"

// ---- Drawing -------------------------------------------------------------

#include "front/bike_draw.h"
#include "front/camera.h"
#include "front/flares.h"
#include "front/loading.h"
#include "front/overlay.h"
#include "front/particles.h"
#include "front/pose.h"
#include "front/statue_draw.h"
#include "front/world_view.h"
#include "gfx/scene.h"

// The HUD, the results and statistics overlay.
#include "front/hud.h"
// The overlay frames.
#include "front/overlay.h"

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
    VIEW_FIRST_PERSON = 0,
    VIEW_EDITOR = 2,
    VIEW_CHASE = 3,
    VIEW_TRACKSIDE = 4,  // trackside or free camera
    VIEW_TITLE = 5
};
// 0 first-person, 2 editor, 3 chase camera, 4 trackside or free camera, 5 title screen.
extern int view_mode;
// The viewed rider slot (viewed_slot) is the race's: race/race.h.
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

// ---- Engine sound ------------------------------------------------------------

#include "front/engine_sound.h"
