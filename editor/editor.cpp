// The track editor's model: the state record, its snapshot and undo ring,
// the side panel's widget records, opening and closing, the key handler,
// undo, the per-tick update with the terrain brush and Snap, the snapshot
// samplers, the widget actions and saving the track's files.
#include "editor/editor.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/util.h"
#include "editor/editor_view.h"
#include "editor/gradient.h"
#include "editor/object_tools.h"
#include "editor/pov_export.h"
#include "editor/tile_paint.h"
#include "front/widgets.h"
#include "platform/assert.h"
#include "platform/input.h"
#include "race/game_math.h"
#include "race/gates.h"
#include "race/objects.h"
#include "race/race_hooks.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "terrain/tiletype.h"

// Key events and ticks meet in one shared record, editor_state: editor_key turns presses into a
// mode, a pressed target and an anchor, and editor_update acts on them each tick while the button
// is held. Brush and Snap write to the live heights but take their base from a snapshot, so a held
// stroke does not build on its own result. editor_take_snapshot folds finished edits into that
// base and pushes them onto a ring, from which editor_undo restores. Sizes such as brush radius
// and strength are computed from the slider records on demand. editor_open must run before strokes
// or snapshots, since it allocates the buffers they copy into.
editor_state_t editor_state = [] {
    editor_state_t s{};
    s.hovered_widget = -1;
    s.anchor_x = s.anchor_z = -1.0f;
    s.selected_gate = s.selected_point = s.selected_gradient = s.last_placed_billboard = -1;
    s.status = "OK";
    return s;
}();
int editor_flag;

