// The race HUD, the results table and the statistics overlay, with the pure
// text builders they draw from.
#include "front/hud.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "core/util.h"
#include "front/front.h"
#include "front/overlay.h"
#include "gfx/font.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "net/identity.h"
#include "net/net.h"
#include "platform/array.h"
#include "race/gate_sequence.h"
#include "race/gates.h"
#include "race/series.h"
#include "race/track.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/bike_step.h"
#include "vehicle/course.h"
#include "vehicle/setup.h"
#include "vehicle/world.h"

overlay_options_t overlay_options = {0, 0, 0, 1};
// Seconds. The pair starts as an empty range, and draw_results_table puts it back to these values
// each time it runs.
double frame_step_min = 1.0;
double frame_step_max;
// Highest counts so far, raised by draw_results_table only while the render statistics are shown.
render_stats_max_t render_stats_max;

namespace {

constexpr double TICKS_PER_SECOND = sim_ticks_per_second;
constexpr int LAPPING_WINDOW_TICKS =
    15 * sim_ticks_per_second;  // the rider's last gate at most 15 s after the leader's
constexpr float LAPPING_WARNING_SECONDS = 3.0f;
constexpr float LEAN_WARNING = 0.6283185f;  // radians, 36 degrees
constexpr float PI = 3.14159265358979f;
// Characters without the terminator; the buffer in draw_race_hud is one byte longer.
constexpr size_t LAPPING_TEXT_LIMIT = 1023;

// Shared by draw_race_hud and draw_results_table, which both refill it before reading. It holds
// pointers into the bikes' gate ticks and number texts, so it must not be read after a bike is
// freed or its tick array moves.
hud_race snapshot;

}  // namespace

// ---- Snapshot ----

void hud_race_gather(hud_race *r) {
    r->first_lap_count = gate_sequence.first_lap_count;
    r->lap_count = gate_sequence.lap_count;
    r->checkpoints = checkpoint_count;
    r->tick = race_clock.tick;
    r->start_tick = race_clock.start_tick;
    r->race_length = race_clock.race_length;
    r->extra_laps = race_clock.extra_laps;
    r->time_trial = race_state.time_trial;
    r->time_trial_best = race_state.time_trial_best;
    r->time_trial_last = race_state.time_trial_last;
    r->results_final = race_state.results_final;
    r->standings = race_state.results_final ? race_state.final_standings : race_state.live_standings;
    int count = race_state.live_count;
    // Held to 0..RIDER_SLOTS, because every loop over the standings below trusts this count.
    r->count = count < 0 ? 0 : count > RIDER_SLOTS ? RIDER_SLOTS : count;
    for (int i = 0; i < RIDER_SLOTS; i++) {
        hud_rider &h = r->riders[i];
        bike *b = rider_slot_table[i].bike;
        // Cleared before the bike test, so an empty slot ends with present 0 and null pointers
        // instead of the previous rider's data.
        h = {};
        if (!b) continue;
        h.present = 1;
        h.gates_passed = b->gates_passed;
        h.gate_ticks = (const int *)b->gate_ticks.items;
        // A null tick array gets count 0, whatever the bike's own count says.
        h.gate_tick_count = h.gate_ticks ? (int)b->gate_ticks.count : 0;
        h.number = b->number_text;
        h.finished = b->finished;
    }
}

// ---- Progress ----

int hud_laps_completed(const hud_race *r, int gates) {
    // Without checkpoints there are no laps to count.
    if (r->checkpoints <= 0) return 0;
    return laps_completed(r->first_lap_count, r->lap_count, gates);
}

int hud_gate_tick(const hud_rider *rider, int g) {
    if (!rider) return GATE_SKIPPED;
    return gate_tick_at({rider->gate_ticks, rider->gate_tick_count}, g);
}

float hud_lap_time(const hud_race *r, const hud_rider *rider, int lap) {
    if (r->checkpoints <= 0) return 0;
    return lap_seconds(r->first_lap_count, r->lap_count, r->start_tick, {rider->gate_ticks, rider->gate_tick_count},
                       rider->gates_passed, lap);
}

// Laps count from 2, so the opening lap never becomes the best. Times of 0 are passed over and a
// tie keeps the earlier lap: 62.0, 60.5 and 60.5 for laps 2 to 4 give 60.5 on lap 3. With no timed
// lap both results are 0.
float hud_best_lap(const hud_race *r, const hud_rider *rider, int *lap) {
    int done = hud_laps_completed(r, rider->gates_passed);
    float best = 0;
    int best_lap = 0;
    for (int k = 2; k <= done; k++) {
        float t = hud_lap_time(r, rider, k);
        if (t > 0 && (best_lap == 0 || t < best)) {
            best = t;
            best_lap = k;
        }
    }
    if (lap) *lap = best_lap;
    return best;
}

// Zero-based. A slot missing from the standings gets the count itself, which puts it one place
// behind the last entry; entry_of relies on this.
int hud_position(const hud_race *r, int slot) {
    for (int i = 0; i < r->count; i++)
        if (r->standings[i].slot == slot) return i;
    return r->count;
}

