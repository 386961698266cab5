// The editor's gradients: profile values (Line and Hermite Curve segments),
// linear and radial gradient values, the gradient and profile-point edits of
// Gradient Placement and Gradient Edit, and the "edinfo" file.
#include "editor/gradient.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "core/stream.h"
#include "editor/editor.h"
#include "front/widgets.h"
#include "platform/log.h"
#include "race/track.h"

namespace {

constexpr float NEW_GRADIENT_LENGTH = 50.0f;  // feet along +x
constexpr int EDINFO_LINE_BYTES = 1000;

// The pointer leads into the gradient array's own storage, so edits made through it last. Fetch it
// again after gradient_new, which appends to that array.
gradient *selected() {
    editor_state_t &e = editor_state;
    if (e.selected_gradient < 0 || e.selected_gradient >= e.gradients.count) return nullptr;
    return growable_array_at<gradient>(&e.gradients, e.selected_gradient);
}

// Inserts one element at index i; 1, or 0 unchanged when memory is short.
int array_insert(growable_array *a, int i, const void *element) {
    // Appending first makes the room and raises count; the copy it leaves at the end is then
    // overwritten by the shift. items is read only afterwards, as growing may move the storage.
    // Inserting at 1 into three elements makes count 4 and moves 4 - 1 - 1 = 2 elements up. The
    // caller must keep i between 0 and the old count, since it isn't checked here.
    if (!growable_array_append(a, element)) return 0;
    char *items = static_cast<char *>(a->items);
    size_t size = (size_t)a->elem_size;
    std::memmove(items + (i + 1) * size, items + i * size, (size_t)(a->count - 1 - i) * size);
    std::memcpy(items + i * size, element, size);
    return 1;
}

// An index out of range is ignored, so gradient_delete_point may be called with one. Only count
// drops; the storage stays for later appends.
void array_remove(growable_array *a, int i) {
    if (i < 0 || i >= a->count) return;
    char *items = static_cast<char *>(a->items);
    size_t size = (size_t)a->elem_size;
    std::memmove(items + i * size, items + (i + 1) * size, (size_t)(a->count - 1 - i) * size);
    a->count--;
}

// Needs i + 1 to be a valid point. Two points at the same distance give slope 0 instead of a
// division by zero.
float segment_slope(const gradient *g, int i) {
    const profile_point *a = profile_at(g, i), *b = profile_at(g, i + 1);
    float span = b->distance - a->distance;
    return span != 0.0f ? (b->height - a->height) / span : 0.0f;
}

// Entry i is the type of the segment from point i to point i + 1, so the last point's entry
// describes no segment yet. An index past the end of the list reads as Line.
int type_of(const gradient *g, int i) {
    return i < g->segment_types.count ? *segment_type_at(g, i) : (int)SEGMENT_LINE;
}

float half_pick() { return editor_pick_distance() * 0.5f; }

// The squared distance: callers compare it with r * r and need no square root.
float distance2(float ax, float az, float bx, float bz) { return (ax - bx) * (ax - bx) + (az - bz) * (az - bz); }

}  // namespace

gradient *gradient_selected() { return selected(); }
gradient *gradient_at(int index) {
    editor_state_t &e = editor_state;
    if (index < 0 || index >= e.gradients.count) return nullptr;
    return growable_array_at<gradient>(&e.gradients, index);
}
int gradient_count() { return editor_state.gradients.count; }

// An empty profile counts as flat too. gradient_placement_drag lets only flat gradients change
// length freely.
int gradient_profile_flat(const gradient *g) {
    if (g->profile.count > 2) return 0;
    for (int i = 0; i < g->profile.count; i++)
        if (profile_at(g, i)->height != 0.0f) return 0;
    return 1;
}

float gradient_length(const gradient *g) { return std::sqrt(distance2(g->start_x, g->start_z, g->end_x, g->end_z)); }

// ---- Profile functions ----

