// View modes, Tab, the watched rider, the chase camera and the free camera.
#include "app/view.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "app/app.h"
#include "app/dispatch.h"
#include "app/frameloop.h"
#include "core/settings.h"
#include "core/vec3.h"
#include "editor/editor.h"
#include "front/camera.h"
#include "front/front.h"
#include "front/hud.h"
#include "front/loading.h"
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
#include "race/progress.h"
#include "race/race_state.h"
#include "race/track.h"
#include "race/track_cameras.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/collide.h"
#include "vehicle/world.h"

namespace {

// Settles which view a frame shows and moves the cameras behind it. view_choose corrects view_mode
// before each frame, view_draw renders whatever that mode asks for, and view_spectator_tick turns
// the rider controls into camera movement between frames. They meet in shared records: view_mode,
// viewed_slot, the spectator yaw, distance and height, and the free camera. view_tab and
// view_change_rider write the first two without checking that mode and rider fit together, and
// rely on the next view_choose for that.
const float pi = 3.14159265358979f;
// The sit/dab reading of the last trackside tick. Comparing against it makes a press toggle the
// automatic camera once, however long the control is held.
float previous_dab;

int viewed_valid() { return viewed_slot >= 0 && viewed_slot < RIDER_SLOTS; }
int viewed_is_local() { return viewed_valid() && rider_slot_table[viewed_slot].kind == SLOT_LOCAL; }
// Null both for a slot outside the table and for a slot without a bike, so callers need only this
// one test.
bike *viewed_bike() { return viewed_valid() ? rider_slot_table[viewed_slot].bike : nullptr; }

int has_ground(const terrain *t) { return t && t->heights && t->samples_per_side > 0 && t->spacing > 0; }

float ground_average(const terrain *t, float x, float z) { return terrain_height_disc_average(t, x, z, 10.0f); }

void body_state(bike *b, float target[3], float forward[3], float velocity[3]) {
    dBodyID body = bike_frame_body(b);
    dVector3 c;
    dBodyGetRelPointPos(body, chase_centre[0], chase_centre[1], chase_centre[2], c);
    // ODE stores the rotation as rows of four values, the fourth being padding, so the third
    // column sits at indexes 2, 6 and 10.
    const dReal *r = dBodyGetRotation(body);
    const dReal *v = dBodyGetLinearVel(body);
    for (int i = 0; i < 3; i++) {
        target[i] = (float)c[i];
        // Minus the third column of the rotation: the bike's forward axis.
        forward[i] = -(float)r[i * 4 + 2];
        velocity[i] = (float)v[i];
    }
}

}  // namespace

void view_choose() {
    if (track_loaded && view_mode == VIEW_TITLE) view_mode = VIEW_FIRST_PERSON;
    // The local rider is held to first person, chase and the editor; a trackside mode left by Tab
    // becomes first person here.
    if (viewed_is_local() && view_mode != VIEW_EDITOR && view_mode != VIEW_FIRST_PERSON && view_mode != VIEW_CHASE)
        view_mode = VIEW_FIRST_PERSON;
    // The order of the tests sets their rank: a missing bike overrides the choices above, even the
    // editor, and a missing track overrides everything.
    if (!viewed_bike()) view_mode = VIEW_TRACKSIDE;
    if (!track_loaded) view_mode = VIEW_TITLE;
}

