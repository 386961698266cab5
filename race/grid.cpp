// Starting grid and rider creation: the robot roster and its shuffle, the
// settling of the slot requests, and each rider made from its request, stood
// on its grid place behind the starting gate and given its kind's settings.
#include "race/grid.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "core/util.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "platform/log.h"
#include "race/autopilot.h"
#include "race/demo.h"
#include "race/gates.h"
#include "race/online.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/race_setup.h"
#include "race/race_state.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/course.h"
#include "vehicle/setup.h"

// Turns an array of per-slot request codes into riders standing on the grid. roster_shuffle must
// run first, because roster_order starts as all zeros and would name entry 0 for every robot.
// grid_settle_requests then edits the requests in place and picks viewed_slot. grid_make_riders
// walks the slots in ascending order, gathers each rider's data from the player's setup, the
// identity table, the roster or the demo, creates the bike and stands it where grid_place_index
// and grid_place put it. Robots draw on the shared roster_order and roster_cursor, so the order of
// the slots decides who gets which entry.
const roster_entry robot_roster[ROSTER_SIZE] = {
    {"20", "tovik", "kx125", 1, 1, 0, 0},  {"21", "tovik", "kx125", 2, 2, 0, 0},
    {"22", "tovik", "kx125", 3, 3, 0, 0},  {"23", "tovik", "kx125", 1, 0, 1, 1},
    {"24", "tovik", "kx125", 1, 0, 0, 0},  {"25", "tovik", "yz125", 2, 1, 0, 0},
    {"26", "tovik", "yz125", 3, 2, 0, 0},  {"27", "tovik", "yz125", 1, 2, 1, 1},
    {"28", "tovik", "yz125", 1, 3, 0, 0},  {"29", "tovik", "yz125", 2, 1, 0, 0},
    {"30", "tovik", "cr125", 3, 0, 0, 0},  {"31", "tovik", "cr125", 1, 1, 1, 1},
    {"32", "tovik", "cr125", 1, 2, 0, 0},  {"33", "tovik", "cr125", 2, 3, 0, 0},
    {"34", "tovik", "cr125", 3, 1, 0, 0},  {"35", "tovik", "rm125", 1, 0, 1, 1},
    {"36", "tovik", "rm125", 1, 1, 0, 0},  {"37", "tovik", "rm125", 2, 2, 0, 0},
    {"38", "tovik", "rm125", 3, 3, 0, 0},  {"39", "tovik", "rm125", 0, 1, 0, 0},
    {"40", "brell", "crf250", 1, 1, 0, 0}, {"41", "brell", "crf250", 2, 2, 0, 0},
    {"42", "brell", "crf250", 3, 3, 0, 0}, {"43", "brell", "crf250", 0, 0, 0, 0},
    {"44", "brell", "crf250", 1, 2, 0, 0}, {"45", "brell", "kx250f", 2, 3, 0, 0},
    {"46", "brell", "kx250f", 3, 1, 0, 0}, {"47", "brell", "kx250f", 0, 1, 0, 0},
    {"48", "brell", "kx250f", 1, 3, 0, 0}, {"49", "brell", "kx250f", 2, 1, 0, 0},
    {"50", "brell", "rmz250", 3, 2, 0, 0}, {"51", "brell", "rmz250", 0, 0, 0, 0},
    {"52", "brell", "rmz250", 1, 1, 0, 0}, {"53", "brell", "rmz250", 2, 2, 0, 0},
    {"54", "brell", "yz250f", 3, 3, 0, 0}, {"55", "brell", "yz250f", 0, 1, 0, 0},
    {"56", "brell", "yz250f", 1, 2, 0, 0}, {"57", "brell", "yz250f", 2, 3, 0, 0},
    {"58", "brell", "yz250f", 3, 1, 0, 0}, {"59", "brell", "yz250f_se(2006)", 0, 0, 0, 0},
    {"60", "tovik", "crf250", 1, 3, 0, 0}, {"61", "tovik", "crf250", 2, 1, 0, 0},
    {"62", "tovik", "crf250", 3, 2, 0, 0}, {"63", "tovik", "crf250", 0, 1, 0, 0},
    {"64", "tovik", "crf250", 1, 1, 0, 0}, {"65", "tovik", "kx250f", 2, 2, 0, 0},
    {"66", "tovik", "kx250f", 3, 3, 0, 0}, {"67", "tovik", "kx250f", 0, 0, 0, 0},
    {"68", "tovik", "kx250f", 1, 2, 0, 0}, {"69", "tovik", "kx250f", 2, 3, 0, 0},
    {"70", "tovik", "rmz250", 3, 1, 0, 0}, {"71", "tovik", "rmz250", 0, 1, 0, 0},
    {"72", "tovik", "rmz250", 1, 3, 0, 0}, {"73", "tovik", "rmz250", 2, 1, 0, 0},
    {"74", "tovik", "rmz250", 3, 2, 0, 0}, {"75", "tovik", "yz250f", 0, 0, 0, 0},
    {"76", "tovik", "yz250f", 1, 1, 0, 0}, {"77", "tovik", "yz250f", 2, 2, 0, 0},
    {"78", "tovik", "yz250f", 3, 3, 0, 0}, {"79", "tovik", "yz250f_se(2006)", 0, 0, 0, 0},
    {"80", "ranza", "crf250", 1, 1, 1, 1}, {"81", "ranza", "crf250", 2, 2, 2, 2},
    {"82", "ranza", "crf250", 1, 1, 1, 1}, {"83", "ranza", "crf250", 2, 2, 2, 2},
    {"84", "ranza", "crf250", 1, 1, 1, 1}, {"85", "ranza", "kx250f", 1, 1, 1, 1},
    {"86", "ranza", "kx250f", 2, 2, 2, 2}, {"87", "ranza", "kx250f", 1, 1, 1, 1},
    {"88", "ranza", "kx250f", 2, 2, 2, 2}, {"89", "ranza", "kx250f", 1, 1, 1, 1},
    {"90", "ranza", "yz250f", 1, 1, 1, 1}, {"91", "ranza", "yz250f", 2, 2, 2, 2},
    {"92", "ranza", "yz250f", 1, 1, 1, 1}, {"93", "ranza", "yz250f", 2, 2, 2, 2},
    {"94", "ranza", "yz250f", 1, 1, 1, 1}, {"95", "ranza", "rmz250", 1, 1, 1, 1},
    {"96", "ranza", "rmz250", 2, 2, 2, 2}, {"97", "ranza", "rmz250", 1, 1, 1, 1},
    {"98", "ranza", "rmz250", 2, 2, 2, 2}, {"99", "ranza", "rmz250", 1, 1, 1, 1},
};