namespace {

// A choice widget stores the position of the chosen text, and editor_brush_apply compares that
// number with the SUBMODE_ values, so the order here carries meaning.
const char *submode_options[] = {"Assign", "Raise Only", "Lower Only"};
// The position is written unchanged into a gradient's segment_types by the Segment Type widget, so
// it has to agree with the SEGMENT_ values.
const char *segment_type_options[] = {"Line", "Curve"};
const char *orientation_options[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
const char *no_yes_options[] = {"No", "Yes"};
const char *level_options[] = {"Top", "Under Current", "Over Current", "Bottom"};

constexpr float ZOOM_KEY_STEP = 0.5f;
// Both tolerances serve gradient_set_from_terrain: a sample within about a hundredth of an inch of
// the straight line between its neighbours counts as lying on it, while one between two curves may
// be off by three quarters of an inch.
constexpr float THIN_LINE_TOLERANCE = 1.0f / 1024.0f;  // feet
constexpr float THIN_CURVE_TOLERANCE = 0.0625f;        // feet
// Upper bound for both the disc mean and the Smooth brush, whose cost grows with the radius.
constexpr int SMOOTH_RADIUS_MAX = 1024;                // samples
constexpr double PI = 3.14159265358979323846;

}  // namespace

// The position of a button is its mode: editor_widget_action casts the hovered index straight to
// editor_mode_code. The range tests on modes, such as raise to smudge, depend on the same order.
button_widget editor_mode_buttons[EDITOR_MODE_COUNT] = {{"Raise"},
                                                        {"Lower"},
                                                        {"Smooth"},
                                                        {"Smudge"},
                                                        {"Snap"},
                                                        {"Gradient Linear Paint"},
                                                        {"Gradient Linear Add"},
                                                        {"Gradient Radial Paint"},
                                                        {"Gradient Radial Add"},
                                                        {"Gradient Placement"},
                                                        {"Gradient Edit"},
                                                        {"Timing Gate"},
                                                        {"Billboards"},
                                                        {"Statues"},
                                                        {"Tilemap Edit"},
                                                        {"Decals"}};
choice_widget editor_submode_choice = {"SubMode", submode_options, 3, 0};
button_widget editor_save_button = {"Save"};
// The value is a power of two: 1 shows half the ground's extent, -3 eight times the extent and 8
// one 256th of it.
slider_widget editor_zoom_slider = {"Zoom", 1, 0.125, -3, 8};
// Also an exponent: the starting 3 means a strength of 2^3 = 8, and the ends give 1/32 and 32.
// What the strength measures depends on the mode, from feet for Raise to a radius in samples for
// Smooth.
slider_widget editor_strength_slider = {"Strength", 3, 0.25, -5, 5};
slider_widget editor_focus_slider = {"Focus", 0.5, 0.03125, 0, 1};
// Counted in screen pixels, so the brush keeps its size on the screen and covers less ground as
// the view zooms in.
slider_widget editor_radius_slider = {"Radius", 64, 1, 1, 128};
slider_widget editor_billboard_spacing_slider = {"Spacing", 1, 0.25, 0.25, 1000};
slider_widget editor_height_slider = {"Height", 0, 0.25, -50, 50};
button_widget editor_new_gradient_button = {"New Gradient"};
button_widget editor_copy_gradient_button = {"Copy Gradient"};
choice_widget editor_segment_type_choice = {"Segment Type", segment_type_options, 2, 0};
slider_widget editor_granularity_slider = {"Granularity", 0, 0.0625, 0, 1};
button_widget editor_set_from_terrain_button = {"Set From Terrain"};
button_widget editor_flatten_button = {"Flatten"};
button_widget editor_set_switch_button = {"Set AI Switch Point"};
button_widget editor_clear_switch_button = {"Clear AI Switch Point"};
// The maximum of 255 is a placeholder until editor_open lowers it to the last plain tile of the
// loaded ground.
slider_widget editor_tile_slider = {"Tile", 0, 1, 0, 255};
button_widget editor_snap_to_gradient_button = {"Snap to Gradient"};
slider_widget editor_decal_spacing_slider = {"Spacing", 0.75, 0.0625, 0.25, 4};
choice_widget editor_orientation_choice = {"Orientation", orientation_options, 5, 2};
choice_widget editor_hide_different_choice = {"Hide different", no_yes_options, 2, 0};
choice_widget editor_level_choice = {"Level", level_options, 4, 2};
button_widget editor_dummy_button = {"dummy"};

// hovered_widget is an index into this list and is compared with the W_ codes, so a new widget
// needs its place here and its code to match. The mode buttons must come first, and the null entry
// ends the list.
widget_rect *editor_widgets[EDITOR_WIDGET_COUNT + 1] = {&editor_mode_buttons[0].hit,
                                                        &editor_mode_buttons[1].hit,
                                                        &editor_mode_buttons[2].hit,
                                                        &editor_mode_buttons[3].hit,
                                                        &editor_mode_buttons[4].hit,
                                                        &editor_mode_buttons[5].hit,
                                                        &editor_mode_buttons[6].hit,
                                                        &editor_mode_buttons[7].hit,
                                                        &editor_mode_buttons[8].hit,
                                                        &editor_mode_buttons[9].hit,
                                                        &editor_mode_buttons[10].hit,
                                                        &editor_mode_buttons[11].hit,
                                                        &editor_mode_buttons[12].hit,
                                                        &editor_mode_buttons[13].hit,
                                                        &editor_mode_buttons[14].hit,
                                                        &editor_mode_buttons[15].hit,
                                                        &editor_submode_choice.hit,
                                                        &editor_save_button.hit,
                                                        &editor_zoom_slider.hit,
                                                        &editor_strength_slider.hit,
                                                        &editor_focus_slider.hit,
                                                        &editor_radius_slider.hit,
                                                        &editor_billboard_spacing_slider.hit,
                                                        &editor_height_slider.hit,
                                                        &editor_new_gradient_button.hit,
                                                        &editor_copy_gradient_button.hit,
                                                        &editor_segment_type_choice.hit,
                                                        &editor_granularity_slider.hit,
                                                        &editor_set_from_terrain_button.hit,
                                                        &editor_flatten_button.hit,
                                                        &editor_set_switch_button.hit,
                                                        &editor_clear_switch_button.hit,
                                                        &editor_tile_slider.hit,
                                                        &editor_snap_to_gradient_button.hit,
                                                        &editor_decal_spacing_slider.hit,
                                                        &editor_orientation_choice.hit,
                                                        &editor_hide_different_choice.hit,
                                                        &editor_level_choice.hit,
                                                        &editor_dummy_button.hit,
                                                        nullptr};

// ---- Derived quantities ----

float editor_visible_span() {
    // Feet of ground from top to bottom of the window. An extent of 2048 at zoom 1 gives 2048 / 2
    // = 1024; without a ground the result is 0, and the sizes derived from it shrink to match.
    const terrain *t = editor_state.ground;
    float extent = t ? t->extent : 0.0f;
    return extent / std::pow(2.0f, (float)editor_zoom_slider.value);
}
// Feet per pixel, guarded against a window without height. A span of 1024 ft over 512 pixels gives
// 2, so a Radius of 64 becomes a brush of 128 ft.
float editor_pixel_size() { return drawable_height > 0 ? editor_visible_span() / (float)drawable_height : 0.0f; }
float editor_brush_radius() { return (float)editor_radius_slider.value * editor_pixel_size(); }
// Within this share of the radius the brush works at full weight; between here and the rim it
// fades out.
float editor_inner_radius() { return editor_brush_radius() * (float)editor_focus_slider.value; }
float editor_strength() { return std::pow(2.0f, (float)editor_strength_slider.value); }
float editor_pick_distance() {
    // One hundredth of the visible span, but at least a foot, so that picking stays possible when
    // zoomed far in.
    float d = editor_visible_span() * 0.01f;
    return d < 1.0f ? 1.0f : d;
}
float editor_wrap_angle(float a) {
    // Counts whole turns from -PI and keeps the fraction, which lands in -PI..PI. For 1.5 PI, q is
    // 1.25, the fraction 0.25, and the result 0.5 PI - PI = -0.5 PI.
    double q = ((double)a + PI) / (2 * PI);
    return (float)(2 * PI * (q - std::floor(q)) - PI);
}
int editor_statue_turn(statue *s, float theta) {
    // Statues at or above STATUE_FACING_ANGLE keep their angle, and the 0 tells the caller nothing
    // changed. The rest fall into two bands that a turn must preserve: above -2 PI the angle is
    // stored plainly, otherwise it is shifted down by 4 PI. With theta in -PI..PI the shifted
    // value stays below -2 PI, so the next turn recognises the band again.
    if (s->angle >= STATUE_FACING_ANGLE) return 0;
    s->angle = s->angle > (float)(-2 * PI) ? theta : (float)(theta - 4 * PI);
    statue_reseat(s);
    return 1;
}
void editor_cursor_world(float *x, float *z) {
    // The conversion works in place: the pair goes in as pixels and comes out as world feet.
    float p[2] = {(float)cursor_x, (float)cursor_y};
    editor_screen_to_world(p);
    *x = p[0];
    *z = p[1];
}

// ---- Random numbers ----

namespace {
uint32_t random_state = 1;
}
void editor_random_seed(uint32_t seed) { random_state = seed; }
int editor_random15() {
    // A linear congruential step that relies on unsigned wraparound. The result is bits 16 to 30,
    // since the low bits of such a generator repeat quickly, so it ranges over 0..32767. A seed of
    // 1 yields 16838 first, and equal seeds give equal sequences.
    random_state = random_state * 1103515245u + 12345u;
    return (int)((random_state >> 16) & 0x7fff);
}

// ---- Open, close, snapshot, undo ----

namespace {

size_t grid_samples() {
    // Needs a ground. The sides are widened before multiplying so that a large grid can't overflow
    // an int.
    const terrain *t = editor_state.ground;
    return (size_t)t->samples_per_side * (size_t)t->samples_per_side;
}

int leading_plain_tiles(const terrain *t) {
    // Counts tiles from 0 for as long as both middle bytes of the transition code equal the tile's
    // own index. For tile 2 the code 0x020200 passes, while 0x020100 ends the count at 2, even if
    // later tiles would pass.
    int count = 0;
    while (count < t->tile_count && count < TILE_TYPES_MAX) {
        int32_t code = t->tile_transition[count];
        if (((code >> 16) & 0xff) != count || ((code >> 8) & 0xff) != count) break;
        count++;
    }
    return count;
}

// Keeps the pointer and not a copy, so the text must outlive the call: a literal, or the record's
// own status_buffer.
void set_status(const char *text) { editor_state.status = text; }

}  // namespace

void editor_open(terrain *t) {
    // Expects a closed editor, because the buffers below are allocated without releasing any held
    // before. They are sized for this ground's grid, and later copies use the grid's current
    // sample count, so the side length must not change while the editor is open.
    editor_state_t &e = editor_state;
    e.left_button = 0;
    e.panning = 0;
    e.ground = t;
    e.centre_x = e.centre_z = t->extent * 0.5f;
    e.anchor_x = e.anchor_z = -1.0f;
    e.tick_counter = 0;
    e.mode = MODE_RAISE;
    e.selected_gate = -1;
    e.selected_point = -1;
    e.selected_gradient = -1;
    e.selected_billboard = 0;
    e.last_placed_billboard = -1;
    e.selected_statue = 0;
    e.selected_decal = 0;
    // A list that can't be set up stays empty, and its first append tries again.
    int lists_ready = growable_array_init(&e.gradients, sizeof(gradient));
    lists_ready &= growable_array_init(&e.decal_group, sizeof(int32_t));
    size_t n = grid_samples();
    for (undo_slot &slot : e.undo) {
        slot.shading = (uint8_t *)xmalloc(n * 3);
        // A ground without a normal map leaves this null; the snapshot and undo copies test for
        // it.
        slot.normals = t->normal_map ? (uint8_t *)xmalloc(n * 3) : nullptr;
        slot.heights = (float *)xmalloc(n * sizeof(float));
    }
    e.undo_index = 0;
    e.undo_levels = 0;
    e.snapshot = (float *)xmalloc(n * sizeof(float));
    // Must be set before the call below, which otherwise returns early and leaves the snapshot
    // unfilled. That first snapshot also enters the ring as level 1, the state that undo can go
    // back to.
    e.snapshot_stale = 1;
    e.open = 1;
    editor_take_snapshot();
    int plain = leading_plain_tiles(t);
    // Tiles count from 0, so 12 plain tiles give a range of 0..11. With one or none the slider is
    // pinned to 0.
    editor_tile_slider.maximum = plain > 1 ? plain - 1 : 0;
    // The slider outlives the editor, so its value may come from a ground that had more tiles.
    if (editor_tile_slider.value > editor_tile_slider.maximum) editor_tile_slider.value = editor_tile_slider.maximum;
    edinfo_read();
    // Comes last because editor_take_snapshot has already written OK over the status.
    set_status(lists_ready ? "OK" : "Out of memory");
}

namespace {

void open_on_loaded_track(terrain *t) {
    if (editor_flag) editor_open(t);
}

// The Tile swatch was made from the ground's texels: it goes with the ground,
// whether or not the editor closes, so a ground reloaded at the same address
// shows its own picture.
void close_before_unload() {
    editor_release_tile_swatch();
    if (editor_flag) editor_close();
}

}  // namespace

void editor_install_race_hooks() {
    // Once these hooks are set, loading a track opens the editor and unloading closes it, provided
    // editor_flag is set at that moment.
    race_hooks.track_loaded = open_on_loaded_track;
    race_hooks.track_unloading = close_before_unload;
}

void editor_close() {
    editor_state_t &e = editor_state;
    // Makes closing twice harmless, since the second call finds nothing to free.
    if (!e.open) return;
    editor_release_tile_swatch();
    std::free(e.snapshot);
    e.snapshot = nullptr;
    for (undo_slot &slot : e.undo) {
        std::free(slot.shading);
        std::free(slot.normals);
        std::free(slot.heights);
        // Clears the freed pointers, so a later open starts from an empty slot.
        slot = undo_slot{};
    }
    // Each gradient holds storage of its own, which has to go before the array that contains the
    // gradients.
    for (int i = 0; i < e.gradients.count; i++) gradient_free(growable_array_at<gradient>(&e.gradients, i));
    growable_array_free(&e.gradients);
    growable_array_free(&e.decal_group);
    e.gradients = growable_array{};
    e.decal_group = growable_array{};
    e.selected_gradient = -1;
    e.selected_point = -1;
    e.undo_levels = 0;
    e.undo_index = 0;
    e.ground = nullptr;
    e.open = 0;
}

void editor_take_snapshot() {
    // Copies the live ground into the snapshot and into the next ring slot, but only when edits
    // are pending. Calls without edits merely reset the status, so repeated presses and mode
    // changes don't fill the ring with identical levels.
    editor_state_t &e = editor_state;
    set_status("OK");
    if (!e.snapshot_stale || !e.ground) return;
    terrain *t = e.ground;
    size_t n = grid_samples();
    e.snapshot_stale = 0;
    std::memcpy(e.snapshot, t->heights, n * sizeof(float));
    undo_slot &slot = e.undo[e.undo_index];
    std::memcpy(slot.heights, t->heights, n * sizeof(float));
    std::memcpy(slot.shading, t->shading, n * 3);
    if (slot.normals && t->normal_map) std::memcpy(slot.normals, t->normal_map, n * 3);
    // undo_index names the slot to be written next, so the newest state is the one before it. When
    // the ring is full the oldest state is overwritten, and the level count stays at UNDO_SLOTS.
    e.undo_index = (e.undo_index + 1) % UNDO_SLOTS;
    e.undo_levels = e.undo_levels + 1 < UNDO_SLOTS ? e.undo_levels + 1 : UNDO_SLOTS;
}

void editor_undo() {
    editor_state_t &e = editor_state;
    // Pending edits become a level of their own first; otherwise undo would skip past them to an
    // earlier state and they would be lost.
    editor_take_snapshot();
    // The newest level is the ground as it stands, so stepping back takes at least two. A closed
    // editor has zero levels and also stops here, before the ground is touched.
    if (e.undo_levels <= 1) {
        set_status("No more undo levels!");
        return;
    }
    terrain *t = e.ground;
    size_t n = grid_samples();
    e.undo_levels--;
    // Drops the newest level and restores the one before. With three levels in slots 0 to 2 and
    // undo_index 3, the index becomes 2 and slot 1 is copied back, leaving two levels.
    e.undo_index = (e.undo_index + UNDO_SLOTS - 1) % UNDO_SLOTS;
    const undo_slot &slot = e.undo[(e.undo_index + UNDO_SLOTS - 1) % UNDO_SLOTS];
    // Snapshot and ground are about to be equal, so nothing is pending and the next snapshot must
    // not add a level.
    e.snapshot_stale = 0;
    std::memcpy(e.snapshot, slot.heights, n * sizeof(float));
    std::memcpy(t->heights, slot.heights, n * sizeof(float));
    std::memcpy(t->shading, slot.shading, n * 3);
    if (slot.normals && t->normal_map) std::memcpy(t->normal_map, slot.normals, n * 3);
    t->edit_count++;
    // An undo may touch samples anywhere, so the whole grid is marked instead of a rectangle.
    terrain_mark_dirty(t, 0, 0, t->samples_per_side, t->samples_per_side);
    set_status("Undo!");
}

// ---- Snapshot samplers ----

namespace {

inline float snap_at(int x, int z) {
    // Coordinates off the grid read the nearest border sample, which lets the samplers and the
    // smoothing disc reach past the edge without tests of their own.
    const terrain *t = editor_state.ground;
    int c = t->samples_per_side;
    return editor_state.snapshot[(size_t)clamp_int(z, 0, c - 1) * c + clamp_int(x, 0, c - 1)];
}

// The triangle rule on a coarse cell of m samples with corner (x0, z0) and
// offsets a, b (0..m).
float coarse_triangle(int x0, int z0, int m, float a, float b) {
    // Each cell is split into two triangles, and the height is interpolated from the right-angled
    // corner along both legs. The test below picks the diagonal, which alternates between
    // neighbouring cells like a chessboard; it needs x0 and z0 to be multiples of m.
    float fm = (float)m;
    if ((x0 & m) == (z0 & m)) {
        // Here the diagonal runs from (x0, z0) to (x0 + m, z0 + m). With m = 4, a = 3 and b = 1,
        // the corner at (x0 + 4, z0) weighs a half and the two ends of the diagonal a quarter
        // each.
        if (b <= a) {
            float base = snap_at(x0 + m, z0);
            return base + (fm - a) / fm * (snap_at(x0, z0) - base) + b / fm * (snap_at(x0 + m, z0 + m) - base);
        }
        float base = snap_at(x0, z0 + m);
        return base + a / fm * (snap_at(x0 + m, z0 + m) - base) + (fm - b) / fm * (snap_at(x0, z0) - base);
    }
    // The other diagonal joins (x0 + m, z0) and (x0, z0 + m), so the sum of the offsets tells on
    // which side the point lies.
    if (a + b <= fm) {
        float base = snap_at(x0, z0);
        return base + a / fm * (snap_at(x0 + m, z0) - base) + b / fm * (snap_at(x0, z0 + m) - base);
    }
    float base = snap_at(x0 + m, z0 + m);
    return base + (fm - a) / fm * (snap_at(x0, z0 + m) - base) + (fm - b) / fm * (snap_at(x0 + m, z0) - base);
}

int cell_size_at_level(int level) {
    // A level equal to size_exponent means cells of one sample, and each level below doubles them:
    // exponent 10 and level 8 give 1 << 2 = 4. The clamp keeps the shift valid for levels outside
    // the range.
    int shift = editor_state.ground->size_exponent - level;
    shift = clamp_int(shift, 0, 24);
    return 1 << shift;
}

}  // namespace

float snapshot_height_at_level(int level, int x, int z) {
    int m = cell_size_at_level(level);
    // m is a power of two, so the mask rounds down to a multiple of it: x = 13 with m = 4 gives
    // the corner 12 and the offset 1.
    int x0 = x & ~(m - 1), z0 = z & ~(m - 1);
    return coarse_triangle(x0, z0, m, (float)(x - x0), (float)(z - z0));
}

float snapshot_height_at_level_xz(int level, float wx, float wz) {
    const terrain *t = editor_state.ground;
    float x = wx * t->inv_spacing, z = wz * t->inv_spacing;
    // A value that is not finite can't be converted to an int, so it falls back to the first
    // sample.
    if (!std::isfinite(x) || !std::isfinite(z)) return snap_at(0, 0);
    int m = cell_size_at_level(level);
    // Far outside the grid every corner clamps to the border anyway.
    x = std::fmax(-4.0f * m, std::fmin(x, (float)t->samples_per_side + 4.0f * m));
    z = std::fmax(-4.0f * m, std::fmin(z, (float)t->samples_per_side + 4.0f * m));
    // Floor and mask both round towards minus infinity, so offsets stay within 0..m left of the
    // grid as well: -0.5 with m = 4 gives the corner -4 and the offset 3.5.
    int fx = (int)std::floor(x), fz = (int)std::floor(z);
    int x0 = fx & ~(m - 1), z0 = fz & ~(m - 1);
    return coarse_triangle(x0, z0, m, x - (float)x0, z - (float)z0);
}

float snapshot_disc_mean(int x, int z, int r) {
    r = clamp_int(r, 1, SMOOTH_RADIUS_MAX);
    double sum = 0;
    int count = 0;
    // Rows run to r - 1, and each spans the half width h of the circle. A radius of 1 thus
    // averages three samples in one row, and 2 averages 3 + 5 + 3 = 11. Border samples count
    // repeatedly where the disc leaves the grid.
    for (int k = -(r - 1); k <= r - 1; k++) {
        int h = (int)std::sqrt((double)r * r - (double)k * k);
        for (int j = -h; j <= h; j++) sum += snap_at(x + j, z + k);
        count += 2 * h + 1;
    }
    return (float)(sum / count);
}

// ---- Brush and Snap ----

namespace {

void write_height(terrain *t, size_t index, float value) {
    // The lock is tested per sample, so a stroke on locked ground runs through without changing a
    // height.
    if (t->edits_locked) return;
    t->heights_edited = 1;
    // The range is only widened here; lowering the highest peak leaves max_height as it was.
    // Callers pass an index inside the grid.
    if (value > t->max_height) t->max_height = value;
    if (value < t->min_height) t->min_height = value;
    t->heights[index] = value;
}

float segment_distance(float px, float pz, float ax, float az, float bx, float bz) {
    // Projects the point onto the segment and clamps the projection to its ends, so a stroke gets
    // round caps.
    float dx = bx - ax, dz = bz - az;
    float len2 = dx * dx + dz * dz;
    float t = 0.0f;
    // A stroke that has not moved has no direction to divide by, and the distance to its single
    // point makes the brush a plain disc.
    if (len2 > 0.0f) {
        t = ((px - ax) * dx + (pz - az) * dz) / len2;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    } else {
        ax = bx;
        az = bz;
    }
    float ex = px - (ax + dx * t), ez = pz - (az + dz * t);
    return std::sqrt(ex * ex + ez * ez);
}

// Grid bound of a world coordinate, clamped into the grid.
int grid_floor(float v, float inv_s, int c) {
    // The comparisons are made in float before the conversion, so huge values end at the last
    // sample. The negated test sends NaN to 0 along with negatives.
    float g = std::floor(v * inv_s);
    if (!(g >= 0.0f)) return 0;
    return g > (float)(c - 1) ? c - 1 : (int)g;
}
int grid_ceil(float v, float inv_s, int c) {
    float g = std::ceil(v * inv_s);
    if (!(g >= 0.0f)) return 0;
    return g > (float)(c - 1) ? c - 1 : (int)g;
}

// The modes whose strokes raise, lower, smooth, smudge, paint or add to the ground.
int is_brush_mode(editor_mode_code mode) {
    // Snap sits between the two ranges and is left out, because it has its own routine.
    return (mode >= MODE_RAISE && mode <= MODE_SMUDGE) || (mode >= MODE_LINEAR_PAINT && mode <= MODE_RADIAL_ADD);
}

}  // namespace

void editor_brush_apply(float qx, float qz) {
    // Computes each target from the snapshot height B and keeps it only when it lies farther from
    // B than the live height H. Overlapping passes therefore don't stack: with B = 100 and Raise
    // at strength 8, the centre reaches 108 and stays there, and a later pass at half weight,
    // asking for 104, leaves it alone.
    editor_state_t &e = editor_state;
    terrain *t = e.ground;
    if (!t || !e.snapshot) return;
    const int mode = e.mode;
    RV_ASSERT(is_brush_mode(e.mode), "a brush stroke outside the brush modes");
    RV_ASSERT(t->heights && t->samples_per_side > 0, "a brush stroke on ground without heights");
    float tx = 0, tz = 0;
    // The smudge point trails the cursor at one foot, and (tx, tz) is the unit direction from the
    // cursor back to it. Moving from (0, 0) to (5, 0) puts the trail at (4, 0) with a direction of
    // (-1, 0). Moves under a foot return before the anchor changes, so the next pass still covers
    // them.
    if (mode == MODE_SMUDGE) {
        float dx = e.smudge_x - qx, dz = e.smudge_z - qz;
        float d2 = dx * dx + dz * dz;
        if (d2 < 1.0f) return;
        float d = std::sqrt(d2);
        e.smudge_x = qx + dx / d;
        e.smudge_z = qz + dz / d;
        tx = dx / d;
        tz = dz / d;
    }
    // The brush sweeps the segment from the previous pass's point to the cursor, so fast movement
    // leaves no gaps. A negative anchor_x means there is no previous point; anchor_z is not tested
    // on its own.
    float sx = e.anchor_x >= 0.0f ? e.anchor_x : qx;
    float sz = e.anchor_x >= 0.0f ? e.anchor_z : qz;
    e.anchor_x = qx;
    e.anchor_z = qz;

    const int c = t->samples_per_side;
    const float s = t->spacing, inv_s = t->inv_spacing;
    const float R = editor_brush_radius(), Ri = editor_inner_radius(), A = editor_strength();
    const int submode = editor_submode_choice.selected;
    // Bounds of the swept segment widened by the radius and clamped to the grid. The relighting at
    // the end uses the same rectangle.
    const int x0 = grid_floor(std::fmin(sx, qx) - R, inv_s, c), x1 = grid_ceil(std::fmax(sx, qx) + R, inv_s, c);
    const int z0 = grid_floor(std::fmin(sz, qz) - R, inv_s, c), z1 = grid_ceil(std::fmax(sz, qz) + R, inv_s, c);
    // Smooth reads the strength as a radius in samples: 8 averages over radius 8, and anything
    // below 2 uses radius 1.
    const int smooth_r = clamp_int((int)A, 1, SMOOTH_RADIUS_MAX);
    const float step_scale = A < 0.0f ? 0.0f : (A > 1.0f ? 1.0f : A);

    for (int z = z0; z <= z1; z++) {
        double disc_sum = 0;
        int disc_count = 0;
        // x starts at 0 or above, so -2 can't equal x - 1 and the first sample of each row builds
        // its sum in full.
        int disc_x = -2;  // the sample the running sum is for
        for (int x = x0; x <= x1; x++) {
            float px = (float)x * s, pz = (float)z * s;
            float d = segment_distance(px, pz, sx, sz, qx, qz);
            // Leaving here also leaves disc_x behind, so the running sum is rebuilt when the row
            // enters the brush again.
            if (d >= R) continue;
            float w = 1.0f;
            // A smooth fall from 1 at the inner radius to 0 at the rim, with 0.5 halfway. Since d
            // is below R and not below Ri, the divisor is positive.
            if (d >= Ri) {
                float u = (d - Ri) / (R - Ri);
                w = 1.0f - 3.0f * u * u + 2.0f * u * u * u;
            }
            size_t index = (size_t)z * c + x;
            float B = e.snapshot[index];
            float H = t->heights[index];
            float X = B;
            switch (mode) {
            case MODE_RAISE: X = B + A; break;
            case MODE_LOWER: X = B - A; break;
            case MODE_SMOOTH:
                // When the previous sample was averaged too, the disc moves one step: every row
                // gains the sample entering on the right and loses the one leaving on the left.
                // The count stays the same, and the cost is two reads per row instead of the full
                // width.
                if (disc_x == x - 1) {
                    for (int k = -(smooth_r - 1); k <= smooth_r - 1; k++) {
                        int h = (int)std::sqrt((double)smooth_r * smooth_r - (double)k * k);
                        disc_sum += snap_at(x + h, z + k) - snap_at(x - h - 1, z + k);
                    }
                } else {
                    disc_sum = 0;
                    disc_count = 0;
                    for (int k = -(smooth_r - 1); k <= smooth_r - 1; k++) {
                        int h = (int)std::sqrt((double)smooth_r * smooth_r - (double)k * k);
                        for (int j = -h; j <= h; j++) disc_sum += snap_at(x + j, z + k);
                        disc_count += 2 * h + 1;
                    }
                }
                disc_x = x;
                X = (float)(disc_sum / disc_count);
                break;
            case MODE_SMUDGE: {
                double sum = 0;
                int count = 0;
                // Averages the snapshot from the sample back along the drag direction in
                // half-sample steps, which pulls the ground behind the cursor forward. A strength
                // of 2 takes four readings, at 0, 0.5, 1 and 1.5 spacings.
                for (float u = 0.0f; u < A * s; u += s * 0.5f, count++)
                    sum += snapshot_height_at_level_xz(t->size_exponent, px + u * tx, pz + u * tz);
                X = count ? (float)(sum / count) : B;
                break;
            }
            case MODE_LINEAR_PAINT: X = gradient_linear_value(px, pz); break;
            case MODE_LINEAR_ADD: X = B + gradient_linear_value(px, pz); break;
            case MODE_RADIAL_PAINT: X = gradient_radial_value(px, pz); break;
            case MODE_RADIAL_ADD: X = B + gradient_radial_value(px, pz); break;
            default: break;
            }
            float N = B + (X - B) * w;
            // Written as a negation so that a target that is not a number is skipped too.
            if (!(std::fabs(N - B) > std::fabs(H - B))) continue;
            // The gradient modes approach their target by a share of the full change per pass,
            // never beyond it. At strength 0.25 with B = 100 and a target of 104, the passes give
            // 101, 102, 103 and 104; from strength 1 up, one pass gets there.
            if (mode >= MODE_LINEAR_PAINT && mode <= MODE_RADIAL_ADD) {
                float step = step_scale * (N - B);
                if (step >= 0.0f)
                    N = std::fmin(N, H + step);
                else
                    N = std::fmax(N, H + step);
            }
            // Both limits compare with the snapshot and not the live height, so they bound the
            // stroke as a whole.
            if (submode == SUBMODE_RAISE_ONLY && N < B) N = B;
            if (submode == SUBMODE_LOWER_ONLY && N > B) N = B;
            write_height(t, index, N);
        }
    }
    // From here the live ground may differ from the snapshot; the next editor_take_snapshot call
    // clears both the flag and the message.
    e.snapshot_stale = 1;
    set_status("Update needed!");
    terrain_relight(t, x0, z0, x1, z1);
    t->edit_count++;
}

void editor_snap_apply(float qx, float qz) {
    editor_state_t &e = editor_state;
    terrain *t = e.ground;
    if (!t || !e.snapshot) return;
    const float s = t->spacing, A = editor_strength();
    const int n = t->size_exponent, c = t->samples_per_side;
    // Finds the smallest cell whose side reaches the strength in feet. With a spacing of 1 and
    // strength 8, k becomes 3 and the patch is 8 samples wide. k can end at n + 1, which gives one
    // cell larger than the grid, trimmed by the clamps below.
    int k = 0;
    while (k <= n && s * (float)(1 << k) < A) k++;
    const int level = n - k, cell = 1 << k;
    float gx = std::floor(qx * t->inv_spacing), gz = std::floor(qz * t->inv_spacing);
    // Bounds the values before the conversion to int, which is undefined for numbers out of its
    // range.
    gx = std::fmax(-1e6f, std::fmin(gx, 1e6f));
    gz = std::fmax(-1e6f, std::fmin(gz, 1e6f));
    // The far edges are included in the patch. Their samples are looked up in the neighbouring
    // cell, which gives the same result because both cells interpolate linearly along the shared
    // edge. The corners keep their snapshot height.
    int x0 = clamp_int((int)gx & ~(cell - 1), 0, c - 1), z0 = clamp_int((int)gz & ~(cell - 1), 0, c - 1);
    int x1 = clamp_int(x0 + cell, 0, c - 1), z1 = clamp_int(z0 + cell, 0, c - 1);
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++) write_height(t, (size_t)z * c + x, snapshot_height_at_level(level, x, z));
    e.snapshot_stale = 1;
    set_status("Update needed!");
    // Snap has no fade at its border, so the slopes just outside change as well and one more
    // sample on each side is relit.
    terrain_relight(t, x0 - 1, z0 - 1, x1 + 1, z1 + 1);
    t->edit_count++;
}

