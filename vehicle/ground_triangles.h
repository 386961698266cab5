// The height grid's triangles as the contact tests see them.
#pragma once

#include "terrain/terrain.h"
#include "vehicle/geometry.h"

inline float ground_sample(const terrain *t, int x, int z) {
    int c = t->samples_per_side;
    x = x < 0 ? 0 : (x > c - 1 ? c - 1 : x);
    z = z < 0 ? 0 : (z > c - 1 ? c - 1 : z);
    return t->heights[(size_t)z * c + x];
}

inline void ground_vertex(const terrain *t, int x, int z, float out[3]) {
    out[0] = (float)x * t->spacing;
    out[1] = ground_sample(t, x, z);
    out[2] = (float)z * t->spacing;
}

// The two triangles of cell (x, z) in grid order, normals up.
inline void ground_cell_triangles(const terrain *t, int x, int z, geo_triangle tri[2]) {
    int f = ((x ^ z) & 1) == 0;
    ground_vertex(t, x, z, tri[0].v[0]);
    ground_vertex(t, x, z + 1, tri[0].v[1]);
    ground_vertex(t, x + 1, z + f, tri[0].v[2]);
    ground_vertex(t, x + 1, z + 1, tri[1].v[0]);
    ground_vertex(t, x + 1, z, tri[1].v[1]);
    ground_vertex(t, x, z + 1 - f, tri[1].v[2]);
}
