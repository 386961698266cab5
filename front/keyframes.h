// Camera keyframes: the list of poses taken from the free camera, stamped
// with the race tick and kept in tick order, and the keyframe mode flag.
#pragma once

#include <cstdint>

struct camera_keyframe {
    float x, y, z;           // camera position (ft)
    float qx, qy, qz, qw;    // orientation quaternion, vector part first
    float fov;               // degrees
    int32_t tick;            // race tick
};
// The list itself is camera_keyframes (race/track_cameras.h), 36-byte records.

// 1 while the television view flies along the keyframes.
extern int keyframe_mode;

// Appends the free camera's pose at the current race tick, after every
// keyframe of the same tick; nothing when the list cannot grow.
void keyframe_add();
// Removes the keyframe nearest to the current race tick (with fewer than
// two, the list becomes empty).
void keyframe_delete_nearest();
// Empties the list.
void keyframe_clear();