// Holds each index 0..79 once after a shuffle. Later changes are swaps, so no robot appears twice
// within one pass of 80.
int roster_order[ROSTER_SIZE];
// Counts the robots made and is not wrapped itself; cursor_index brings it into the range of the
// order.
int roster_cursor;

namespace {

// The first row stands a sixteenth of a row behind its gate.
constexpr float GRID_FIRST_ROW = 0.0625f;
// Without a starting gate: a line along x from the terrain's centre.
constexpr float GRID_LINE_FEET = 5.0f;
// The bike of a human whose Bike choice names nothing.
const char *const DEFAULT_BIKE_ID = "450sxf(2013)";
const char *const ROBOT_NAME = "Roborider";
// The handling of a rider placed from its recorded states.
constexpr float PLACED_ROLL_DAMPING = 100.0f;
constexpr float PLACED_FULL_LOCK_SPEED = 5.0f;
constexpr float PLACED_RESTRICTED_LOCK_SPEED = 50.0f;
constexpr float PLACED_RESTRICTED_LOCK_ANGLE = 0.0436332f;  // 2.5 degrees

// A texture name from a demo or the server: only an "@" data name without
// "..", else the default.
const char *outside_texture(const char *name) {
    // A missing name is ordinary and gives the default without a log line; only a refused name is
    // logged.
    if (!name || !name[0]) return nullptr;
    if (texture_name_is_safe(name) && name[0] == '@') return name;
    log_printf("Refused texture name '%.200s'\n", name);
    return nullptr;
}

// A bike id from a demo or the server: never anything that reads as a path.
const char *outside_bike_id(const char *id) {
    if (!id || !id[0]) return DEFAULT_BIKE_ID;
    // Plain ids such as "yz250f_se(2006)" pass, while "a/b" or "a..b" falls back to the default
    // bike, so the rider is still made.
    if (std::strchr(id, '/') || std::strchr(id, '\\') || std::strchr(id, '@') || std::strstr(id, "..")) {
        log_printf("Refused bike id '%.200s'\n", id);
        return DEFAULT_BIKE_ID;
    }
    // The caller's own pointer comes back, not a copy, so the demo or identity string must outlive
    // its use in grid_make_riders.
    return id;
}

// The roster index at the cursor; past 80 robots the order starts over.
int cursor_index() { return roster_cursor % ROSTER_SIZE; }

// Brings the first entry from the back of the order that matches to the cursor.
void bring_to_cursor(int (*matches)(const roster_entry &, int), int arg) {
    // Entries before the cursor belong to robots already made in this pass, so the search stays
    // behind it. With the cursor at 2 and the first match from the back at 77, entries 2 and 77
    // trade places. If nothing matches, the robot at the cursor is used as it stands.
    int c = cursor_index();
    for (int k = ROSTER_SIZE - 1; k > c; k--)
        if (matches(robot_roster[roster_order[k]], arg)) {
            int t = roster_order[k];
            roster_order[k] = roster_order[c];
            roster_order[c] = t;
            return;
        }
}

// The argument is the request code itself, passed on by grid_make_riders: 3 looks for "125", any
// other value for "250". The test is tied to that number, so renumbering the request codes affects
// it. Every roster bike id contains one of the two texts.
int id_contains(const roster_entry &e, int what) {
    return std::strstr(e.bike_id, what == 3 ? "125" : "250") != nullptr;
}
// Roster numbers are text, so the wanted number is printed and compared as a whole: 20 matches
// "20" only. A number outside the roster's 20..99 matches nothing.
int has_number(const roster_entry &e, int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    return std::strcmp(e.number, text) == 0;
}

void set_identity_name(int slot, const char *name) {
    char *to = rider_identity_table[slot].name;
    const size_t room = sizeof rider_identity_table[slot].name;
    size_t n = name ? std::strlen(name) : 0;
    // One byte is kept for the terminator; a longer name is cut to fit, and a null name leaves the
    // field empty.
    if (n > room - 1) n = room - 1;
    if (n) std::memcpy(to, name, n);
    to[n] = 0;
}

// The slot's rider stands on the ground at its place.
void stand_on_place(bike *b, float x, float z, float heading) {
    bike_reset(b);
    // The axis 0, 1, 0 is the vertical one, so the heading turns the bike in the ground plane.
    bike_rotate(b, 0, 1, 0, heading);
    bike_stand_on_ground(b, x, z, 0);
}

// One slot's rider in a common form, whichever source it came from, so that the creation steps are
// shared. The pointers are borrowed, and a robot's texture names lie in buffers that the next
// robot overwrites, so a filled value is good for its own slot's pass only. robot is set for
// robots alone.
struct rider_data {
    slot_kind kind;
    const char *bike_id;
    const char *number;
    const char *gear, *helmet, *graphics, *wheels;
    const char *name;  // null: the identity name stays
    const roster_entry *robot;
};

}  // namespace

