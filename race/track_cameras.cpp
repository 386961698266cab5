// The "cameras" file: trackside cameras and the gate-to-camera table.
#include "race/track_cameras.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "core/util.h"
#include "platform/log.h"
#include "terrain/terrain.h"

// Rebuilds the camera list and the gate-to-camera table from a text file, one line at a time. The
// "fov" and "autofovsize" lines fill a pending camera; "addcamera" places it, appends it and
// starts a fresh one, so settings stand before the camera they belong to. The terrain must be
// loaded first, since camera heights are taken from the ground.
growable_array track_cameras;
growable_array camera_keyframes;
namespace {
int gate_camera_table[GATE_CAMERA_ENTRIES];
}
int *checkpoint_cameras = gate_camera_table;

namespace {

const float default_fov = 90.0f;

track_camera pending_camera() {
    track_camera c{};
    c.fov = default_fov;
    return c;
}

int space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// "gate" followed by white space or the end: maps the listed checkpoints to
// the index the next camera takes.
int gate_line(const char *line) {
    // With two cameras in the list, "gate 0 1 7" writes 2 into entries 0, 1 and 7, the index the
    // third camera will get.
    const char *p = line;
    while (space(*p)) p++;
    if (std::strncmp(p, "gate", 4) != 0 || (p[4] && !space(p[4]))) return 0;
    p += 4;
    for (;;) {
        while (space(*p)) p++;
        if (!*p) break;
        char *end;
        errno = 0;
        long n = std::strtol(p, &end, 10);
        // A token that is no whole number from 0 to 255, such as "3x", ends the line; the gates
        // mapped before it stay mapped.
        if (end == p || errno || n < 0 || n > GATE_CAMERA_ENTRIES - 1 || (*end && !space(*end))) break;
        gate_camera_table[n] = track_cameras.count;
        p = end;
    }
    return 1;
}

}  // namespace

void track_cameras_load(const char *path) {
    // A list that can't be set up stays empty, and its first append tries again.
    if (track_cameras.elem_size == 0 && !growable_array_init(&track_cameras, sizeof(track_camera)))
        log_printf("No memory for the track cameras\n");
    track_cameras.count = 0;
    // 0 is a real camera index, so -1 marks a gate without a camera.
    for (int &c : gate_camera_table) c = -1;
    track_camera pending = pending_camera();
    data_stream *in = stream_open(path, "rb");
    if (!in) return;
    char line[1024];
    while (stream_gets(in, line, sizeof line)) {
        float x, y, z, v;
        if (std::sscanf(line, "addcamera %f %f %f", &x, &y, &z) == 3 && !std::strncmp(line, "addcamera", 9)) {
            // The pending settings survive a skipped camera and go to the next one.
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
            pending.x = x;
            // The file gives the height above ground: 6 over ground at 12 is stored as 18.
            pending.y = terrain_height(&track_terrain, x, z) + y;
            pending.z = z;
            if (!growable_array_append(&track_cameras, &pending))
                log_printf("Camera at %g %g left out -- out of memory\n", (double)x, (double)z);
            pending = pending_camera();
        } else if (std::sscanf(line, "fov %f", &v) == 1) {
            if (std::isfinite(v)) pending.fov = std::fabs(v);
        } else if (std::sscanf(line, "autofovsize %f", &v) == 1) {
            if (std::isfinite(v)) pending.auto_fov_size = std::fabs(v);
        } else {
            gate_line(line);
        }
    }
    stream_close(in);
    if (debug_level > 0) log_printf("%d cameras found\n", track_cameras.count);
}
