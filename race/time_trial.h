// The time trial: one player on an empty track, timed lap by lap from a
// flying start against the ghost of the fastest lap ridden there. The lap
// being ridden is recorded as the track's "lastlap.rvdemo"; a lap that beats
// the ghost becomes its "fastlap.rvdemo".
#pragma once

// Restarts the attempt: no demo, no ghost, the player at the flying start.
void time_trial_reposition();
// The last step of a race tick in a time trial, given the laps completed by
// the player (slot 0) and the ghost (slot 1) before the tick.
void time_trial_step(int player_laps_before, int ghost_laps_before);
// Copies the track's last-lap demo over its fastest-lap demo, through a file
// beside it, so a failed copy leaves the old fastest lap; 1 when copied.
[[nodiscard]] int time_trial_keep_last_lap();
