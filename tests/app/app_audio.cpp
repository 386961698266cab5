// The game's sound recording and output: "--record-audio" writes the mixed
// stream, one 1380-byte block per race tick (the built game as a black box,
// and the tick in process), and a missing sound device is reported in the log
// while the game runs on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/cmdline.h"
#include "app/frameloop.h"
#include "core/stream.h"
#include "front/engine_sound.h"
#include "front/front.h"
#include "front/menu.h"
#include "net/net.h"
#include "platform/audio.h"
#include "platform/mixer.h"
#include "race/race_state.h"
#include "race/track.h"
#include "support/test_support.h"
#include "support/xvfb.h"
#include "vehicle/world.h"

using rvtest::executable;
using rvtest::run_quietly;
using rvtest::x_server;

namespace {

const int block_bytes = 1380;  // 690 stereo frames of 8-bit samples: 1/128 s at 88320 Hz

// The built game offscreen, ended by SIGTERM once `until` holds, however
// long a loaded machine takes to get there.
rvtest::run_result run_game(const rvtest::temp_dir &home, std::vector<std::string> args,
                            const std::function<bool(const std::string &)> &until,
                            const std::string &audio_driver = "dummy") {
    rvtest::run_options opts;
    opts.env = {"XDG_DATA_HOME=" + home.path,
                "RV_HOME=" + rvtest::data_dir(),
                "SDL_VIDEODRIVER=offscreen",
                "SDL_AUDIODRIVER=" + audio_driver,
                "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0",
                rvtest::child_leak_suppressions()};
    opts.unset = {"DISPLAY", "WAYLAND_DISPLAY", "DORL_LOGFILE", "DORL_LOGFILE_FLAGS", "DORL_OPTIONS"};
    opts.sigterm_when = until;
    opts.timeout_seconds = 120;
    args.insert(args.begin(), RV_EXE);
    return rvtest::run_program(args, opts);
}

std::string log_path(const rvtest::temp_dir &home) { return home.path + "Rutvane/lastlog.txt"; }

// Logged by every race set-up, the track loaded; and once the window's
// OpenGL context is made.
const char *const race_set_up = "MB texture memory used";
const char *const window_made = "GL_VENDOR: ";

// Holds once the file holds at least the given number of whole blocks.
std::function<bool(const std::string &)> once_recorded(const std::string &file, size_t blocks) {
    return [=](const std::string &) {
        std::error_code ec;
        uintmax_t size = std::filesystem::file_size(file, ec);
        return !ec && size >= blocks * block_bytes;
    };
}

std::string log_of(const rvtest::temp_dir &home) { return rvtest::read_file(log_path(home)); }

}  // namespace

TEST(AppAudio, RecordingOpensTheRecorderAndHoldsWholeBlocks) {
    // At start-up the main menu is open; whatever it holds, the file holds
    // only whole blocks. The recording takes the read-back output even when
    // "--nosound" is given as well.
    const std::vector<std::vector<std::string>> extra = {{}, {"--nosound"}};
    for (const std::vector<std::string> &more : extra) {
        SCOPED_TRACE(more.empty() ? "plain" : more[0]);
        rvtest::temp_dir home, out;
        std::string file = out.file("race.raw");
        std::vector<std::string> args = {"--track", "rabbithill", "--record-audio", file};
        args.insert(args.end(), more.begin(), more.end());
        // Ended once a second of the race behind the menu is recorded.
        rvtest::run_result r = run_game(home, args, once_recorded(file, 128));
        EXPECT_EQ(r.status, 0) << r.err;
        std::string log = log_of(home);
        EXPECT_NE(log.find("Opening readback audio...\n"), std::string::npos) << log;
        ASSERT_TRUE(rvtest::file_exists(file));
        EXPECT_EQ(rvtest::read_file(file).size() % block_bytes, 0u);
    }
}