// ---- Update ----

namespace {

void hover_test() {
    editor_state_t &e = editor_state;
    // Tests again only after the cursor has moved; for a resting cursor the last answer stands.
    if (cursor_x != e.last_cursor_x || cursor_y != e.last_cursor_y) {
        e.last_cursor_x = cursor_x;
        e.last_cursor_y = cursor_y;
        e.hovered_widget = mouse_hit_list(editor_widgets);
    }
}

// Goes on when the counter read was a multiple of the period.
int paced(uint32_t period) { return editor_state.tick_counter++ % period == 0; }

}  // namespace

void editor_update() {
    editor_state_t &e = editor_state;
    if (!e.open) return;
    hover_test();
    // Shifts the centre against the cursor's movement so the ground seems to stick to it. This
    // comes before the strokes, whose world position then uses the new centre.
    if (e.panning) {
        float P = editor_pixel_size();
        e.centre_x += (e.pan_last_x - (float)cursor_x) * P;
        e.centre_z += (e.pan_last_y - (float)cursor_y) * P;
        e.pan_last_x = (float)cursor_x;
        e.pan_last_y = (float)cursor_y;
    }
    if (!e.left_button) return;
    // left_button holds LEFT_ON_WIDGET plus the index of the pressed widget. A drag that wanders
    // onto another widget does nothing there, and resumes when the cursor returns.
    if (e.left_button >= LEFT_ON_WIDGET) {
        if (e.left_button - LEFT_ON_WIDGET == e.hovered_widget) editor_widget_action(WIDGET_DRAG_CODE);
        return;
    }
    float qx, qz;
    switch (e.mode) {
    case MODE_SNAP:
        if (paced(SNAP_TICKS)) {
            editor_cursor_world(&qx, &qz);
            editor_snap_apply(qx, qz);
        }
        break;
    case MODE_TILEMAP:
        if (paced(BRUSH_TICKS)) {
            editor_cursor_world(&qx, &qz);
            // Same sweep from the last point as in editor_brush_apply, with the anchor kept here
            // because the tile painter receives both ends.
            float sx = e.anchor_x >= 0.0f ? e.anchor_x : qx, sz = e.anchor_x >= 0.0f ? e.anchor_z : qz;
            e.anchor_x = qx;
            e.anchor_z = qz;
            editor_tilemap_paint_stroke(sx, sz, qx, qz, editor_brush_radius());
        }
        break;
    case MODE_GRADIENT_PLACEMENT: gradient_placement_drag(); break;
    case MODE_GRADIENT_EDIT: gradient_edit_drag(); break;
    case MODE_TIMING_GATE: editor_gate_drag(); break;
    case MODE_BILLBOARDS: editor_billboard_drag(); break;
    case MODE_STATUES: editor_statue_drag(); break;
    case MODE_DECALS: editor_decal_drag(); break;
    // What remains are the brush modes; editor_brush_apply asserts that.
    default:
        if (paced(BRUSH_TICKS)) {
            editor_cursor_world(&qx, &qz);
            editor_brush_apply(qx, qz);
        }
        break;
    }
}

