// The built game's recordings written into a pipe: a slow reader keeps it
// full, so that the game waits inside a write, and SIGTERM then ends the game
// after the record it is writing, never in the middle of one; a reader that
// goes away stops that recording, and the game goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "support/test_support.h"

namespace {

const size_t sound_block_bytes = audio_capture_block_bytes;  // one race tick of the recorded sound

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

TEST(RecordingIntoAPipe, AReaderThatGoesAwayStopsTheRecordingAndTheGameEndsInOrder) {
    const struct {
        const char *name;
        std::vector<std::string> args;
        size_t (*record_bytes)(const std::string &out);
        const char *stopped;  // the log line of the stop
    } cases[] = {
        {"video",
         {"--record-video"},
         video_frame_bytes,
         "Video recording stopped: standard output could not be written"},
        {"sound",
         {"--record-audio", "/dev/stdout"},
         sound_block_size,
         "Audio recording stopped: '/dev/stdout' could not be written"},
    };
    // The reader goes once it has a few records, as `head -c` does.
    const size_t records_read = 3;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rvtest::temp_dir home;
        ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/config"), "video_mode=Windowed\nxres=160\nyres=120\n"));
        const std::string log_path = home.file("Rutvane/lastlog.txt");
        rvtest::run_options opts = rvtest::offscreen_game(home.path);
        opts.timeout_seconds = 120;
        opts.close_stdout_when = [&](const std::string &out) {
            size_t record = c.record_bytes(out);
            return record > 0 && out.size() >= records_read * record;
        };
        // The game is asked to end once it has said the recording stopped.
        opts.sigterm_when = rvtest::once_file_holds(log_path, c.stopped);
        std::vector<std::string> argv = {RV_EXE, "--nosound", "--track", "rabbithill"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        rvtest::run_result r = rvtest::run_program(argv, opts);
        EXPECT_EQ(r.status, 0) << r.err;
        // The stop is said once, and the frame loop and shutdown follow it in
        // their order, up to the configuration written back.
        const std::string log = rvtest::read_file(log_path);
        EXPECT_EQ(rvtest::count_of(log, c.stopped), 1) << log;
        EXPECT_TRUE(rvtest::holds_in_order(
            log, {c.stopped, "Frame loop ended after ", "Finished deallocating bikes", "Window shutdown complete"}))
            << log;
        EXPECT_TRUE(rvtest::file_holds(home.file("Rutvane/config"), "track=rabbithill\n"));
    }
}
