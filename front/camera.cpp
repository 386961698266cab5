// The cameras: orientation builders, the trackside controller, the
// television view and its broadcast overlay, the first-person view and the
// keyframes (see front/camera.h).
#include "front/camera.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/clamp.h"
#include "core/settings.h"
#include "core/util.h"
#include "front/front.h"
#include "front/overlay.h"
#include "front/widgets.h"
#include "front/world_view.h"
#include "gfx/font.h"
#include "gfx/scene.h"
#include "net/identity.h"
#include "net/net.h"
#include "platform/array.h"
#include "race/gate_sequence.h"
#include "race/gates.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/track_cameras.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/world.h"

// Chooses and aims the view for each frame and hands an eye point, an orientation and a field of
// view to render_world_view. Trackside cameras keep yaw, pitch and their rates as state, which
// aim_camera_step advances once per simulation step; render_camera_view only reads them, and adds
// the running order and lap box for a trackside camera. Keyframes are stored in tick order and
// blended between neighbours, and when keyframe mode is on they take precedence over the other
// cameras there. All orientations are passed as three rows holding the view's right, up and
// backward axes in world space.
int print_orientation;
int keyframe_mode;

namespace {

const float DT = (float)sim_dt;
const float PI_F = 3.1415927f;
const float TWO_PI_F = 6.2831855f;
const float HALF_PI_F = 1.5707964f;
const float MANUAL_YAW_RATE = 1.1780972f;    // rad/s at full steering
const float MANUAL_PITCH_RATE = 0.7853982f;  // rad/s at full shift
const float MAX_FEED_FORWARD = 6.2831855f;   // rad/s
const double PITCH_GAIN = 0.7853981633974483;
// Turns a half angle in radians into a full angle in degrees: 2 * 180 / pi.
const double FOV_FROM_HALF_ANGLE = 114.59155902616465;  // twice, in degrees
const float ANGULAR_ACCELERATION = 3.14159265f;         // rad/s^2
// Indices into the controls array that aim_camera_step reads in manual mode.
enum { CONTROL_STEER = 0, CONTROL_SHIFT = 4 };

const int OVERLAY_LINES = 40;
const float BLOCK_WIDTH = 21.5f;
const float TICKER_SECONDS_PER_ENTRY = 2.0f;
const float LAP_BOX_WIDTH = 5.0f;
const float TICKS_PER_SECOND = sim_ticks_per_second;

// Eye points on the rider body, low and high (ft).
const float EYE_LOW[3] = {0, 0.5f, -0.4f};
const float EYE_HIGH[3] = {0, 1.058383f, -1.1933695f};
const double DEGREES = 0.017453292519943295;

// Moves a rate toward the desired one by at most pi dt.
float limit_rate(float rate, float desired) {
    float g = rate - desired;
    const float step = ANGULAR_ACCELERATION * DT;
    if (g > 0)
        g = std::max(g - step, 0.0f);
    else
        g = std::min(g + step, 0.0f);
    return desired + g;
}

// Exactly one of the two negative.
bool opposite(float a, float b) { return (a < 0) != (b < 0); }

void box_text(const char *text, float x0, float x1, float r, float g, float b) {
    text_draw_centred(r, g, b, 1, x0, x1, text);
}

void draw_ticker_entry(int position, const standings_entry &e, const standings_entry &leader, bool first) {
    draw_rect(0, 0, 0, 1, 0, -1, BLOCK_WIDTH, 2);
    char text[64];
    std::snprintf(text, sizeof text, "%d", position);
    box_text(text, 0, 3, 1, 1, 1);
    draw_rect(1, 1, 1, 1, 3, 0, 6, 1);
    // A slot outside the table gives no bike, and the entry is then drawn with an empty number and
    // no name instead of indexing past the array.
    const bike *b = e.slot >= 0 && e.slot < RIDER_SLOTS ? rider_slot_table[e.slot].bike : nullptr;
    std::snprintf(text, sizeof text, "%3s", b ? bike_number(b) : "");
    box_text(text, 3, 6, 0, 0, 0);
    draw_rect(1, 1, 1, 1, 6.5f, 0, BLOCK_WIDTH, 1);
    if (e.slot >= 0 && e.slot < RIDER_SLOTS) {
        glPushMatrix();
        glTranslatef(6.75f, 0, 0);
        text_draw(0, 0, 0, 1, rider_identity_table[e.slot].name);
        glPopMatrix();
    }
    // The leader has nobody to be compared with, so its entry ends here.
    if (first) return;
    const bike *lb = leader.slot >= 0 && leader.slot < RIDER_SLOTS ? rider_slot_table[leader.slot].bike : nullptr;
    // Yields the bike's gate times and their count, or null and 0 when there is no bike or no
    // recorded gate. ticker_gap takes that as no gap.
    auto ticks = [](const bike *x, int *n) -> const int * {
        *n = x && x->gate_ticks.items ? x->gate_ticks.count : 0;
        return *n ? growable_array_at<int>(&x->gate_ticks, 0) : nullptr;
    };
    int ln = 0, en = 0;
    const int *lt = ticks(lb, &ln), *et = ticks(b, &en);
    const float gap = ticker_gap(leader.gates, leader.last_tick, lt, ln, e.gates, e.last_tick, et, en);
    // A gap of 0 also means that none could be worked out, so only positive gaps are printed.
    if (gap > 0) {
        std::snprintf(text, sizeof text, "%7.3f", gap);
        glPushMatrix();
        glTranslatef(6.75f, -1, 0);
        text_draw(1, 1, 1, 1, text);
        glPopMatrix();
    }
}

void draw_running_order(float width) {
    // A spectator online leaves its own slot out.
    int order[RIDER_SLOTS], entries = 0;
    const int spectator = net_online() && net_client.race_slot == RIDER_SLOTS;
    for (int i = 0; i < race_state.live_count && i < RIDER_SLOTS; i++)
        if (!spectator || race_state.live_standings[i].slot != net_client.own_slot) order[entries++] = i;
    // The strip moves one block every two seconds. The whole part of h picks the leftmost entry
    // and the fraction how far it has slid out. With three entries at clock 5, h is 2.5, so
    // position 3 comes first, shifted left by 10.75, followed by the blank block and position 1.
    const double h = game_clock / TICKER_SECONDS_PER_ENTRY;
    int index = ticker_first_entry(h, entries);
    const float shift = (float)(h - std::floor(h)) * BLOCK_WIDTH;
    overlay_translate(nullptr, -shift, -0.25f);
    float x = -shift;
    // x tracks the block's place on screen, to know when the width is filled. The overlay is
    // already moved by -shift, so each block is drawn at x + shift, a whole multiple of the block
    // width.
    while (x < width) {
        glPushMatrix();
        glTranslatef(x + shift, 0, 0);
        // The index one past the last entry is a black spacer between the end of the order and its
        // start. With no entries it is the only index, so order[0] is not read unset.
        if (index >= entries)
            draw_rect(0, 0, 0, 1, 0, -1, BLOCK_WIDTH, 2);
        else
            draw_ticker_entry(index + 1, race_state.live_standings[order[index]], race_state.live_standings[order[0]],
                              index == 0);
        glPopMatrix();
        x += BLOCK_WIDTH;
        index = (index + 1) % (entries + 1);
    }
}

void draw_lap_box_overlay(float width) {
    overlay_translate(nullptr, width - LAP_BOX_WIDTH, -1.25f);
    const int leader_gates = race_state.live_count > 0 ? race_state.live_standings[0].gates : 0;
    int lap = 0;
    const lap_box_state state =
        lap_box(leader_gates, gate_sequence.first_lap_count, gate_sequence.lap_count, race_clock.total_laps, &lap);
    if (state == LAP_BOX_CHEQUERED) {
        draw_rect(1, 1, 1, 1, 0, 0, LAP_BOX_WIDTH, 1);
        // Four black cells, alternating between the upper and lower half, turn the white box into
        // a chequered pattern of four columns and two rows.
        for (int k = 0; k < 4; k++) {
            const float x0 = 1.25f * k, y0 = k % 2 ? 0.0f : 0.5f;
            draw_rect(0, 0, 0, 1, x0, y0, x0 + 1.25f, y0 + 0.5f);
        }
        return;
    }
    if (state == LAP_BOX_GREEN)
        draw_rect(0, 1, 0, 1, 0, 0, LAP_BOX_WIDTH, 1);
    else
        draw_rect(1, 1, 1, 1, 0, 0, LAP_BOX_WIDTH, 1);
    char text[32];
    std::snprintf(text, sizeof text, "Lap %d", lap + 1);
    box_text(text, 0, LAP_BOX_WIDTH, 0, 0, 0);
}

}  // namespace