// ---- Keys ----

namespace {

int anchor_mode(int mode) {
    // The modes that use the anchor, and so the ones where releasing the button or pressing 'l'
    // may change it. The ranges depend on the order of the mode codes.
    return (mode >= MODE_RAISE && mode <= MODE_SMUDGE) || (mode >= MODE_LINEAR_PAINT && mode <= MODE_GRADIENT_EDIT) ||
           mode == MODE_TILEMAP;
}

void switch_mode(editor_mode_code mode) {
    // Edits pending in the old mode become the base of the new one. This matters most after
    // gradient strokes, which take no snapshot on release.
    if (editor_state.mode != mode) editor_take_snapshot();
    editor_state.mode = mode;
}

void map_press() {
    editor_state_t &e = editor_state;
    // The gradient paint and add modes fall to the default without a snapshot, so successive
    // strokes keep measuring from the same base and adding twice over one spot doesn't double the
    // gradient. Pressing 'u', undoing or changing mode ends that.
    switch (e.mode) {
    case MODE_RAISE:
    case MODE_LOWER:
    case MODE_SMOOTH:
    case MODE_SNAP: editor_take_snapshot(); break;
    case MODE_SMUDGE:
        // Starts the trail under the cursor, so a press without movement smudges nothing.
        editor_cursor_world(&e.smudge_x, &e.smudge_z);
        editor_take_snapshot();
        break;
    case MODE_GRADIENT_PLACEMENT: gradient_placement_press(); break;
    case MODE_GRADIENT_EDIT: gradient_edit_press(); break;
    case MODE_TIMING_GATE: editor_gate_press(); break;
    case MODE_BILLBOARDS: editor_billboard_press(); break;
    case MODE_STATUES: editor_statue_pick(); break;
    case MODE_DECALS: editor_decal_pick(); break;
    default: break;
    }
}

void map_release() {
    editor_state_t &e = editor_state;
    // Without this the next stroke would begin with a line from the end of this one.
    if (anchor_mode(e.mode)) e.anchor_x = e.anchor_z = -1.0f;
    if (e.mode >= MODE_RAISE && e.mode <= MODE_SNAP) editor_take_snapshot();
    // After a placement drag, a profile that is still flat is reset, while one that has been
    // shaped is kept.
    if (e.mode == MODE_GRADIENT_PLACEMENT && e.drag_kind != 0) {
        gradient *g = gradient_selected();
        if (g && gradient_profile_flat(g)) gradient_reset_profile();
    }
}

// The character keys over the map; 1 when used.
int character_key(int code) {
    editor_state_t &e = editor_state;
    const int mode = e.mode;
    // The digits follow the mode order from Smooth on, so '1' is Smooth and '9' is Timing Gate.
    // Modes outside this table are reached through their buttons.
    static const editor_mode_code digit_modes[9] = {
        MODE_SMOOTH,       MODE_SNAP,       MODE_LINEAR_PAINT,       MODE_LINEAR_ADD,
        MODE_RADIAL_PAINT, MODE_RADIAL_ADD, MODE_GRADIENT_PLACEMENT, MODE_GRADIENT_EDIT,
        MODE_TIMING_GATE};
    switch (code) {
    case '=': editor_zoom_slider.value += ZOOM_KEY_STEP; return 1;
    case '-':
        editor_zoom_slider.value -= ZOOM_KEY_STEP;
        if (editor_zoom_slider.value < editor_zoom_slider.minimum)
            editor_zoom_slider.value = editor_zoom_slider.minimum;
        return 1;
    case ']':
        editor_strength_slider.value += editor_strength_slider.step;
        if (editor_strength_slider.value > editor_strength_slider.maximum)
            editor_strength_slider.value = editor_strength_slider.maximum;
        return 1;
    case '[':
        editor_strength_slider.value -= editor_strength_slider.step;
        if (editor_strength_slider.value < editor_strength_slider.minimum)
            editor_strength_slider.value = editor_strength_slider.minimum;
        return 1;
    case 's': editor_save(); return 1;
    case 'p': set_status(pov_export() ? "Pov!" : "Can't write 'track.pov'"); return 1;
    case 'u': editor_take_snapshot(); return 1;
    case INPUT_CHAR_BACKSPACE: editor_undo(); return 1;
    case 'f': gradient_reset_profile(); return 1;
    default: break;
    }
    if (code >= '1' && code <= '9') {
        switch_mode(digit_modes[code - '1']);
        return 1;
    }
    // Sets an anchor at the cursor or removes it. The next press leaves it in place, so the first
    // pass of the brush draws a straight band from the anchor to the cursor.
    if (code == 'l') {
        if (anchor_mode(mode)) {
            if (e.anchor_x < 0.0f)
                editor_cursor_world(&e.anchor_x, &e.anchor_z);
            else
                e.anchor_x = e.anchor_z = -1.0f;
        }
        return 1;
    }
    if (code == 'i') {
        if (mode == MODE_STATUES) statues_interpolate();
        return 1;
    }
    // The keys above are taken in every mode, so a key added for one mode below must not reuse
    // their letters.
    if (mode == MODE_BILLBOARDS && (code == INPUT_CHAR_DELETE || code == 'x')) {
        editor_billboard_delete();
        return 1;
    }
    if (mode == MODE_STATUES) {
        if (code == INPUT_CHAR_DELETE || code == 'x')
            statue_delete_at_cursor();
        else if (code == 'd')
            statue_duplicate_at_cursor();
        else
            return 0;
        return 1;
    }
    if (mode == MODE_DECALS) {
        // In this mode the capital letters act over the brush radius, while the small ones pass a
        // radius of 0.
        float R = editor_brush_radius();
        switch (code) {
        case INPUT_CHAR_DELETE:
        case 'x': decal_delete(0.0f); return 1;
        case 'X': decal_delete(R); return 1;
        case 'd': decal_place_copy(1); return 1;
        case 'm': decal_group_toggle(1, 0.0f); return 1;
        case 'M': decal_group_toggle(0, R); return 1;
        // The two factors are 15/16 and 16/15, so one key undoes the other apart from rounding.
        case '{': decal_group_scale(0.9375f); return 1;
        case '}': decal_group_scale(1.0666667f); return 1;
        default: return 0;
        }
    }
    return 0;
}

}  // namespace

