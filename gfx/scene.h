// The scene records: what the drawing code reads and the higher layers fill.
// The render settings (start-up derives them from the menu settings and the
// command line), the OpenGL capabilities the probe found, the track's
// lighting (the track loader), the camera of the view being drawn (the front
// end) and the per-frame render counters.
#pragma once

struct dorl_window;
// The program's window with its OpenGL context; null until start-up opens it
// (nothing may touch GL while it is null).
extern dorl_window *app_window;

// The derived rendering and simulation settings (start-up fills them from the
// menu settings, the command line overrides them).
struct render_settings_t {
    int flat_shading;           // "--fugly"
    int no_vertex_arrays;       // "--novertexarrays"
    int roost_frequency;        // Roost Density; "--roostfrequency"
    int practice_mode;          // "--practice"
    int model_texture_detail;   // Model Texture Detail; "--texture-detail"
    int ground_texture_detail;  // Ground Texture Levels; "--texture-detail", "--ground-texture-detail"
    int ground_texture_size;    // pixels, Ground Texture Resolution
    int ground_mipmaps;         // cleared when Enable Ground Mipmaps is No
    int shader_terrain;         // shaders in use and Terrain Rendering Method
    int texture_compression;    // Compress Textures (0 No, 1 Yes, 2 Always)
    int shaders_enabled;        // Use Shader Programs and the OpenGL probe
    int reflections;            // Enable Reflections
    float erode_rate;           // "--erode"
    float detail;               // Ground Geometric Detail; "--detail"
    float lod_bias;             // Model Geometric Detail; "--lod-bias"
    float lod_scale;            // Model Geometric Detail; "--lod-scale"
};
extern render_settings_t render_settings;

// OpenGL capabilities for the Advanced Graphics page.
extern int fbo_available;
extern int shaders_available;

// The track's sun and ambient light and its clip planes; default_track_lighting
// until a track's "lighting" file says otherwise.
struct track_lighting_t {
    float sun_direction[3];  // towards the sun, unit length
    float sun_colour[3];
    float ambient_colour[3];
    float global_ambient_colour[3];
    int dynamic_lighting;
    float near_plane;  // feet
    float far_plane;   // feet
};
extern track_lighting_t track_lighting;
// What the program starts with, before a track's lighting is read.
extern const track_lighting_t default_track_lighting;

// The eye of the view being drawn, also the listener of the engine sound.
struct view_camera_t {
    float position[3];
    float orientation[3][3];  // rows right, up, back
    float velocity[3];
};
extern view_camera_t view_camera;
// The view's half-width and half-height at distance 1.
extern float view_extent[2];

// Counted while drawing, shown by "--draw-render-stats".
struct render_stats_t {
    int vertices;
    int triangles;
    int billboards;       // billboards drawn
    int texture_changes;  // texture binds of the drawing code
    int shader_changes;   // program switches
};
extern render_stats_t render_stats;