// Transposes a row-major matrix, so that rows[j] is its column j, one axis of the view.
void orientation_from_columns(const float m[9], float rows[3][3]) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) rows[j][i] = m[3 * i + j];
}

// Note that pitch comes before yaw. With both at 0 the rows are (-1, 0, 0), (0, 1, 0) and (0, 0,
// -1): the view looks along +Z, the negative of the third row. This agrees with the atan2(x, z)
// yaw that aim_camera_step uses.
void matrix_from_yaw_pitch(float orientation[3][3], float pitch, float yaw) {
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const float m[9] = {-cy, -sy * sp, -sy * cp, 0, cp, -sp, sy, -cy * sp, -cy * cp};
    orientation_from_columns(m, orientation);
}

// The result is row-major, and the quaternion must have unit length: the formula does not divide
// by the length, so any other would scale and distort the matrix.
void matrix_from_quat(float out[9], float w, float x, float y, float z) {
    out[0] = 1 - 2 * (y * y + z * z);
    out[1] = 2 * (x * y - w * z);
    out[2] = 2 * (x * z + w * y);
    out[3] = 2 * (x * y + w * z);
    out[4] = 1 - 2 * (x * x + z * z);
    out[5] = 2 * (y * z - w * x);
    out[6] = 2 * (x * z - w * y);
    out[7] = 2 * (y * z + w * x);
    out[8] = 1 - 2 * (x * x + y * y);
}