float profile_slope(int i) {
    const gradient *g = selected();
    if (!g) return 0.0f;
    int n = g->profile.count;
    // A profile of fewer than two points has no segment.
    if (n < 2) return 0.0f;
    // The first and last points touch one segment each and take its slope.
    if (i < 1) return segment_slope(g, 0);
    if (i >= n - 1) return segment_slope(g, n - 2);
    // A Line beside the point dictates the slope, so that a Curve meets it without a kink. Only
    // between two Curves is the mean taken: slopes 0.2 and 0.4 give 0.3.
    if (type_of(g, i - 1) != SEGMENT_CURVE) return segment_slope(g, i - 1);
    if (type_of(g, i) != SEGMENT_CURVE) return segment_slope(g, i);
    return (segment_slope(g, i - 1) + segment_slope(g, i)) * 0.5f;
}

float profile_hermite(int i, float t) {
    const gradient *g = selected();
    if (!g) return 0.0f;
    int n = g->profile.count;
    if (i < 0 || n == 0) return 0.0f;
    if (i >= n - 1) return profile_at(g, n - 1)->height;
    const profile_point *a = profile_at(g, i), *b = profile_at(g, i + 1);
    // The slopes are per foot while t runs from 0 to 1 over D feet, hence the factor D. The cubic
    // gives a's height at t = 0 and b's at t = 1. With heights 0 and 10, level slopes and t = 0.5
    // it gives 30 * 0.25 - 20 * 0.125 = 5.
    float D = b->distance - a->distance;
    float m0 = profile_slope(i) * D, m1 = profile_slope(i + 1) * D;
    return a->height + m0 * t + (3.0f * (b->height - a->height) - 2.0f * m0 - m1) * t * t +
           (2.0f * (a->height - b->height) + m0 + m1) * t * t * t;
}

// Relies on the points being in ascending order of distance. Before the first point and from the
// last one on, the end heights hold. On a Line from (0, 0) to (50, 10), x = 20 gives t = 0.4 and
// height 4.
float profile_value(float x) {
    const gradient *g = selected();
    if (!g) return 0.0f;
    int n = g->profile.count;
    if (n == 0) return 0.0f;
    if (x < profile_at(g, 0)->distance) return profile_at(g, 0)->height;
    for (int i = 0; i + 1 < n; i++) {
        const profile_point *a = profile_at(g, i), *b = profile_at(g, i + 1);
        // The half-open range gives a shared point to the segment that starts there. It also can't
        // match a segment of zero length, so the division below never has a zero divisor.
        if (a->distance <= x && x < b->distance) {
            double t = ((double)x - a->distance) / ((double)b->distance - a->distance);
            if (type_of(g, i) == SEGMENT_CURVE) return profile_hermite(i, (float)t);
            return (float)(a->height + (b->height - a->height) * t);
        }
    }
    return profile_at(g, n - 1)->height;
}

namespace {

// The unit vector from the gradient's start to its end; zero when they meet.
void gradient_direction(const gradient *g, float *ux, float *uz) {
    float L = gradient_length(g);
    *ux = L > 0.0f ? (g->end_x - g->start_x) / L : 0.0f;
    *uz = L > 0.0f ? (g->end_z - g->start_z) / L : 0.0f;
}

}  // namespace

float gradient_linear_value(float wx, float wz) {
    const gradient *g = selected();
    if (!g || g->profile.count == 0) return 0.0f;
    float ux, uz;
    gradient_direction(g, &ux, &uz);
    // The dot product projects the position onto the axis, so the sideways offset has no effect.
    // For an axis from (0, 0) along +x, the position (30, 40) reads the profile at 30.
    return profile_value((wx - g->start_x) * ux + (wz - g->start_z) * uz);
}

float gradient_radial_value(float wx, float wz) {
    const gradient *g = selected();
    if (!g || g->profile.count == 0) return 0.0f;
    float ux, uz;
    gradient_direction(g, &ux, &uz);
    float vx = wx - g->start_x, vz = wz - g->start_z;
    float along = vx * ux + vz * uz;
    // Ahead of the start the profile is read at the plain distance from it: (30, 40) reads at 50.
    // Behind the start the part along the axis is removed, leaving the distance to the axis line,
    // so (-30, 40) reads at 40. When start and end meet, along is 0 and the distance is used
    // everywhere.
    if (along < 0.0f) {
        vx -= along * ux;
        vz -= along * uz;
    }
    return profile_value(std::sqrt(vx * vx + vz * vz));
}

