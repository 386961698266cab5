// Geometric primitives of the collision code: nearest ring point, plane
// distance and line-plane meeting point, and the depth tests of a sphere and
// of a torus (a wheel) against one triangle. Single precision throughout.
//
// Triangles are three vertices whose (T1 - T0) x (T2 - T0) points up (the
// terrain grid order). Every depth test returns the penetration depth (above
// zero when touching), a contact point and a normal pointing from the
// triangle toward the tested body.
#pragma once

struct geo_triangle {
    float v[3][3];
};

// The point of the ring (centre p, axis a, radius r_ring) nearest to x. A
// point on the axis gets a fixed substitute direction.
void ring_closest_point(const float p[3], const float a[3], float r_ring, const float x[3], float out[3]);

// |(x - q)·d| / |d|; 0 when d is zero.
float point_plane_distance(const float q[3], const float d[3], const float x[3]);

// 1 and l + t·d with t = ((q - l)·m)/(d·m); 0 and l itself when d·m = 0.
int line_plane_intersect(const float l[3], const float d[3], const float q[3], const float m[3], float out[3]);

// Sphere (centre x, radius r) against a triangle: depth, point, unit normal.
float point_triangle_depth(const float x[3], float r, const geo_triangle *t, float point[3], float normal[3]);

// Torus (centre p, axis a, ring radius R, tube radius r) against a triangle:
// depth, point, unit normal. A ring parallel to the triangle (a wheel lying
// flat) takes any direction across its axis as its lowest.
float torus_triangle_depth(const float p[3], const float a[3], float ring_r, float tube_r, const geo_triangle *t,
                           float point[3], float normal[3]);
// The same where its depth would exceed floor (at least 0); otherwise some
// depth not above floor. For searches that keep only the deepest contact.
float torus_triangle_depth_above(const float p[3], const float a[3], float ring_r, float tube_r, const geo_triangle *t,
                                 float floor, float point[3], float normal[3]);
// The same, but 0 wherever the full test turns to its edge and corner search.
float torus_triangle_depth_quick(const float p[3], const float a[3], float ring_r, float tube_r, const geo_triangle *t,
                                 float point[3], float normal[3]);
// The edge and corner search: distance between the ring and the triangle's
// boundary, with point and normal. n is the unnormalised triangle normal.
// Where an edge point nearest to the ring wins, the normal is the
// unnormalised direction from that point to the ring.
float torus_triangle_helper(const float p[3], const float a[3], float ring_r, float tube_r, const geo_triangle *t,
                            const float n[3], float point[3], float normal[3]);
