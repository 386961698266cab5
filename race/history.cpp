// The rider state history: rings of timed packed states per rider slot,
// their interpolation and the placing of riders that are not simulated here.
#include "race/history.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/util.h"
#include "race/game_math.h"
#include "vehicle/packed_state.h"

slot_history state_history[RIDER_SLOTS];
// Null until the race installs it (race.cpp's race_install_hooks).
int (*history_state_version)();

namespace {

// The packed-state version the states are placed and blended by: 5 when no
// demo player answers.
int state_version() { return history_state_version ? history_state_version() : PACKED_STATE_VERSION; }

int next_index(int i) { return (i + 1) % HISTORY_ENTRIES; }
int previous_index(int i) { return (i + HISTORY_ENTRIES - 1) % HISTORY_ENTRIES; }

// The entries placing at tick t uses: a (older) and b (newer); 0 when the
// ring is empty.
int find_bracket(const slot_history &h, int t, int *a, int *b) {
    if (t < 0) t = 0;
    if (h.ticks[h.head] == HISTORY_EMPTY_TICK) return 0;
    int e = h.head, n = 0;
    while (n < HISTORY_ENTRIES && h.ticks[e] != HISTORY_EMPTY_TICK && h.ticks[e] >= t) {
        e = previous_index(e);
        n++;
    }
    if (n == 0) {
        *b = h.head;
        int before = previous_index(h.head);
        *a = h.ticks[before] != HISTORY_EMPTY_TICK ? before : h.head;
    } else if (n < HISTORY_ENTRIES && h.ticks[e] != HISTORY_EMPTY_TICK) {
        *a = e;
        *b = next_index(e);
    } else {
        // Every entry held is at or after t: the oldest one and the next.
        *a = next_index(e);
        *b = n == 1 ? *a : next_index(*a);
    }
    return 1;
}

// Little-endian unsigned fields of 8, 16 or 24 bits.
uint32_t get_field(const uint8_t *p, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; k--) v = v << 8 | p[k];
    return v;
}
void put_field(uint8_t *p, int bytes, uint32_t v) {
    for (int k = 0; k < bytes; k++) p[k] = (uint8_t)(v >> (8 * k));
}
float field_max(int bytes) { return (float)((1u << (8 * bytes)) - 1); }

// A fraction field between a and b, clamped to [0, 1].
void lerp_fields(uint8_t *out, const uint8_t *a, const uint8_t *b, int offset, int count, int bytes, float f) {
    const float top = field_max(bytes);
    for (int i = 0; i < count; i++) {
        int at = offset + i * bytes;
        float va = (float)get_field(a + at, bytes) / top, vb = (float)get_field(b + at, bytes) / top;
        float v = clamp01(va + (vb - va) * f);
        put_field(out + at, bytes, (uint32_t)std::floor(v * top));
    }
}

// A quaternion of four 16-bit fields, the short way round and normalised.
void lerp_quaternion(uint8_t *out, const uint8_t *a, const uint8_t *b, int offset, float f) {
    float qa[4], qb[4], dot = 0;
    for (int k = 0; k < 4; k++) {
        qa[k] = 2 * ((float)get_field(a + offset + 2 * k, 2) / 65535.0f) - 1;
        qb[k] = 2 * ((float)get_field(b + offset + 2 * k, 2) / 65535.0f) - 1;
        dot += qa[k] * qb[k];
    }
    if (dot < 0)
        for (float &c : qa) c = -c;
    float q[4], length = 0;
    for (int k = 0; k < 4; k++) {
        q[k] = qa[k] + (qb[k] - qa[k]) * f;
        length += q[k] * q[k];
    }
    length = std::sqrt(length);
    for (int k = 0; k < 4; k++) {
        float c = length > 0 ? q[k] / length : qa[k];
        c = c < -1 ? -1 : c > 1 ? 1 : c;
        put_field(out + offset + 2 * k, 2, (uint32_t)std::floor((c + 1) * 0.5f * 65535.0f));
    }
}

// A wheel angle of 8 bits: forwards by less than 7/8 of a turn or backwards
// by less than 1/8 between the two states.
uint8_t lerp_wheel(uint8_t a_raw, uint8_t b_raw, float f) {
    float a = (float)a_raw / 255.0f, b = (float)b_raw / 255.0f;
    if (b < a - 0.125f)
        a -= 1;
    else if (b > a + 0.875f)
        b -= 1;
    float v = a + (b - a) * f;
    if (v < 0) v += 1;
    return (uint8_t)std::floor(clamp01(v) * 255.0f);
}

}  // namespace

void state_history_clear(int slot) {
    if (slot < 0 || slot >= RIDER_SLOTS) return;
    slot_history &h = state_history[slot];
    std::memset(h.states, 0, sizeof h.states);
    for (int &t : h.ticks) t = HISTORY_EMPTY_TICK;
    h.head = 0;
    h.pending = 0;
}

