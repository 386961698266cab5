#include "vehicle/roost.h"

// NOT YET BUILT: no dirt and no ruts yet.
void bike_emit_roost(bike *, int) {}
void bike_dig_ruts(bike *) {}
