// World view rendering: the projection, and one 3-D view of the race world
// from an eye: sky, terrain, riders (fading replayed riders drawn last, those
// faded out not at all), statues, billboards (trackside boards and dirt
// alike, sorted back to front and reordered for fewer texture changes), the
// learned-line overlay and the light flares. Orientations are the view's
// rows: right, up, back.
#pragma once

#include <cstdint>

struct billboard;

// The drawable size (pixels) of the last set_projection.
extern int view_pixels[2];

// Viewport and perspective for a drawable and a horizontal field of view
// (of a 4:3 screen); publishes view_extent.
void set_projection(float width, float height, float fov_degrees);
// The extents set_projection gives: half-width and half-height at distance 1.
void projection_extent(float width, float height, float fov_degrees, float extent[2]);

// viewed_slot: the rider seen from its own helmet (-1 none); only how that bike is drawn.
void render_world_view(const float eye[3], const float orientation[3][3], float fov_degrees, int viewed_slot);

// The 3 x 3 whose columns are the view's right, up and back (its rows transposed), for
// the environment programs.
void orientation_to_columns(const float rows[3][3], float out[9]);

// Alpha of a replayed rider at distance d (ft) from the local rider, for the
// fade distance F: 0 up to F/2, 1 from F on.
float ghost_alpha(float distance, float fade_distance);

// The sort key of a distance along the view's back axis: 1024 per foot,
// offset by 2^24 and kept at 0 or more.
int32_t billboard_key(float v);
// Keys the drawable billboards and sorts those in front of the eye plane
// back to front into the first half of scratch (2 entries per billboard),
// ending with -1. back: the view's back axis. Returns the kept count.
int billboard_select_sort(billboard *list, int count, const float back[3], const float eye[3], int32_t *scratch);
// Moves same-texture entries within the lookahead window together when the
// ones jumped over don't overlap the moved one on screen.
void billboard_reorder(int32_t *order, const billboard *list, const float back[3], const float eye[3], int lookahead);
// Draws the sorted billboards, batched by texture.
void billboard_draw(const int32_t *order, const billboard *list, const float back[3]);

// The sky cube's half-size for the far plane: 2886 ft, shrunk so its corners
// stay inside the far plane.
float sky_half_size(float far_plane);

// Where a view's time goes, for the frame benchmark: with enabled set, each
// step ends with glFinish and its seconds are added up here (terrain: the
// texture cache's update and the drawing).
struct world_view_profile_t {
    int enabled;
    double sky, terrain, riders, statues, billboards, flares, total;
};
extern world_view_profile_t world_view_profile;
