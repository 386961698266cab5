// Wheel effects: roost, wheel tracks and ruts.
#pragma once

struct bike;

// NOT YET BUILT: dirt thrown by the wheels and ruts dug behind them.
void bike_emit_roost(bike *b, int simulated);
void bike_dig_ruts(bike *b);
