// Crashes, the crashed rider and the loose feet.
#pragma once

struct bike;

// NOT YET BUILT: crash detection, start, pull-back and the loose feet.
void crash_check(bike *b);
void crash_start(bike *b);
void crash_pull_back(bike *b);
void crashed_feet_step(bike *b);
