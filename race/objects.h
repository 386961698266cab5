// The track's trackside objects: billboards (trees, banners, the boards,
// the flaggers and the dirt particles' quads) and statues (solid models with
// a sphere set, the starting-gate pieces first), their files "billboards"
// and "statues" with the savers, the 8 x 8 grid that finds the statues near
// a rider, and the rider-object collisions.
#pragma once

#include <cstdint>

#include "platform/array.h"

struct bike;
struct mesh_part;
struct shape;

struct billboard {
    float x;
    float base_height;  // world height of the bottom edge, fixed when added
    float z;
    float height;
    float y_offset;    // above the terrain
    float aspect;      // width / height
    int depth_key;     // written by the world view's sort
    uint32_t texture;  // 0: not drawn
    uint8_t tint[4];   // red, green, blue, alpha
};

struct statue {
    mesh_part *model;   // null: none
    shape *sphere_set;  // the statue's private copy, null: none
    uint32_t texture;
    uint32_t normal_map;
    uint32_t specular_map;
    float x;
    float base_height;  // terrain height at (x, z) + y offset
    float z;
    float y_offset;
    float angle;            // heading, or a facing code of 3.25 or more
    float orientation[9];   // row-major
    float facing_distance;  // 0, or 2^angle feet beyond which it faces the viewer
    int contact_tick;       // race tick of the last rider contact, STATUE_UNTOUCHED when none
};

// The particles own the first 2000 billboards.
enum { PARTICLE_BILLBOARDS = 2000 };
// The contact tick of a statue no rider has touched since the race began.
enum { STATUE_UNTOUCHED = 0 };
// An angle from which a statue turns to face the viewer.
constexpr float STATUE_FACING_ANGLE = 3.25f;

extern growable_array billboards;              // billboard
extern growable_array billboard_sort_scratch;  // int32, two per billboard
extern growable_array statues;                 // statue
// The list counts when the "billboards" file began to load: the savers write
// only the entries from here on.
extern int first_file_statue;
extern int first_file_billboard;

// 8 x 8 cells of int32 statue indices over the middle three quarters of the terrain.
enum { STATUE_GRID_SIDE = 8 };
extern growable_array statue_grid[STATUE_GRID_SIDE * STATUE_GRID_SIDE];
// The two scratch lists the collisions merge cell lists in; they live as long as the program.
extern growable_array statue_merge_lists[2];

// Creates the empty billboard, scratch and statue lists and the grid cells.
void track_objects_create();
// Frees the lists, every statue's shape copy and the grid cells' items.
void track_objects_free();

// The texture name may carry a "#rrggbb#" tint prefix, and may be null.
// The new billboard's index, or -1 (nothing added) when memory is short.
[[nodiscard]] int billboard_add(float x, float y_offset, float z, float height, float aspect, const char *texture_name);
void billboards_load(const char *path);
// Removes billboard `index` (with its two numbers of the view's sort list);
// the later ones move down one.
void billboard_remove(int index);
// Writes "@<folder>/billboards"; 1, or 0 with "Can't open 'billboards'".
[[nodiscard]] int billboards_save();

// Any name may be null.
int statue_add(float x, float y_offset, float z, float angle, const char *model_name, const char *texture_name,
               const char *shape_name);
void statue_reseat(statue *s);
// Every statue untouched: a new race keeps no contact of the one before.
void statues_clear_contacts();
// Removes statue `index` and its shape copy; the later ones move down one
// and the grid is rebuilt.
void statue_remove(int index);
void statues_load(const char *path);
// Writes "@<folder>/statues"; 1, or 0 with "Can't open 'statues'".
[[nodiscard]] int statues_save();

// The grid cell (0..7) of a world coordinate on either axis.
int statue_grid_cell(float v);
void statue_grid_insert(int index);
void statue_grid_rebuild();
// The terrain, then the statues within 6 ft of the frame.
void collide_bike_with_track(bike *b);
// heap_sort comparator on bike pointers: the fastest first.
int compare_bike_speed(const void *a, const void *b);
