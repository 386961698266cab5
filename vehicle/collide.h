// Bike collisions with the terrain, track objects and other bikes.
#pragma once

struct bike;
struct shape;
struct dxBody;

// NOT YET BUILT: contact generation; until then nothing touches.
int bike_collide_terrain(bike *b);
int bike_collide_object(bike *b, shape *s, dxBody *body, const float position[3], const float rotation[9]);
int bike_collide_bike(bike *a, bike *b, int flag);
int bike_step_hook(bike *b);
