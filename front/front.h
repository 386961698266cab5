// NOT YET BUILT: minimal stand-in until the presentation and front end is built.
// Scene drawing, overlays, menus and widgets, skin lists and the
// rider drawing services the simulation asks about.
#pragma once

struct bike;
struct roost_params;
struct track_camera;

// ---- Widgets -------------------------------------------------------------

// The widget records, the settings they hold, presets and video modes.
#include "front/widgets.h"
#include "race/race.h"
#include "vehicle/setup.h"

// The four skin lists; entry 0 is "default".
struct texture_variants {
    char **names;
    char **paths;
    int count;
};
extern texture_variants skin_lists[SKIN_LIST_COUNT];
// Fills display names and "@" paths, "default" first, then every matching texture.
// NOT YET BUILT: the lists hold "default" alone.
void list_texture_variants(const char *prefix, char ***names, char ***paths);
// The graphics prefix (ending in "-") of the bike the Bike choice selects.
const char *bike_graphics_prefix();
// Rebuilds the Bike Graphics list for the bike the Bike choice selects and
// selects its first item, "default".
void rebuild_bike_graphics_list();

// ---- Menus ---------------------------------------------------------------

struct control_binding;
struct axis_handle;

// The menu pages (menu_state.page).
enum menu_page_code {
    PAGE_NONE = -1,
    PAGE_MAIN = 0,
    PAGE_NEW_RACE = 1,
    PAGE_LIST_CHOOSER = 2,
    PAGE_PLAYBACK = 3,
    PAGE_SERIES_LIST = 4,
    PAGE_SERIES = 5,
    PAGE_TIME_TRIAL = 6,
    PAGE_BIKE_SETUP = 7,
    PAGE_SUSPENSION = 8,
    PAGE_STABILITY = 9,
    PAGE_CONTROLS = 10,
    PAGE_GRAPHICS_SOUND = 11,
    PAGE_ADVANCED_GRAPHICS = 12,
    PAGE_MULTIPLAYER = 13,
    PAGE_CONSOLE = 16,
    PAGE_QUIT = 18,
    MENU_PAGE_COUNT = 32
};

struct menu_state_t {
    int page;                     // a menu_page_code; PAGE_NONE when no menu is shown
    int selected;
    control_binding *waiting;     // the binding waiting for input
    const char **watched_axes;    // null-terminated during an axis capture
    axis_handle **watched_handles;
};
extern menu_state_t menu_state;
// Per page, the null-terminated list of its items' hit rectangles.
extern const widget_rect *const *menu_page_items[MENU_PAGE_COUNT];

// The frame loop ends when this is non-zero.
extern volatile int quit_requested;

// NOT YET BUILT: no page is drawn and no key changes anything.
void menu_key(int code);
void draw_menu();

// ---- Drawing -------------------------------------------------------------

#include "gfx/scene.h"

void set_projection(float width, float height, float fov_degrees);
void render_world_view(const float eye[3], const float orientation[3][3], float fov_degrees);
void render_first_person_view(void *rider_body, int slot);
void render_camera_view();
// NOT YET BUILT: the HUD, results, loading screen, overlay frame and statues
// draw nothing.
void draw_race_hud(int slot);
void draw_results_table(int slot);
void draw_loading_screen(const char *message);
void overlay_begin_text(int lines);
void overlay_end();

void draw_bike(bike *b, int slot);
void draw_statue(int index);
void draw_statues();

// Start-up: points the vehicle's dirt, feet and bike-change hooks at the
// front end.
void front_install_hooks();

// Writes the world positions of the rider's feet and, when asked, each
// foot's ground weight. No failure. NOT YET BUILT: gives the pegs until the
// posing is built.
void rider_feet_targets(bike *b, float left[3], float *left_weight, float right[3], float *right_weight);

struct particle;
// Takes a particle from the pool of 2000; null when the pool is empty.
// NOT YET BUILT: the pool is always empty (null).
particle *spawn_particle(const float position[3], const float velocity[3], const roost_params *params);
// NOT YET BUILT: gives particle `number` of the pool its billboard (an index
// in the track's billboard list); keeps nothing until the particles exist.
void particle_attach_billboard(int number, int billboard);
// NOT YET BUILT: the pool is always empty, so emptying it and moving its
// particles each tick do nothing.
void particles_reset();
void update_particles();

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


// NOT YET BUILT: leaves the camera as it is.
void aim_track_camera(track_camera *camera, const float controls[9], const float target[3],
                      const float target_velocity[3], int just_switched);

// ---- Engine sound (front/engine_sound.h) ------------------------------------

#include "front/engine_sound.h"