// Null only for a slot number out of range; an empty slot still gives its cleared record.
static const hud_rider *rider_of(const hud_race *r, int slot) {
    return slot >= 0 && slot < RIDER_SLOTS ? &r->riders[slot] : nullptr;
}

// Ticks by which the other rider came through after this one, so a negative gap means the other is
// ahead. With 5 gates against 7 the comparison is at index 4, the last gate both passed: ticks
// 1200 and 1100 give -100.
int hud_tick_gap(const hud_race *r, const standings_entry &self, const standings_entry &other) {
    int mine, theirs;
    if (self.gates == other.gates) {
        // With equal gates the standings' ticks are used rather than the gate records, so a
        // penalty added to them counts in the gap.
        mine = self.last_tick;
        theirs = other.last_tick;
    } else {
        int g = (self.gates < other.gates ? self.gates : other.gates) - 1;
        // Nobody has a common gate before the first one.
        if (g < 0) return 0;
        mine = hud_gate_tick(rider_of(r, self.slot), g);
        theirs = hud_gate_tick(rider_of(r, other.slot), g);
    }
    // A tick of zero or less is no usable time, and the gap is then shown as 0.
    if (mine <= 0 || theirs <= 0) return 0;
    return theirs - mine;
}

// ---- Texts ----

static void split_time(float seconds, int *minutes, int *secs, int *millis) {
    // Goes through whole milliseconds and cuts instead of rounding, so the parts agree: 59.96 s
    // shows as 0:59.9 in tenths, never as 0:60.0. Negative times and NaN become 0.
    long ms = seconds > 0 ? (long)(seconds * 1000.0f) : 0;
    *minutes = (int)(ms / 60000);
    *secs = (int)(ms / 1000 % 60);
    *millis = (int)(ms % 1000);
}

void format_tenths(char *out, size_t size, float seconds) {
    int m, s, ms;
    split_time(seconds, &m, &s, &ms);
    std::snprintf(out, size, "%d:%02d.%d", m, s, ms / 100);
}

void format_millis(char *out, size_t size, float seconds) {
    int m, s, ms;
    split_time(seconds, &m, &s, &ms);
    std::snprintf(out, size, "%d:%02d.%03d", m, s, ms);
}

// The viewed rider's entry: its standings entry, or one made from its bike.
static standings_entry entry_of(const hud_race *r, int slot, int p) {
    // p comes from hud_position, so p equal to the count means the rider is not in the standings
    // and an entry is built from the gates it has passed.
    if (p < r->count) return r->standings[p];
    const hud_rider *h = rider_of(r, slot);
    standings_entry e = {slot, h ? h->gates_passed : 0, 0};
    if (h && h->gates_passed > 0) e.last_tick = hud_gate_tick(h, h->gates_passed - 1);
    return e;
}

void hud_pit_board(const hud_race *r, int slot, pit_board_text *t) {
    // The last and best texts stay empty when there is no time, and draw_pit_board tests their
    // first character to leave the line out.
    std::memset(t, 0, sizeof *t);
    const hud_rider *h = rider_of(r, slot);
    hud_rider none = {};
    if (!h) h = &none;
    std::snprintf(t->number, sizeof t->number, "%.7s", h->number ? h->number : "");
    int p = hud_position(r, slot);
    // A time trial shows the place alone; a race adds the lap being ridden, which is one more than
    // the laps completed.
    if (r->time_trial)
        std::snprintf(t->place, sizeof t->place, "P%d", p + 1);
    else
        std::snprintf(t->place, sizeof t->place, "L%d P%d", hud_laps_completed(r, h->gates_passed) + 1, p + 1);

    int gap = 0;
    if (r->count >= 2) {
        standings_entry self = entry_of(r, slot, p);
        // The leader is measured against second place and everyone else against the rider directly
        // ahead, so the leader normally reads a plus and a chaser a minus. The access to entry 1
        // needs the count of at least 2 tested above.
        const standings_entry &other = p == 0 ? r->standings[1] : r->standings[p - 1];
        gap = hud_tick_gap(r, self, other);
    }
    std::snprintf(t->gap, sizeof t->gap, "%+.1f ", gap / TICKS_PER_SECOND);

    float last, best;
    if (r->time_trial) {
        last = (float)(r->time_trial_last / TICKS_PER_SECOND);
        best = (float)(r->time_trial_best / TICKS_PER_SECOND);
    } else {
        // Asks for the latest lap only after two completed laps, in line with hud_best_lap, which
        // ignores lap 1 too.
        last = hud_laps_completed(r, h->gates_passed) >= 2 ? hud_lap_time(r, h, -1) : 0;
        best = hud_best_lap(r, h, nullptr);
    }
    char time[32];
    if (last > 0) {
        format_tenths(time, sizeof time, last);
        std::snprintf(t->last, sizeof t->last, "Last - %s ", time);
    }
    if (best > 0) {
        format_tenths(time, sizeof time, best);
        std::snprintf(t->best, sizeof t->best, "Best - %s", time);
    }
}

