// The editor's object tools: timing gates moved and aimed, billboards picked,
// copied, painted in rows and deleted, statues picked, moved, turned,
// deleted, duplicated and spaced evenly, and decals picked, copied by level,
// grouped, moved, turned, scaled and deleted, keeping the decal list, its
// grid, the selection and the group in step.
#include "editor/object_tools.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "editor/editor.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "race/gates.h"
#include "race/objects.h"
#include "terrain/decal.h"
#include "terrain/terrain.h"
#include "vehicle/shape.h"

namespace {

// Turns cursor presses, drags and deletes into changes to the object lists. A press looks for an
// object near the cursor on the x-z plane and leaves its index in the shared editor state, for
// gates, statues and decals with a drag kind; the drag that follows reads them back, where kind 1
// moves and kind 2 aims or turns. With no object under the cursor, billboards and decals place a
// copy of the selected one, and dragging on paints more. Objects are known by list index alone, so
// whatever inserts or removes a record must also correct the stored indices.
constexpr double PI = 3.14159265358979323846;
constexpr float HANDLE_REACH = 4.0f;  // pick distances from an object's centre to its handle
constexpr float DECAL_MOVE_EPSILON = 0.001f;
constexpr float RANDOM_SCALE = 0.000030518509f;  // 1 / 32767
constexpr float TWO_PI_F = 6.2831855f;
constexpr float PI_F = 3.1415927f;
// Compared with the squared horizontal part of a unit normal. 1/1024 is (1/32) squared, a tilt of
// about 1.8 degrees; ground flatter than that gives no usable direction.
constexpr float UPHILL_MIN_SLOPE2 = 0.0009765625f;  // 1 / 1024

editor_state_t &E() { return editor_state; }

// Half the pick distance, while a statue or decal handle stands four pick distances out. With a
// pick distance of 2 the radius is 1 and the handle 8 away, so an object's two targets can't
// overlap.
float pick_radius() { return editor_pick_distance() * 0.5f; }

// Left squared, so callers compare it with a squared radius and need no root.
float dist2(float ax, float az, float bx, float bz) {
    float dx = ax - bx, dz = az - bz;
    return dx * dx + dz * dz;
}

// No ground counts as locked, so one test covers both cases.
int locked() {
    const terrain *t = E().ground;
    return !t || t->edits_locked;
}

// Gate and statue changes are recorded in the same flag that the ground keeps for its heights.
void mark_edited() {
    if (E().ground) E().ground->heights_edited = 1;
}

// The next index of a list after a removal at `removed`: the same object, or
// -1 when it was the one removed.
int index_after_removal(int index, int removed) {
    // With 3 removed, 5 becomes 4, 2 stays 2 and 3 becomes -1. An index already at -1 also stays
    // as it is.
    if (index == removed) return -1;
    return index > removed ? index - 1 : index;
}

// ---- Billboards ----

billboard *billboard_at(int i) { return growable_array_at<billboard>(&billboards, i); }
int billboard_valid(int i) { return i >= 0 && i < billboards.count; }

// The first billboard within `reach` of (qx, qz), searching once through the
// list from the one after the selected billboard; -1 for none.
int billboard_search(float qx, float qz, float reach) {
    int n = billboards.count;
    if (n <= 0) return -1;
    int s = E().selected_billboard;
    // Clamping keeps s + 1 + k from going negative, so the remainder below is a valid index even
    // for an outdated selection. With 4 billboards and 2 selected the order is 3, 0, 1, 2: the
    // selected one comes last, so repeated presses step through billboards that stand close
    // together.
    s = s < -1 ? -1 : (s > n - 1 ? n - 1 : s);
    float r2 = reach * reach;
    for (int k = 0; k < n; k++) {
        int i = (s + 1 + k) % n;
        const billboard *b = billboard_at(i);
        if (dist2(b->x, b->z, qx, qz) < r2) return i;
    }
    return -1;
}

// A copy of the selected billboard at (qx, qz); its index, or -1.
int billboard_copy_selected(float qx, float qz) {
    int sel = E().selected_billboard;
    if (!billboard_valid(sel)) return -1;
    // Held by value, so the source stays readable whatever the add does to the list's storage.
    const billboard b = *billboard_at(sel);
    const char *name = b.texture ? texture_get_name(b.texture) : nullptr;
    // Success is judged by the list having grown, not by the index that comes back.
    int before = billboards.count;
    int i = billboard_add(qx, b.y_offset, qz, b.height, b.aspect, name);
    if (billboards.count == before) return -1;
    billboard *c = billboard_at(i);
    // The tint isn't among the arguments of the add, so it is carried over afterwards.
    c->tint[0] = b.tint[0];
    c->tint[1] = b.tint[1];
    c->tint[2] = b.tint[2];
    return i;
}

// ---- Statues ----

statue *statue_at(int i) { return growable_array_at<statue>(&statues, i); }
int statue_valid(int i) { return i >= 0 && i < statues.count; }

// The handle lies opposite the heading (sin, cos). A statue at (10, 10) with angle 0 and a reach
// of 4 has it at (10, 6); editor_statue_drag reverses this by taking the angle from the cursor to
// the centre.
void statue_handle(const statue *s, float *hx, float *hz) {
    float reach = HANDLE_REACH * editor_pick_distance();
    *hx = s->x - reach * std::sin(s->angle);
    *hz = s->z - reach * std::cos(s->angle);
}

// ---- Decals ----

int has_decals() { return E().ground && E().ground->decals.items; }
// Reads the ground unchecked; decal_valid calls it only after has_decals has passed.
int decal_count() { return E().ground->decals.count; }
int decal_valid(int i) { return has_decals() && i >= 0 && i < decal_count(); }

// Uses the stored sine and cosine, so they must match the decal's angle.
void decal_handle(const decal *d, float *hx, float *hz) {
    float reach = HANDLE_REACH * editor_pick_distance();
    *hx = d->x - reach * d->sine;
    *hz = d->z - reach * d->cosine;
}

int32_t *group_items() { return growable_array_at<int32_t>(&E().decal_group, 0); }

// The group holds decal list indices. The result is a slot within the group, the number
// group_erase expects, not a decal index.
int group_find(int number) {
    const growable_array &g = E().decal_group;
    for (int k = 0; k < g.count; k++)
        if (group_items()[k] == number) return k;
    return -1;
}

// Needs a valid slot. With 4 members and k = 1 the last two move down one; for the last slot
// nothing moves.
void group_erase(int k) {
    growable_array &g = E().decal_group;
    int32_t *v = group_items();
    std::memmove(v + k, v + k + 1, sizeof(int32_t) * (size_t)(g.count - k - 1));
    g.count--;
}

int group_append(int number) {
    growable_array &g = E().decal_group;
    // An element size of 0 marks an array not yet set up, so the group is initialised on its first
    // append. Duplicates aren't checked here; the caller looks the number up first.
    if (g.elem_size == 0 && !growable_array_init(&g, sizeof(int32_t))) return 0;
    const int32_t v = number;
    return growable_array_append(&g, &v);
}

// Inserts a record at list index h and keeps the selection, the group and
// the grid in step; h, or -1 when the list can't grow.
int decal_insert_at(const decal &d, int h) {
    terrain *t = E().ground;
    growable_array &list = t->decals;
    if (h < 0) h = 0;
    if (h > list.count) h = list.count;
    // The append only makes room: its last slot is overwritten by the shift below. With 5 records
    // and h = 2 the count becomes 6 and records 2 to 4 move to 3 to 5.
    if (!growable_array_append(&list, &d)) return -1;
    decal *items = growable_array_at<decal>(&list, 0);
    std::memmove(items + h + 1, items + h, sizeof(decal) * (size_t)(list.count - 1 - h));
    // Read again after the shift, so d must not refer to a record inside the list; callers pass a
    // local copy.
    items[h] = d;
    // The decal that was at h is now at h + 1, so indices equal to h move too. A selection of -1
    // is left alone.
    if (E().selected_decal >= h) E().selected_decal++;
    for (int k = 0; k < E().decal_group.count; k++)
        if (group_items()[k] >= h) group_items()[k]++;
    // The grid's numbers from h on move up first; adding the new decal before that would shift its
    // own entry as well.
    decal_index_shift(t, h, 1);
    decal_index_add(t, h);
    return h;
}

void decal_remove_at(int i) {
    terrain *t = E().ground;
    growable_array &list = t->decals;
    // The removed decal leaves the group before the renumbering, so the >= test below meets only
    // decals that stood after it.
    int k = group_find(i);
    if (k >= 0) group_erase(k);
    // The grid entry goes while record i still holds this decal; after the shift the same index
    // names its successor.
    decal_index_remove(t, i);
    decal *items = growable_array_at<decal>(&list, 0);
    std::memmove(items + i, items + i + 1, sizeof(decal) * (size_t)(list.count - i - 1));
    list.count--;
    for (int j = 0; j < E().decal_group.count; j++)
        if (group_items()[j] >= i) group_items()[j]--;
    decal_index_shift(t, i, -1);
    E().selected_decal = index_after_removal(E().selected_decal, i);
}

// The three fields change together, because handles and copies read the sine and cosine without
// working them out again.
void set_decal_angle(decal *d, float angle) {
    d->angle = angle;
    d->sine = std::sin(angle);
    d->cosine = std::cos(angle);
}

// A draw of 0 gives -PI and 32767 gives PI, within float rounding.
float random_angle() { return (float)editor_random15() * RANDOM_SCALE * TWO_PI_F - PI_F; }

}  // namespace

