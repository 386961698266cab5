// Wheel effects: the dirt thrown by the wheels (roost and splash) by ground
// material, the wheel-track ring and the ruts dug behind the bike.
#pragma once

struct bike;
struct bike_wheel;
struct particle;
struct roost_params;

// Where thrown dirt goes: the front end points it at its particle pool at
// start-up; until then (and in tools) the dirt goes nowhere. The result (1
// thrown, 0 when the pool is exhausted) is ignored.
typedef int (*roost_spawn_fn)(const float position[3], const float velocity[3], const roost_params *params);
extern roost_spawn_fn roost_spawn;

// Both wheels' dirt for this tick, the particle budget drawn from the roost
// frequency setting. simulated: 0 for a remote or replayed rider, whose wheel
// contact is then probed here.
void bike_emit_roost(bike *b, int simulated);
// One wheel's dirt: every roost slot of the tile under its contact, at most n
// particles a slot, roost thrown at most max_angle around the axle.
void emit_wheel_roost(bike_wheel *w, int simulated, int n, float max_angle);
// Records the wheel's contact and ground force into the bike's ring.
void record_wheel_track(bike *b, bike_wheel *w);
// Records both wheels' tracks and digs up to four samples that lie 10 ft or
// more behind the bike, moving soil opposite to the ground's force. Nothing
// while the erode setting is 0.
void bike_dig_ruts(bike *b);