int editor_key(int code, int down) {
    editor_state_t &e = editor_state;
    if (code == INPUT_CHAR_TAB) return 0;
    if (!e.open) return 0;
    // Character codes act on the press alone. The range test also keeps the argument of the ctype
    // calls valid, since those are undefined for other values.
    if (code >= 0 && code < 256) {
        if (!down) return 0;
        if (std::isalnum(code) || std::ispunct(code) || std::isblank(code))
            std::snprintf(e.status_buffer, sizeof e.status_buffer, "Pressed 0x%02x ('%c')", code, code);
        else
            std::snprintf(e.status_buffer, sizeof e.status_buffer, "Pressed 0x%02x", code);
        e.status = e.status_buffer;
    }
    // The cursor may have moved since the last tick, and the press must go to what lies under it
    // now.
    hover_test();
    if (code == key_codes[KEY_MOUSE_LEFT]) {
        if (down) {
            // Lets the stroke act on the very next tick instead of waiting out the period.
            e.tick_counter = 0;
            if (e.hovered_widget >= 0) {
                e.left_button = LEFT_ON_WIDGET + e.hovered_widget;
                editor_widget_action(code);
                return 0;
            }
            e.left_button = LEFT_ON_MAP;
            map_press();
            return 1;
        }
        // What a release ends depends on where the press began, so a stroke that finishes over the
        // panel is still closed properly.
        if (e.left_button == LEFT_ON_MAP) map_release();
        e.left_button = 0;
        return 1;
    }
    if (code == key_codes[KEY_MOUSE_RIGHT]) {
        e.panning = down;
        if (down) {
            e.pan_last_x = (float)cursor_x;
            e.pan_last_y = (float)cursor_y;
        }
        return 1;
    }
    // Keys go to the widget under the cursor before the map sees them. Mouse buttons are handled
    // above, so panning also works over the panel.
    if (e.hovered_widget >= 0) {
        if (down) editor_widget_action(code);
        return 1;
    }
    // An arrow key moves the view by a quarter of the visible height, whatever the zoom.
    float quarter = editor_visible_span() * 0.25f;
    if (code == key_codes[KEY_LEFT] || code == key_codes[KEY_RIGHT] || code == key_codes[KEY_UP] ||
        code == key_codes[KEY_DOWN]) {
        if (!down) return 0;
        if (code == key_codes[KEY_LEFT])
            e.centre_x -= quarter;
        else if (code == key_codes[KEY_RIGHT])
            e.centre_x += quarter;
        else if (code == key_codes[KEY_UP])
            e.centre_z -= quarter;
        else
            e.centre_z += quarter;
        return 1;
    }
    if (code >= 0 && code < 256) return character_key(code);
    return 0;
}

