// The scene records' storage and starting values.
#include "gfx/scene.h"

render_settings_t render_settings = {0, 0, 1000, 0, 0, 0, 128, 1, 1, 1, 1, 1, 0.0f, 0.02f, 0.0f, 1.0f};
int fbo_available;
int shaders_available;

// The three sun direction components are each 1/sqrt(3), so their squares add up to 1 and the
// vector has the unit length its field asks for.
const track_lighting_t default_track_lighting = {
    {0.577350f, 0.577350f, 0.577350f}, {1.0f, 1.0f, 1.0f}, {0.4f, 0.4f, 0.4f}, {0.2f, 0.2f, 0.2f}, 1, 0.25f, 5000.0f};
track_lighting_t track_lighting = default_track_lighting;

view_camera_t view_camera;
float view_extent[2];
render_stats_t render_stats;
