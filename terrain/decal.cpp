/*
 * Keeps a grid over the terrain whose cells list, in ascending order, the numbers of the decals
 * whose bounding box reaches them, and answers area queries by merging those lists. Adding,
 * removing and marking derive the box from the decal's current fields, so a decal has to be
 * removed before it is changed and added again afterwards, or entries stay behind; this also
 * dirties both its old and its new ground.
 */
#include "terrain/decal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/util.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"

// For aspect 2, size 4 and angle 0 the half-extents are 4 and 2; a quarter turn swaps them.
void decal_footprint(const decal *d, float *hx, float *hz) {
    float w = d->aspect * d->size;
    *hx = std::fabs(w * d->cosine / 2.0f) + std::fabs(d->size * d->sine / 2.0f);
    *hz = std::fabs(w * d->sine / 2.0f) + std::fabs(d->size * d->cosine / 2.0f);
}

int decal_storage_create(terrain *t) {
    decal_storage_free(t);
    // Failures are only collected, so each array has been through init before the common release.
    int ok = growable_array_init(&t->decals, sizeof(decal));
    for (int r = 0; r < DECAL_GRID_SIDE; r++)
        for (int c = 0; c < DECAL_GRID_SIDE; c++) ok &= growable_array_init(&t->decal_grid[r][c], sizeof(int32_t));
    ok &= growable_array_init(&t->decal_merge[0], sizeof(int32_t));
    ok &= growable_array_init(&t->decal_merge[1], sizeof(int32_t));
    if (!ok) {
        decal_storage_free(t);
        return 0;
    }
    return 1;
}

void decal_storage_free(terrain *t) {
    growable_array_free(&t->decals);
    for (int r = 0; r < DECAL_GRID_SIDE; r++)
        for (int c = 0; c < DECAL_GRID_SIDE; c++) growable_array_free(&t->decal_grid[r][c]);
    growable_array_free(&t->decal_merge[0]);
    growable_array_free(&t->decal_merge[1]);
}

void decal_grid_clear(terrain *t) {
    for (int r = 0; r < DECAL_GRID_SIDE; r++)
        for (int c = 0; c < DECAL_GRID_SIDE; c++) t->decal_grid[r][c].count = 0;
}

// With extent 1024, 300 falls in cell 2. Positions off the terrain go to the border cells, for
// decals and queries alike, so they still meet.
static int grid_index(float v, float extent) {
    float f = std::floor(v / extent * 8.0f);
    if (!(f >= 0.0f)) return 0;  // also NaN
    if (f > 7.0f) return 7;
    return (int)f;
}

struct cell_range {
    int c0, c1, r0, r1;
};

static cell_range footprint_cells(const terrain *t, const decal *d) {
    float hx, hz;
    decal_footprint(d, &hx, &hz);
    float e = t->extent;
    return {grid_index(d->x - hx, e), grid_index(d->x + hx, e), grid_index(d->z - hz, e), grid_index(d->z + hz, e)};
}

// Makes room for at least `wanted` numbers by doubling; 0 when memory is short.
static int reserve_numbers(growable_array *a, int wanted) {
    if (wanted <= a->capacity) return 1;
    int capacity = a->capacity > 0 ? a->capacity : 16;
    while (capacity < wanted) capacity *= 2;
    void *grown = std::realloc(a->items, (size_t)capacity * sizeof(int32_t));
    if (!grown) return 0;
    a->items = grown;
    a->capacity = capacity;
    a->elem_size = sizeof(int32_t);
    return 1;
}

static void cell_insert(growable_array *cell, int32_t number) {
    int32_t *items = static_cast<int32_t *>(cell->items);
    // Stops after the last entry not above number: in {2, 5, 9}, 7 goes in front of 9, while 5 is
    // found at items[1] and left alone.
    int at = 0;
    while (at < cell->count && items[at] <= number) at++;
    if (at > 0 && items[at - 1] == number) return;  // already listed
    if (!reserve_numbers(cell, cell->count + 1)) return;
    // The block may have moved while growing.
    items = static_cast<int32_t *>(cell->items);
    std::memmove(items + at + 1, items + at, (size_t)(cell->count - at) * sizeof(int32_t));
    items[at] = number;
    cell->count++;
}

static void cell_remove(growable_array *cell, int32_t number) {
    int32_t *items = static_cast<int32_t *>(cell->items);
    for (int i = 0; i < cell->count; i++) {
        if (items[i] != number) continue;
        std::memmove(items + i, items + i + 1, (size_t)(cell->count - i - 1) * sizeof(int32_t));
        cell->count--;
        return;
    }
}