// ---- Saving ----

int editor_save() {
    // Every save is attempted even after one fails, because each call stands to the left of the
    // test on failed; swapping the operands would skip the rest. The message names the first
    // failure, and a missing ground counts as one for terrain.
    editor_state_t &e = editor_state;
    const char *failed = nullptr;
    if (!billboards_save()) failed = "billboards";
    if (!timing_gates_save() && !failed) failed = "timing_gates";
    if (!(e.ground && terrain_save(e.ground)) && !failed) failed = "terrain";
    if (!statues_save() && !failed) failed = "statues";
    if (!edinfo_save() && !failed) failed = "edinfo";
    if (!failed) {
        set_status("Saved!");
        return 1;
    }
    std::snprintf(e.status_buffer, sizeof e.status_buffer, "Can't save '%s'", failed);
    e.status = e.status_buffer;
    return 0;
}

// ---- Widget actions ----

void gradient_copy_selected() {
    editor_state_t &e = editor_state;
    gradient *old = gradient_selected();
    if (!old) {
        set_status("No gradient selected");
        return;
    }
    int old_index = e.selected_gradient;
    if (!gradient_new()) {
        set_status("Out of memory");
        return;
    }
    // Adding a gradient may move the array, so the old pointer is fetched again by index. The new
    // gradient is the selected one by now.
    old = gradient_at(old_index);
    gradient *g = gradient_selected();
    float ux = old->end_x - old->start_x, uz = old->end_z - old->start_z;
    float len = std::sqrt(ux * ux + uz * uz);
    // Offsets the copy ten feet sideways, so it doesn't hide the original: a gradient along x from
    // (0, 0) to (100, 0) is copied to z = -10. One without length has no sideways direction and is
    // copied in place.
    if (len > 0.0f) {
        ux /= len;
        uz /= len;
    }
    g->start_x = old->start_x + 10.0f * uz;
    g->start_z = old->start_z - 10.0f * ux;
    g->end_x = old->end_x + 10.0f * uz;
    g->end_z = old->end_z - 10.0f * ux;
    gradient_clear_profile(g);
    for (int i = 0; i < old->profile.count; i++) {
        const profile_point *p = profile_at(old, i);
        // There can be fewer segment types than points, since a type belongs to the stretch after
        // a point; a point without one is appended as a line.
        int type = i < old->segment_types.count ? *segment_type_at(old, i) : (int)SEGMENT_LINE;
        if (!gradient_append_point(g, p->distance, p->height, type)) break;
    }
}