// With ROSTER_GRAPHICS, "kx125" and 2 the result is "@kx125-alt2.png"; the other kinds ignore the
// bike id. The result is the caller's buffer, so it lasts only until that buffer is written again.
const char *roster_texture(char *buffer, int size, int kind, const char *bike_id, int n) {
    if (n <= 0) return nullptr;
    switch (kind) {
    case ROSTER_GEAR: std::snprintf(buffer, size, "@rider_body-alt%d.png", n); break;
    case ROSTER_HELMET: std::snprintf(buffer, size, "@rider_head-alt%d.png", n); break;
    case ROSTER_GRAPHICS: std::snprintf(buffer, size, "@%s-alt%d.png", bike_id, n); break;
    default: std::snprintf(buffer, size, "@wheels-alt%d.png", n); break;
    }
    return buffer;
}

void roster_shuffle() {
    for (int i = 0; i < ROSTER_SIZE; i++) roster_order[i] = i;
    // Seeding here makes the order repeatable: the same race tick gives the same shuffle.
    rng_seed((unsigned)race_clock.tick);
    // The divisor is k, not k + 1: every entry moves.
    for (int k = ROSTER_SIZE - 1; k >= 1; k--) {
        // j lies in 0..k-1, so an entry is never swapped with itself. The first step picks from
        // 0..78 for place 79; the last, with k at 1, can only pick 0.
        int j = (int)((rng_next() >> 16) % (unsigned)k);
        int t = roster_order[k];
        roster_order[k] = roster_order[j];
        roster_order[j] = t;
    }
    roster_cursor = 0;
}