// Lists riders more than this one's gates ahead who are coming up from behind on the track. It
// compares when both passed the same place: if the leader got there 2 seconds after the viewed
// rider, the entry ends in (2.0).
void hud_lapping_text(const hud_race *r, int slot, char *out, size_t size) {
    if (!size) return;
    out[0] = 0;
    const hud_rider *v = rider_of(r, slot);
    // Riders still on the first lap get no warning, and the search for the same place on an
    // earlier lap needs a positive lap length.
    if (!v || v->gates_passed < r->first_lap_count || r->lap_count <= 0) return;
    int p = hud_position(r, slot);
    int own_last = hud_gate_tick(v, v->gates_passed - 1);
    size_t length = 0;
    for (int i = 0; i < p && i < r->count; i++) {
        const standings_entry &e = r->standings[i];
        if (e.gates <= v->gates_passed) continue;
        // Where the viewed rider passed the leader's last gate.
        int f = hud_gate_tick(v, same_place_entry_before(r->lap_count, e.gates - 1, v->gates_passed));
        // Skips a leader when the viewed rider has no time at that place, when the leader was
        // there first, or when the viewed rider has ridden on for more than the window since.
        if (f < 0 || e.last_tick < f || own_last - f > LAPPING_WINDOW_TICKS) continue;
        float u = (float)((e.last_tick - f) / TICKS_PER_SECOND);
        if (!(u > 0 && u <= LAPPING_WARNING_SECONDS)) continue;
        const hud_rider *leader = rider_of(r, e.slot);
        const char *number = leader && leader->number ? leader->number : "";
        // An entry takes at most 13 characters, so 40 leaves ample room. The list stops whole
        // rather than with a cut entry.
        if (length + 40 > LAPPING_TEXT_LIMIT || length + 40 > size - 1) break;
        int n = std::snprintf(out + length, size - length, " %.5s (%.1f) ", number, u);
        // snprintf returns the length it wanted to write, so the advance is limited to what fitted
        // and the next write stays inside the buffer.
        if (n > 0) length += (size_t)n < size - length ? (size_t)n : size - length - 1;
    }
}

// A positive length means a timed race, with the laps added after the time; otherwise the laps are
// the whole race. Minutes are rounded to the nearest: 620 s gives 10.
void format_race_length(char *out, size_t size, int race_length_ticks, int laps) {
    if (race_length_ticks > 0) {
        int minutes = (int)std::lround(race_length_ticks / TICKS_PER_SECOND / 60.0);
        if (laps > 0)
            std::snprintf(out, size, "%d minutes + %d laps", minutes, laps);
        else
            std::snprintf(out, size, "%d minutes", minutes);
    } else {
        std::snprintf(out, size, "%d laps", laps);
    }
}

// Opaque for the first 2 seconds, then fading to nothing at 3: at 2.5 s it is 0.5.
float hud_title_alpha(int tick) {
    float a = 3.0f - (float)(tick * sim_dt);
    return a < 0 ? 0 : a > 1 ? 1 : a;
}

void hud_gear_tile(int gear, int *column, int *row) {
    // Negative gears take tile 0. Tiles run along a row and then to the next, and the second
    // remainder wraps gears beyond the grid back to its start.
    if (gear < 0) gear = 0;
    *column = gear % HUD_GEAR_GRID;
    *row = gear / HUD_GEAR_GRID % HUD_GEAR_GRID;
}

// Clockwise from straight up: 0 rpm gives -135 degrees, 8000 gives 0 and 16000 gives 135. The
// value is not limited at either end.
float hud_needle_degrees(float rpm) { return (rpm * 0.000046875f - 0.375f) * 360.0f; }

// Angles run clockwise from straight up, as draw_arc_band takes them. The band starts at the
// horizontal, on the left for a positive lean and on the right for a negative one, and rises by
// the lean: 0.2 gives -1.371 to -1.571. No lean gives a band of no width.
lean_band hud_lean_band(float lean) {
    lean_band b;
    if (lean >= 0) {
        b.a0 = lean - PI / 2;
        b.a1 = -PI / 2;
    } else {
        b.a0 = PI / 2;
        b.a1 = lean + PI / 2;
    }
    b.red = std::fabs(lean) > LEAN_WARNING;
    return b;
}

// ---- Results ----

int results_shown(const hud_race *r) {
    // The table appears once the rider at the top of the standings has finished; empty standings
    // show none.
    if (r->count <= 0) return 0;
    const hud_rider *first = rider_of(r, r->standings[0].slot);
    return first && first->finished;
}

const char *results_title(const hud_race *r) { return r->results_final ? "Final Results" : "Unofficial Results"; }