namespace {

float off_chord(const gradient *g, int i) {
    // Vertical distance of a point from the straight line between its neighbours, so i must be
    // neither the first nor the last. For neighbours (0, 10) and (4, 18), the line is at 12 at
    // distance 1, and a point of height 13 there is off by 1.
    const profile_point *a = profile_at(g, i - 1), *p = profile_at(g, i), *b = profile_at(g, i + 1);
    float span = b->distance - a->distance;
    // Two neighbours at the same distance would divide by zero; the first one's height stands in
    // for the line.
    float chord = span != 0.0f ? a->height + (b->height - a->height) * (p->distance - a->distance) / span : a->height;
    return std::fabs(p->height - chord);
}

}  // namespace

void gradient_set_from_terrain() {
    editor_state_t &e = editor_state;
    gradient *g = gradient_selected();
    terrain *t = e.ground;
    if (!g || !t) return;
    gradient_clear_profile(g);
    float L = gradient_length(g);
    float ux = 0, uz = 0;
    if (L > 0.0f) {
        ux = (g->end_x - g->start_x) / L;
        uz = (g->end_z - g->start_z) / L;
    }
    const int n = t->size_exponent;
    const float s = t->spacing;
    // Samples the snapshot once per grid spacing, stopping short of the end, which is added
    // separately at its exact distance. A length of 10.5 with a spacing of 1 gives points 0 to 10
    // and one at 10.5, twelve in all.
    for (int k = 0;; k++) {
        float d = (float)k * s;
        if (!(d < L)) break;
        float h = snapshot_height_at_level_xz(n, g->start_x + ux * d, g->start_z + uz * d);
        if (!gradient_append_point(g, d, h, SEGMENT_LINE)) return;
    }
    if (!gradient_append_point(g, L, snapshot_height_at_level_xz(n, g->end_x, g->end_z), SEGMENT_LINE)) return;
    // Everything starts as a curve, and the first pass below marks as lines the stretches where it
    // removed a point.
    for (int i = 0; i < g->segment_types.count; i++) *segment_type_at(g, i) = SEGMENT_CURVE;
    // Runs backwards, so a deletion shifts only points already visited. Removing point i joins two
    // segments into the one at i - 1, which is then straight.
    for (int i = g->profile.count - 2; i >= 1; i--) {
        if (off_chord(g, i) < THIN_LINE_TOLERANCE) {
            gradient_delete_point(g, i);
            *segment_type_at(g, i - 1) = SEGMENT_LINE;
        }
    }
    // The looser tolerance applies only between two curves, which leaves the ends of the straight
    // stretches in place.
    for (int i = g->profile.count - 2; i >= 1; i--) {
        if (*segment_type_at(g, i - 1) == SEGMENT_CURVE && *segment_type_at(g, i) == SEGMENT_CURVE &&
            off_chord(g, i) < THIN_CURVE_TOLERANCE)
            gradient_delete_point(g, i);
    }
    // The profile was rebuilt, so an old point index would name a different point or none.
    e.selected_point = -1;
}