void chase_camera_compute(int local, const float target[3], const float forward[3], const float velocity[3],
                          const terrain *ground, float eye[3], float orientation[3][3]) {
    float d, h, n[3];
    if (local) {
        d = (float)third_person_distance_slider.value;
        h = (float)third_person_height_slider.value;
        float a[3] = {forward[0], forward[1], forward[2]};
        float v[3] = {velocity[0], 0, velocity[2]};
        // Only horizontal speed counts, so a jump or a drop does not swing the camera. 900 is the
        // square of 30, the speed at which the blend below reaches its end.
        float speed2 = v[0] * v[0] + v[2] * v[2];
        if (rigid_camera_choice.selected == 1) {
            n[0] = -a[0], n[1] = 0, n[2] = -a[2];
        } else if (speed2 >= 900) {
            n[0] = -v[0], n[1] = 0, n[2] = -v[2];
        } else {
            a[1] = 0;
            // The share of the velocity: 0 up to a speed of 10, 0.5 at 20 and 1 at 30. The forward
            // axis has at most unit length while the velocity keeps its full length, so at 20 the
            // direction already follows the velocity far more than the bike.
            float f = (std::sqrt(speed2) - 10) * 0.05f;
            f = f < 0 ? 0 : f > 1 ? 1 : f;
            for (int i = 0; i < 3; i++) n[i] = -(a[i] + (v[i] - a[i]) * f);
        }
    } else {
        d = spectator_distance;
        h = spectator_height;
        n[0] = std::sin(spectator_yaw), n[1] = 0, n[2] = std::cos(spectator_yaw);
    }
    // n is horizontal in every branch; at unit length it makes d the level distance from the
    // target, with h added separately. A target at the origin, n = (0, 0, 1), d = 12 and h = 4 put
    // the eye at (0, 4, 12).
    v3::normalise_by_division(n);
    eye[0] = target[0] + n[0] * d;
    eye[1] = target[1] + h;
    eye[2] = target[2] + n[2] * d;
    if (has_ground(ground)) {
        float floor = ground_average(ground, eye[0], eye[2]) + 5.0f;
        if (eye[1] < floor) eye[1] = floor;
    }
    // Worked out after the eye may have been raised, so the camera still looks straight at the
    // target from its final place.
    float w[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    // A level vector at right angles to w, which keeps the horizon from tilting. For w = (0, 4,
    // 12) it is (12, 0, 0), and the cross product below then gives an up of (0, 12, -4) before
    // scaling.
    float right[3] = {w[2], 0, -w[0]};
    v3::normalise_by_division(right);
    float up[3];
    v3::cross(up, w, right);
    v3::normalise_by_division(up);
    float back[3] = {w[0], w[1], w[2]};
    v3::normalise_by_division(back);
    for (int i = 0; i < 3; i++) {
        orientation[0][i] = right[i];
        orientation[1][i] = up[i];
        orientation[2][i] = back[i];
    }
}

void view_draw(int show_hud) {
    bike *b = viewed_bike();
    switch (view_mode) {
    case VIEW_FIRST_PERSON:
        if (b) render_first_person_view(bike_rider_body(b), viewed_slot);
        if (show_hud) draw_race_hud(viewed_slot);
        break;
    case VIEW_EDITOR: editor_draw(); break;
    case VIEW_CHASE: {
        if (!b) break;
        float target[3], forward[3], velocity[3], orientation[3][3];
        body_state(b, target, forward, velocity);
        chase_camera_compute(viewed_is_local(), target, forward, velocity, app_terrain, chase_camera_eye, orientation);
        // The camera's velocity is zero during the rendering and becomes the bike's only
        // afterwards, so the order of these three steps decides what the renderer finds there.
        std::memset(view_camera.velocity, 0, sizeof view_camera.velocity);
        render_world_view(chase_camera_eye, orientation, (float)fov_slider.value, -1);
        std::memcpy(view_camera.velocity, velocity, sizeof velocity);
        if (show_hud) draw_race_hud(viewed_slot);
        break;
    }
    case VIEW_TRACKSIDE: {
        render_camera_view();
        int kind_remote = viewed_valid() && rider_slot_table[viewed_slot].kind == SLOT_REMOTE;
        if (show_hud && auto_camera && kind_remote && rider_identity_table[viewed_slot].name[0]) {
            overlay_begin_text(30);
            glPushMatrix();
            glTranslatef(0.0f, -28.0f, 0.0f);
            float ratio = drawable_height > 0 ? (float)drawable_width / (float)drawable_height : 1.0f;
            text_draw_centred_shadowed(1, 1, 1, 1, 0.0f, 30.0f * ratio, rider_identity_table[viewed_slot].name);
            glPopMatrix();
            overlay_end();
        }
        break;
    }
    case VIEW_TITLE: draw_loading_screen(""); break;
    default: break;
    }
}

void free_camera_fly(float throttle, float front_brake, const terrain *ground) {
    float dt = (float)sim_dt;
    // The decay below also applies while a control is held, so throttle gains a net 20 per second
    // and coasting loses 60. The front brake does not stop at rest but carries on into reverse.
    if (throttle > 0.5f) free_camera_speed = std::fmin(free_camera_speed + 80 * dt, 100.0f);
    if (front_brake > 0.5f) free_camera_speed = std::fmax(free_camera_speed - 80 * dt, -100.0f);
    float decay = 60 * dt;
    // Limiting the decay at 0 from either side keeps a slow camera from being pushed past rest and
    // jittering between directions.
    if (free_camera_speed > 0)
        free_camera_speed = std::fmax(free_camera_speed - decay, 0.0f);
    else if (free_camera_speed < 0)
        free_camera_speed = std::fmin(free_camera_speed + decay, 0.0f);
    if (std::fabs(free_camera_speed) > 0.0001f) {
        float step = free_camera_speed * dt;
        // The cosine of the pitch shortens the level part by what the climb takes, so the distance
        // flown is the same at any pitch. Yaw and pitch of 0 fly along +z.
        free_camera.x += std::sin(free_camera.yaw) * std::cos(free_camera.pitch) * step;
        free_camera.z += std::cos(free_camera.yaw) * std::cos(free_camera.pitch) * step;
        free_camera.y += std::sin(free_camera.pitch) * step;
        if (has_ground(ground)) {
            float floor = ground_average(ground, free_camera.x, free_camera.z) + 2.0f;
            if (free_camera.y < floor) free_camera.y = floor;
        }
    }
}

void view_spectator_tick() {
    const float *c = rider_controls;
    if (view_mode == VIEW_CHASE) {
        // Full steer turns the camera by 1/1024 of a circle per tick. The wrap below corrects by
        // one turn at most, which is enough for steps this small.
        spectator_yaw += c[CONTROL_STEER] * 2 * pi / 1024;
        if (spectator_yaw > pi) spectator_yaw -= 2 * pi;
        if (spectator_yaw < -pi) spectator_yaw += 2 * pi;
        if (c[CONTROL_THROTTLE] > 0.5f) spectator_distance = std::fmax(spectator_distance - 1.0f / 64, 0.25f);
        if (c[CONTROL_FRONT_BRAKE] > 0.5f) spectator_distance += 1.0f / 64;
        spectator_height += c[CONTROL_SHIFT] * (float)sim_dt;
        return;
    }
    if (view_mode != VIEW_TRACKSIDE) return;
    if (previous_dab < 0.5f && c[CONTROL_SIT_DAB] >= 0.5f) auto_camera = !auto_camera;
    previous_dab = c[CONTROL_SIT_DAB];
    bike *b = viewed_bike();
    int switched = 0;
    if (auto_camera && b && gate_sequence.lap_count > 0 && checkpoint_cameras) {
        int entry = entry_checkpoint(gate_sequence_value(&gate_sequence, race_gates_passed(b)));
        if (entry >= 0 && entry < checkpoint_count) {
            int camera = checkpoint_cameras[entry];
            // A checkpoint value of -1 names no camera and leaves the current one. A current index
            // of -1 is the free camera, which the automatic choice does not take away from the
            // spectator.
            if (camera != -1 && track_camera_index != -1 && camera != track_camera_index) {
                track_camera_index = camera;
                switched = 1;
            }
        }
    }
    float target[3] = {0, 0, 0}, velocity[3] = {0, 0, 0};
    if (b) {
        dBodyID body = bike_frame_body(b);
        const dReal *p = dBodyGetPosition(body);
        const dReal *v = dBodyGetLinearVel(body);
        for (int i = 0; i < 3; i++) {
            target[i] = (float)p[i];
            velocity[i] = game_paused ? 0.0f : (float)v[i];
        }
    }
    track_camera *camera = nullptr;
    if (track_camera_index == -1) {
        // An index that is neither -1 nor within the list leaves camera null, and nothing is aimed
        // this tick.
        camera = &free_camera;
        switched = 0;
    } else if (track_camera_index >= 0 && track_camera_index < (int)track_cameras.count) {
        camera = (track_camera *)track_cameras.items + track_camera_index;
    }
    if (camera) aim_track_camera(camera, rider_controls, target, velocity, switched);
    free_camera_fly(c[CONTROL_THROTTLE], c[CONTROL_FRONT_BRAKE], app_terrain);
    free_camera.fov = (float)fov_slider.value;
}

void view_lift_bikes() {
    const terrain *t = app_terrain;
    // Never more steps than the terrain's height range (and a margin) allows.
    int limit = 64;
    if (has_ground(t)) {
        float range = t->max_height - t->min_height;
        // Each step lifts by 0.25, so a height range of 50 needs 200 steps and the limit becomes
        // 264. The finite test and the cap keep the conversion to int in range.
        if (std::isfinite(range) && range > 0) limit += (int)std::fmin(range / 0.25f, 100000.0f);
    }
    for (int i = 0; i < RIDER_SLOTS; i++) {
        bike *b = rider_slot_table[i].bike;
        if (!b) continue;
        // Contact is tested 0.125 above the resting place and that margin is taken back at the
        // end. A bike already clear therefore ends where it began, and one freed by a single step
        // ends 0.25 higher.
        bike_translate(b, 0, 0.125f, 0);
        for (int step = 0; step < limit && bike_collide_terrain(b); step++) {
            bike_translate(b, 0, 0.25f, 0);
            // Emptied after each step so that contact joints from one test do not pile up over a
            // long lift or reach the next physics step.
            if (contact_group) dJointGroupEmpty(contact_group);
        }
        bike_translate(b, 0, -0.125f, 0);
    }
    if (contact_group) dJointGroupEmpty(contact_group);
}

void view_tab() {
    if (view_mode == VIEW_TITLE) return;
    switch (view_mode) {
    case VIEW_FIRST_PERSON: view_mode = editor_flag ? VIEW_EDITOR : VIEW_CHASE; break;
    case VIEW_EDITOR:
        // The terrain is brought up to date with the edits first, because the lift tests the bikes
        // against it.
        if (app_terrain) terrain_update_all(app_terrain);
        view_lift_bikes();
        view_mode = VIEW_CHASE;
        break;
    case VIEW_CHASE: view_mode = VIEW_TRACKSIDE; break;
    case VIEW_TRACKSIDE: view_mode = VIEW_FIRST_PERSON; break;
    default: break;
    }
}

void view_change_rider(int direction) {
    const standings_entry *standings = race_state.live_standings;
    int standings_count = race_state.live_count;
    if (standings_count <= 0) return;
    int allowed = !viewed_is_local() || (net_online() && net_client.race_slot == RIDER_SLOTS) || spy_mode;
    if (!allowed) return;
    // A viewed slot that is not in the standings leaves p equal to the count, and either direction
    // then lands on the last entry.
    int p = 0;
    while (p < standings_count && standings[p].slot != viewed_slot) p++;
    // The ends hold instead of wrapping: with 5 entries, previous from 0 stays at 0 and next from
    // 4 stays at 4.
    int q = direction < 0 ? (p - 1 > 0 ? p - 1 : 0) : (p + 1 < standings_count - 1 ? p + 1 : standings_count - 1);
    viewed_slot = standings[q].slot;
}
