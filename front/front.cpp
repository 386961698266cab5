// The front end's view records and its start-up hooks on the engine; the
// widgets, menus, overlays, HUD, variant lists, engine sound and the drawing of
// the race have components of their own.
#include "front/front.h"

#include "front/particles.h"
#include "front/pose.h"
#include "front/variants.h"
#include "race/track_cameras.h"
#include "vehicle/crash.h"
#include "vehicle/roost.h"
#include "vehicle/setup.h"

view_mode_code view_mode;
int viewed_slot;
int track_camera_index = -1;
int auto_camera;
float chase_centre[3] = {0.0f, 2.52f, 0.52f};
int spy_mode;
track_camera free_camera = {0, 0, 0, 0, 0, 0, 0, 90, 0};
float free_camera_speed;
float spectator_yaw;
float spectator_distance = 10;
float spectator_height = 5;
float chase_camera_eye[3];

void front_install_hooks() {
    roost_spawn = spawn_particle;
    rider_feet_hook = rider_feet_targets;
    setup_bike_changed_hook = rebuild_bike_graphics_list;
}
