// Fuzzes the packed rider state of both versions (26-byte version 4, 39-byte
// version 5) on a bike standing on a flat terrain: unpacking, driving from a
// run of states, and packing again. The first byte picks the version.
#include <ode/ode.h>

#include <cstring>
#include <vector>

#include "fuzz/support/fuzz.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/packed_state.h"
#include "vehicle/world.h"

const char *const fuzz_seeds[] = {"*.shp", nullptr};

static bike *fuzz_bike() {
    static bike *b = nullptr;
    if (b) return b;
    fuzz_gl();
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -sim_gravity, 0);
    contact_group = dJointGroupCreate(0);
    if (!terrain_create_flat(&track_terrain, 6, 4, 0)) return nullptr;
    b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    if (b) bike_translate(b, 100, 0, 100);
    return b;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    bike *b = fuzz_bike();
    if (!b) return 0;
    int version = data[0] & 1 ? 5 : 4;
    int bytes = packed_state_size(version);
    // Three records (previous, current, next), zeros where the input ends.
    std::vector<uint8_t> records((size_t)bytes * 3, 0);
    std::memcpy(records.data(), data + 1, std::min(records.size(), size - 1));
    const uint8_t *previous = records.data(), *current = previous + bytes, *next = current + bytes;
    bike_unpack_state(b, current, version);
    bike_drive_from_states(b, current, previous, next, 1 + (data[0] >> 1) % 8, version);
    if (version == 5) bike_apply_packed_controls(b, current);
    uint8_t out[PACKED_STATE_BYTES];
    bike_pack_state(b, out);
    dJointGroupEmpty(contact_group);
    fuzz_quiet();
    return 0;
}