int decal_eligible(const decal *d, const decal *reference) {
    if (editor_hide_different_choice.selected != 1) return 1;
    return reference && decal_same_texture(d, reference);
}

int decal_in_group(int number) { return group_find(number) >= 0; }

// ---- Timing gates ----

void editor_gate_press() {
    editor_state_t &e = E();
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    float h = pick_radius(), h2 = h * h;
    // Each gate's centre and handle are tested before the next gate, so an earlier gate's handle
    // wins over a later gate's centre.
    for (int k = 0; k < checkpoint_count; k++) {
        const checkpoint &g = checkpoints[k];
        float x = g.position[0], z = g.position[2];
        if (dist2(x, z, qx, qz) < h2) {
            e.drag_kind = 1;
            e.selected_gate = k;
            return;
        }
        float dx = g.direction[0], dz = g.direction[2];
        // The direction needn't have unit length, since aiming stores the raw offset. Aimed at an
        // offset of (3, 4), a gate has radius 5 and unit direction (0.6, 0.8), which puts the
        // handle back at (3, 4). A zero direction leaves the handle on the centre.
        float len = std::sqrt(dx * dx + dz * dz);
        if (len > 0.0f) {
            dx /= len;
            dz /= len;
        }
        if (dist2(x + g.radius * dx, z + g.radius * dz, qx, qz) < h2) {
            e.drag_kind = 2;
            e.selected_gate = k;
            return;
        }
    }
    for (int k = 0; k < checkpoint_count; k++) {
        const checkpoint &g = checkpoints[k];
        float x = g.position[0], z = g.position[2];
        // The product is negative when the cursor lies on the side the direction points to: for a
        // gate at the origin facing +z and a cursor at (0, 2) it is -2. Only the sign counts, so
        // the direction's length doesn't matter.
        if (dist2(x, z, qx, qz) < g.radius * g.radius && (x - qx) * g.direction[0] + (z - qz) * g.direction[2] < 0.0f) {
            e.drag_kind = 0;
            e.selected_gate = k;
            return;
        }
    }
    e.selected_gate = -1;
    e.drag_kind = 0;
}

