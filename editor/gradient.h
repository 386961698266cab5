// The editor's gradients: a straight axis on the map with a height profile
// along it (points joined by Line or Curve segments), the profile and value
// functions the gradient brushes paint with, creating, picking and editing
// gradients and their points, and the track folder's "edinfo" file.
// Private to editor/: the other layers' folders never include it.
#pragma once

#include <cstdint>

#include "platform/array.h"

struct profile_point {
    float distance;  // feet from the start along the axis
    float height;    // feet
};

enum segment_type_code { SEGMENT_LINE = 0, SEGMENT_CURVE = 1 };

struct gradient {
    float start_x, start_z;
    float end_x, end_z;
    growable_array profile;        // profile_point
    growable_array segment_types;  // uint8_t, one per point
};

// Distances and heights read from "edinfo" beyond this (feet) are refused, so
// that drawing the profile or sampling the terrain along it stays bounded.
constexpr float EDINFO_DISTANCE_LIMIT = 100000.0f;

// The selected gradient, or null.
gradient *gradient_selected();
gradient *gradient_at(int index);
int gradient_count();
inline profile_point *profile_at(const gradient *g, int i) { return growable_array_at<profile_point>(&g->profile, i); }
inline uint8_t *segment_type_at(const gradient *g, int i) { return growable_array_at<uint8_t>(&g->segment_types, i); }
// At most two points, all of height 0.
int gradient_profile_flat(const gradient *g);
float gradient_length(const gradient *g);

// Profile functions of the selected gradient (0 without one).
float profile_value(float x);
float profile_slope(int i);
float profile_hermite(int i, float t);
float gradient_linear_value(float wx, float wz);
float gradient_radial_value(float wx, float wz);

// Appends a point and its type; 1, or 0 (both lists unchanged) when memory is short.
[[nodiscard]] int gradient_append_point(gradient *g, float distance, float height, int type);
// Inserts a point and its type at index i; 1, or 0 with nothing changed.
[[nodiscard]] int gradient_insert_point(gradient *g, int i, float distance, float height, int type);
void gradient_delete_point(gradient *g, int i);
void gradient_clear_profile(gradient *g);
// Frees a gradient's lists.
void gradient_free(gradient *g);

void gradient_reset_profile();
// Appends and selects a gradient at the view centre; 1, or 0 when memory is short.
[[nodiscard]] int gradient_new();
void gradient_pick();
void gradient_edit_press();
// Gradient Placement: the press picks the selected gradient's start (drag
// kind 1), its end (kind 2) or another gradient; the drag moves what was picked.
void gradient_placement_press();
void gradient_placement_drag();
void gradient_edit_drag();

// "@<track>/edinfo": 1, or 0 with "Can't open 'edinfo'" on the console.
[[nodiscard]] int edinfo_save();
void edinfo_read();