TEST(AppAudio, RacingRecordsOneBlockPerTick) {
    // On a real window Esc closes the main menu, so the race runs and every
    // tick adds its block.
    if (!executable("/usr/bin/Xvfb") || !executable("/usr/bin/xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
    x_server x;
    if (!x.start()) GTEST_SKIP() << "Xvfb did not start";
    rvtest::temp_dir home, out;
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/config"), "video_mode=Windowed\nxres=320\nyres=240\n"));
    std::string file = out.file("race.raw");
    // Ended once the menu is closed and three seconds of the race recorded,
    // however long a loaded machine takes to get there.
    rvtest::run_options opts = rvtest::game_window_options(home.path, x.display, 120);
    std::atomic<bool> typed{false};
    auto recorded = once_recorded(file, 3 * 128);
    opts.sigterm_when = [&](const std::string &stdout_so_far) { return typed && recorded(stdout_so_far); };
    std::thread typist([&] {
        rvtest::focus_game_window_once_set_up(x.display, home.file("Rutvane/lastlog.txt"), 1, 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        run_quietly({"/usr/bin/xdotool", "key", "Escape"}, x.display);
        typed = true;
    });
    auto start = std::chrono::steady_clock::now();
    rvtest::run_result r = rvtest::run_program({RV_EXE, "--track", "rabbithill", "--record-audio", file}, opts);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    typist.join();
    EXPECT_EQ(r.status, 0) << r.err;
    std::string raw = rvtest::read_file(file);
    EXPECT_GT(raw.size(), 0u) << log_of(home);
    EXPECT_EQ(raw.size() % block_bytes, 0u) << raw.size();
    // Never more ticks than the time the game ran: 128 a second, and a frame
    // advances at most 1/8 s.
    EXPECT_LE(raw.size() / block_bytes, (size_t)(128 * seconds) + 17);
}

TEST(AppAudio, TicksThatRunTheRaceAppendTheMixedBlock) {
    // In process: the recorder with one looping voice of constant 0xc0,
    // centred at full volume, so every recorded byte is that voice at level 15.
    rvtest::temp_dir out;
    std::string file = out.file("ticks.raw");
    static std::string name;
    name = file;
    main_options.record_audio_file = name.c_str();
    audio_capture_stream = stream_open(name.c_str(), "wb");
    ASSERT_NE(audio_capture_stream, nullptr);
    app_audio = audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(app_audio, nullptr);
    std::vector<uint8_t> data(32768, 0xc0);
    sound_sample *s = sample_create(app_audio, (int)data.size(), data.data(), 0);
    ASSERT_NE(s, nullptr);
    sample_set_loop(s, 1);
    sample_play(s);

    // An empty world for the race tick to step.
    dInitODE2(0);
    ode_world = dWorldCreate();
    contact_group = dJointGroupCreate(0);
    viewed_slot = 0;
    rider_slot_table[0].kind = SLOT_LOCAL;
    rider_slot_table[0].bike = nullptr;
    view_mode = VIEW_FIRST_PERSON;
    track_loaded = 1;
    net_client.connect_target = nullptr;
    net_client.socket = -1;
    // Ticks held by a menu or a pause record nothing.
    struct {
        int menu_page, paused, ticks;
    } cases[] = {{-1, 0, 5}, {0, 0, 4}, {-1, 1, 3}, {-1, 0, 2}};
    long race_ticks = 0;
    for (auto c : cases) {
        menu_state.page = (menu_page_code)c.menu_page;
        game_paused = c.paused;
        for (int i = 0; i < c.ticks; i++) {
            sim_target_time = sim_reached_time + sim_dt;
            long before = race_ticks_run;
            frameloop_tick();
            race_ticks += race_ticks_run - before;
        }
    }
    EXPECT_EQ(race_ticks, 7);
    stream_close(audio_capture_stream);
    audio_capture_stream = nullptr;
    sample_free(s);
    audio_close(app_audio);
    app_audio = nullptr;
    main_options.record_audio_file = nullptr;
    menu_state.page = PAGE_NONE;
    game_paused = 0;
    dJointGroupDestroy(contact_group);
    dWorldDestroy(ode_world);
    dCloseODE();

    std::string raw = rvtest::read_file(file);
    ASSERT_EQ(raw.size(), (size_t)(7 * block_bytes));
    const uint8_t level15 = (uint8_t)(0x80 + mixer_level_value(15, 0xc0));
    for (size_t i = 0; i < raw.size(); i++) ASSERT_EQ((uint8_t)raw[i], level15) << i;
}

TEST(AppAudio, NothingIsRecordedWhileNoRaceRuns) {
    // Without a track the title screen shows and no race tick runs: the file
    // is created and stays empty.
    rvtest::temp_dir home, out;
    std::string file = out.file("title.raw");
    rvtest::run_result r =
        run_game(home, {"--record-audio", file}, rvtest::once_file_holds(log_path(home), window_made));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(rvtest::file_exists(file));
    EXPECT_EQ(rvtest::read_file(file).size(), 0u);
}

TEST(AppAudio, UnwritableRecordingIsSkippedQuietly) {
    // A capture file that can't be opened (its folder is a plain file) is not
    // reported; the game runs on with the recorder and writes nothing.
    rvtest::temp_dir home, out;
    ASSERT_TRUE(rvtest::write_file(out.file("plain"), "x"));
    std::string file = out.file("plain/race.raw");
    rvtest::run_result r = run_game(home, {"--track", "rabbithill", "--record-audio", file},
                                    rvtest::once_file_holds(log_path(home), race_set_up));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(rvtest::file_exists(file));
    std::string log = log_of(home);
    EXPECT_NE(log.find("Frame loop ended after "), std::string::npos) << log;
    EXPECT_EQ(log.find("race.raw"), std::string::npos) << log;
    EXPECT_EQ(r.err.find("race.raw"), std::string::npos) << r.err;
}

TEST(AppAudio, NoSoundDeviceRunsSilentAndSaysSo) {
    rvtest::temp_dir home;
    rvtest::run_result r = run_game(home, {"--track", "rabbithill"},
                                    rvtest::once_file_holds(log_path(home), race_set_up), "no-such-driver");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string log = log_of(home);
    EXPECT_NE(log.find("running without sound"), std::string::npos) << log;
    EXPECT_NE(log.find("Frame loop ended after "), std::string::npos) << log;
}

namespace {

// The logged firing periods of the viewed engine by race tick and by the
// run's tick (the recording's block count when it was logged).
struct logged_period {
    int tick, slot;
    long run_tick;
    double rpm, period;
};
std::vector<logged_period> logged_periods(const std::string &log) {
    std::vector<logged_period> out;
    for (size_t at = log.find("Sound: tick "); at != std::string::npos; at = log.find("Sound: tick ", at + 1)) {
        logged_period p;
        if (std::sscanf(log.c_str() + at, "Sound: tick %d slot %d %lf rpm, firing period %lf s, run tick %ld", &p.tick,
                        &p.slot, &p.rpm, &p.period, &p.run_tick) == 5)
            out.push_back(p);
    }
    return out;
}

// The firing period heard in a stretch of the mono recording (frames of
// 1/88320 s), searched between 4 ms and 120 ms; seconds, 0 when nothing
// repeats. Each firing is one pulse, so the pulses' envelope (the rectified
// sound smoothed over half a millisecond) repeats with it, whatever the
// pulse's ring; the autocorrelation of that envelope peaks at the period and
// at each of its multiples about as strongly (the recorded cycles come back
// every few firings): the period is the shortest lag that peaks nearly as
// strongly as the best.
double dominant_period(const std::vector<float> &mono, size_t from, size_t count) {
    const int step = 8;     // the envelope at 11040 Hz
    const int smooth = 44;  // 0.5 ms
    size_t end = std::min(from + count, mono.size());
    if (end <= from + smooth) return 0;
    double mean = 0;
    for (size_t i = from; i < end; i++) mean += mono[i];
    mean /= (double)(end - from);
    std::vector<double> x;
    for (size_t i = from; i + smooth <= end; i += step) {
        double s = 0;
        for (int k = 0; k < smooth; k++) s += std::fabs(mono[i + k] - mean);
        x.push_back(s / smooth);
    }
    double level = 0;
    for (double v : x) level += v;
    level /= (double)x.size();
    for (double &v : x) v -= level;
    const double rate = 88320.0 / step;
    const int lo = (int)(0.004 * rate), hi = (int)(0.120 * rate);
    if (x.size() <= (size_t)hi * 2) return 0;
    size_t n = x.size() - (size_t)hi;
    // The energies of the shifted stretches from running sums of squares.
    std::vector<double> squares(x.size() + 1, 0);
    for (size_t i = 0; i < x.size(); i++) squares[i + 1] = squares[i] + x[i] * x[i];
    std::vector<double> r((size_t)hi + 1, 0);
    double best = 0;
    for (int lag = lo; lag <= hi; lag++) {
        size_t l = (size_t)lag;
        double xy = 0;
        for (size_t i = 0; i < n; i++) xy += x[i] * x[i + l];
        double xx = squares[n], yy = squares[n + l] - squares[l];
        r[l] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
        best = std::max(best, r[l]);
    }
    if (best <= 0) return 0;
    // A peak of its own: past the lobe round lag 0, where the envelope still
    // overlaps itself (a slow pulse's ripple peaks there too), which ends
    // where the correlation first turns negative, between the pulses.
    bool dipped = false;
    for (int lag = lo + 1; lag < hi; lag++) {
        size_t l = (size_t)lag;
        dipped = dipped || r[l] < 0;
        if (!dipped || r[l] < 0.75 * best || r[l] < r[l - 1] || r[l] < r[l + 1]) continue;
        return lag / rate;
    }
    return 0;
}

}  // namespace

TEST(AppAudio, RecordedEngineFollowsTheFiringPeriodOfTheViewedBike) {
    // The built game on a real window: start-up's race is one robot riding
    // behind the menus, recorded as it runs; the race with the player is
    // started from the New Race page, and the held throttle revs the local
    // rider's engine. The recording's dominant period follows the firing
    // period that the log reports at "--super-debug".
    if (!executable("/usr/bin/Xvfb") || !executable("/usr/bin/xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
    x_server x;
    if (!x.start()) GTEST_SKIP() << "Xvfb did not start";
    rvtest::temp_dir home, out;
    // The player alone on the grid (its Gate 20), so the viewed engine is
    // the one heard: the five robots the default grid puts beside it would
    // idle, together, as loud as the player's engine.
    std::string config = "video_mode=Windowed\nxres=320\nyres=240\n";
    for (int slot : {17, 18, 20, 21, 22}) config += "slot" + std::to_string(slot) + "=Empty\n";
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/config"), config));
    std::string file = out.file("engine.raw");
    // The game ends once the typist is done and, after the throttle's
    // release shows in the log, two more seconds of the race are recorded,
    // however long a loaded machine takes to get there.
    rvtest::run_options opts = rvtest::game_window_options(home.path, x.display, 240, false);
    std::atomic<bool> typed{false}, started{false};
    std::function<bool(const std::string &)> idle_recorded;
    opts.sigterm_when = [&](const std::string &stdout_so_far) {
        if (!typed) return false;
        if (!started) return true;
        if (!idle_recorded) {
            if (!rvtest::holds_in_order(log_of(home), {"Rider controls: steer 0.00 throttle 1.00",
                                                       "Rider controls: steer 0.00 throttle 0.00"}))
                return false;
            std::error_code ec;
            size_t blocks = (size_t)std::filesystem::file_size(file, ec) / block_bytes;
            idle_recorded = once_recorded(file, blocks + 2 * 128);
        }
        return idle_recorded(stdout_so_far);
    };
    std::thread typist([&] {
        run_quietly({"/usr/bin/xdotool", "search", "--sync", "--name", "Rutvane", "windowfocus", "--sync", "%1"},
                    x.display);
        started = rvtest::start_new_race_on_the_menu(x.display, home.path + "Rutvane/lastlog.txt", 60);
        if (started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            run_quietly({"/usr/bin/xdotool", "keydown", "x"}, x.display);
            std::this_thread::sleep_for(std::chrono::milliseconds(4000));
            run_quietly({"/usr/bin/xdotool", "keyup", "x"}, x.display);
            // The engine falls back to idle, heard too.
            std::this_thread::sleep_for(std::chrono::milliseconds(4000));
        }
        typed = true;
    });
    rvtest::run_result r =
        rvtest::run_program({RV_EXE, "--track", "rabbithill", "--record-audio", file, "--super-debug"}, opts);
    typist.join();
    EXPECT_EQ(r.status, 0) << r.err;
    std::string raw = rvtest::read_file(file), log = log_of(home);
    ASSERT_TRUE(started) << log.substr(0, 4000);
    ASSERT_GT(raw.size(), (size_t)block_bytes * 128 * 3) << log.substr(0, 4000);
    std::vector<float> mono(raw.size() / 2);
    for (size_t i = 0; i < mono.size(); i++)
        mono[i] = ((float)(uint8_t)raw[2 * i] + (float)(uint8_t)raw[2 * i + 1]) / 2 - 128;

    // The player's race: the logged periods after the last reset (where the
    // race's tick starts again), all of one slot.
    std::vector<logged_period> all = logged_periods(log), periods;
    ASSERT_FALSE(all.empty()) << log.substr(0, 4000);
    size_t first = 0;
    for (size_t i = 1; i < all.size(); i++)
        if (all[i].tick < all[i - 1].tick) first = i;
    ASSERT_GT(first, 0u) << "no second race in the log";
    periods.assign(all.begin() + (long)first, all.end());
    ASSERT_GT(periods.size(), 20u) << log.substr(0, 4000);
    // The player's race is not silent, not for a second of it. Only its own
    // stretch counts: how long the menus stay up before it starts depends
    // on the machine's load.
    const size_t second_frames = 88320;
    size_t race_from = std::min(mono.size(), (size_t)(periods.front().run_tick - 1) * 690);
    std::string quiet;
    for (size_t from = race_from; from + second_frames <= mono.size(); from += second_frames) {
        size_t loud = 0;
        for (size_t i = from; i < from + second_frames; i++) loud += std::fabs(mono[i]) >= 2;
        if (loud < second_frames / 200)
            quiet +=
                "second " + std::to_string((from - race_from) / second_frames) + ": " + std::to_string(loud) + "\n";
    }
    EXPECT_TRUE(quiet.empty()) << quiet;
    // Every race tick records one block, whichever race it runs: block k of
    // the recording is the run's tick k + 1, so a logged period's block
    // comes from its run tick, not its race tick. The sound is written a
    // tenth of a second (about 13 ticks) ahead of its playing. A window
    // holds at least two idle firings besides the longest lag searched.
    const int window_ticks = 48, lead_ticks = 13;
    int checked = 0, matched = 0;
    double shortest = 1, longest = 0;
    std::string misses;
    for (size_t i = 0; i < periods.size(); i++) {
        const logged_period &p = periods[i];
        EXPECT_EQ(p.slot, periods[0].slot);
        EXPECT_EQ(p.run_tick - p.tick, periods[0].run_tick - periods[0].tick) << "the race tick and the run's apart";
        size_t first_frame = (size_t)(p.run_tick - 1 + lead_ticks) * 690;
        if (p.tick < 64 || first_frame + (size_t)window_ticks * 690 > mono.size()) continue;
        // Steady engines only: every period logged over the window within a
        // twentieth.
        bool steady = i + 1 < periods.size();
        for (size_t j = i + 1; j < periods.size() && periods[j].tick <= p.tick + window_ticks; j++)
            steady = steady && std::fabs(periods[j].period - p.period) <= 0.05 * p.period;
        if (!steady) continue;
        double heard = dominant_period(mono, first_frame, (size_t)window_ticks * 690);
        checked++;
        matched += std::fabs(heard - p.period) <= 0.1 * p.period;
        if (std::fabs(heard - p.period) > 0.1 * p.period)
            misses += "tick " + std::to_string(p.tick) + " rpm " + std::to_string(p.rpm) + " period " +
                      std::to_string(p.period) + " heard " + std::to_string(heard) + "\n";
        shortest = std::min(shortest, p.period);
        longest = std::max(longest, p.period);
    }
    EXPECT_GE(checked, 10);
    EXPECT_GE(matched, checked * 9 / 10) << misses;
    // The throttle sped the engine up: the period shortened.
    EXPECT_LT(shortest, longest * 0.6);
}
