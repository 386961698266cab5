// The frame loop: one frame drawn, the engine sound fed, the frame step
// measured, then fixed ticks of sim_dt up to the frame's target time.
#pragma once

// The loop's own state.
extern double frame_wall_time;   // wall time of the last timing point, s
extern double sim_target_time;   // simulated time the ticks must reach
extern double sim_reached_time;  // simulated time reached so far
extern unsigned frame_time_histogram[8];
extern double frame_step_min;  // smallest frame step seen (1.0 at first)
extern double frame_step_max;  // largest frame step seen
extern int game_paused;
extern int menu_page_changed;
// Ticks that ran the race since the loop started.
extern long race_ticks_run;

// The choice of one frame's step, from the measured time alone.
struct frame_step_choice {
    double sleep;  // seconds to sleep first (0: none)
    double step;   // the frame step w; 0: sleep, then measure again
};

// The bucket of frame_time_histogram for a real frame duration: the smallest
// k in 0..6 with elapsed < sim_dt * 2^k, else 7.
int frame_time_bucket(double elapsed);

// The step for `elapsed` seconds since the last timing point. Offline a lock
// rate above 0 fixes the step at 1/rate (sleeping the rest), warp gives 100
// ticks; otherwise at least one tick must have passed (else sleep the rest
// and measure again) and the step is capped at 0.125 s. Online the lock rate
// and warp have no effect.
frame_step_choice frame_step_choose(double elapsed, int online, float lock_fps, int warp);

// Online: the step stretched or shrunk to follow the server's tick count.
double frame_step_stretch(double step, int server_tick, int race_tick, int race_start_tick);

// One tick of sim_dt: input dispatch, the local rider's controls, the network
// client and, unless held (paused, title screen, offline menu over the local
// rider, editor offline, online before the server's first tick), the race.
void frameloop_tick();

// With "--warp", offline: once the live leader has completed the race's laps,
// rotates grid_entries by one place and resets the race (a failed reset says
// so on the console and brings the main menu up). 1 when a restart was due.
int frameloop_warp_restart();

// The frame's captions over the 3D view: "Paused" on line 2 of a 30-line
// text overlay while paused, and the online warm-up notice on line 29.
void frameloop_draw_captions();

// Draws one frame, from cleared colour and depth buffers, and ends it.
// Returns 0 when the frame could not be ended.
[[nodiscard]] int frameloop_draw_frame();
// Runs the loop until quit_requested is set or a frame cannot be ended.
// Returns 1 after a quit, 0 after a failed buffer swap.
[[nodiscard]] int frameloop_run();