void decal_index_add(terrain *t, int number) {
    if (!t->decals.items || number < 0 || number >= t->decals.count) return;
    terrain_mark_decal_dirty(t, number);
    cell_range cr = footprint_cells(t, decal_at(t, number));
    for (int r = cr.r0; r <= cr.r1; r++)
        for (int c = cr.c0; c <= cr.c1; c++) cell_insert(&t->decal_grid[r][c], number);
}

void decal_index_remove(terrain *t, int number) {
    if (!t->decals.items || number < 0 || number >= t->decals.count) return;
    terrain_mark_decal_dirty(t, number);
    cell_range cr = footprint_cells(t, decal_at(t, number));
    for (int r = cr.r0; r <= cr.r1; r++)
        for (int c = cr.c0; c <= cr.c1; c++) cell_remove(&t->decal_grid[r][c], number);
}

// One delta for all higher numbers keeps the lists sorted. For deleting decal 3, remove it first,
// then shift from 4 by -1; otherwise its entry would coincide with that of the old 4.
void decal_index_shift(terrain *t, int first, int delta) {
    if (!t->decals.items) return;
    for (int r = 0; r < DECAL_GRID_SIDE; r++)
        for (int c = 0; c < DECAL_GRID_SIDE; c++) {
            growable_array *cell = &t->decal_grid[r][c];
            int32_t *items = static_cast<int32_t *>(cell->items);
            for (int i = 0; i < cell->count; i++)
                if (items[i] >= first) items[i] += delta;
        }
}

// Sorted union of a and b into out (equal numbers once).
static void merge_into(const growable_array *a, const growable_array *b, growable_array *out) {
    out->count = 0;
    // Room for the worst case, no shared numbers, is taken up front, so the loops need no checks;
    // without memory the result is empty.
    if (!reserve_numbers(out, a->count + b->count)) return;
    const int32_t *pa = static_cast<const int32_t *>(a->items);
    const int32_t *pb = static_cast<const int32_t *>(b->items);
    int32_t *po = static_cast<int32_t *>(out->items);
    int i = 0, j = 0, k = 0;
    while (i < a->count && j < b->count) {
        if (pa[i] == pb[j]) {
            po[k++] = pa[i++];
            j++;
        } else if (pa[i] < pb[j]) {
            po[k++] = pa[i++];
        } else {
            po[k++] = pb[j++];
        }
    }
    while (i < a->count) po[k++] = pa[i++];
    while (j < b->count) po[k++] = pb[j++];
    out->count = k;
}

const growable_array *decal_query(terrain *t, float x0, float z0, float x1, float z1) {
    if (!t->decals.items) {
        t->decal_empty.count = 0;
        return &t->decal_empty;
    }
    float e = t->extent;
    int c0 = grid_index(x0, e), c1 = grid_index(x1, e);
    int r0 = grid_index(z0, e), r1 = grid_index(z1, e);
    // Within one cell the grid's own list is handed out uncopied, so it changes with the index.
    if (c0 == c1 && r0 == r1) return &t->decal_grid[r0][c0];
    t->decal_merge[0].count = 0;
    t->decal_merge[1].count = 0;
    int current = 0;
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++) {
            // The two buffers take turns: one holds the union so far, the other receives it joined
            // with the next cell, because merge_into cannot write over its input.
            merge_into(&t->decal_merge[current], &t->decal_grid[r][c], &t->decal_merge[current ^ 1]);
            current ^= 1;
        }
    return &t->decal_merge[current];
}

void terrain_mark_decal_dirty(terrain *t, int number) {
    if (!t->decals.items || number < 0 || number >= t->decals.count) return;
    const decal *d = decal_at(t, number);
    float hx, hz;
    decal_footprint(d, &hx, &hz);
    float s = t->spacing;
    auto to_sample = [](float v) {
        // Limits the value before the cast, which is undefined outside int's range; NaN becomes
        // the lower limit.
        if (!(v > -1e9f)) return -1000000000;
        if (v > 1e9f) return 1000000000;
        return (int)v;  // trunc
    };
    // Goes straight to the cache stamps: a decal changes the composed picture but not the shading,
    // so no shading piece needs uploading.
    terrain_mark_cache_dirty(t, to_sample((d->x - hx) / s), to_sample((d->z - hz) / s), to_sample((d->x + hx) / s),
                             to_sample((d->z + hz) / s));
}