void editor_gate_drag() {
    editor_state_t &e = E();
    if (locked() || e.selected_gate < 0 || e.selected_gate >= checkpoint_count) return;
    // A gate picked by its disc alone has kind 0 and stays where it is.
    if (e.drag_kind != 1 && e.drag_kind != 2) return;
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    checkpoint &g = checkpoints[e.selected_gate];
    if (e.drag_kind == 1) {
        g.position[0] = qx;
        g.position[1] = 0.0f;
        g.position[2] = qz;
    } else {
        // Aiming sets heading and radius together, so the gate's edge follows the cursor.
        float dx = qx - g.position[0], dz = qz - g.position[2];
        g.direction[0] = dx;
        g.direction[1] = 0.0f;
        g.direction[2] = dz;
        g.radius = std::sqrt(dx * dx + dz * dz);
    }
    mark_edited();
}

// ---- Billboards ----

void editor_billboard_press() {
    editor_state_t &e = E();
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    int found = billboard_search(qx, qz, pick_radius());
    if (found >= 0) {
        e.selected_billboard = found;
        // The slider takes the picked billboard's offset, so it shows the current selection.
        editor_height_slider.value = billboard_at(found)->y_offset;
        // -1 keeps the following drag from painting, since this press only selected.
        e.last_placed_billboard = -1;
        return;
    }
    // The copy starts the row, while the selection stays on the source that later copies are made
    // from.
    e.last_placed_billboard = billboard_copy_selected(qx, qz);
}