float wrap_angle(float a) {
    if (a > PI_F) return a - TWO_PI_F;
    if (a < -PI_F) return a + TWO_PI_F;
    return a;
}

void aim_camera_step(track_camera *c, const float controls[], const float target[3], const float velocity[3], int reset,
                     int automatic) {
    float want_yaw, want_pitch;
    if (!automatic) {
        want_yaw = controls[CONTROL_STEER] * MANUAL_YAW_RATE;
        want_pitch = controls[CONTROL_SHIFT] * MANUAL_PITCH_RATE;
    } else {
        const float d[3] = {target[0] - c->x, target[1] - c->y, target[2] - c->z};
        // Where the target will be, relative to the camera, one step from now. The change of angle
        // between d and n divided by the step gives the turning rate that follows the target.
        const float n[3] = {d[0] + velocity[0] * DT, d[1] + velocity[1] * DT, d[2] + velocity[2] * DT};
        const float yaw_now = std::atan2(d[0], d[2]), yaw_next = std::atan2(n[0], n[2]);
        // The difference is wrapped before the division because the heading jumps at half a turn:
        // from 3.13 to -3.13 is a turn of about +0.023, not -6.26.
        float ff = clamp_float(wrap_angle(yaw_next - yaw_now) / DT, -MAX_FEED_FORWARD, MAX_FEED_FORWARD);
        if (reset) c->yaw = yaw_now;
        const float e = wrap_angle(yaw_now - c->yaw);
        // When the target is already moving towards the camera's heading, its rate is dropped and
        // only the error steers. Otherwise the two would partly cancel and slow the approach.
        if (opposite(ff, e)) ff = 0;
        want_yaw = clamp_float(e, -HALF_PI_F, HALF_PI_F) + ff;

        const float pitch_now = std::atan2(d[1], std::sqrt(d[0] * d[0] + d[2] * d[2]));
        const float pitch_next = std::atan2(n[1], std::sqrt(n[0] * n[0] + n[2] * n[2]));
        float ffp = clamp_float((pitch_next - pitch_now) / DT, -MAX_FEED_FORWARD, MAX_FEED_FORWARD);
        if (reset) c->pitch = pitch_now;
        const float ep = pitch_now - c->pitch;
        if (opposite(ffp, ep)) ffp = 0;
        // Pitch needs no wrapping, as the horizontal distance is never negative and atan2 then
        // stays within a quarter turn. An error of 0.4 rad asks for about 0.31 rad/s.
        want_pitch = (float)(ffp + ep * PITCH_GAIN);
        // Starting at the wanted rates makes limit_rate below leave them unchanged, so a cut to a
        // new camera does not begin with a slow acceleration.
        if (reset) {
            c->yaw_rate = want_yaw;
            c->pitch_rate = want_pitch;
        }
        if (c->auto_fov_size > 0) {
            const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // The field of view that spans auto_fov_size to either side of the target: a size of
            // 10 at distance 100 gives about 11.4 degrees.
            const float target_fov = (float)(std::atan2(c->auto_fov_size, distance) * FOV_FROM_HALF_ANGLE);
            if (reset) {
                c->fov = target_fov;
            } else {
                // Zooms faster the larger the gap, at 2 |g| + 1 degrees per second: 21 for a gap
                // of 10. The constant 1 lets the gap close fully instead of fading forever, and
                // the limit at zero prevents overshoot.
                const float g = c->fov - target_fov, s = (2 * std::fabs(g) + 1) * DT;
                c->fov = g >= 0 ? target_fov + std::max(g - s, 0.0f) : target_fov + std::min(g + s, 0.0f);
            }
        }
    }
    // Manual and automatic control meet here, so both get the same limit on acceleration. The
    // rates are updated before the angles, which therefore move at the new rate.
    c->yaw_rate = limit_rate(c->yaw_rate, want_yaw);
    c->pitch_rate = limit_rate(c->pitch_rate, want_pitch);
    c->yaw = wrap_angle(c->yaw + DT * c->yaw_rate);
    c->pitch = clamp_float(c->pitch + DT * c->pitch_rate, -HALF_PI_F, HALF_PI_F);
}

