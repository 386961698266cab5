// Demo files for the tests: a race on the sample track recorded in-process,
// and hand-written demos of every format (and broken ones) in the scratch
// home's "demos" folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "front/widgets.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "support/test_support.h"

namespace racetest {

// A little-endian u32 of a file's bytes.
inline uint32_t u32_at(const std::string &s, size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; k--) v = v << 8 | (uint8_t)s[at + k];
    return v;
}

// Format-6 records written by hand: the length words chained as the
// recorder chains them.
struct demo_bytes {
    std::string bytes;
    uint32_t previous = 0;
    static void u32(std::string &s, uint32_t v) {
        for (int k = 0; k < 4; k++) s.push_back((char)(v >> (8 * k)));
    }
    demo_bytes &header(const std::string &text) {
        bytes += text;
        return *this;
    }
    demo_bytes &record(int type, int tick, const std::string &payload) {
        u32(bytes, (uint32_t)payload.size() ^ previous);
        u32(bytes, (uint32_t)tick);
        bytes.push_back((char)type);
        bytes += payload;
        previous = (uint32_t)payload.size();
        return *this;
    }
    // The records of a format-6 file from a position on, the chain undone.
    struct record_read {
        int type;
        int tick;
        std::string payload;
    };
    static std::vector<record_read> records_of(const std::string &file, size_t at) {
        std::vector<record_read> out;
        uint32_t previous = 0;
        while (at + 9 <= file.size()) {
            uint32_t length = u32_at(file, at) ^ previous;
            out.push_back({(uint8_t)file[at + 8], (int)u32_at(file, at + 4), file.substr(at + 9, length)});
            previous = length;
            at += 9 + (size_t)length;
        }
        return out;
    }
    // One type-1 entry: demo index, tick, a state.
    static std::string entry(int index, int tick, const uint8_t state[39]) {
        std::string e(1, (char)index);
        u32(e, (uint32_t)tick);
        e.append((const char *)state, 39);
        return e;
    }
};

struct demo_world : race_world {
    void SetUp() override {
        race_world::SetUp();
        demo_file_to_play = nullptr;
        demo_backups = 0;
    }
    void TearDown() override {
        demo_record_stop();
        demo_playback_close();
        demo_file_to_play = nullptr;
        race_world::TearDown();
    }
    std::string demo_path(const std::string &name) const { return home.file("Rutvane/demos/" + name); }
    void put_demo(const std::string &name, const std::string &bytes) const {
        ASSERT_TRUE(rvtest::write_file(demo_path(name), bytes));
    }
    // Plays "@demos/<name>" as the race reset does; 1 when the race was set up
    // and the demo opened.
    int play(const char *name) {
        static std::string data_name;
        data_name = std::string("@demos/") + name;
        demo_file_to_play = data_name.c_str();
        int grid[RIDER_SLOTS] = {};
        return race_reset({.slot_list = grid, .play_demo = 1, .laps = 10}) && demo_playing;
    }
};

}  // namespace racetest