int results_rows(const hud_race *r, results_row *rows, int max_rows) {
    int n = 0;
    for (int i = 0; i < r->count && n < max_rows; i++) {
        const standings_entry &e = r->standings[i];
        const hud_rider *h = rider_of(r, e.slot);
        hud_rider none = {};
        if (!h) h = &none;
        // Unofficial results leave out riders still racing. The position printed stays the place
        // in the standings, so the numbers may skip.
        if (!r->results_final && !h->finished) continue;
        results_row &row = rows[n++];
        std::memset(&row, 0, sizeof row);
        row.slot = e.slot;
        std::snprintf(row.position, sizeof row.position, "%d", i + 1);
        std::snprintf(row.number, sizeof row.number, "%3.7s", h->number ? h->number : "");
        // Counts laps from the standings entry, which can hold fewer gates than the rider passed
        // when laps were docked.
        std::snprintf(row.laps, sizeof row.laps, "L%d", hud_laps_completed(r, e.gates));
        double gap = 0;
        if (r->count >= 2) {
            const standings_entry &other = i == 0 ? r->standings[1] : r->standings[i - 1];
            int g = hud_tick_gap(r, e, other);
            // The rider ahead came through earlier, so its gap is negative and is shown with the
            // sign turned. A positive gap, as the leader has to second place, shows as 0.
            gap = g <= 0 ? -g / TICKS_PER_SECOND : 0;
        }
        std::snprintf(row.gap, sizeof row.gap, "%7.3f", gap);
        int lap = 0;
        float best = hud_best_lap(r, h, &lap);
        format_millis(row.best, sizeof row.best, best);
        std::snprintf(row.best_lap, sizeof row.best_lap, "(%d)", lap);
    }
    return n;
}

void results_total_time(const hud_race *r, char *out, size_t size) {
    // From the start to the leader's last tick, including any penalty in that tick; 0 without
    // standings.
    float seconds = r->count > 0 ? (float)((r->standings[0].last_tick - r->start_tick) / TICKS_PER_SECOND) : 0;
    char time[32];
    format_millis(time, sizeof time, seconds);
    std::snprintf(out, size, "Total Race Time: %s", time);
}

// Finds penalties by comparing the standings with the rider's own gate record: an entry whose last
// tick is later than the tick of the last gate passed has had time added. The difference is the
// seconds reported.
int results_penalty_lines(const hud_race *r, char (*lines)[128], int max_lines) {
    int n = 0;
    for (int i = 0; i < r->count && n < max_lines; i++) {
        const standings_entry &e = r->standings[i];
        const hud_rider *h = rider_of(r, e.slot);
        if (!h || h->gates_passed < 1) continue;
        int t = hud_gate_tick(h, h->gates_passed - 1);
        if (e.last_tick <= t) continue;
        char *line = lines[n++];
        int at = std::snprintf(line, 128, "%3.7s penalized ", h->number ? h->number : "");
        // Laps by the gates really passed, less laps by the gates the standings credit.
        int docked = hud_laps_completed(r, h->gates_passed) - hud_laps_completed(r, e.gates);
        if (docked > 0)
            at += std::snprintf(line + at, 128 - (size_t)at, "%d %s ", docked, docked == 1 ? "lap" : "laps");
        std::snprintf(line + at, 128 - (size_t)at, "%.2f seconds for cutting track",
                      (e.last_tick - t) / TICKS_PER_SECOND);
    }
    return n;
}

void stats_fps_line(double longest, char *out, size_t size) {
    // No frame measured since the last call: 0, not a division by zero.
    int fps = longest > 0 ? (int)(1.0 / longest) : 0;
    std::snprintf(out, size, "FPS - %d", fps);
}

void stats_time_line(int tick, int start_tick, char *out, size_t size) {
    int t = tick - start_tick;
    // Before the start the clock shows zero instead of a negative time.
    if (t < 0) t = 0;
    char time[32];
    format_tenths(time, sizeof time, (float)(t / TICKS_PER_SECOND));
    std::snprintf(out, size, "Time - %s ", time);
}

// Widened before the multiplication, because ticks times 1000 could overflow an int.
long long stats_ticks_to_ms(int ticks) { return (long long)ticks * 1000 / sim_ticks_per_second; }

void stats_ping_line(int ping_ticks, int offset_ticks, char *out, size_t size) {
    std::snprintf(out, size, "Ping - %lldms (%lldms offset)", stats_ticks_to_ms(ping_ticks),
                  stats_ticks_to_ms(offset_ticks));
}

// ---- Drawing ----

namespace {

void textured_quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
    // (x0, y1) is the top-left corner, drawn with (u0, v0).
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v1);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(u1, v1);
    glVertex3f(x1, y0, 0);
    glTexCoord2f(u1, v0);
    glVertex3f(x1, y1, 0);
    glTexCoord2f(u0, v0);
    glVertex3f(x0, y1, 0);
    glEnd();
}

