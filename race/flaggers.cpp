// The start board, the lap board and the flaggers: their file and their
// per-view update.
#include "race/flaggers.h"

#include <cmath>
#include <cstring>

#include "core/stream.h"
#include "gfx/anim.h"
#include "gfx/texture.h"
#include "platform/log.h"
#include "race/gate_sequence.h"
#include "race/gates.h"
#include "race/objects.h"
#include "race/online.h"
#include "race/race_state.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/world.h"

// Puts up the trackside billboards read from a text file and changes their pictures to follow the
// race. flaggers_load first empties the boards and the list, then fills them in file order and
// keeps what it had read when a record fails to scan. It limits the watched gates by
// checkpoint_count, so the checkpoints have to be loaded before it. update_boards_and_flaggers
// works from the race clock, the standings and the bikes. It marks checkpoints as flagged, and the
// flaggers then pick their picture from those marks.
start_board_t start_board = {-1, {0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0f};
lap_board_t lap_board = {-1, {0, 0, 0, 0}};
growable_array flaggers;

namespace {

// A %f conversion also accepts "nan" and "inf", so a record can scan in full and still hold
// numbers no billboard can be placed with.
int finite_all(const float *v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return 0;
    return 1;
}

// Null for -1 and for an index past the end, so callers can pass a board's index without testing
// it first.
billboard *board_billboard(int index) {
    if (index < 0 || index >= billboards.count) return nullptr;
    return growable_array_at<billboard>(&billboards, index);
}

// A board's new stage picture restarts its animation from the current tick.
void show_stage(int index, uint32_t texture) {
    billboard *b = board_billboard(index);
    // Without this test the animation would start again on every view, since the update calls this
    // each time with the current stage.
    if (!b || b->texture == texture) return;
    if (b->texture) texture_anim_stop(b->texture);
    if (texture) texture_anim_start(texture, race_clock.tick);
    b->texture = texture;
}

// Reads up to count more names into textures; the number read.
int read_names(data_stream *in, uint32_t *textures, int count) {
    char name[1024];
    for (int i = 0; i < count; i++) {
        // The textures already read stay in place, and the remaining stages keep the 0 set when
        // flaggers_load began.
        if (stream_scanf(in, " %1023s", name) != 1) return i;
        textures[i] = texture_load_external(name);
    }
    return count;
}

}  // namespace

void flaggers_create() {
    // A list that can't be set up stays empty, and its first append tries again.
    if (!growable_array_init(&flaggers, sizeof(flagger))) log_printf("No memory for the flaggers\n");
}

void flaggers_free() { growable_array_free(&flaggers); }

void flaggers_load(const char *path) {
    // Reset before the file is opened, so a track without the file doesn't keep the boards of the
    // one before it.
    start_board = {-1, {0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0f};
    lap_board = {-1, {0, 0, 0, 0}};
    if (flaggers.elem_size == 0) flaggers_create();
    flaggers.count = 0;
    data_stream *in = stream_open(path, "rb");
    if (!in) return;
    char name[1024], second[1024];
    float v[9];
    // The start board: rest and away positions, travel time, height, aspect and five pictures.
    if (stream_scanf(in, " [ %f %f %f ] [ %f %f %f ] %f %f %f %1023s", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                     &v[7], &v[8], name) != 10 ||
        !finite_all(v, 9)) {
        stream_close(in);
        return;
    }
    for (int k = 0; k < 3; k++) {
        start_board.rest[k] = v[k];
        start_board.away[k] = v[3 + k];
    }
    start_board.travel_time = v[6];
    start_board.billboard = billboard_add(v[0], v[1], v[2], v[7], v[8], name);
    // Stage 0 is the board's own picture (without its tint prefix).
    const billboard *sb = board_billboard(start_board.billboard);
    start_board.textures[0] = sb ? sb->texture : 0;
    // With a picture missing, the start board stays with the stages it has, but the lap board and
    // the flaggers are not read.
    if (read_names(in, start_board.textures + 1, 4) < 4) {
        stream_close(in);
        return;
    }
    // The lap board: position, height, aspect and four pictures.
    if (stream_scanf(in, " [ %f %f %f ] %f %f %1023s", &v[0], &v[1], &v[2], &v[3], &v[4], name) != 6 ||
        !finite_all(v, 5)) {
        stream_close(in);
        return;
    }
    lap_board.billboard = billboard_add(v[0], v[1], v[2], v[3], v[4], name);
    const billboard *lb = board_billboard(lap_board.billboard);
    lap_board.textures[0] = lb ? lb->texture : 0;
    if (read_names(in, lap_board.textures + 1, 3) < 3) {
        stream_close(in);
        return;
    }
    // Flaggers to the end of the file.
    for (;;) {
        int gates[4];
        if (stream_scanf(in, " [ %f %f %f ] %f %f %d %d %d %d %1023s %1023s", &v[0], &v[1], &v[2], &v[3], &v[4],
                         &gates[0], &gates[1], &gates[2], &gates[3], name, second) != 11 ||
            !finite_all(v, 5))
            break;
        flagger f{};
        for (int k = 0; k < 4; k++) {
            // Anything below -1 becomes -1 and anything too large becomes the last checkpoint:
            // with 20 checkpoints, 25 becomes 19. With no checkpoints every value ends as -1.
            int g = gates[k] < -1 ? -1 : gates[k];
            if (g > checkpoint_count - 1) g = checkpoint_count - 1;
            f.watched_gates[k] = g;
        }
        f.billboard = billboard_add(v[0], v[1], v[2], v[3], v[4], name);
        const billboard *fb = board_billboard(f.billboard);
        f.calm_texture = fb ? fb->texture : 0;
        f.waving_texture = texture_load_external(second);
        if (!growable_array_append(&flaggers, &f)) log_printf("Flagger %.900s left out -- out of memory\n", name);
    }
    stream_close(in);
}

// With s = 10 and a travel time of 2, stage 1 begins at 10.1, stage 2 at 10.4, stage 3 at 11 and
// stage 4 at 13. The slide starts with stage 3, so at t = 12 the fraction is (12 - 11) / 2 = 0.5.
int start_board_stage(float t, float s, float travel_time, float *fraction) {
    float f;
    if (travel_time > 0) {
        f = (t - (s + 1)) / travel_time;
    } else {
        // No travel time: the board is away at once.
        f = t >= s + 1 ? 1.0f : 0.0f;
    }
    *fraction = f < 0 ? 0 : f > 1 ? 1 : f;
    if (t < s + 0.1f) return 0;
    if (t < s + 0.4f) return 1;
    if (t < s + 1.0f) return 2;
    // With a travel time of 0 this limit equals the one before it, so stage 3 is passed over and
    // the board goes from 2 to 4.
    if (t < s + 1.0f + travel_time) return 3;
    return 4;
}

int lap_board_stage(int leader_gates) {
    int first = gate_sequence.first_lap_count, lap = gate_sequence.lap_count;
    // The added 1 changes the board one gate before the lap ends. With 10 first-lap entries and 8
    // per lap, a leader with 9 gates already counts as having done one lap.
    int laps = lap > 0 ? laps_completed(first, lap, leader_gates + 1) : 0;
    // The order matters in short races: when the half-way lap is also the next to last count, the
    // test for total_laps - 1 wins.
    if (laps >= race_clock.total_laps) return 3;
    if (laps == race_clock.total_laps - 1) return 2;
    if (laps == race_clock.half_way_lap) return 1;
    return 0;
}

void update_boards_and_flaggers() {
    float t = (float)(race_clock.tick * sim_dt);
    // The countdown is measured from a whole second, so a start tick at 12.7 seconds counts from
    // 12.
    float s = std::floor((float)(race_clock.start_board_tick * sim_dt));
    if (billboard *b = board_billboard(start_board.billboard)) {
        float f;
        int stage = start_board_stage(t, s, start_board.travel_time, &f);
        float p[3];
        for (int k = 0; k < 3; k++) p[k] = start_board.rest[k] + (start_board.away[k] - start_board.rest[k]) * f;
        b->x = p[0];
        b->z = p[2];
        // The ground is sampled at the place the board has slid to, so it follows the terrain on
        // its way.
        b->base_height = p[1] + terrain_height(&track_terrain, p[0], p[2]);
        show_stage(start_board.billboard, start_board.textures[stage]);
    }
    if (board_billboard(lap_board.billboard)) {
        int g = race_state.live_count > 0 ? race_state.live_standings[0].gates : 0;
        show_stage(lap_board.billboard, lap_board.textures[lap_board_stage(g)]);
    }

    // The marks are rebuilt on each update; without this a gate would stay flagged after the rider
    // had recovered.
    for (int i = 0; i < checkpoint_count; i++) checkpoints[i].flagged = 0;
    int online = race_online();
    for (int i = 0; i < race_state.live_count; i++) {
        int slot = race_state.live_standings[i].slot;
        if (slot < 0 || slot >= RIDER_SLOTS) continue;
        const rider_slot &r = rider_slot_table[slot];
        // In an online race, another player's rider whose newest state is stale is passed over, so
        // an old mishap doesn't hold a flag up.
        if (online && r.kind == SLOT_REMOTE && slot != race_client_own_slot() &&
            state_is_stale(race_clock.tick, (int)net_rider_timing[slot].newest_tick))
            continue;
        if (!r.bike || !bike_mishap_pending(r.bike)) continue;
        // The count of gates passed is also the index of the next entry, so this is the gate the
        // rider is heading for. A negative count is taken as the first entry.
        int value = gate_sequence_value(&gate_sequence, r.bike->gates_passed < 0 ? 0 : r.bike->gates_passed);
        if (value < 0) continue;
        int c = entry_checkpoint(value);
        if (c >= 0 && c < checkpoint_count) checkpoints[c].flagged = 1;
    }
    for (int i = 0; i < flaggers.count; i++) {
        const flagger *f = growable_array_at<flagger>(&flaggers, i);
        int waving = 0;
        for (int g : f->watched_gates)
            if (g >= 0 && g < checkpoint_count && checkpoints[g].flagged) waving = 1;
        // Set directly and not through show_stage, so a change between calm and waving neither
        // stops nor restarts an animation.
        if (billboard *b = board_billboard(f->billboard)) b->texture = waving ? f->waving_texture : f->calm_texture;
    }
}
