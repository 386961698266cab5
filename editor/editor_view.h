// The editor's view from above: the overlay symbols drawn on the map in
// world coordinates (editor/editor_view.cpp). editor_draw and
// editor_screen_to_world are declared in editor/editor.h.
// Private to editor/: the other layers' folders never include it.
#pragma once

struct billboard;

// An annulus between r - w/2 and r + w/2 around (x, z): one quad strip of 65 vertex pairs.
void draw_ring(float x, float z, float r, float w);
// An arrow in its own frame from the origin towards -z.
void draw_arrow_marker(float r, float length, float w);
void editor_draw_gradient(int index);
void editor_draw_billboard_marker(const billboard *b, const float colour_a[3], const float colour_b[3]);
// Arrows at the decals within 100 ft of the cursor.
void editor_draw_decal_markers();
void editor_draw_brush(float cursor_x, float cursor_z);
// The outline of the Snap cell that holds (x, z).
void editor_draw_snap_cell(float x, float z);
// Gradient Edit: every gradient, then the selected one's profile as a graph at its start.
void editor_draw_profile_view();
// Deletes the Tile swatch's own texture (the software ground's), if any.
void editor_release_tile_swatch();