void editor_billboard_drag() {
    editor_state_t &e = E();
    if (!billboard_valid(e.selected_billboard) || !billboard_valid(e.last_placed_billboard)) return;
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    const billboard *last = billboard_at(e.last_placed_billboard);
    // Spacing times the billboard's width: spacing 1, height 6 and aspect 0.5 give 3.
    float D = (float)editor_billboard_spacing_slider.value * last->height * last->aspect;
    if (dist2(last->x, last->z, qx, qz) < D * D) return;
    // Other billboards within the same distance also hold the copy back, so dragging back over a
    // painted row doesn't double it.
    if (billboard_search(qx, qz, D) >= 0) return;
    int copy = billboard_copy_selected(qx, qz);
    if (copy >= 0) e.last_placed_billboard = copy;
}

void editor_billboard_delete() {
    editor_state_t &e = E();
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    int i = billboard_search(qx, qz, pick_radius());
    // Billboards before first_file_billboard are not deleted by this tool.
    if (i < 0 || i < first_file_billboard) return;
    billboard_remove(i);
    // The selection and the row being painted follow the list, or end.
    e.selected_billboard = index_after_removal(e.selected_billboard, i);
    e.last_placed_billboard = index_after_removal(e.last_placed_billboard, i);
}

// ---- Statues ----

void editor_statue_pick() {
    editor_state_t &e = E();
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    float h = pick_radius(), h2 = h * h;
    // All centres are tried before any handle, so a centre wins even over the handle of an earlier
    // statue.
    for (int i = 0; i < statues.count; i++) {
        const statue *s = statue_at(i);
        if (dist2(s->x, s->z, qx, qz) < h2) {
            e.selected_statue = i;
            e.drag_kind = 1;
            return;
        }
    }
    for (int i = 0; i < statues.count; i++) {
        float hx, hz;
        statue_handle(statue_at(i), &hx, &hz);
        if (dist2(hx, hz, qx, qz) < h2) {
            e.selected_statue = i;
            e.drag_kind = 2;
            return;
        }
    }
    e.drag_kind = 0;
    e.selected_statue = -1;
}

void editor_statue_drag() {
    editor_state_t &e = E();
    if (locked() || !statue_valid(e.selected_statue)) return;
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    statue *s = statue_at(e.selected_statue);
    if (e.drag_kind == 1) {
        s->x = qx;
        s->z = qz;
        // The new position must be set before the reseat, and the grid is rebuilt once the statue
        // stands there.
        statue_reseat(s);
        mark_edited();
        statue_grid_rebuild();
    } else if (e.drag_kind == 2) {
        // The angle runs from the cursor to the centre, as the handle lies behind the statue. The
        // edit is marked only when the turn reports a change.
        if (editor_statue_turn(s, editor_wrap_angle(std::atan2(s->x - qx, s->z - qz)))) mark_edited();
    }
}

void statue_delete_at_cursor() {
    editor_state_t &e = E();
    if (locked()) return;
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    float h = pick_radius(), h2 = h * h;
    int start = first_file_statue < 0 ? 0 : first_file_statue;
    for (int i = start; i < statues.count; i++) {
        statue *s = statue_at(i);
        if (!(dist2(s->x, s->z, qx, qz) < h2)) continue;
        statue_remove(i);
        mark_edited();
        // One statue goes per call, and returning here means the loop never continues over
        // renumbered indices.
        e.selected_statue = index_after_removal(e.selected_statue, i);
        return;
    }
}

void statue_duplicate_at_cursor() {
    editor_state_t &e = E();
    if (locked() || !statue_valid(e.selected_statue)) return;
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    // A copy, so the source's fields stay readable through the add. Model, texture and shape are
    // passed on by name, or as null where the statue has none.
    const statue s = *statue_at(e.selected_statue);
    const char *model = s.model ? model_get_name(s.model) : nullptr;
    const char *texture = s.texture ? texture_get_name(s.texture) : nullptr;
    const char *shape = s.sphere_set ? shape_name(s.sphere_set) : nullptr;
    statue_add(qx, s.y_offset, qz, s.angle, model, texture, shape);
    statue_grid_rebuild();
    mark_edited();
}

