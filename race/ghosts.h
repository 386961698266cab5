// Which riders are real obstacles: the off-course test against the leading
// rider's time through a gate, the online rule that leaves stale, finished
// and far-off-course remote riders out of the collisions, and the ghost test
// that the drawing and the engine sound follow.
#pragma once

struct bike;

// The off-course rule: a rider is off course when its time through a gate
// exceeds the reference time there times the scale plus the bias (seconds).
// A race server may change both; the client puts them back at every reset.
constexpr float default_off_course_bias = 10.0f, default_off_course_scale = 1.5f;
extern float off_course_bias;
extern float off_course_scale;

// 1 when the rider took far too long (or is taking too long) through race entry n.
int is_off_course(bike *b, int n);
// 1 when the rider is off course at any of its last gates (max(1, n - 3) .. n).
int is_off_course_lately(bike *b);
// Online: 1 when the remote rider of the slot is collided with.
int remote_rider_is_solid(int slot);
int rider_is_ghost(int slot);