void blend_on() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void bind_texture(uint32_t texture) {
    // Texture 0 switches texturing off, so the shape is drawn in the plain current colour.
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

// A start-up instrument texture, looked up once.
uint32_t instrument_texture(int which) {
    static const char *const names[3] = {"!@tach.png", "!@shifter.png", "!@pitboard.png"};
    static uint32_t textures[3];
    static int looked_up[3];
    // The separate flag remembers that a load was tried, so a texture that failed as 0 is not
    // looked up again on every frame.
    if (!looked_up[which]) {
        textures[which] = texture_load(names[which]);
        looked_up[which] = 1;
    }
    return textures[which];
}

void draw_tachometer(bike *b, float hx, float hy) {
    glLoadIdentity();
    // The origin goes to the lower right corner at distance 1, where the screen spans -hx..hx and
    // -hy..hy. After scaling, the shift by (-1, 1) makes the dial of radius 1 touch both edges.
    glTranslatef(hx, -hy, -1);
    float s = 0.2334025f * hy;
    glScalef(s, s, s);
    glTranslatef(-1, 1, 0);
    blend_on();
    glColor4f(1, 1, 1, 1);
    bind_texture(instrument_texture(0));
    textured_quad(-1, -1, 1, 1, 0, 0, 1, 1);

    glPushMatrix();
    // OpenGL turns counter-clockwise for positive angles, while the needle's angle is clockwise.
    glRotatef(-hud_needle_degrees(bike_engine_rpm(b)), 0, 0, 1);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.75f, 0, 0, 1);
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0.75f, 0);
    glVertex3f(-0.1f, 0.25f, 0);
    glVertex3f(0.1f, 0.25f, 0);
    glEnd();
    glPopMatrix();

    int column, row;
    hud_gear_tile(bike_gear(b), &column, &row);
    blend_on();
    glColor4f(1, 1, 1, 1);
    bind_texture(instrument_texture(1));
    const float half = 1.0f / 3;  // of the square the tile covers on the dial
    const float tile = 1.0f / HUD_GEAR_GRID;
    textured_quad(-half, -half, half, half, column * tile, row * tile, (column + 1) * tile, (row + 1) * tile);
}

void draw_pit_board(const pit_board_text &t, float hx, float hy) {
    glLoadIdentity();
    glTranslatef(-hx, -hy, -1);
    float s = 0.6227179f * hy;
    glScalef(s, s, s);
    blend_on();
    glColor4f(1, 1, 1, 1);
    bind_texture(instrument_texture(2));
    textured_quad(0, 0.125f, 1, 0.8125f, 0, HUD_PIT_BOARD_TOP_ROW, 1, HUD_PIT_BOARD_BOTTOM_ROW);

    const float line = 0.0703125f;
    glTranslatef(0.37109375f, 0.6796875f, 0);
    // From here one unit is one line of text, about 0.07 of the board's width.
    glScalef(line, line, line);
    text_draw(0, 0, 0, 1, t.number);
    glTranslatef(0, -2, 0);
    // The place is drawn a quarter larger; the saved matrix keeps that from stretching the steps
    // to the lines below.
    glPushMatrix();
    glScalef(1.25f, 1.25f, 1.25f);
    text_draw(0, 0, 0, 1, t.place);
    glPopMatrix();
    glTranslatef(0, -1, 0);
    text_draw(0, 0, 0, 1, t.gap);
    glTranslatef(-2, -1, 0);
    // The step down belongs to this line, so without a last time the best time moves up into its
    // place.
    if (t.last[0]) {
        text_draw(0, 0, 0, 1, t.last);
        glTranslatef(0, -1, 0);
    }
    if (t.best[0]) text_draw(0, 0, 0, 1, t.best);
}

void draw_lapping_strip(const char *text, float hx, float hy) {
    glLoadIdentity();
    glTranslatef(-hx, -hy, -1);
    float s = hy / 15;
    glScalef(s, s, s);
    // The view is 30 strip heights tall, and this is its width in the same units: hx = 1.6 and hy
    // = 1.2 give 40.
    float width = 2 * hx / s;
    draw_rect(0, 0.5f, 1, 0.5f, 0, 0, width, 1);
    blend_on();
    text_draw_centred(1, 1, 1, 1, 0, width, text);
}

void draw_remote_name(const char *name) {
    overlay_begin_text(30);
    glTranslatef(0, -27, 0);
    // Turns the 30 units of height into the view's width for centring; a view without height
    // counts as square.
    float ratio = view_extent[1] > 0 ? view_extent[0] / view_extent[1] : 1;
    text_draw_centred_shadowed(1, 1, 1, 1, 0, 30 * ratio, name);
    overlay_end();
}

// The loaded track's map texture, looked up once per track.
uint32_t track_map_texture() {
    static char folder[sizeof current_track.folder];
    static uint32_t texture;
    // The folder is the key of the cached texture. A map that failed to load stays 0 until another
    // track is loaded, without a new attempt each frame.
    if (std::strcmp(folder, current_track.folder) != 0) {
        std::snprintf(folder, sizeof folder, "%s", current_track.folder);
        texture = 0;
        if (folder[0]) {
            char name[sizeof folder + 16];
            std::snprintf(name, sizeof name, "@%s/map.png", folder);
            texture = texture_load(name);
        }
    }
    return texture;
}

void map_square(float x, float z, float h) {
    glBegin(GL_QUADS);
    glVertex3f(x - h, 0, z - h);
    glVertex3f(x + h, 0, z - h);
    glVertex3f(x + h, 0, z + h);
    glVertex3f(x - h, 0, z + h);
    glEnd();
}