// ---- Points ----

int gradient_append_point(gradient *g, float distance, float height, int type) {
    profile_point p = {distance, height};
    uint8_t t = (uint8_t)(type == SEGMENT_CURVE ? SEGMENT_CURVE : SEGMENT_LINE);
    if (!growable_array_append(&g->profile, &p)) return 0;
    if (!growable_array_append(&g->segment_types, &t)) {
        // Takes the point back so that both lists keep the same length; type_of pairs them by
        // index.
        g->profile.count--;
        return 0;
    }
    return 1;
}

int gradient_insert_point(gradient *g, int i, float distance, float height, int type) {
    profile_point p = {distance, height};
    uint8_t t = (uint8_t)type;
    if (!array_insert(&g->profile, i, &p)) return 0;
    if (!array_insert(&g->segment_types, i, &t)) {
        array_remove(&g->profile, i);
        return 0;
    }
    return 1;
}

// The type removed belongs to the segment that began at point i. The segment before it keeps its
// type and now reaches to the next point.
void gradient_delete_point(gradient *g, int i) {
    array_remove(&g->profile, i);
    array_remove(&g->segment_types, i);
}

// Only the counts are reset and the storage is kept for new points; gradient_free is what releases
// it.
void gradient_clear_profile(gradient *g) {
    g->profile.count = 0;
    g->segment_types.count = 0;
}

void gradient_free(gradient *g) {
    growable_array_free(&g->profile);
    growable_array_free(&g->segment_types);
}

// ---- Gradient edits ----

void gradient_reset_profile() {
    gradient *g = selected();
    if (!g) return;
    gradient_clear_profile(g);
    // Short of memory, the profile stays empty rather than half made.
    if (!gradient_append_point(g, 0.0f, 0.0f, SEGMENT_LINE) ||
        !gradient_append_point(g, gradient_length(g), 0.0f, SEGMENT_LINE))
        gradient_clear_profile(g);
    // The old point index may no longer exist in the new profile.
    editor_state.selected_point = -1;
}

int gradient_new() {
    editor_state_t &e = editor_state;
    // editor_screen_to_world converts in place: p goes in as the middle of the drawable and comes
    // back as world x and z.
    float p[2] = {(float)(drawable_width / 2), (float)(drawable_height / 2)};
    editor_screen_to_world(p);
    gradient g{};
    g.start_x = p[0];
    g.start_z = p[1];
    g.end_x = p[0] + NEW_GRADIENT_LENGTH;
    g.end_z = p[1];
    if (!growable_array_init(&g.profile, sizeof(profile_point))) return 0;
    if (!growable_array_init(&g.segment_types, sizeof(uint8_t))) {
        growable_array_free(&g.profile);
        return 0;
    }
    // An elem_size of 0 marks the gradient array as not yet set up, so the first gradient created
    // does it.
    if (!e.gradients.elem_size && !growable_array_init(&e.gradients, sizeof(gradient))) {
        gradient_free(&g);
        return 0;
    }
    // Once appended, the array's element owns the two lists, so g must not be freed after this
    // point. Before it, each failure has to free what was already made.
    if (!growable_array_append(&e.gradients, &g)) {
        gradient_free(&g);
        return 0;
    }
    e.selected_gradient = e.gradients.count - 1;
    // Must follow the selection, because it works on the selected gradient. If memory runs short
    // here the gradient still exists, with an empty profile, and the result is still 1.
    gradient_reset_profile();
    return 1;
}

void gradient_pick() {
    editor_state_t &e = editor_state;
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    float r = half_pick();
    // The loop doesn't stop at a hit, so where several gradients have an end near the cursor the
    // last one wins. Without a hit the selection stays as it was.
    for (int i = 0; i < e.gradients.count; i++) {
        const gradient *g = gradient_at(i);
        if (distance2(qx, qz, g->start_x, g->start_z) <= r * r || distance2(qx, qz, g->end_x, g->end_z) <= r * r) {
            e.selected_gradient = i;
            e.selected_point = -1;
        }
    }
}