// Expects RIDER_SLOTS entries and must run before grid_make_riders, which relies on there being at
// most one Human.
void grid_settle_requests(int request[], int demo_has_riders) {
    int first = 0;
    while (first < RIDER_SLOTS && request[first] == 0) first++;
    // Demo riders will fill the empty slots later, so no robot is added for an empty list; the
    // view goes to the first requested slot, or to slot 0.
    if (demo_has_riders) {
        viewed_slot = first == RIDER_SLOTS ? 0 : first;
    } else if (first == RIDER_SLOTS) {
        request[0] = GRID_ROBOT;
    } else {
        viewed_slot = first;
    }
    int human = -1;
    for (int i = 0; i < RIDER_SLOTS; i++) {
        if (request[i] != GRID_HUMAN) continue;
        // A Human overrides the view chosen above. With robot, Human, Human in slots 0 to 2, the
        // view moves from 0 to 1 and slot 2 is emptied.
        if (human < 0) {
            human = i;
            viewed_slot = i;
        } else {
            // A second local rider would overwrite the false-start origin recorded for the first.
            request[i] = GRID_EMPTY;
        }
    }
}

void grid_place(int p, float *x, float *z, float *heading) {
    // This test also keeps the remainder and division below from dividing by zero.
    if (start_gate_count > 0) {
        const start_gate &g = start_gates[p % start_gate_count];
        // With 40 gates, place 85 is gate 5 in row 2, and back is 10 * 2.0625 = 20.625 ft. At
        // heading 0 the offset goes along +z, so rows extend away from the direction the riders
        // face.
        float back = grid_row_ft * ((float)(p / start_gate_count) + GRID_FIRST_ROW);
        *heading = g.heading;
        *x = g.position[0] + back * std::sin(g.heading);
        *z = g.position[2] + back * std::cos(g.heading);
    } else {
        // N samples span N - 1 gaps: 1025 samples spaced 1 ft make a side of 1024 ft with its
        // centre at 512, and place 3 then stands at x = 527.
        float size = (float)(track_terrain.samples_per_side - 1) * track_terrain.spacing;
        *heading = 0;
        *x = size / 2 + GRID_LINE_FEET * (float)p;
        *z = size / 2;
    }
}

int grid_place_index(const int request[], int s, int online_list) {
    if (!online_list) return s;
    int race_slot = race_client_race_slot();
    if (request[s] == GRID_HUMAN) return race_slot == NO_SLOT ? 0 : race_slot;
    int remotes_before = 0;
    // Only remote riders in lower slots count, so gaps in the list leave no gaps on the grid.
    for (int i = 0; i < s; i++)
        if (request[i] != GRID_EMPTY && request[i] != GRID_HUMAN) remotes_before++;
    int p = start_gate_count + remotes_before;
    // Steps over the own rider's place when that lies behind the first row. With 40 gates and race
    // slot 42, the remote riders get 40, 41, 43, 44 and so on. A race slot below the gate count
    // cannot clash, since the remotes start at 40.
    if (race_slot != NO_SLOT && race_slot >= start_gate_count && p >= race_slot) p++;
    return p;
}