void draw_track_map(const hud_race &r, float hx, float hy) {
    uint32_t map = track_map_texture();
    // The application's terrain goes first, and the track's own is used when there is none.
    terrain *ground = app_terrain ? app_terrain : &track_terrain;
    if (!map || !ground->heights) return;
    glLoadIdentity();
    glTranslatef(hx, hy, -1);
    float s = 0.466805f * hy;
    glScalef(s, s, s);
    glTranslatef(-1, 0, 0);
    // Lays the ground plane on the screen: x runs to the right and z downwards from the top edge,
    // so world positions can be used once scaled.
    glRotatef(90, 1, 0, 0);
    blend_on();
    glColor4f(1, 1, 1, 1);
    bind_texture(map);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, 0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 1);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);

    // The samples bound one interval fewer than their number: 1025 samples 2 ft apart span 2048
    // ft, so x = 512 lands at 0.25 of the map.
    float extent = (float)(ground->samples_per_side - 1) * ground->spacing;
    float k = extent > 0 ? 1 / extent : 0;
    glColor4f(0, 0, 0, 1);
    // Black squares for all bikes come first; the half-size coloured ones below go over them and
    // leave a black rim. With no depth test, the drawing order alone decides what covers what.
    for (int i = 0; i < RIDER_SLOTS; i++) {
        bike *b = rider_slot_table[i].bike;
        if (!b) continue;
        const dReal *p = dBodyGetPosition(bike_frame_body(b));
        map_square((float)p[0] * k, (float)p[2] * k, 1.0f / 64);
    }
    // Runs from last to first, so the leader's green square ends on top of the others.
    for (int i = r.count - 1; i >= 0; i--) {
        int slot = r.standings[i].slot;
        bike *b = slot >= 0 && slot < RIDER_SLOTS ? rider_slot_table[slot].bike : nullptr;
        if (!b) continue;
        if (b->finished)
            glColor4f(0.25f, 0.25f, 0.25f, 1);
        else if (i == 0)
            glColor4f(0, 1, 0, 1);
        else
            glColor4f(1, 1, 1, 1);
        const dReal *p = dBodyGetPosition(bike_frame_body(b));
        map_square((float)p[0] * k, (float)p[2] * k, 1.0f / 128);
    }
    bike *viewed = viewed_slot >= 0 && viewed_slot < RIDER_SLOTS ? rider_slot_table[viewed_slot].bike : nullptr;
    if (!viewed) return;
    dBodyID frame = bike_frame_body(viewed);
    const dReal *p = dBodyGetPosition(frame);
    const dReal *m = dBodyGetRotation(frame);
    // ODE keeps rotations as rows of four, so elements 2 and 10 are the x and z of the frame's
    // local z axis. Leaving out the height flattens the heading onto the map.
    float ax = (float)m[2], az = (float)m[10];
    float length = std::sqrt(ax * ax + az * az);
    // A bike pointing straight up or down has no heading on the map, and a fixed one avoids
    // dividing by zero.
    if (length > 0) {
        ax /= length;
        az /= length;
    } else {
        ax = 0;
        az = 1;
    }
    // Local z along the heading's back axis, so the tip (-z) points ahead.
    const float turn[16] = {az, 0, -ax, 0, 0, 1, 0, 0, ax, 0, az, 0, (float)p[0] * k, 0, (float)p[2] * k, 1};
    glPushMatrix();
    // OpenGL reads the matrix by columns: the third sends local z to (ax, 0, az) and the fourth
    // moves the arrow to the bike's place on the map.
    glMultMatrixf(turn);
    auto triangle = [](float x0, float z0, float x1, float z1, float x2, float z2) {
        glVertex3f(x0, 0, z0);
        glVertex3f(x1, 0, z1);
        glVertex3f(x2, 0, z2);
    };
    glBegin(GL_TRIANGLES);
    glColor4f(0, 0, 0, 1);
    // The black arrow is slightly larger and drawn first, so it outlines the red one.
    triangle(0, -0.03515625f, -0.03515625f, 0.03515625f, 0.03515625f, 0.03515625f);
    triangle(0, -0.03515625f, -0.0234375f, 0.05859375f, 0.0234375f, 0.05859375f);
    glColor4f(1, 0, 0, 1);
    triangle(0, -0.0234375f, -0.0234375f, 0.0234375f, 0.0234375f, 0.0234375f);
    triangle(0, -0.0234375f, -0.01171875f, 0.046875f, 0.01171875f, 0.046875f);
    glEnd();
    glPopMatrix();
}

void draw_title(const hud_race &r) {
    float alpha = hud_title_alpha(r.tick);
    if (r.tick * sim_dt >= 3 || alpha <= 0) return;
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    glScalef(0.1f, 0.1f, 0.1f);
    blend_on();
    // The event's name is used only when both indices lie inside their lists; otherwise the
    // track's name and the race length are shown.
    if (series_running >= 0 && series_running < series_count && series_list && series_running_event >= 0 &&
        series_running_event < series_list[series_running].event_count) {
        const char *name = series_list[series_running].events[series_running_event].name;
        text_draw_centred_shadowed(1, 1, 1, alpha, -10, 10, name ? name : "");
        return;
    }
    text_draw_centred_shadowed(1, 1, 1, alpha, -10, 10, loaded_track.display_name);
    char length[64];
    format_race_length(length, sizeof length, r.race_length, r.extra_laps);
    glTranslatef(0, -1, 0);
    text_draw_centred_shadowed(1, 1, 1, alpha, -10, 10, length);
}

}  // namespace