void gradient_edit_press() {
    editor_state_t &e = editor_state;
    gradient *g = selected();
    if (!g) return;
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    float r = half_pick();
    int n = g->profile.count;
    for (int i = 0; i < n; i++) {
        const profile_point *p = profile_at(g, i);
        // Points are picked on the profile's graph, which runs along +x from the start whatever
        // the axis's direction, with height towards -z. With the start at (100, 200), a point at
        // distance 30 and height 5 lies at (130, 195).
        if (distance2(qx, qz, g->start_x + p->distance, g->start_z - p->height) <= r * r) {
            e.selected_point = i;
            editor_segment_type_choice.selected = type_of(g, i);
            e.drag_kind = 1;
            return;
        }
    }
    // No point was near. A press strictly between two neighbours in x, at any z, adds a point
    // under the cursor and starts dragging it; elsewhere kind 0 keeps the drag idle.
    e.drag_kind = 0;
    for (int i = 1; i < n; i++) {
        float left = g->start_x + profile_at(g, i - 1)->distance, right = g->start_x + profile_at(g, i)->distance;
        if (left < qx && qx < right) {
            // The new point takes the type of the segment it splits, so both halves keep it. The
            // strict comparison above keeps the distances ascending.
            if (!gradient_insert_point(g, i, qx - g->start_x, g->start_z - qz, type_of(g, i - 1))) return;
            e.selected_point = i;
            editor_segment_type_choice.selected = type_of(g, i);
            e.drag_kind = 1;
            return;
        }
    }
}

void gradient_placement_press() {
    editor_state_t &e = editor_state;
    gradient *g = selected();
    if (!g) return;
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    float r = half_pick();
    if (distance2(qx, qz, g->start_x, g->start_z) <= r * r)
        e.drag_kind = 1;
    else if (distance2(qx, qz, g->end_x, g->end_z) <= r * r)
        e.drag_kind = 2;
    else {
        // Cleared before picking, so the same press can't drag a newly picked gradient; moving it
        // takes a second press.
        e.drag_kind = 0;
        gradient_pick();
    }
}

void gradient_placement_drag() {
    editor_state_t &e = editor_state;
    gradient *g = selected();
    if (!g || e.drag_kind == 0) return;
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    int flat = gradient_profile_flat(g);
    if (e.drag_kind == 1) {
        if (flat) {
            g->start_x = qx;
            g->start_z = qz;
        } else {
            // Both ends shift by the same amount, so length and direction are kept and the profile
            // still fits the axis.
            float dx = qx - g->start_x, dz = qz - g->start_z;
            g->start_x += dx;
            g->start_z += dz;
            g->end_x += dx;
            g->end_z += dz;
        }
    } else if (e.drag_kind == 2) {
        if (flat) {
            g->end_x = qx;
            g->end_z = qz;
        } else {
            float dx = qx - g->start_x, dz = qz - g->start_z;
            float len = std::sqrt(dx * dx + dz * dz);
            // On the start itself there is no direction: the end stays.
            if (len == 0.0f || g->profile.count == 0) return;
            // The end turns about the start towards the cursor, but the axis takes the length of
            // the profile's last distance. With the start at (0, 0), the cursor at (30, 40) and a
            // last distance of 100, len is 50 and the end lands on (60, 80).
            float keep = profile_at(g, g->profile.count - 1)->distance;
            g->end_x = g->start_x + dx / len * keep;
            g->end_z = g->start_z + dz / len * keep;
        }
    }
}

