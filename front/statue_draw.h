// Statue drawing: every statue of the track in a lit pass (texture, and with
// shader programs its normal and specular maps) and an additive reflection
// pass; distance culling at low model detail and facing statues turned
// toward the viewer.
#pragma once

struct statue;

// Pass of draw_statue.
enum { STATUE_PASS_LIT = 0, STATUE_PASS_ENV = 1 };

void draw_statues(const float eye[3]);
// May rewrite a facing statue's orientation.
void draw_statue(statue *s, const float eye[3], int pass);

// 1 when a statue at that distance (ft) is culled at the model detail.
int statue_culled(float distance, float model_detail);
// 1 when a facing statue turns toward an eye at that distance.
int statue_faces_viewer(float facing_distance, float distance, float lod_bias, float lod_scale);
// The orientation (row-major; columns x, y, z) of a statue at position
// facing the eye: y up, z horizontally toward the eye.
void statue_facing_orientation(const float position[3], const float eye[3], float orientation[9]);