namespace {

// Sizes the learned-line table afresh from the gate sequence's segment ends,
// so that a race on the edited course never indexes past it. The learned
// lines of the old table are dropped.
void rebuild_line_tables() {
    // Counts each part of the sequence separately, but the table covers both together.
    int first = entries_ending_segments(gate_sequence.first_lap, gate_sequence.first_lap_count);
    int lap = entries_ending_segments(gate_sequence.lap, gate_sequence.lap_count);
    gate_sequence.first_lap_segments = first;
    gate_sequence.lap_segments = lap;
    autopilot_segments_make(first + lap);
}

}  // namespace

void editor_switch_point(int set) {
    int gate = editor_state.selected_gate;
    if (gate < 0) return;
    // A switch point is stored as the gate number plus SWITCH_POINT_OFFSET. Setting and clearing
    // are the same replacement in opposite directions, applied wherever the gate occurs in the
    // first lap and the lap.
    int from = set ? gate + SWITCH_POINT_OFFSET : gate, to = set ? gate : gate + SWITCH_POINT_OFFSET;
    int changed = 0;
    for (int i = 0; i < gate_sequence.first_lap_count; i++)
        if (gate_sequence.first_lap[i] == from) {
            gate_sequence.first_lap[i] = to;
            changed = 1;
        }
    for (int i = 0; i < gate_sequence.lap_count; i++)
        if (gate_sequence.lap[i] == from) {
            gate_sequence.lap[i] = to;
            changed = 1;
        }
    // Rebuilding drops the learned lines, so setting a switch point that is already set leaves
    // them alone.
    if (changed) rebuild_line_tables();
}

void editor_snap_statue_to_gradient() {
    editor_state_t &e = editor_state;
    terrain *t = e.ground;
    gradient *g = gradient_selected();
    if (!t || t->edits_locked || !g) return;
    if (e.selected_statue < 0 || e.selected_statue >= statues.count) return;
    statue *st = growable_array_at<statue>(&statues, e.selected_statue);
    float vx = st->x - g->start_x, vz = st->z - g->start_z;
    float L = std::sqrt(vx * vx + vz * vz);
    float ax = g->end_x - g->start_x, az = g->end_z - g->start_z;
    float aa = ax * ax + az * az;
    // A gradient without length has no axis, a statue on the start no bearing.
    if (aa == 0.0f || L == 0.0f) return;
    // The start of the gradient is the first candidate, with distance 0 and an error of -L. The
    // loop then looks for the profile point whose distance from the start is closest to the
    // statue's.
    float err = -L, D = 0.0f;
    for (int i = 0; i < g->profile.count; i++) {
        float d = profile_at(g, i)->distance;
        if (std::fabs(d - L) < std::fabs(err)) {
            err = d - L;
            D = d;
        }
    }
    // The share of the axis at which the statue's foot point lies. It is not clamped, so the foot
    // may fall beyond either end.
    float k = (vx * ax + vz * az) / aa;
    float px = ax * k, pz = az * k;
    float off = std::sqrt((px - vx) * (px - vx) + (pz - vz) * (pz - vz));
    float nx, nz, theta;
    // Takes the shorter move: sideways onto the axis, or along the bearing from the start to the
    // nearest profile distance. For a gradient from (0, 0) to (100, 0) with a point at 50 and a
    // statue at (48, 3), the sideways move is 3 and the other about 1.9, so the statue goes to
    // about (49.9, 3.1).
    if (off < std::fabs(err)) {
        nx = g->start_x + px;
        nz = g->start_z + pz;
        theta = std::atan2(-px, -pz);
    } else {
        nx = g->start_x + vx * D / L;
        nz = g->start_z + vz * D / L;
        // For the same bearing this angle is a quarter turn from the one used on the axis.
        theta = std::atan2(-vz, vx);
    }
    if (editor_statue_turn(st, editor_wrap_angle(theta))) t->heights_edited = 1;
    st->x = nx;
    st->z = nz;
    // The turn reseated the statue at its old place, so it has to be done again after the move.
    statue_reseat(st);
    t->heights_edited = 1;
}

void editor_widget_action(int code) {
    editor_state_t &e = editor_state;
    int w = e.hovered_widget;
    // Rejects -1, the value for no widget under the cursor.
    if (w < 0 || w >= EDITOR_WIDGET_COUNT) return;
    if (w < EDITOR_MODE_COUNT) {
        if (button_key(&editor_mode_buttons[w], code)) switch_mode((editor_mode_code)w);
        return;
    }
    switch (w) {
    case W_SUBMODE: choice_key(&editor_submode_choice, code); break;
    case W_SAVE:
        if (button_key(&editor_save_button, code)) editor_save();
        break;
    case W_ZOOM: slider_key(&editor_zoom_slider, code); break;
    case W_STRENGTH: slider_key(&editor_strength_slider, code); break;
    case W_FOCUS: slider_key(&editor_focus_slider, code); break;
    case W_RADIUS: slider_key(&editor_radius_slider, code); break;
    case W_BILLBOARD_SPACING: slider_key(&editor_billboard_spacing_slider, code); break;
    case W_HEIGHT:
        slider_key(&editor_height_slider, code);
        // Any key over the slider gives its value to the selected billboard, even if the value did
        // not change. Ground at 12 ft with an offset of 2.5 puts the base at 14.5.
        if (e.selected_billboard >= 0 && e.selected_billboard < billboards.count && e.ground) {
            billboard *b = growable_array_at<billboard>(&billboards, e.selected_billboard);
            b->y_offset = (float)editor_height_slider.value;
            b->base_height = terrain_height(e.ground, b->x, b->z) + b->y_offset;
        }
        break;
    case W_NEW_GRADIENT:
        // The button is tested first, so a gradient is created only when it was really pressed.
        if (button_key(&editor_new_gradient_button, code) && !gradient_new()) set_status("Out of memory");
        break;
    case W_COPY_GRADIENT:
        if (button_key(&editor_copy_gradient_button, code)) gradient_copy_selected();
        break;
    case W_SEGMENT_TYPE: {
        choice_key(&editor_segment_type_choice, code);
        gradient *g = gradient_selected();
        // Point i owns the segment that leads to point i + 1. The last point has none, which is
        // why the index is checked against both counts.
        if (g && e.selected_point >= 0 && e.selected_point < g->profile.count &&
            e.selected_point < g->segment_types.count)
            *segment_type_at(g, e.selected_point) = (uint8_t)editor_segment_type_choice.selected;
        break;
    }
    case W_GRANULARITY: slider_key(&editor_granularity_slider, code); break;
    case W_SET_FROM_TERRAIN:
        if (button_key(&editor_set_from_terrain_button, code)) gradient_set_from_terrain();
        break;
    case W_FLATTEN:
        if (button_key(&editor_flatten_button, code)) gradient_reset_profile();
        break;
    case W_SET_SWITCH:
        if (button_key(&editor_set_switch_button, code)) editor_switch_point(1);
        break;
    case W_CLEAR_SWITCH:
        if (button_key(&editor_clear_switch_button, code)) editor_switch_point(0);
        break;
    case W_TILE: slider_key(&editor_tile_slider, code); break;
    case W_SNAP_TO_GRADIENT:
        if (button_key(&editor_snap_to_gradient_button, code)) editor_snap_statue_to_gradient();
        break;
    case W_DECAL_SPACING: slider_key(&editor_decal_spacing_slider, code); break;
    case W_ORIENTATION: choice_key(&editor_orientation_choice, code); break;
    case W_HIDE_DIFFERENT: choice_key(&editor_hide_different_choice, code); break;
    case W_LEVEL: choice_key(&editor_level_choice, code); break;
    default: break;
    }
}