void draw_arc_band(float a0, float a1, float r0, float r1, const float *inner, const float *outer) {
    // A half turn gets 31 steps, and the strip uses n + 1 segments: a quarter turn gives n = 15,
    // 16 segments and 17 pairs of points. A band of no width still has n + 1 = 1, so the division
    // below holds.
    int n = (int)std::floor(std::fabs(a0 - a1) * 31 / PI);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i < n + 2; i++) {
        float a = a0 + (a1 - a0) * (float)i / (float)(n + 1);
        glColor4f(inner[0], inner[1], inner[2], inner[3]);
        glVertex3f(r0 * std::sin(a), r0 * std::cos(a), 0);
        glColor4f(outer[0], outer[1], outer[2], outer[3]);
        glVertex3f(r1 * std::sin(a), r1 * std::cos(a), 0);
    }
    glEnd();
}

void draw_lean_indicator(bike *b) {
    terrain *ground = app_terrain ? app_terrain : &track_terrain;
    if (!b || !ground->heights) return;
    dBodyID frame = bike_frame_body(b);
    const dReal *p = dBodyGetPosition(frame);
    float normal[3];
    terrain_surface_normal(ground, (float)p[0], (float)p[2], normal);
    dVector3 n;
    dBodyVectorFromWorld(frame, normal[0], normal[1], normal[2], n);
    // The ground's normal in the bike's own axes gives the lean relative to the slope, not to the
    // horizon. A normal of (0.5, 0.866) across the bike is 0.52 radians, 30 degrees, still below
    // the red limit.
    lean_band band = hud_lean_band((float)std::atan2(n[0], n[1]));
    float hy = view_extent[1];
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    float s = 0.93361005f * hy;
    glScalef(s, s, s);
    blend_on();
    glDisable(GL_TEXTURE_2D);
    static const float red_inner[4] = {1, 0, 0, 0}, red_outer[4] = {1, 0, 0, 0.25f};
    static const float black_inner[4] = {0, 0, 0, 0}, black_outer[4] = {0, 0, 0, 0.25f};
    draw_arc_band(band.a0, band.a1, 0.5f, 1, band.red ? red_inner : black_inner, band.red ? red_outer : black_outer);
}

void draw_race_hud(int slot) {
    float hx = view_extent[0], hy = view_extent[1];
    // Leaves before any OpenGL state changes, so nothing has to be put back; the layout below also
    // divides by a scale made from hy.
    if (hx <= 0 || hy <= 0) return;
    hud_race_gather(&snapshot);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    const bool culled = overlay_cull_off();
    bike *b = slot >= 0 && slot < RIDER_SLOTS ? rider_slot_table[slot].bike : nullptr;
    if (b) {
        draw_tachometer(b, hx, hy);
        pit_board_text board;
        hud_pit_board(&snapshot, slot, &board);
        draw_pit_board(board, hx, hy);
        char lapping[LAPPING_TEXT_LIMIT + 1];
        hud_lapping_text(&snapshot, slot, lapping, sizeof lapping);
        if (lapping[0]) draw_lapping_strip(lapping, hx, hy);
        // The name is shown only when the rider comes from another machine and has one.
        if (rider_slot_table[slot].kind == SLOT_REMOTE && rider_identity_table[slot].name[0])
            draw_remote_name(rider_identity_table[slot].name);
        if (setup_lean_indicator.selected == 1) draw_lean_indicator(b);
    }
    // The map and the title do not need a bike in the slot.
    draw_track_map(snapshot, hx, hy);
    draw_title(snapshot);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glColor4f(1, 1, 1, 1);
    overlay_cull_restore(culled);
    glPopMatrix();
}