void statues_interpolate() {
    editor_state_t &e = E();
    if (locked()) return;
    const int s = e.selected_statue, count = statues.count;
    // At least one statue must stand between the selected one and the last in the list. With 5
    // statues and 1 selected, statues 2 and 3 go to 1/3 and 2/3 of the way from 1 to 4.
    if (s < 0 || s > count - 3) return;
    const statue *a = statue_at(s);
    // The whole run, last statue included, is checked before anything moves, so a mismatch leaves
    // every statue in place.
    for (int i = s + 1; i < count; i++) {
        const statue *o = statue_at(i);
        if (o->model != a->model || o->texture != a->texture) {
            e.status = "Bad match for interpolate!";
            return;
        }
    }
    // The two ends stay fixed. Only x and z are interpolated; the statues between keep their own
    // angles.
    const statue A = *a, Z = *statue_at(count - 1);
    for (int i = s + 1; i <= count - 2; i++) {
        statue *o = statue_at(i);
        float t = (float)(i - s) / (float)(count - 1 - s);
        o->x = A.x + t * (Z.x - A.x);
        o->z = A.z + t * (Z.z - A.z);
        o->base_height = 0.0f;
        statue_reseat(o);
        mark_edited();
    }
    statue_grid_rebuild();
}

// ---- Decals ----

int decal_same_texture(const decal *a, const decal *b) { return a->texels == b->texels && a->texture == b->texture; }

// The result is the index the copy will take. For pictures A B B B C and n = 2, under current
// gives 1, the start of the run of B, and over current gives 4, just past it. Bottom gives 0 and
// top 5; an n outside the list counts as top unless bottom is chosen.
int decal_insert_index(int n) {
    const terrain *t = E().ground;
    if (!t || !t->decals.items) return 0;
    const int count = t->decals.count;
    const int level = editor_level_choice.selected;
    if (level == LEVEL_BOTTOM) return 0;
    if (level == LEVEL_TOP || n < 0 || n >= count) return count;
    const decal *ref = decal_at(t, n);
    if (level == LEVEL_UNDER_CURRENT) {
        int i = n;
        while (i - 1 >= 0 && decal_same_texture(decal_at(t, i - 1), ref)) i--;
        return i;
    }
    int i = n;
    while (i + 1 < count && decal_same_texture(decal_at(t, i + 1), ref)) i++;
    return i + 1;
}

void decal_group_transform(const decal *o, const decal *r, float k) {
    terrain *t = E().ground;
    if (!t || !t->decals.items) return;
    // The references may live in the list itself.
    const decal O = *o, R = *r;
    float d = R.angle - O.angle;
    // Angles are measured from +z towards +x. With k = 1, a reference going from (0, 0) at angle 0
    // to (10, 0) at a quarter turn takes a member at (0, 2) to (12, 0). The factor scales only the
    // offsets from the reference, never a decal's size.
    float c = k * std::cos(d), s = k * std::sin(d);
    for (int g = 0; g < E().decal_group.count; g++) {
        int i = group_items()[g];
        if (i < 0 || i >= t->decals.count) continue;
        // The grid entry is taken out before the position changes and added again after, so it is
        // never looked up at a place it wasn't filed under.
        decal_index_remove(t, i);
        decal *m = decal_at(t, i);
        float x = m->x - O.x, z = m->z - O.z, a = m->angle - O.angle;
        float x2 = c * x + s * z, z2 = -s * x + c * z;
        float angle = R.angle + a;
        if (angle < -PI_F || angle > PI_F) angle = editor_wrap_angle(angle);
        m->x = R.x + x2;
        m->z = R.z + z2;
        set_decal_angle(m, angle);
        decal_index_add(t, i);
    }
}

