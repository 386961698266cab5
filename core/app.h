// The program's entry: start-up, the frame loop's owner and shutdown, with the
// program-wide handles and settings that every subsystem reads.
#pragma once

#include <ode/ode.h>

struct dorl_window;
struct audio_handle;
struct data_stream;

// The fixed simulation step, 1/128 s.
constexpr double sim_dt = 0.0078125;

// The derived rendering and simulation settings (start-up fills them from the
// menu settings, the command line overrides them).
struct render_settings_t {
    int flat_shading;          // "--fugly"
    int no_vertex_arrays;      // "--novertexarrays"
    int roost_frequency;       // Roost Density; "--roostfrequency"
    int practice_mode;         // "--practice"
    int model_texture_detail;  // Model Texture Detail; "--texture-detail"
    int ground_texture_detail; // Ground Texture Levels; "--texture-detail", "--ground-texture-detail"
    int ground_texture_size;   // pixels, Ground Texture Resolution
    int ground_mipmaps;        // cleared when Enable Ground Mipmaps is No
    int shader_terrain;        // shaders in use and Terrain Rendering Method
    int texture_compression;   // Compress Textures (0 No, 1 Yes, 2 Always)
    int shaders_enabled;       // Use Shader Programs and the OpenGL probe
    int reflections;           // Enable Reflections
    float erode_rate;          // "--erode"
    float detail;              // Ground Geometric Detail; "--detail"
    float lod_bias;            // Model Geometric Detail; "--lod-bias"
    float lod_scale;           // Model Geometric Detail; "--lod-scale"
};
extern render_settings_t render_settings;

// OpenGL capabilities for the Advanced Graphics page.
extern int fbo_available;
extern int shaders_available;

extern dWorldID ode_world;
extern dJointGroupID contact_group;

extern dorl_window *app_window;   // null until opened
extern audio_handle *app_audio;   // null when sound is off

// The rider kind requested for each starting-gate position: 0 Empty, 1 Human,
// 2 Robot, 3 Robot (2 stroke), 4 Robot (4 stroke).
constexpr int grid_entry_count = 160;
extern int grid_entries[grid_entry_count];

// Tracks found at start-up: folder names and, in parallel, their descriptions
// (the option texts of the Track choice).
extern char **track_folders;
extern char **track_descriptions;
extern int track_count;

// Demos found at start-up: "@" paths and display names.
extern char **demo_paths;
extern char **demo_names;
extern int demo_count;

// Folder name of the track loaded when none is named; the config key "track".
extern char default_track[256];

// Drawable size of the last frame.
extern int drawable_width;
extern int drawable_height;

// Configured window size ("xres", "yres"), depth bits and the Video Mode entry
// the window was opened in (1 = "Windowed").
extern int config_window_width;
extern int config_window_height;
extern int window_colour_depth;
extern int window_depth_bits;
extern int window_video_mode;

// The "--record-audio" capture stream (null when none).
extern data_stream *audio_capture_stream;

// The terrain of the loaded track (the one static record).
struct terrain;
extern terrain *app_terrain;

// Returns 1 when `folder` is one of the discovered track folders.
int app_is_track_folder(const char *folder);

// Start-up steps that tests call on their own.
// Derives render_settings from the menu settings.
void app_derive_render_settings();
// Finds the tracks (and their descriptions) and the demos in the file index.
void app_discover_tracks();
void app_discover_demos();
// Frees the track and demo lists (shutdown, and a start with no tracks).
void app_free_discovered_lists();
// Makes the opened demo's track the current track; 0 (and nothing changed)
// when it names no discovered track folder.
int app_take_demo_track();

// The whole program: start-up, frame loop, shutdown. Returns the exit status.
int app_main(int argc, char **argv);