void draw_results_table(int slot) {
    hud_race_gather(&snapshot);
    const hud_race &r = snapshot;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    const bool culled = overlay_cull_off();
    overlay_begin_text(50);
    blend_on();
    glPushMatrix();
    if (results_shown(&r)) {
        glTranslatef(0.25f, -0.25f, 0);
        draw_rect(0, 0, 0, 0.25f, 0, 1, 19, -0.5f);
        blend_on();
        text_draw_centred_shadowed(1, 1, 1, 1, 0, 19, results_title(&r));
        glTranslatef(0, -1, 0);
        glPushMatrix();
        // Headings are half size, so their column limits are in half units: 38 here is the 19 of
        // the rows below.
        glScalef(0.5f, 0.5f, 0.5f);
        static const struct {
            const char *text;
            float x0, x1;
        } headings[] = {{"Pos.", 0, 4},     {"No.", 4, 8},         {"Lap", 8, 12.5f},
                        {"Gap", 12.5f, 23}, {"Best Time", 23, 33}, {"BLap", 33, 38}};
        for (const auto &h : headings) text_draw_centred_shadowed(1, 1, 1, 1, h.x0, h.x1, h.text);
        glPopMatrix();
        static results_row rows[RIDER_SLOTS];
        int n = results_rows(&r, rows, RIDER_SLOTS);
        for (int i = 0; i < n; i++) {
            glTranslatef(0, -1, 0);
            if (i % 2 == 1) {
                draw_rect(1, 1, 1, 0.25f, 0, 1, 19, 0);
                blend_on();
            }
            // The viewed rider's row is white and the others are grey.
            float grey = rows[i].slot == slot ? 1.0f : 0.75f;
            text_draw_right_shadowed(grey, grey, grey, 1, 1.5f, rows[i].position);
            text_draw_right_shadowed(grey, grey, grey, 1, 4, rows[i].number);
            text_draw_right_shadowed(grey, grey, grey, 1, 6.25f, rows[i].laps);
            text_draw_right_shadowed(grey, grey, grey, 1, 11, rows[i].gap);
            text_draw_right_shadowed(grey, grey, grey, 1, 16.5f, rows[i].best);
            text_draw_right_shadowed(grey, grey, grey, 1, 19, rows[i].best_lap);
        }
        if (r.results_final) {
            char total[64];
            results_total_time(&r, total, sizeof total);
            glTranslatef(0, -1, 0);
            text_draw_shadowed(0.75f, 0.75f, 0.75f, 1, total);
            glTranslatef(0, -2, 0);
            glPushMatrix();
            glScalef(0.5f, 0.5f, 0.5f);
            static char lines[RIDER_SLOTS][128];
            int k = results_penalty_lines(&r, lines, RIDER_SLOTS);
            for (int i = 0; i < k; i++) {
                text_draw_shadowed(1, 0, 0, 1, lines[i]);
                glTranslatef(0, -1, 0);
            }
            glPopMatrix();
        }
        // Returns to the top left after the rows have moved down, then saves again, so the single
        // pop at the end balances with or without the table.
        glPopMatrix();
        glPushMatrix();
        glTranslatef(19.75f, 0, 0);
    }

    char line[128];
    // Each line moves the origin down after itself, so lines switched off leave no gap.
    auto put = [&](const char *text) {
        text_draw_shadowed(0.75f, 0.75f, 0.75f, 1, text);
        glTranslatef(0, -1, 0);
    };
    double longest = frame_step_max;
    // Reset even when the rate is hidden; otherwise switching it on would show an old slow frame.
    frame_step_max = 0;
    frame_step_min = 1.0;
    if (overlay_options.draw_fps) {
        stats_fps_line(longest, line, sizeof line);
        put(line);
    }
    if (overlay_options.draw_time) {
        stats_time_line(r.tick, r.start_tick, line, sizeof line);
        put(line);
    }
    if (overlay_options.draw_ping && net_online() && net_client.own_slot >= 0 && net_client.own_slot < RIDER_SLOTS) {
        // The offset is how many ticks the server's clock is ahead of the local race clock.
        stats_ping_line(net_rider_timing[net_client.own_slot].ping, net_client.server_tick - race_clock.tick, line,
                        sizeof line);
        put(line);
    }
    if (overlay_options.draw_render_stats) {
        terrain *ground = app_terrain ? app_terrain : &track_terrain;
        // The counts of the view drawn last.
        int current[6] = {ground->ground_triangles, render_stats.triangles,       render_stats.billboards,
                          ground->decals_drawn,     render_stats.texture_changes, render_stats.shader_changes};
        int *maxima[6] = {&render_stats_max.ground,          &render_stats_max.models,
                          &render_stats_max.billboards,      &render_stats_max.decals,
                          &render_stats_max.texture_changes, &render_stats_max.shader_changes};
        static const char *const labels[6] = {"Ground polygons", "Model polygons",  "Billboards",
                                              "Decals",          "Texture Changes", "Shader Changes"};
        for (int i = 0; i < 6; i++) {
            // Raised before printing, so the maximum is never below the current count.
            if (current[i] > *maxima[i]) *maxima[i] = current[i];
            std::snprintf(line, sizeof line, "%s - %d max=%d", labels[i], current[i], *maxima[i]);
            put(line);
        }
    }
    int shown = console.visible < 0 ? 0 : console.visible > CONSOLE_LINES ? CONSOLE_LINES : console.visible;
    for (int i = shown; i >= 1; i--) {
        // The lines form a ring, read from the oldest shown to the newest. The remainder of a
        // negative number is negative in C++, hence the added length: write index 2 and i = 5 give
        // the third line from the end.
        int index = ((console.write_index - i) % CONSOLE_LINES + CONSOLE_LINES) % CONSOLE_LINES;
        char text[CONSOLE_LINE_BYTES];
        std::snprintf(text, sizeof text, "%.*s", CONSOLE_LINE_BYTES - 1, console.lines[index]);
        put(text);
    }
    glPopMatrix();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    overlay_end();
    overlay_cull_restore(culled);
}