void decal_place_copy(int at_spacing) {
    editor_state_t &e = E();
    if (!decal_valid(e.selected_decal)) return;
    terrain *t = e.ground;
    const int source = e.selected_decal;
    // Kept by value, because inserting shifts the records and the group transform at the end still
    // needs the source as it was.
    const decal S = *decal_at(t, source);
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    const float L = (float)editor_decal_spacing_slider.value * S.size;
    decal N = S;
    if (at_spacing) {
        float dx = qx - S.x, dz = qz - S.z;
        float len = std::sqrt(dx * dx + dz * dz);
        // With the cursor on the centre the copy goes along the decal's own heading.
        float ux = len > 0.0f ? dx / len : S.sine, uz = len > 0.0f ? dz / len : S.cosine;
        // With spacing 1, size 4 and the cursor at an offset of (6, 8), the copy goes to (2.4,
        // 3.2), exactly 4 away.
        N.x = S.x + ux * L;
        N.z = S.z + uz * L;
    } else {
        N.x = qx;
        N.z = qz;
    }
    float angle = S.angle;
    switch (editor_orientation_choice.selected) {
    case ORIENT_COPY: break;
    case ORIENT_RANDOM: angle = random_angle(); break;
    // The copy's heading points from the cursor back to the source.
    case ORIENT_FLOW: angle = std::atan2(-(qx - S.x), -(qz - S.z)); break;
    case ORIENT_FLOW2: {
        float half = 0.5f * L;
        // The joint lies half a spacing behind the source, and the copy turns about it. For a
        // source at the origin with angle 0 and L = 2 it is (0, -1); a cursor at (0, -3) gives
        // angle 0 and a centre at (0, -2), with or without at_spacing. Elsewhere at_spacing keeps
        // the front end on the joint, while otherwise the back end sits on the cursor.
        float ex = S.x - half * S.sine, ez = S.z - half * S.cosine;
        angle = std::atan2(-(qx - ex), -(qz - ez));
        float sa = std::sin(angle), ca = std::cos(angle);
        if (at_spacing) {
            N.x = ex - half * sa;
            N.z = ez - half * ca;
        } else {
            N.x = qx + half * sa;
            N.z = qz + half * ca;
        }
        break;
    }
    case ORIENT_UPHILL: {
        float n[3];
        terrain_surface_normal(t, N.x, N.z, n);
        float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len > 0.0f)
            for (float &v : n) v /= len;
        // The heading follows the horizontal part of the normal taken at the copy's own position.
        // On nearly flat ground, or with a zero normal, it is random.
        if (n[0] * n[0] + n[2] * n[2] >= UPHILL_MIN_SLOPE2)
            angle = std::atan2(n[0], n[2]);
        else
            angle = random_angle();
        break;
    }
    default: break;
    }
    set_decal_angle(&N, angle);
    int h = decal_insert_at(N, decal_insert_index(source));
    if (h < 0) return;
    // The copy becomes the selection, so the next one continues from it.
    e.selected_decal = h;
    for (int g = 0; g < e.decal_group.count; g++) {
        // Read afresh each time, since earlier insertions may have renumbered the members.
        int member = group_items()[g];
        if (member < 0 || member >= t->decals.count) continue;
        const decal copy = *decal_at(t, member);
        int at = decal_insert_at(copy, decal_insert_index(member));
        // The slot switches to the copy, so the transform below moves the copies and leaves the
        // originals where they are.
        if (at >= 0) group_items()[g] = at;
    }
    // Looked up again, because copying the members may have shifted the selected decal's index.
    const decal now = *decal_at(t, e.selected_decal);
    decal_group_transform(&S, &now, 1.0f);
}

void editor_decal_pick() {
    editor_state_t &e = E();
    if (!has_decals()) return;
    terrain *t = e.ground;
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    const int before = e.selected_decal;
    const decal *reference = decal_valid(before) ? decal_at(t, before) : nullptr;
    float h = pick_radius(), h2 = h * h;
    int found = -1, kind = 0;
    for (int i = 0; i < t->decals.count && found < 0; i++) {
        const decal *d = decal_at(t, i);
        if (decal_eligible(d, reference) && dist2(d->x, d->z, qx, qz) < h2) found = i, kind = 1;
    }
    for (int i = 0; i < t->decals.count && found < 0; i++) {
        const decal *d = decal_at(t, i);
        float hx, hz;
        decal_handle(d, &hx, &hz);
        if (decal_eligible(d, reference) && dist2(hx, hz, qx, qz) < h2) found = i, kind = 2;
    }
    if (found >= 0) {
        // Picking another decal drops the group; picking the selected one again keeps it for the
        // drag.
        if (found != before) e.decal_group.count = 0;
        e.selected_decal = found;
        e.drag_kind = kind;
        return;
    }
    // Kind 0 lets the following drag go on painting from the copy placed here.
    e.drag_kind = 0;
    decal_place_copy(0);
}

