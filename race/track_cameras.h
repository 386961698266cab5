// The trackside (television) cameras from the track's "cameras" file, and
// which camera covers the approach to which timing gate.
#pragma once

#include "platform/array.h"

struct track_camera {
    float x, y, z;  // y is a world height once loaded
    float yaw, pitch;
    float yaw_rate, pitch_rate;
    float fov;            // degrees
    float auto_fov_size;  // feet kept in frame; 0 = use fov
};
// track_camera; made at start-up, emptied by every load.
extern growable_array track_cameras;
extern growable_array camera_keyframes;  // 36-byte records, capacity 16
enum { GATE_CAMERA_ENTRIES = 256 };
// Per checkpoint index, the camera index or -1.
extern int *checkpoint_cameras;

// Reads the file at path (a data name).
void track_cameras_load(const char *path);
