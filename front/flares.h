// Light flares: glows drawn in screen space along the line from the screen
// centre through the sun or a point light, when one pixel read back from the
// finished scene says the source is visible (bright enough, nothing nearer).
// Private to front/: the other layers' folders never include it.
#pragma once

struct flare;

// After the scene: the visibility test of every flare, then the glows.
// Expects set_projection's projection, an identity model-view matrix and the
// depth test passing always. orientation: the view's rows right, up, back.
void update_light_flares(const float eye[3], const float orientation[3][3]);

// The parts of the test over plain values.
// View coordinates of a direction v; 1 when inside the view pyramid of
// extent hx, hy, with its screen position at distance 1.
int flare_in_view(const float v[3], const float orientation[3][3], float hx, float hy, float *sx, float *sy,
                  float *depth_z);
// The pixel under the screen position; 1 when inside the drawable.
int flare_pixel(float sx, float sy, float hx, float hy, int width, int height, int *px, int *py);
// 1 when all three colour bytes are bright enough.
int flare_colour_bright(const unsigned char rgb[3]);
// The depth buffer value d as 0 at the near plane and 1 at the far plane.
float flare_linear_depth(float d, float near_plane, float far_plane);
// 1 when nothing nearer than the source covers the pixel; cz the view z of
// the source (negative in front).
int flare_depth_visible(int directional, float linear_depth, float cz);
// The fade toward the screen edges, 0..1.
float flare_edge_fade(float sx, float sy, float hx, float hy);