void grid_make_riders(const int request[], int online_list) {
    // Restarting here gives the robots the same order again when riders are remade without a new
    // shuffle.
    roster_cursor = 0;
    int next_demo_rider = 0;
    char gear_name[64], helmet_name[64], graphics_name[128], wheels_name[64];
    for (int s = 0; s < RIDER_SLOTS; s++) {
        rider_slot &slot = rider_slot_table[s];
        // Cleared before any branch can skip the slot, so an empty slot or a failed creation
        // leaves a null bike, which callers must test for.
        slot.bike = nullptr;
        slot.kind = SLOT_REMOTE;
        int r = request[s];
        rider_data d = {};
        const rider_identity &id = rider_identity_table[s];
        if (r == GRID_HUMAN && !online_list) {
            // The player's own choices are used directly; the outside checks apply to strings from
            // a demo or the server.
            const race_setup &setup = *race_setup_read();
            d = {SLOT_LOCAL,
                 setup.bike ? setup.bike : DEFAULT_BIKE_ID,
                 setup.number,
                 setup.skins[SKIN_GEAR],
                 setup.skins[SKIN_HELMET],
                 setup.skins[SKIN_BIKE],
                 setup.skins[SKIN_WHEELS],
                 setup.name,
                 nullptr};
        } else if (r == GRID_HUMAN || r == GRID_REMOTE) {
            // Online, the own rider is also described by the identity table. The name stays null
            // because it is already in that table, and setting it would copy the field onto
            // itself.
            d = {r == GRID_HUMAN ? SLOT_LOCAL : SLOT_REMOTE,
                 outside_bike_id(id.bike_id),
                 id.number,
                 outside_texture(id.riding_gear),
                 outside_texture(id.helmet),
                 outside_texture(id.bike_graphics),
                 outside_texture(id.wheel_graphics),
                 nullptr,
                 nullptr};
        } else if ((r >= GRID_ROBOT && r <= GRID_ROBOT_4STROKE) || r >= GRID_ROBOT_NUMBER) {
            // Only a request for a bike class or a number reorders the roster; a plain robot
            // request takes whoever is next.
            if (r == GRID_ROBOT_2STROKE || r == GRID_ROBOT_4STROKE)
                bring_to_cursor(id_contains, r);
            else if (r >= GRID_ROBOT_NUMBER)
                bring_to_cursor(has_number, r - GRID_ROBOT_NUMBER);
            const roster_entry &e = robot_roster[roster_order[cursor_index()]];
            d = {SLOT_ROBOT,
                 e.bike_id,
                 e.number,
                 roster_texture(gear_name, sizeof gear_name, ROSTER_GEAR, e.bike_id, e.gear),
                 roster_texture(helmet_name, sizeof helmet_name, ROSTER_HELMET, e.bike_id, e.helmet),
                 roster_texture(graphics_name, sizeof graphics_name, ROSTER_GRAPHICS, e.bike_id, e.graphics),
                 roster_texture(wheels_name, sizeof wheels_name, ROSTER_WHEELS, e.bike_id, e.wheels),
                 ROBOT_NAME,
                 &e};
        } else if (r == GRID_EMPTY && demo_playing && next_demo_rider < demo_player.rider_count &&
                   next_demo_rider < RIDER_SLOTS) {
            // Demo riders take the unrequested slots in ascending order: with a Human in slot 0
            // and the rest empty, the first three get slots 1, 2 and 3. The chosen slot is written
            // back to the demo rider.
            demo_rider &dr = demo_riders[next_demo_rider++];
            dr.slot = s;
            d = {SLOT_REMOTE,
                 outside_bike_id(dr.bike_id),
                 dr.number,
                 outside_texture(dr.riding_gear),
                 outside_texture(dr.helmet),
                 outside_texture(dr.bike_graphics),
                 outside_texture(dr.wheel_graphics),
                 dr.name ? dr.name : "",
                 nullptr};
        } else {
            // Empty, and request values no caller makes.
            continue;
        }
        // The alias is applied only here, so a robot's graphics name above is built from the id as
        // the roster spells it.
        bike *b = bike_create(bike_alias_apply(d.bike_id), s, d.number, d.gear, d.helmet, d.graphics, d.wheels);
        // A failed robot does not advance the cursor, so a following plain robot request tries the
        // same entry.
        if (!b) continue;
        slot.bike = b;
        slot.kind = d.kind;
        if (d.name) set_identity_name(s, d.name);
        // The hook is optional. It runs once the slot and its name are filled in but before the
        // bike is moved to its grid place, and the graphics name it gets may be null.
        if (race_hooks.rider_made) race_hooks.rider_made(s, b, d.graphics);
        float x, z, heading;
        grid_place(grid_place_index(request, s, online_list), &x, &z, &heading);
        stand_on_place(b, x, z, heading);
        // Taken after the bike stands on its place, so the origin is the grid position and not the
        // position at creation.
        if (d.kind == SLOT_LOCAL) {
            const dReal *p = dBodyGetPosition(bike_frame_body(b));
            for (int k = 0; k < 3; k++) race_state.false_start_origin[k] = (float)p[k];
            race_state.false_start_hold = 0;
        }
        // Remote and demo riders are placed from their state history rather than simulated, hence
        // the inactive bike and its separate handling values.
        if (d.kind == SLOT_REMOTE) {
            bike_set_inactive(b);
            bike_set_roll_damping(b, PLACED_ROLL_DAMPING);
            bike_set_full_lock_speed(b, PLACED_FULL_LOCK_SPEED);
            bike_set_restricted_lock_speed(b, PLACED_RESTRICTED_LOCK_SPEED);
            bike_set_restricted_lock_angle(b, PLACED_RESTRICTED_LOCK_ANGLE);
        } else {
            bike_set_active(b);
        }
        if (d.kind == SLOT_ROBOT) {
            // Practice mode gives every robot the same personality, whatever its roster entry
            // says.
            autopilot_set_personality(b, render_settings.practice_mode ? "tester" : d.robot->personality);
            // Advanced only for a robot that was made, so human, remote and demo slots in between
            // use up no roster entry.
            roster_cursor++;
        }
    }
}
