// NOT YET BUILT: minimal stand-in until the presentation and front end is built.
// Scene drawing, overlays, menus and widgets, engine sound, skin lists and the
// rider drawing services the simulation asks about.
#pragma once

struct bike;
struct roost_params;
struct sound_sample;
struct track_camera;

// ---- Widgets -------------------------------------------------------------

// The widget records, the settings they hold, presets and video modes.
#include "front/widgets.h"

// The four skin lists; entry 0 is "default".
struct texture_variants {
    char **names;
    char **paths;
    int count;
};
enum { SKIN_WHEELS, SKIN_BIKE, SKIN_HELMET, SKIN_GEAR, SKIN_LIST_COUNT };
extern texture_variants skin_lists[SKIN_LIST_COUNT];
extern choice_widget skin_choices[SKIN_LIST_COUNT];
// Fills display names and "@" paths, "default" first, then every matching texture.
void list_texture_variants(const char *prefix, char ***names, char ***paths);
// The graphics prefix (ending in "-") of the bike the Bike choice selects.
const char *bike_graphics_prefix();
// Rebuilds the Bike Graphics list for the bike the Bike choice selects and
// selects its first item, "default".
void rebuild_bike_graphics_list();

// ---- Menus ---------------------------------------------------------------

struct control_binding;
struct axis_handle;

struct menu_state_t {
    int page;                     // -1 none, 0 main menu, 16 console
    int selected;
    control_binding *waiting;     // the binding waiting for input
    const char **watched_axes;    // null-terminated during an axis capture
    axis_handle **watched_handles;
};
extern menu_state_t menu_state;
// Per page, the null-terminated list of its items' hit rectangles.
extern const widget_rect *const *menu_page_items[32];

// The frame loop ends when this is non-zero.
extern volatile int quit_requested;

void menu_key(int code);
void draw_menu();

// ---- Drawing -------------------------------------------------------------

struct view_camera_t {
    float position[3];
    float orientation[3][3];  // rows right, up, back
    float velocity[3];
};
extern view_camera_t view_camera;
extern float view_extent[2];

struct render_stats_t {
    int vertices;
    int triangles;
};
extern render_stats_t render_stats;

void set_projection(float width, float height, float fov_degrees);
void render_world_view(const float eye[3], const float orientation[3][3], float fov_degrees);
void render_first_person_view(void *rider_body, int slot);
void render_camera_view();
void draw_race_hud(int slot);
void draw_results_table(int slot);
void draw_loading_screen(const char *message);
void overlay_begin_text(int lines);
void overlay_end();

void draw_bike(bike *b, int slot);
void draw_statue(int index);
void draw_statues();

// Writes the world positions of the rider's feet and, when asked, each
// foot's ground weight. No failure.
void rider_feet_targets(bike *b, float left[3], float *left_weight, float right[3], float *right_weight);

struct particle;
// Takes a particle from the pool of 2000; null when the pool is empty.
particle *spawn_particle(const float position[3], const float velocity[3], const roost_params *params);
// NOT YET BUILT: gives particle `number` of the pool its billboard (an index
// in the track's billboard list); keeps nothing until the particles exist.
void particle_attach_billboard(int number, int billboard);

// ---- Cameras ---------------------------------------------------------------

void aim_track_camera(track_camera *camera, const float controls[9], const float target[3],
                      const float target_velocity[3], int just_switched);

// ---- Engine sound ------------------------------------------------------------

struct engine_sound_state {
    sound_sample *sample;
};
extern engine_sound_state engine_sounds[160];
void engine_sound_update(bike *b, engine_sound_state *state, int slot, float gain);
void engine_sound_cache_free();
