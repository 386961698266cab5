// The frame loop and its fixed-tick scheduler.
#include "app/frameloop.h"
#include "terrain/terrain.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/cmdline.h"
#include "app/dispatch.h"
#include "app/view.h"
#include "core/clamp.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/util.h"
#include "editor/editor.h"
#include "front/engine_sound.h"
#include "front/front.h"
#include "front/hud.h"
#include "front/menu.h"
#include "front/overlay.h"
#include "front/widgets.h"
#include "front/world_view.h"
#include "gfx/font.h"
#include "gfx/scene.h"
#include "net/net.h"
#include "platform/audio.h"
#include "platform/devices.h"
#include "platform/log.h"
#include "platform/system.h"
#include "platform/window.h"
#include "race/gates.h"
#include "race/ghosts.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/standings.h"
#include "race/track.h"
#include "terrain/lod.h"
#include "vehicle/bike_step.h"
#include "vehicle/course.h"
#include "vehicle/world.h"

// Drives the game as draw, measure, catch up: a frame is drawn and its sound fed, its duration
// becomes a step added to sim_target_time, and ticks of sim_dt run until sim_reached_time is no
// longer behind. The choice of a step is plain arithmetic on its arguments, while measure_frame
// reads the clock, sleeps and asks again. A tick dispatches input before it decides whether the
// race may advance, so events are still handled while the game is paused or a menu is open.
// frameloop_run has to set the wall time and both simulated times before the first frame, because
// every later value is a difference from them.
double frame_wall_time;
double sim_target_time;
double sim_reached_time;
unsigned frame_time_histogram[8];
int game_paused;
long race_ticks_run;

int frame_time_bucket(double elapsed) {
    // Each limit is twice the one before. A frame of 3 ticks fails the limits of 1 and 2 ticks,
    // passes the one of 4 and lands in bucket 2; from 64 ticks up the last bucket takes it.
    for (int k = 0; k < 7; k++)
        if (elapsed < sim_dt * (double)(1 << k)) return k;
    return 7;
}

frame_step_choice frame_step_choose(double elapsed, int online, float lock_fps, int warp) {
    frame_step_choice c = {0.0, 0.0};
    if (!online && lock_fps > 0) {
        // The step is the period however long the frame really took. At 50 frames per second a
        // frame measured at 5 ms sleeps 15 ms and steps 20 ms, and one measured at 30 ms also
        // steps 20 ms, so simulated time then falls behind the wall clock.
        double period = 1.0 / lock_fps;
        if (elapsed < period) c.sleep = period - elapsed;
        c.step = period;
    } else if (!online && warp) {
        c.step = 100 * sim_dt;
    } else if (elapsed >= sim_dt) {
        // The cap stops a slow frame from demanding so many ticks that the next frame is slower
        // still: after a stall of 0.5 s only 0.125 s is simulated.
        c.step = elapsed < 0.125 ? elapsed : 0.125;
    } else {
        // The step stays 0 here, which is what makes measure_frame sleep and measure again.
        c.sleep = sim_dt - elapsed;
    }
    return c;
}

double frame_step_stretch(double step, int server_tick, int race_tick, int race_start_tick) {
    // Seconds by which this race trails the tick just before the server's; negative when it is
    // ahead of that tick.
    double lag = (double)(server_tick - race_tick - 1) * sim_dt;
    // Ahead of the server the step shrinks with the distance: 0.5 s ahead gives 0.75 of the step,
    // and a second or more gives half. It never reaches 0, so time keeps moving.
    if (lag < 0) return step * (0.5 + 0.5 * clamp01(lag + 1));
    // Once the race has started the catch-up is gentle, at most 1.125 times the step, reached at a
    // lag of 1/8 s. Before the start the line below allows up to 4 times, reached at a lag of one
    // second.
    if (race_tick >= race_start_tick) return step * (1 + 0.125 * clamp01(8 * lag));
    return step * (1 + 3 * clamp01(lag));
}

static double wall_now() {
    int s = 0, us = 0;
    time_now(&s, &us);
    return s + us * 1e-6;
}

