#include "vehicle/crash.h"

// NOT YET BUILT: crashes come with the bike's dynamics.
void crash_check(bike *) {}
void crash_start(bike *) {}
void crash_pull_back(bike *) {}
void crashed_feet_step(bike *) {}