void aim_track_camera(track_camera *camera, const float controls[], const float target[3],
                      const float target_velocity[3], int reset) {
    if (camera) aim_camera_step(camera, controls, target, target_velocity, reset, auto_camera);
}

// The second modulo keeps the result in 0..entries for a negative h too: -0.5 with three entries
// gives k = -1 and index 3. The divisor is at least 1 for an empty list.
int ticker_first_entry(double h, int entries) {
    const long long k = (long long)std::floor(h);
    const long long m = entries + 1;
    return (int)(((k % m) + m) % m);
}

// With equal gate counts the last crossings are compared directly. Otherwise the rider is timed at
// the last gate both have passed: with 7 gates against the leader's 9 that is index 6, and ticks
// 5200 and 5000 give 200 ticks, returned in seconds. A missing or non-positive time gives 0.
float ticker_gap(int leader_gates, int leader_tick, const int *leader_gate_ticks, int leader_gate_count, int gates,
                 int tick, const int *gate_ticks, int gate_count) {
    if (gates == leader_gates) return (float)(tick - leader_tick) / TICKS_PER_SECOND;
    // The last gate both have passed; none yet, no gap.
    const int g = std::min(gates, leader_gates) - 1;
    if (g < 0 || g >= leader_gate_count || g >= gate_count || !leader_gate_ticks || !gate_ticks) return 0;
    const int a = leader_gate_ticks[g], b = gate_ticks[g];
    if (a <= 0 || b <= 0) return 0;
    return (float)(b - a) / TICKS_PER_SECOND;
}

// In a five-lap race the leader's 0 to 3 completed laps give green, 4 white and 5 chequered. A
// one-lap race starts on white. A lap without gates counts as none completed, which also keeps
// laps_completed from being called with it.
lap_box_state lap_box(int leader_gates, int first_lap_gates, int lap_gates, int total_laps, int *lap) {
    int n = lap_gates > 0 ? laps_completed(first_lap_gates, lap_gates, leader_gates) : 0;
    *lap = n;
    if (n >= total_laps) return LAP_BOX_CHEQUERED;
    if (n == total_laps - 1) return LAP_BOX_WHITE;
    return LAP_BOX_GREEN;
}

void render_camera_view() {
    float position[3], o[3][3], fov;
    if (keyframe_mode && keyframe_camera(race_clock.tick, position, o, &fov)) {
        render_world_view(position, o, fov, -1);
        return;
    }
    const track_camera *c = &free_camera;
    // An index outside the camera list falls back to the free camera, which also gets no broadcast
    // overlay.
    const bool trackside = track_camera_index >= 0 && track_cameras.items && track_camera_index < track_cameras.count;
    if (trackside) c = growable_array_at<track_camera>(&track_cameras, track_camera_index);
    matrix_from_yaw_pitch(o, c->pitch, c->yaw);
    // These cameras count as standing still, so the velocity left by an earlier first-person view
    // has to be cleared before rendering.
    std::memset(view_camera.velocity, 0, sizeof view_camera.velocity);
    const float eye[3] = {c->x, c->y, c->z};
    // A camera without a field of view of its own uses the slider's.
    render_world_view(eye, o, c->fov > 0 ? c->fov : (float)fov_slider.value, -1);
    if (!trackside) return;

    const float width = overlay_text_width(OVERLAY_LINES);
    overlay_begin_text(OVERLAY_LINES);
    draw_running_order(width);
    overlay_end();
    overlay_begin_text(OVERLAY_LINES);
    draw_lap_box_overlay(width);
    overlay_end();
}