static void sleep_seconds(double seconds) {
    if (seconds <= 0) return;
    int whole = (int)seconds;
    int micro = (int)((seconds - whole) * 1e6);
    sleep_for(whole, micro);
}

static int viewed_is_local() {
    return viewed_slot >= 0 && viewed_slot < RIDER_SLOTS && rider_slot_table[viewed_slot].kind == SLOT_LOCAL;
}

// "P6" frames to standard output, rows from the top down. A frame goes out
// whole: a quit signal that arrives while a reader holds the pipe full cuts
// no frame short, and the loop ends after it.
static void capture_video_frame(int w, int h) {
    if (w <= 0 || h <= 0) return;
    char header[64];
    int header_bytes = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h);
    size_t row = (size_t)w * 3, pixel_bytes = row * (size_t)h;
    // One block holds the header, the pixels and a spare row at the end for swapping, so the frame
    // can go out in a single write without the spare row.
    unsigned char *frame = (unsigned char *)std::malloc((size_t)header_bytes + pixel_bytes + row);
    if (!frame) return;
    std::memcpy(frame, header, (size_t)header_bytes);
    unsigned char *pixels = frame + header_bytes, *spare = pixels + pixel_bytes;
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    // glReadPixels delivers the bottom row first, so rows trade places around the middle. With an
    // odd height the middle row is already in place and h / 2 leaves it out.
    for (int y = 0; y < h / 2; y++) {
        unsigned char *a = pixels + row * (size_t)y, *b = pixels + row * (size_t)(h - 1 - y);
        std::memcpy(spare, a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, spare, row);
    }
    // The frame is written to the descriptor, past stdio's buffer; text still waiting there has to
    // leave first or it would land after the frame.
    std::fflush(stdout);
    if (!platform_write_whole(fileno(stdout), frame, (size_t)header_bytes + pixel_bytes)) {
        // The reader is gone or the output is full: no later frame would
        // arrive whole either, so the recording stops here.
        log_printf("Video recording stopped: standard output could not be written\n");
        main_options.record_video = 0;
    }
    std::free(frame);
}

// A caption on line `line` (from 1) of the 30-line text overlay, whose
// origin is the top line: line k lies k - 1 units below it.
static void draw_caption(int line, const char *text) {
    overlay_begin_text(30);
    glPushMatrix();
    glTranslatef(0.0f, -(float)(line - 1), 0.0f);
    float ratio = drawable_height > 0 ? (float)drawable_width / (float)drawable_height : 1.0f;
    text_draw_centred_shadowed(1, 1, 1, 1, 0.0f, 30.0f * ratio, text);
    glPopMatrix();
    overlay_end();
}

void frameloop_draw_captions() {
    if (game_paused && main_options.show_paused_caption) draw_caption(2, "Paused");
    if (viewed_is_local() && net_online() && net_client.race_slot == RIDER_SLOTS)
        draw_caption(29, "Warmup mode - collisions disabled");
}

int frameloop_draw_frame() {
    dorl_frame *frame = gl_frame_begin(app_window);
    // Having no frame to draw into counts as success: the loop goes on with its ticks and tries
    // again, whereas 0 would end it.
    if (!frame) return 1;
    // Every frame starts from cleared colour and depth: the sky has no floor,
    // so where no ground is drawn nothing else covers the last frame's pixels.
    glDepthMask(GL_TRUE);
    // glClear leaves depth untouched while depth writes are masked, so the mask has to be opened
    // first.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawable_width = frame->width;
    drawable_height = frame->height;
    if (window_video_mode == 1) {
        config_window_width = drawable_width;
        config_window_height = drawable_height;
    }
    set_projection((float)drawable_width, (float)drawable_height, (float)fov_slider.value);
    view_draw(main_options.show_hud);
    if (main_options.show_hud) draw_results_table(viewed_slot);
    // Taken before the captions and the menu are drawn, so a recording shows the view and its HUD
    // without them.
    if (main_options.record_video && !game_paused && view_mode != VIEW_TITLE)
        capture_video_frame(drawable_width, drawable_height);
    frameloop_draw_captions();
    draw_menu();
    if (main_options.glfinish) glFinish();
    return gl_frame_end(app_window);
}

