// Dab, standstill hold and realign after a fall: a slow rider puts a foot
// down and holds the bike up, and a fallen bike is picked up and turned
// toward the fastest learned line.
#pragma once

struct bike;

// The automatic sit/dab of the dab-when-stopped option and the standstill
// hold: the bike step runs it when that option is set and no back-up pulse
// acts this tick. Overrides sit_dab and the brakes for this tick only (the
// bike step restores them).
void dab_auto_sit(bike *b);
// The dab ramp, the realign motors and the dab roll torque; the bike step
// runs it after the brakes and steering.
void dab_and_realign(bike *b);
// The point of the fastest learned line a little ahead of the bike (a
// robot's own path for a robot), or the rider's next timing gate when there
// is no line; depth is 0 from callers. 1 with the world point written, 0 when
// the track has neither a line nor a gate for it.
int nearest_fastest_line_point(bike *b, float out[3], int depth);