void gradient_edit_drag() {
    editor_state_t &e = editor_state;
    gradient *g = selected();
    if (!g || e.drag_kind != 1) return;
    int i = e.selected_point, n = g->profile.count;
    if (i < 0 || i >= n) return;
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    // The inverse of the graph placement used in gradient_edit_press.
    float dx = qx - g->start_x, dh = g->start_z - qz;
    float gran = (float)editor_granularity_slider.value;
    // Rounds to the nearest multiple; 0 turns rounding off. With a step of 5, 12 becomes 10 and 13
    // becomes 15.
    if (gran != 0.0f) {
        dx = std::floor(dx / gran + 0.5f) * gran;
        dh = std::floor(dh / gran + 0.5f) * gran;
    }
    profile_point *p = profile_at(g, i);
    // End points move in height only, so the distances the profile covers stay fixed.
    if (i == 0 || i == n - 1) {
        p->height = dh;
        return;
    }
    // An inner point dragged onto or past a neighbour is deleted, which keeps the distances
    // strictly ascending as profile_value's search needs. Rounding counts: with a neighbour at 20
    // and a step of 10, a cursor at 16 already deletes. The drag ends because index i now names
    // the next point.
    if (dx <= profile_at(g, i - 1)->distance || dx >= profile_at(g, i + 1)->distance) {
        gradient_delete_point(g, i);
        e.drag_kind = 0;
        e.selected_point = -1;
        return;
    }
    p->distance = dx;
    p->height = dh;
}

// ---- "edinfo" ----

int edinfo_save() {
    editor_state_t &e = editor_state;
    track_save_file file;
    data_stream *out = track_save_open(&file, "edinfo");
    if (!out) return 0;
    for (int i = 0; i < e.gradients.count; i++) {
        const gradient *g = gradient_at(i);
        stream_printf(out, "add_gradient %f %f %f %f\n", (double)g->start_x, (double)g->start_z, (double)g->end_x,
                      (double)g->end_z);
        // Points follow their own add_gradient line, because edinfo_read appends each point to the
        // gradient selected at that moment.
        for (int k = 0; k < g->profile.count; k++) {
            const profile_point *p = profile_at(g, k);
            stream_printf(out, "add_point %d %f %f\n", type_of(g, k), (double)p->distance, (double)p->height);
        }
    }
    return track_save_finish(&file, out);
}

namespace {

// The text after the keyword and its blanks, or null when the line does not
// start with the keyword followed by whitespace or the end.
const char *after_keyword(const char *line, const char *word) {
    size_t n = std::strlen(word);
    if (std::strncmp(line, word, n)) return nullptr;
    const char *rest = line + n;
    // Rejects longer words that merely begin with the keyword, such as "add_pointer".
    if (*rest && !std::isspace((unsigned char)*rest)) return nullptr;
    while (*rest && std::isspace((unsigned char)*rest)) rest++;
    return rest;
}

// The isfinite test is needed because sscanf's %f also accepts "nan" and "inf".
int bounded(float v, float limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

}  // namespace

// Gradients are added to those already in the editor, and a file that can't be opened changes
// nothing. Lines with an unknown keyword, too few numbers or values beyond the limit are skipped.
void edinfo_read() {
    editor_state_t &e = editor_state;
    data_stream *in = stream_open(track_file_name("edinfo").c_str(), "rb");
    if (!in) return;
    char line[EDINFO_LINE_BYTES];
    while (stream_gets(in, line, sizeof line)) {
        const char *text = line;
        while (*text && std::isspace((unsigned char)*text)) text++;
        const char *rest;
        if ((rest = after_keyword(text, "add_gradient"))) {
            float v[4];
            if (std::sscanf(rest, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4) continue;
            int ok = 1;
            for (float f : v) ok &= bounded(f, EDINFO_DISTANCE_LIMIT);
            if (!ok || !gradient_new()) continue;
            gradient *g = selected();
            // gradient_new has selected the new gradient and given it two default points; they go,
            // so that only the file's points make up the profile.
            gradient_clear_profile(g);
            g->start_x = v[0];
            g->start_z = v[1];
            g->end_x = v[2];
            g->end_z = v[3];
        } else if ((rest = after_keyword(text, "add_point"))) {
            int type;
            float d, h;
            if (std::sscanf(rest, "%d %f %f", &type, &d, &h) != 3) continue;
            if (!bounded(d, EDINFO_DISTANCE_LIMIT) || !bounded(h, EDINFO_DISTANCE_LIMIT)) continue;
            gradient *g = selected();
            // Any type other than 1 is read as Line.
            if (g && !gradient_append_point(g, d, h, type == 1 ? SEGMENT_CURVE : SEGMENT_LINE))
                log_printf("Gradient point left out -- out of memory\n");
        }
    }
    stream_close(in);
    e.selected_point = -1;
}