static void feed_engine_sound() {
    if (!app_audio) return;
    double factor;
    if (game_paused || view_mode == VIEW_EDITOR)
        factor = 0;
    else if (menu_state.page == PAGE_NONE)
        factor = 1;
    else
        factor = viewed_is_local() ? 0 : 0.25;
    // Sliders count in tenths. Watching another rider with a menu open and the volume at 8 gives
    // 0.25 * 8 / 10 = 0.2.
    double gain = factor * volume_slider.value / 10;
    for (int i = 0; i < RIDER_SLOTS; i++) {
        if (!rider_slot_table[i].bike || !engine_sounds[i].sample) continue;
        // Ghosts get gain 0 but are still updated. Riders other than the viewed one are scaled a
        // second time: a gain of 0.2 with the competitor slider at 5 becomes 0.1.
        double g = rider_is_ghost(i) ? 0 : i == viewed_slot ? gain : gain * competitor_volume_slider.value / 10;
        engine_sound_update(rider_slot_table[i].bike, &engine_sounds[i], i, (float)g);
    }
    // The viewed engine's firing period, every 1/8 s of race time.
    static int logged_tick = -1000000;
    if (debug_level > 1 && viewed_slot >= 0 && viewed_slot < RIDER_SLOTS && rider_slot_table[viewed_slot].bike &&
        engine_sounds[viewed_slot].sample && (race_clock.tick - logged_tick >= 16 || race_clock.tick < logged_tick)) {
        logged_tick = race_clock.tick;
        const engine_sound_state &s = engine_sounds[viewed_slot];
        float rpm = bike_engine_rpm(rider_slot_table[viewed_slot].bike);
        float rate = (rpm > s.block.min_rpm ? rpm : s.block.min_rpm) * s.block.cycles_per_revolution / 60;
        // Written as a negated test so that a NaN rate also becomes 5, which keeps the division
        // below finite.
        if (!(rate >= 5)) rate = 5;
        // The run's tick count is the recording's block count: each race
        // reset starts the race's tick again, not the recording.
        log_printf("Sound: tick %d slot %d %.0f rpm, firing period %.6f s, run tick %ld\n", race_clock.tick,
                   viewed_slot, rpm, 1 / rate, race_ticks_run);
    }
    audio_update(app_audio);
}

// Measures the frame and advances the target time by its step.
static void measure_frame() {
    double now = wall_now();
    double elapsed = now - frame_wall_time;
    frame_time_histogram[frame_time_bucket(elapsed)]++;
    double step;
    for (;;) {
        frame_step_choice c = frame_step_choose(elapsed, net_online(), main_options.lock_fps, main_options.warp);
        if (c.step > 0) {
            // Only the fixed step of a lock rate arrives with a sleep as well. The step is already
            // known then, so the clock is read again just to start the next frame's measurement
            // after the sleep.
            if (c.sleep > 0) {
                sleep_seconds(c.sleep);
                now = wall_now();
            }
            step = c.step;
            break;
        }
        sleep_seconds(c.sleep);
        now = wall_now();
        elapsed = now - frame_wall_time;
    }
    // The extremes are recorded before the online stretch, so they describe the frames and not the
    // chase after the server.
    if (step < frame_step_min) frame_step_min = step;
    if (step > frame_step_max) frame_step_max = step;
    if (net_online()) step = frame_step_stretch(step, net_client.server_tick, race_clock.tick, race_clock.start_tick);
    frame_wall_time = now;
    sim_target_time += step;
    game_clock += step;
}

static void read_cursor() {
    static int last_x = -1000000, last_y = -1000000;
    cursor_x = cursor_axis_x ? input_axis_read(cursor_axis_x) : 0;
    cursor_y = cursor_axis_y ? input_axis_read(cursor_axis_y) : 0;
    int moved = cursor_x != last_x || cursor_y != last_y;
    // The position is remembered even with no menu up, so movement made during riding is not
    // reported as new when a menu opens.
    last_x = cursor_x;
    last_y = cursor_y;
    if (menu_state.page < 0 || !moved) return;
    menu_mouse_moved(mouse_left_held);
}