// Blends the eye point between low and high in body space, then rotates and moves it into the
// world: height 0.5 gives y 0.78 and z -0.80. The height is not clamped here, the caller does
// that. The angle turns the view about the body's X axis, and a positive one looks down.
void first_person_eye(const float position[3], const float r[9], float height, float angle_degrees, float eye[3],
                      float o[3][3]) {
    float p[3];
    for (int i = 0; i < 3; i++) p[i] = EYE_LOW[i] + (EYE_HIGH[i] - EYE_LOW[i]) * height;
    for (int i = 0; i < 3; i++) eye[i] = position[i] + r[3 * i] * p[0] + r[3 * i + 1] * p[1] + r[3 * i + 2] * p[2];
    const double a = angle_degrees * DEGREES;
    const float c = (float)std::cos(a), s = (float)std::sin(a);
    for (int i = 0; i < 3; i++) {
        const float X = r[3 * i], Y = r[3 * i + 1], Z = r[3 * i + 2];
        o[0][i] = X;
        o[1][i] = c * Y - s * Z;
        o[2][i] = s * Y + c * Z;
    }
}

// Reads the body's state at the moment of the call. Its velocity goes to view_camera before
// rendering, unlike the fixed cameras, which clear it.
void render_first_person_view(void *rider_body, int slot) {
    dBodyID body = (dBodyID)rider_body;
    if (!body) return;
    const dReal *p = dBodyGetPosition(body), *R = dBodyGetRotation(body), *v = dBodyGetLinearVel(body);
    float position[3], r[9];
    for (int i = 0; i < 3; i++) {
        position[i] = (float)p[i];
        for (int j = 0; j < 3; j++) r[3 * i + j] = (float)R[4 * i + j];
    }
    float eye[3], o[3][3];
    const float height = clamp_float((float)first_person_height_slider.value, 0, 1);
    first_person_eye(position, r, height, (float)first_person_angle_slider.value, eye, o);
    if (print_orientation) {
        // The x and z values are columns 0 and 2 of the rotation, the body's own axes in world
        // space. The flush lets a program reading the output see each line at once.
        std::printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", race_clock.tick * sim_dt, eye[0],
                    eye[1], eye[2], r[0], r[3], r[6], r[2], r[5], r[8]);
        std::fflush(stdout);
    }
    for (int i = 0; i < 3; i++) view_camera.velocity[i] = (float)v[i];
    render_world_view(eye, o, (float)fov_slider.value, slot);
}

// ---- Keyframes ---------------------------------------------------------------

void keyframe_add_at(int tick) {
    camera_keyframe k;
    k.x = free_camera.x;
    k.y = free_camera.y;
    k.z = free_camera.z;
    // Half angles, as a quaternion needs. The product is the yaw about Y applied after the pitch
    // about X. It leaves out the half turn built into matrix_from_yaw_pitch, which keyframe_camera
    // puts back.
    const float y = free_camera.yaw / 2, p = free_camera.pitch / 2;
    k.qx = std::cos(y) * std::sin(p);
    k.qy = std::sin(y) * std::cos(p);
    k.qz = -std::sin(y) * std::sin(p);
    k.qw = std::cos(y) * std::cos(p);
    // No negative zeros: "listkeys" prints 0.00, never -0.00.
    for (float *c : {&k.qx, &k.qy, &k.qz, &k.qw}) *c += 0.0f;
    k.fov = (float)fov_slider.value;
    k.tick = tick;
    if (!camera_keyframes.items && !growable_array_init(&camera_keyframes, sizeof(camera_keyframe))) return;
    if (!growable_array_append(&camera_keyframes, &k)) return;
    // Fetched only after the append, which may have moved the storage.
    camera_keyframe *list = growable_array_at<camera_keyframe>(&camera_keyframes, 0);
    // Moves later keys up one place until the new one fits, keeping the list in tick order as the
    // searches below require. A key with an equal tick stays in front of the new one.
    int at = camera_keyframes.count - 1;
    while (at > 0 && list[at - 1].tick > tick) {
        list[at] = list[at - 1];
        at--;
    }
    list[at] = k;
}