void editor_decal_drag() {
    editor_state_t &e = E();
    if (!decal_valid(e.selected_decal)) return;
    terrain *t = e.ground;
    const int i = e.selected_decal;
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    decal *d = decal_at(t, i);
    if (e.drag_kind == 1) {
        // A resting cursor causes no grid or group work.
        if (std::fabs(d->x - qx) < DECAL_MOVE_EPSILON && std::fabs(d->z - qz) < DECAL_MOVE_EPSILON) return;
        decal_index_remove(t, i);
        // Saved before the change, as the group is carried along by the difference between the old
        // and new record.
        const decal old = *d;
        d->x = qx;
        d->z = qz;
        decal_index_add(t, i);
        const decal now = *decal_at(t, i);
        decal_group_transform(&old, &now, 1.0f);
    } else if (e.drag_kind == 2) {
        float a = std::atan2(d->x - qx, d->z - qz);
        if (std::fabs(d->angle - a) < DECAL_MOVE_EPSILON) return;
        decal_index_remove(t, i);
        const decal old = *d;
        set_decal_angle(d, a);
        decal_index_add(t, i);
        const decal now = *decal_at(t, i);
        decal_group_transform(&old, &now, 1.0f);
    } else {
        const float spacing = (float)editor_decal_spacing_slider.value;
        const float L = spacing * d->size;
        float dd = std::sqrt(dist2(qx, qz, d->x, d->z));
        if (editor_orientation_choice.selected == ORIENT_FLOW2) {
            float bx = d->x - d->sine * d->size * spacing * 0.5f, bz = d->z - d->cosine * d->size * spacing * 0.5f;
            // The nearer of the centre and the joint behind it counts. With L = 2 and the joint 1
            // behind, a cursor 2.5 straight behind the centre is only 1.5 from the joint, so the
            // next copy waits until it is more than 3 behind.
            dd = std::fmin(dd, std::sqrt(dist2(qx, qz, bx, bz)));
        }
        if (dd > L) decal_place_copy(0);
    }
}

void decal_group_toggle(int remove, float radius) {
    editor_state_t &e = E();
    if (!has_decals()) return;
    terrain *t = e.ground;
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    float r = std::fmax(radius, pick_radius()), r2 = r * r;
    const decal *reference = decal_valid(e.selected_decal) ? decal_at(t, e.selected_decal) : nullptr;
    for (int i = 0; i < t->decals.count; i++) {
        // The selected decal is the group's reference and has already moved when the group
        // follows; as a member it would be transformed a second time.
        if (i == e.selected_decal) continue;
        const decal *d = decal_at(t, i);
        if (!decal_eligible(d, reference)) continue;
        float hx, hz;
        decal_handle(d, &hx, &hz);
        if (!(dist2(d->x, d->z, qx, qz) < r2) && !(dist2(hx, hz, qx, qz) < r2)) continue;
        int k = group_find(i);
        if (k < 0)
            group_append(i);
        else if (remove)
            group_erase(k);
    }
}

void decal_delete(float radius) {
    editor_state_t &e = E();
    if (!has_decals()) return;
    terrain *t = e.ground;
    float qx, qz;
    editor_cursor_world(&qx, &qz);
    float r = radius > 0.0f ? radius : pick_radius(), r2 = r * r;
    const int had = decal_valid(e.selected_decal);
    decal kept{};
    // The sweep may delete the selected decal, yet its picture is still needed to judge the
    // remaining ones and to choose a new selection.
    if (had) kept = *decal_at(t, e.selected_decal);
    if (!had) e.selected_decal = -1;
    // The index advances only when nothing was removed, since a removal brings the next decal to
    // the same place.
    for (int i = 0; i < t->decals.count;) {
        const decal *d = decal_at(t, i);
        if (decal_eligible(d, had ? &kept : nullptr) && dist2(d->x, d->z, qx, qz) < r2)
            decal_remove_at(i);
        else
            i++;
    }
    // A selection that survived keeps its group, already renumbered by the removals.
    if (e.selected_decal >= 0) return;
    e.decal_group.count = 0;
    if (!had) return;
    // The search runs from the end, so the last remaining decal with the same picture becomes the
    // selection and painting can go on with it.
    for (int i = t->decals.count - 1; i >= 0; i--)
        if (decal_same_texture(decal_at(t, i), &kept)) {
            e.selected_decal = i;
            return;
        }
}

void decal_group_scale(float factor) {
    if (!decal_valid(E().selected_decal)) return;
    const decal reference = *decal_at(E().ground, E().selected_decal);
    // Old and new reference are the same, so nothing turns and only distances change: a factor of
    // 0.5 brings an offset of (4, 0) to (2, 0).
    decal_group_transform(&reference, &reference, factor);
}