void frameloop_tick() {
    sim_reached_time += sim_dt;
    double now = wall_now();
    // The wall time this tick stands for. With now at 100.00, the target at 2.00 and this tick
    // reaching 1.98, it takes events stamped up to 99.98. The frame's last tick reaches or passes
    // the target, so tick_wall is not before now and all pending events are dispatched.
    double tick_wall = now - (sim_target_time - sim_reached_time);
    int seconds = (int)tick_wall;
    int micro = (int)((tick_wall - seconds) * 1e6);
    dispatch_tick_events(seconds, micro, tick_wall >= now);
    dispatch_tick_axes();
    int connect = net_client.connect_target != nullptr;
    // A pending connection overrides the menu's hold, since net_update further down has to run for
    // it to make progress.
    if (viewed_is_local() && menu_state.page != PAGE_NONE && !connect) return;
    if (view_mode == VIEW_EDITOR) {
        editor_update();
        if (!connect) return;
    } else if (menu_state.page == PAGE_NONE && view_mode != VIEW_TITLE) {
        if (viewed_is_local())
            apply_rider_controls();
        else
            view_spectator_tick();
    }
    if (connect) {
        game_paused = 0;
        net_update();
        if (!track_loaded) view_mode = VIEW_TITLE;
    }
    if (game_paused || view_mode == VIEW_TITLE) return;
    if (net_online() && net_client.server_tick <= 0) return;
    race_tick();
    race_ticks_run++;
    if (main_options.record_audio_file && app_audio && audio_current_driver() == &readback_driver) {
        // One block is read for each tick that ran the race, which keeps the recording in step
        // with simulated time. Reading comes before the test of the stream, so blocks are still
        // taken after recording has stopped.
        const uint8_t *block = audio_read_block(app_audio);
        if (block && audio_capture_stream &&
            !stream_write_whole(audio_capture_stream, block, audio_capture_block_bytes)) {
            log_printf("Audio recording stopped: '%s' could not be written\n", main_options.record_audio_file);
            stream_close(audio_capture_stream);
            audio_capture_stream = nullptr;
        }
    }
}

int frameloop_warp_restart() {
    // Warp is offline only; a lap without gate entries never completes.
    if (!main_options.warp || net_online() || gate_sequence.lap_count <= 0 || race_state.live_count <= 0) return 0;
    if (race_leader_laps() < race_clock.total_laps) return 0;
    int rotated[RIDER_SLOTS];
    // Each entry moves one place on and the last wraps to the first. A separate array is needed
    // because shifting in place would overwrite entries not yet moved.
    for (int i = 0; i < RIDER_SLOTS; i++) rotated[(i + 1) % RIDER_SLOTS] = grid_entries[i];
    std::memcpy(grid_entries, rotated, sizeof rotated);
    // A failed reset says so and brings the main menu up.
    (void)menu_race_reset({.slot_list = grid_entries,
                           .record_demo = record_demo_choice.selected,
                           .race_length = race_ticks_of_minutes(minutes_slider.value),
                           .laps = (int)laps_slider.value,
                           .skill = robot_skill_choice.selected},
                          PAGE_MAIN);
    return 1;
}

int frameloop_run() {
    frame_wall_time = wall_now();
    // Both start equal, so no tick runs before a frame has been measured. Ticks are whole, so the
    // time reached may pass the target: a target of 2.5 ticks runs 3, and a next step of 1 tick
    // then needs only one more.
    sim_target_time = 0;
    sim_reached_time = 0;
    long frames = 0;
    for (;;) {
        if (platform_quit_signalled()) quit_requested = 1;
        if (quit_requested) break;
        // The mode is settled before drawing because the previous frame's ticks may have unloaded
        // the track or changed the rider in view.
        view_choose();
        if (!frameloop_draw_frame()) return 0;
        feed_engine_sound();
        measure_frame();
        read_cursor();
        menu_page_changed = 0;
        while (sim_reached_time < sim_target_time) frameloop_tick();
        frames++;
        if (view_mode != VIEW_TITLE) {
            frameloop_warp_restart();
            terrain_update_step(app_terrain);
            console_update_visible(game_clock);
        }
    }
    log_printf("Frame loop ended after %ld frames\n", frames);
    return 1;
}
