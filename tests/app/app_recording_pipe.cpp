// The built game's recordings written into a pipe that a slow reader keeps
// full, so that the game waits inside a write: SIGTERM then ends the game
// after the record it is writing, never in the middle of one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

const size_t sound_block_bytes = 1380;  // one race tick of the recorded sound

// The size of one record of the stream so far; 0 while it is not known yet.
size_t video_frame_bytes(const std::string &out) {
    int w = 0, h = 0, header = 0;
    if (std::sscanf(out.c_str(), "P6\n%d %d\n255\n%n", &w, &h, &header) != 2 || header == 0) return 0;
    return (size_t)header + (size_t)w * (size_t)h * 3;
}
size_t sound_block_size(const std::string &) { return sound_block_bytes; }

}  // namespace

TEST(RecordingIntoAPipe, ASigtermWhileTheReaderLagsEndsTheStreamOnARecordsEnd) {
    const struct {
        const char *name;
        std::vector<std::string> args;
        size_t (*record_bytes)(const std::string &out);
    } cases[] = {
        {"video", {"--record-video"}, video_frame_bytes},
        {"sound", {"--record-audio", "/dev/stdout"}, sound_block_size},
    };
    // The reader takes 4 KB every 50 ms, slower than the game writes either
    // stream (frames of 57 KB; 128 sound blocks a second), so the pipe stays
    // full and the game waits in its writes. Once the pipe has long been
    // full, SIGTERM comes at the end of every pause of the reader, when the
    // game has refilled what the last read took and waits in a write again,
    // until the stream ends: the one that ends the game, and more while it
    // finishes its record.
    const double read_pause = 0.05;
    const size_t read_before_sigterm = 128 * 1024;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rvtest::temp_dir home;
        ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/config"), "video_mode=Windowed\nxres=160\nyres=120\n"));
        rvtest::run_options opts = rvtest::offscreen_game(home.path);
        opts.timeout_seconds = 120;
        opts.stdout_read_pause = read_pause;
        opts.sigterm_when = [&](const std::string &out) { return out.size() >= read_before_sigterm; };
        opts.sigterm_repeatedly = true;
        std::vector<std::string> argv = {RV_EXE, "--nosound", "--track", "rabbithill"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        rvtest::run_result r = rvtest::run_program(argv, opts);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_GE(r.out.size(), read_before_sigterm);
        size_t record = c.record_bytes(r.out);
        ASSERT_GT(record, 0u) << r.out.substr(0, 20);
        EXPECT_EQ(r.out.size() % record, 0u) << r.out.size() << " bytes in records of " << record;
        if (c.record_bytes == video_frame_bytes) {
            // Every frame opens with the first one's header.
            const std::string header = r.out.substr(0, r.out.find("255\n") + 4);
            for (size_t at = record; at < r.out.size(); at += record)
                ASSERT_EQ(r.out.compare(at, header.size(), header), 0) << "frame at " << at;
        }
    }
}
