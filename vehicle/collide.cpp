#include "vehicle/collide.h"

// NOT YET BUILT: wheel, sphere-set and bike-against-bike contacts.
int bike_collide_terrain(bike *) { return 0; }
int bike_collide_object(bike *, shape *, dxBody *, const float *, const float *) { return 0; }
int bike_collide_bike(bike *, bike *, int) { return 0; }
int bike_step_hook(bike *) { return 0; }