void add_state_to_history(int slot, const uint8_t *state, int tick) {
    if (slot < 0 || slot >= RIDER_SLOTS) {
        console_print("add_state_to_history: slot out of range");
        return;
    }
    slot_history &h = state_history[slot];
    // The entries newer than the new state.
    int e = h.head, newer = 0;
    while (newer < HISTORY_ENTRIES && h.ticks[e] != HISTORY_EMPTY_TICK && h.ticks[e] > tick) {
        e = previous_index(e);
        newer++;
    }
    if (newer < HISTORY_ENTRIES && h.ticks[e] == tick) return;  // the first state of a tick stays
    // Older than a full ring's every entry: it would fall out at once.
    if (newer == HISTORY_ENTRIES) return;
    int to = next_index(h.head);
    for (int j = 0; j < newer; j++) {
        int from = previous_index(to);
        std::memcpy(h.states[to], h.states[from], PACKED_STATE_BYTES);
        h.ticks[to] = h.ticks[from];
        to = from;
    }
    std::memcpy(h.states[to], state, PACKED_STATE_BYTES);
    h.ticks[to] = tick;
    h.head = next_index(h.head);
    if (h.pending < HISTORY_ENTRIES) h.pending++;
}

void interpolate_packed_state(uint8_t out[PACKED_STATE_BYTES], const uint8_t *a, const uint8_t *b, float f) {
    if (f == 0 || state_version() == 4) {
        std::memcpy(out, a, PACKED_STATE_BYTES);
        return;
    }
    lerp_fields(out, a, b, 0, 3, 3, f);  // the frame position goes on past b
    if (f > 1) f = 1;
    lerp_quaternion(out, a, b, 9, f);
    lerp_fields(out, a, b, 17, 3, 1, f);  // steering, swingarm, fork
    lerp_fields(out, a, b, 20, 3, 2, f);  // rider offset
    lerp_quaternion(out, a, b, 26, f);
    out[34] = lerp_wheel(a[34], b[34], f);
    out[35] = lerp_wheel(a[35], b[35], f);
    out[36] = a[36];  // the status is never blended
    lerp_fields(out, a, b, 37, 1, 2, f);
}

void place_rider_from_history(int slot, int t) {
    if (slot < 0 || slot >= RIDER_SLOTS || !rider_slot_table[slot].bike) return;
    if (t < 0) t = 0;
    const slot_history &h = state_history[slot];
    int ia, ib;
    if (!find_bracket(h, t, &ia, &ib)) return;
    bike *b = rider_slot_table[slot].bike;
    const uint8_t *A = h.states[ia], *B = h.states[ib];
    // Ticks anywhere in int's range: their sums and differences are taken wide.
    int64_t ta = h.ticks[ia], tb = h.ticks[ib];
    int gap = (int)std::min<int64_t>(tb - ta, INT32_MAX);
    int version = state_version();
    if (ta == tb || t <= ta) {
        bike_drive_from_states(b, A, A, A, 1, version);
    } else if (t == tb) {
        bike_drive_from_states(b, B, A, B, gap, version);
    } else {
        int64_t c = std::min<int64_t>(t, tb + HISTORY_EXTRAPOLATION_TICKS);
        uint8_t s[PACKED_STATE_BYTES];
        interpolate_packed_state(s, A, B, (float)(c - ta) / (float)(tb - ta));
        bike_drive_from_states(b, s, A, B, gap, version);
    }
}

int state_history_newest_tick(int slot) {
    if (slot < 0 || slot >= RIDER_SLOTS) return HISTORY_EMPTY_TICK;
    return state_history[slot].ticks[state_history[slot].head];
}

int state_history_first_at_or_after(int slot, int tick) {
    if (slot < 0 || slot >= RIDER_SLOTS) return HISTORY_EMPTY_TICK;
    int first = HISTORY_EMPTY_TICK;
    for (int t : state_history[slot].ticks)
        if (t != HISTORY_EMPTY_TICK && t >= tick && (first == HISTORY_EMPTY_TICK || t < first)) first = t;
    return first;
}

int state_history_bracket(int slot, int tick, int *older_tick, int *newer_tick) {
    int a, b;
    if (slot < 0 || slot >= RIDER_SLOTS || !find_bracket(state_history[slot], tick, &a, &b)) {
        *older_tick = *newer_tick = HISTORY_EMPTY_TICK;
        return 0;
    }
    *older_tick = state_history[slot].ticks[a];
    *newer_tick = state_history[slot].ticks[b];
    return 1;
}

namespace {
// The rings start empty.
struct history_start {
    history_start() {
        for (int i = 0; i < RIDER_SLOTS; i++) state_history_clear(i);
    }
} the_history_start;
}  // namespace