void keyframe_add() { keyframe_add_at(race_clock.tick); }

void keyframe_delete_nearest_at(int now) {
    // With one key there is nothing to compare, and with none the count stays 0, so both cases end
    // in an empty list.
    const int n = camera_keyframes.items ? camera_keyframes.count : 0;
    if (n < 2) {
        camera_keyframes.count = 0;
        return;
    }
    camera_keyframe *list = growable_array_at<camera_keyframe>(&camera_keyframes, 0);
    // Becomes the first key after now. The nearest key is then either this one or the one before
    // it.
    int next = 0;
    while (next < n && list[next].tick <= now) next++;
    // Past either end the outermost key goes. Between two keys a tie removes the earlier: with
    // keys at 100 and 200, tick 150 removes 100 and tick 160 removes 200.
    int remove;
    if (next == n)
        remove = n - 1;
    else if (next == 0)
        remove = 0;
    else
        remove = list[next].tick - now < now - list[next - 1].tick ? next : next - 1;
    std::memmove(list + remove, list + remove + 1, sizeof(camera_keyframe) * (size_t)(n - remove - 1));
    camera_keyframes.count = n - 1;
}

void keyframe_delete_nearest() { keyframe_delete_nearest_at(race_clock.tick); }

// Returns 0 and leaves the outputs untouched when there are no keys, on which render_camera_view
// falls back to its other cameras.
int keyframe_camera(int now, float position[3], float o[3][3], float *fov) {
    const int n = camera_keyframes.items ? camera_keyframes.count : 0;
    if (n < 1) return 0;
    const camera_keyframe *list = growable_array_at<camera_keyframe>(&camera_keyframes, 0);
    int next = 0;
    while (next < n && list[next].tick <= now) next++;
    camera_keyframe k;
    // Before the first key and from the last one on, that key is held unchanged.
    if (next == 0 || next == n) {
        k = list[next == 0 ? 0 : n - 1];
    } else {
        const camera_keyframe &A = list[next - 1], &B = list[next];
        // The share of the way from A to B: tick 125 between keys at 100 and 200 gives 0.25.
        const float t = B.tick == A.tick ? 0 : clamp_float((float)(now - A.tick) / (float)(B.tick - A.tick), 0, 1);
        k.x = A.x + (B.x - A.x) * t;
        k.y = A.y + (B.y - A.y) * t;
        k.z = A.z + (B.z - A.z) * t;
        k.fov = A.fov + (B.fov - A.fov) * t;
        float a[4] = {A.qx, A.qy, A.qz, A.qw};
        const float b[4] = {B.qx, B.qy, B.qz, B.qw};
        // A quaternion and its negative are the same rotation. Flipping one when the dot product
        // is negative makes the blend take the short way round.
        if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] < 0)
            for (float &c : a) c = -c;
        // A straight blend of two unit quaternions comes out shorter than 1, so it is scaled back
        // to unit length for matrix_from_quat. A zero length cannot be scaled and becomes the
        // identity.
        float q[4], l = 0;
        for (int i = 0; i < 4; i++) {
            q[i] = a[i] + (b[i] - a[i]) * t;
            l += q[i] * q[i];
        }
        l = std::sqrt(l);
        if (l > 0)
            for (float &c : q) c /= l;
        else
            q[0] = q[1] = q[2] = 0, q[3] = 1;
        k.qx = q[0];
        k.qy = q[1];
        k.qz = q[2];
        k.qw = q[3];
        k.tick = now;
    }
    float m[9];
    matrix_from_quat(m, k.qw, k.qx, k.qy, k.qz);
    // Negating the first and third matrix rows adds the half turn about Y, so a key reproduces the
    // same orientation that matrix_from_yaw_pitch gave the free camera.
    for (int j = 0; j < 3; j++) {
        m[j] = -m[j];
        m[6 + j] = -m[6 + j];
    }
    orientation_from_columns(m, o);
    position[0] = k.x;
    position[1] = k.y;
    position[2] = k.z;
    *fov = k.fov;
    return 1;
}

// Only the count is reset. The storage stays allocated and is used again by the next key.
void keyframe_clear() { camera_keyframes.count = 0; }
