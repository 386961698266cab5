// Camera keyframes: adding the free camera's pose in tick order, deleting the
// keyframe nearest to the race clock, emptying the list.
#include "front/keyframes.h"

#include <cmath>
#include <cstring>

#include "front/front.h"
#include "race/track_cameras.h"
#include "vehicle/course.h"

// Keeps the shared camera_keyframes list sorted by tick. Adding appends a record and then shifts
// it into place. Deleting relies on that order, comparing just the keyframes on either side of the
// race clock.
static_assert(sizeof(camera_keyframe) == 36, "keyframe records are 36 bytes");

int keyframe_mode;

void keyframe_add() {
    growable_array *list = &camera_keyframes;
    if (list->elem_size != (int)sizeof(camera_keyframe)) return;
    camera_keyframe k;
    k.x = free_camera.x;
    k.y = free_camera.y;
    k.z = free_camera.z;
    float hy = free_camera.yaw / 2, hp = free_camera.pitch / 2;
    // Unit quaternion of the pitch about x followed by the yaw about y, hence the half angles.
    k.qx = std::cos(hy) * std::sin(hp);
    k.qy = std::sin(hy) * std::cos(hp);
    k.qz = -std::sin(hy) * std::sin(hp) + 0.0f;  // no negative zero in listings
    k.qw = std::cos(hy) * std::cos(hp);
    k.fov = (float)fov_slider.value;
    k.tick = race_clock.tick;
    if (!growable_array_append(list, &k)) return;
    camera_keyframe *items = growable_array_at<camera_keyframe>(list, 0);
    int at = list->count - 1;
    // Only a strictly later tick stops the search, so equal ticks keep insertion order: adding 20
    // to 10, 20, 30 gives index 2 and moves one record.
    for (int i = 0; i < list->count - 1; i++)
        if (items[i].tick > k.tick) {
            at = i;
            break;
        }
    std::memmove(items + at + 1, items + at, sizeof(camera_keyframe) * (size_t)(list->count - 1 - at));
    items[at] = k;
}

// The index must be below count; for the last record the move is zero bytes.
static void keyframe_remove(int index) {
    growable_array *list = &camera_keyframes;
    camera_keyframe *items = growable_array_at<camera_keyframe>(list, 0);
    std::memmove(items + index, items + index + 1, sizeof(camera_keyframe) * (size_t)(list->count - 1 - index));
    list->count--;
}

void keyframe_delete_nearest() {
    growable_array *list = &camera_keyframes;
    if (list->count < 2) {
        list->count = 0;
        return;
    }
    camera_keyframe *items = growable_array_at<camera_keyframe>(list, 0);
    int now = race_clock.tick;
    int next = -1;
    for (int i = 0; i < list->count; i++)
        if (items[i].tick > now) {
            next = i;
            break;
        }
    // A tie removes the earlier keyframe: with 10 and 20 at clock 15, 5 < 5 fails and 10 goes.
    if (next < 0) keyframe_remove(list->count - 1);
    else if (next == 0) keyframe_remove(0);
    else if (items[next].tick - now < now - items[next - 1].tick) keyframe_remove(next);
    else keyframe_remove(next - 1);
}

void keyframe_clear() { camera_keyframes.count = 0; }
