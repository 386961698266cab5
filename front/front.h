// NOT YET BUILT: minimal stand-in until the presentation and front end is built.
// Scene drawing, overlays, menus and widgets, engine sound, skin lists and the
// rider drawing services the simulation asks about.
#pragma once

struct bike;
struct roost_params;
struct sound_sample;
struct track_camera;

// ---- Widgets -------------------------------------------------------------

struct choice_widget {
    const char *label;
    const char **options;
    int option_count;
    int selected;
};
// Selects the first option equal to the text and returns 1; else 0, unchanged.
int choice_set_by_name(choice_widget *choice, const char *text);

struct slider_widget {
    const char *label;
    double value, step, minimum, maximum;
};
// Reads a number with "%f", clamps it into minimum..maximum; 1, or 0 unchanged.
int slider_set_from_text(slider_widget *slider, const char *text);

struct text_field_widget {
    const char *label;
    int max_length;
    char text[256];
};
// Copies at most max_length characters and terminates the text.
void text_field_set(text_field_widget *field, const char *text);

struct widget_rect {
    int x0, y0, x1, y1;
};
struct button_widget {
    const char *label;
    widget_rect hit;  // window pixels
};

// The settings the start-up and the frame loop read.
extern choice_widget track_choice;           // options = track descriptions
extern choice_widget video_mode_choice;      // "Default Fullscreen", "Windowed", "%dx%d"...
extern choice_widget bike_choice;
extern choice_widget ground_mipmaps_choice;  // No, Yes
extern choice_widget texture_compress_choice;  // No, Yes, Always
extern choice_widget ground_texture_resolution_choice;  // 32x32 .. 1024x1024
extern choice_widget terrain_method_choice;  // "Software", "Shaders/Copy", "Shaders/Direct", ...
extern choice_widget use_shaders_choice;     // No, Yes
extern choice_widget lens_flares_choice;     // No, Yes
extern choice_widget reflections_choice;     // No, Yes
extern choice_widget record_demo_choice;     // No, Yes
extern choice_widget robot_skill_choice;     // Novice, Amateur, Expert
extern choice_widget gate_choices[40];       // Empty, Human, Robot, Robot (2 stroke), Robot (4 stroke)
extern slider_widget ground_detail_slider;       // Ground Geometric Detail
extern slider_widget ground_texture_levels_slider;
extern slider_widget model_detail_slider;        // Model Geometric Detail
extern slider_widget model_texture_detail_slider;
extern slider_widget roost_density_slider;
extern slider_widget stability_slider;           // default 100
extern slider_widget fov_slider;                 // Field Of View
extern slider_widget volume_slider;              // 0..10, default 10
extern slider_widget competitor_volume_slider;   // 0..10, default 8
extern slider_widget minutes_slider;
extern slider_widget laps_slider;
extern text_field_widget server_text_field;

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

// Fills the Video Mode choice and the list of mode sizes.
void build_video_mode_list();
extern int video_mode_sizes[][2];
extern int video_mode_count;

// Sets the Compatibility graphics preset.
void graphics_preset_compatibility();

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
int mouse_hit_list(const widget_rect *const *items);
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
