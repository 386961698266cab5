// Billboards and statues of the loaded track: adding, the two object files
// and their savers, the statue grid and the rider-object collisions.
#include "race/objects.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <ode/ode.h>

#include "core/stream.h"
#include "core/util.h"
#include "gfx/model.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "platform/log.h"
#include "race/track.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/collide.h"
#include "vehicle/course.h"
#include "vehicle/shape.h"

// Keeps the track's billboards and statues in flat lists that are addressed by index. Adding an
// object takes its ground height from the terrain, so the terrain has to be in place first.
// Statues with a shape are also entered by index in a coarse grid, and adding or loading one does
// not do that: statue_grid_insert or statue_grid_rebuild must follow before riders can hit it. The
// collision pass looks up the cells around a rider, joins their lists without duplicates and tests
// each statue found. The savers write the lists back as text lines that the loaders read.
growable_array billboards;
growable_array billboard_sort_scratch;
growable_array statues;
int first_file_statue;
int first_file_billboard;
growable_array statue_grid[STATUE_GRID_SIDE * STATUE_GRID_SIDE];
// Not set up by track_objects_create; the first collision that spans several cells does it through
// ensure_list.
growable_array statue_merge_lists[2];

namespace {

const int name_bytes = 1024;
// How far around a rider's frame the statues are collided with (feet).
const float collide_reach = 6.0f;

int finite_all(const float *v, int n) {
    // NaN and both infinities fail, so a bad number in a track file never reaches a position or a
    // grid cell.
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return 0;
    return 1;
}

// The statue file writes "null" for a missing name so that each line keeps its seven fields; this
// turns the word back into a null pointer.
const char *null_to_none(const char *name) { return name && std::strcmp(name, "null") ? name : nullptr; }

int is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The shape copy of a name from a track file; refused unless it is an "@" name without "..".
shape *load_statue_shape(const char *name) {
    // A leading "!" is turned away here on top of the general name check. The caller gets null,
    // and the statue is then added without a shape.
    if (!texture_name_is_safe(name) || name[0] == '!') {
        console_printf("Refusing shape name '%.900s': only \"@\" data names without \"..\" may be used", name);
        return nullptr;
    }
    shape *s = shape_load(name);
    if (!s) console_printf("Warning: missing shape file %.900s", name);
    return s;
}

// The first of the map names that loads: the texture's own variants, then the model's.
uint32_t find_map(const char *texture, const char *model, const char *kind) {
    static const char *const repeat_tails[3] = {"-repeat.seq", "-repeat.png", "-repeat.ppm"};
    // For kind "norm", a texture ending in ".png" tries "_norm.seq", "_norm.png" and "_norm.ppm"
    // in that order. One ending in "-repeat.png" is cut at the dash instead and tries
    // "_norm-repeat.seq" first, so the repeat mark stays at the end of the name.
    static const char *const plain_tails[3] = {".seq", ".png", ".ppm"};
    size_t n = std::strlen(texture);
    int repeat = 0;
    for (const char *tail : {"-repeat.png", "-repeat.ppm", "-repeat.seq"}) {
        size_t t = std::strlen(tail);
        if (n >= t && !std::strcmp(texture + n - t, tail)) repeat = 1;
    }
    const char *cut = std::strrchr(texture, repeat ? '-' : '.');
    // A texture name without a dot ends the search here, before the model's names are tried.
    if (!cut) return 0;
    for (int k = 0; k < 3; k++) {
        std::string replacement = std::string("_") + kind + (repeat ? repeat_tails[k] : plain_tails[k]);
        uint32_t map = texture_load_with_suffix(texture, cut, replacement.c_str());
        if (map) return map;
    }
    const char *model_cut = std::strrchr(model, '.');
    if (!model_cut) return 0;
    for (int k = 0; k < 3; k++) {
        std::string replacement = std::string("_") + kind + plain_tails[k];
        uint32_t map = texture_load_with_suffix(model, model_cut, replacement.c_str());
        if (map) return map;
    }
    return 0;
}

// A list that can't be set up stays empty, and its first append tries again.
void ensure_list(growable_array *a, int elem_size) {
    // An element size of 0 marks a list that was never set up; other lists pass through untouched,
    // so this can be called before each append.
    if (a->elem_size == 0 && !growable_array_init(a, elem_size)) log_printf("No memory for a track object list\n");
}

}  // namespace

void track_objects_create() {
    int ready = growable_array_init(&billboards, sizeof(billboard));
    // Holds two numbers per billboard; billboard_add and billboard_remove keep the two lists in
    // step.
    ready &= growable_array_init(&billboard_sort_scratch, sizeof(int32_t));
    ready &= growable_array_init(&statues, sizeof(statue));
    // The results are joined with &=, which doesn't short-circuit, so one failed list doesn't keep
    // the later ones from being set up.
    for (growable_array &cell : statue_grid) ready &= growable_array_init(&cell, sizeof(int32_t));
    if (!ready) log_printf("No memory for the track's object lists\n");
    first_file_statue = first_file_billboard = 0;
}

void track_objects_free() {
    for (growable_array &cell : statue_grid) {
        // Only the items go. The cell keeps its element size, so ensure_list still takes it as set
        // up and the next append starts from an empty list.
        std::free(cell.items);
        cell.items = nullptr;
        cell.capacity = cell.count = 0;
    }
    for (int i = 0; i < statues.count; i++) {
        statue *s = growable_array_at<statue>(&statues, i);
        // The shape copies belong to the statues and are reachable only through this list, so they
        // must be freed before the list itself.
        std::free(s->sphere_set);
        s->sphere_set = nullptr;
    }
    growable_array_free(&statues);
    growable_array_free(&billboards);
    growable_array_free(&billboard_sort_scratch);
    first_file_statue = first_file_billboard = 0;
}

// ---- Billboards -------------------------------------------------------------

int billboard_add(float x, float y_offset, float z, float height, float aspect, const char *texture_name) {
    billboard b{};
    b.tint[0] = b.tint[1] = b.tint[2] = b.tint[3] = 255;
    const char *name = texture_name;
    // The length test comes first so that name[7] is read only when it exists. "#ff8000#@tree.png"
    // gives the tint 255, 128, 0 and leaves "@tree.png" as the texture; a prefix with a character
    // that isn't a hex digit stays part of the name.
    if (name && std::strlen(name) > 7 && name[0] == '#' && name[7] == '#') {
        int hex = 1;
        for (int i = 1; i < 7; i++) hex &= is_hex(name[i]);
        unsigned int value = 0;
        if (hex && std::sscanf(name, "#%x#", &value) == 1) {
            b.tint[0] = (uint8_t)(value >> 16);
            b.tint[1] = (uint8_t)(value >> 8);
            b.tint[2] = (uint8_t)value;
            name += 8;
        }
    }
    // A null name, or nothing left after the tint, gives texture 0: the billboard takes its place
    // in the list but isn't drawn.
    b.texture = name && name[0] ? texture_load_external(name) : 0;
    b.x = x;
    b.z = z;
    b.y_offset = y_offset;
    b.height = height;
    b.aspect = aspect;
    b.base_height = terrain_height(&track_terrain, x, z) + y_offset;
    ensure_list(&billboards, sizeof(billboard));
    ensure_list(&billboard_sort_scratch, sizeof(int32_t));
    const int32_t zero = 0;
    // The view's sort list holds two numbers per billboard; what was added
    // for a billboard that finds no room is taken back.
    const int scratch_count = billboard_sort_scratch.count;
    // The billboard is appended last, so whichever of the three appends fails, only the scratch
    // count has to be put back.
    if (!growable_array_append(&billboard_sort_scratch, &zero) ||
        !growable_array_append(&billboard_sort_scratch, &zero) || !growable_array_append(&billboards, &b)) {
        billboard_sort_scratch.count = scratch_count;
        return -1;
    }
    return billboards.count - 1;
}

void billboard_remove(int index) {
    if (index < 0 || index >= billboards.count) return;
    billboard *items = growable_array_at<billboard>(&billboards, 0);
    // The ranges overlap, hence memmove; for the last billboard the size is 0 and only the count
    // changes.
    std::memmove(items + index, items + index + 1, sizeof(billboard) * (size_t)(billboards.count - index - 1));
    billboards.count--;
    // The world view's sort keeps two numbers per billboard.
    if (billboard_sort_scratch.count >= 2) billboard_sort_scratch.count -= 2;
}

void billboards_load(const char *path) {
    data_stream *in = stream_open(path, "rb");
    if (!in) return;
    float v[5];
    char name[name_bytes];
    // Reading stops at the first record that doesn't give all six fields or holds a number that
    // isn't finite, and what follows it is ignored. The width of 1023 leaves room for the
    // terminator in the 1024-byte name.
    while (stream_scanf(in, "[ %f %f %f ] %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], name) == 6 &&
           finite_all(v, 5))
        if (billboard_add(v[0], v[1], v[2], v[3], v[4], name) < 0)
            log_printf("Billboard %.900s left out -- out of memory\n", name);
    stream_close(in);
}

int billboards_save() {
    track_save_file file;
    data_stream *out = track_save_open(&file, "billboards");
    if (!out) return 0;
    for (int i = first_file_billboard; i < billboards.count; i++) {
        const billboard *b = growable_array_at<billboard>(&billboards, i);
        const char *name = b->texture ? texture_get_name(b->texture) : nullptr;
        // A billboard without a texture name can't be written as a full record, so it is left out
        // and later entries may get lower indices on reloading.
        if (!name) continue;
        stream_printf(out, "[%f %f %f] %f %f ", (double)b->x, (double)b->y_offset, (double)b->z, (double)b->height,
                      (double)b->aspect);
        // White is what billboard_add starts from, so it needs no prefix. A tint of 255, 128, 0 is
        // written as "#ff8000#" before the name; alpha is not stored.
        if (b->tint[0] == 255 && b->tint[1] == 255 && b->tint[2] == 255)
            stream_printf(out, "%s\n", name);
        else
            stream_printf(out, "#%02x%02x%02x#%s\n", b->tint[0], b->tint[1], b->tint[2], name);
    }
    return track_save_finish(&file, out);
}

// ---- Statues ----------------------------------------------------------------

int statue_add(float x, float y_offset, float z, float angle, const char *model_name, const char *texture_name,
               const char *shape_name) {
    statue s{};
    // From 3.25 up the angle is a code for a distance instead of a heading: 5 gives 2^5 = 32 feet.
    // Below that the distance is 0, which marks a statue with a fixed heading.
    s.facing_distance = angle >= STATUE_FACING_ANGLE ? std::pow(2.0f, angle) : 0.0f;
    if (model_name) s.model = model_load_external(model_name);
    if (s.model && texture_name) {
        s.texture = texture_load_external(texture_name);
        // The extra maps are looked up only when shaders are on, and their names are built from
        // the texture's name, so that must pass the name check first.
        if (render_settings.shaders_enabled && texture_name_is_safe(texture_name)) {
            const char *model = model_get_name(s.model);
            s.normal_map = find_map(texture_name, model ? model : model_name, "norm");
            s.specular_map = find_map(texture_name, model ? model : model_name, "spec");
        }
    }
    if (shape_name) s.sphere_set = load_statue_shape(shape_name);
    s.x = x;
    s.z = z;
    s.y_offset = y_offset;
    s.angle = angle;
    s.contact_tick = STATUE_UNTOUCHED;
    statue_reseat(&s);
    ensure_list(&statues, sizeof(statue));
    // The list entry takes over the shape copy; when the append fails nothing else holds it, so it
    // is freed here.
    if (!growable_array_append(&statues, &s)) std::free(s.sphere_set);
    return statues.count - 1;
}

void statues_clear_contacts() {
    for (int i = 0; i < statues.count; i++) growable_array_at<statue>(&statues, i)->contact_tick = STATUE_UNTOUCHED;
}

// Call this after changing a statue's position, offset or angle. It doesn't touch the grid, so a
// change of x or z also needs statue_grid_rebuild.
void statue_reseat(statue *s) {
    s->base_height = terrain_height(&track_terrain, s->x, s->z) + s->y_offset;
    terrain_aligned_matrix(s->orientation, s->x, s->z, s->angle);
}

void statue_remove(int index) {
    if (index < 0 || index >= statues.count) return;
    statue *items = growable_array_at<statue>(&statues, 0);
    std::free(items[index].sphere_set);
    std::memmove(items + index, items + index + 1, sizeof(statue) * (size_t)(statues.count - index - 1));
    statues.count--;
    // The grid stores indices, and those above the removed one have just dropped by one, so the
    // old cell lists would point at the wrong statues.
    statue_grid_rebuild();
}

void statues_load(const char *path) {
    data_stream *in = stream_open(path, "rb");
    if (!in) return;
    float v[4];
    char names[3][name_bytes];
    // All seven fields must be there, with "null" standing for a missing name; the first record
    // that falls short ends the reading.
    while (stream_scanf(in, "[ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2], &v[3], names[0], names[1],
                        names[2]) == 7 &&
           finite_all(v, 4))
        statue_add(v[0], v[1], v[2], v[3], null_to_none(names[0]), null_to_none(names[1]), null_to_none(names[2]));
    stream_close(in);
}

int statues_save() {
    track_save_file file;
    data_stream *out = track_save_open(&file, "statues");
    if (!out) return 0;
    // Statues before first_file_statue didn't come from the file and are not written to it.
    for (int i = first_file_statue; i < statues.count; i++) {
        const statue *s = growable_array_at<statue>(&statues, i);
        const char *model = s->model ? model_get_name(s->model) : nullptr;
        const char *texture = s->texture ? texture_get_name(s->texture) : nullptr;
        const char *shape = s->sphere_set ? shape_name(s->sphere_set) : nullptr;
        stream_printf(out, "[%f %f %f] %f %s %s %s\n", (double)s->x, (double)s->y_offset, (double)s->z,
                      (double)s->angle, model ? model : "null", texture ? texture : "null", shape ? shape : "null");
    }
    return track_save_finish(&file, out);
}

// ---- Grid and collisions ------------------------------------------------------

int statue_grid_cell(float v) {
    float size = track_terrain.extent;
    if (!(size > 0)) return 0;
    // With an extent of 1000 the grid runs from 125 to 875 in cells of 93.75: a coordinate of 300
    // gives (0.3 - 0.125) * 4/3 * 8 = 1.87, cell 1.
    float p = (float)(((double)v / (double)size - 0.125) * (4.0 / 3.0) * 8.0);
    float f = std::floor(p);
    if (!(f >= 0)) return 0;  // NaN included
    // The comparison is made in float, before the cast, so a huge coordinate can't overflow the
    // int. Anything beyond the grid lands in a border cell, for statues and riders alike, so they
    // still find each other out there.
    return f > (float)(STATUE_GRID_SIDE - 1) ? STATUE_GRID_SIDE - 1 : (int)f;
}

void statue_grid_insert(int index) {
    if (index < 0 || index >= statues.count) return;
    const statue *s = growable_array_at<statue>(&statues, index);
    if (!s->sphere_set) return;
    float r = shape_radius(s->sphere_set);
    // The statue goes into each cell its bounding square touches, so a large one may be listed in
    // several cells.
    int x0 = statue_grid_cell(s->x - r), x1 = statue_grid_cell(s->x + r);
    int z0 = statue_grid_cell(s->z - r), z1 = statue_grid_cell(s->z + r);
    const int32_t value = index;
    for (int cz = z0; cz <= z1; cz++)
        for (int cx = x0; cx <= x1; cx++) {
            growable_array *cell = &statue_grid[cz * STATUE_GRID_SIDE + cx];
            ensure_list(cell, sizeof(int32_t));
            if (!growable_array_append(cell, &value))
                log_printf("Statue %d left out of a grid cell -- out of memory\n", index);
        }
}

void statue_grid_rebuild() {
    for (growable_array &cell : statue_grid) cell.count = 0;
    // Ascending order matters: merge_into expects each cell's list to be sorted by index.
    for (int i = 0; i < statues.count; i++) statue_grid_insert(i);
}

namespace {

// result = the ascending union of a and b, each value once.
void merge_into(growable_array *result, const growable_array *a, const growable_array *b) {
    // The result is emptied before the inputs are read, so it must not be one of them. Lists 1, 4
    // and 2, 4 become 1, 2, 4.
    result->count = 0;
    const int32_t *p = (const int32_t *)a->items, *q = (const int32_t *)b->items;
    int i = 0, j = 0;
    while (i < a->count || j < b->count) {
        int32_t v;
        if (j >= b->count || (i < a->count && p[i] < q[j])) {
            v = p[i++];
        } else if (i >= a->count || q[j] < p[i]) {
            v = q[j++];
        } else {
            v = p[i];
            i++;
            j++;
        }
        // Short of memory, the union holds what fit.
        if (!growable_array_append(result, &v)) return;
    }
}

}  // namespace

void collide_bike_with_track(bike *b) {
    bike_collide_terrain(b);
    const dReal *p = dBodyGetPosition(bike_frame_body(b));
    float x = (float)p[0], z = (float)p[2];
    int x0 = statue_grid_cell(x - collide_reach), x1 = statue_grid_cell(x + collide_reach);
    int z0 = statue_grid_cell(z - collide_reach), z1 = statue_grid_cell(z + collide_reach);
    const growable_array *list;
    // When the reach around the frame stays inside one cell, its list is used as it is, without
    // merging.
    if (x0 == x1 && z0 == z1) {
        list = &statue_grid[z0 * STATUE_GRID_SIDE + x0];
    } else {
        ensure_list(&statue_merge_lists[0], sizeof(int32_t));
        ensure_list(&statue_merge_lists[1], sizeof(int32_t));
        int current = 0;
        statue_merge_lists[0].count = 0;
        for (int cz = z0; cz <= z1; cz++)
            for (int cx = x0; cx <= x1; cx++) {
                // The two scratch lists swap roles after each cell: the union so far is read from
                // one and written to the other. A statue listed in several cells thus comes out
                // once and is collided with once per call.
                merge_into(&statue_merge_lists[1 - current], &statue_merge_lists[current],
                           &statue_grid[cz * STATUE_GRID_SIDE + cx]);
                current = 1 - current;
            }
        list = &statue_merge_lists[current];
    }
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float reach = list->count > 0 ? bike_reach(b) : 0;
    for (int k = 0; k < list->count; k++) {
        int index = ((const int32_t *)list->items)[k];
        if (index < 0 || index >= statues.count) continue;
        statue *s = growable_array_at<statue>(&statues, index);
        if (!s->sphere_set) continue;
        const float position[3] = {s->x, s->base_height, s->z};
        // The cells are wide: most statues they list are far out of the bike's reach.
        if (!bike_within_reach(b, reach, position, shape_radius(s->sphere_set))) continue;
        // A statue that turns to the viewer has no fixed heading, so its shape is collided with
        // unrotated.
        const float *orientation = s->facing_distance != 0 ? identity : s->orientation;
        if (bike_collide_object(b, s->sphere_set, nullptr, position, orientation)) s->contact_tick = race_clock.tick;
    }
}

// The arguments point at array elements that are themselves bike pointers, hence the double
// indirection. A slower first bike returns 1, which puts it after the faster one.
int compare_bike_speed(const void *a, const void *b) {
    bike *const first = *(bike *const *)a;
    bike *const second = *(bike *const *)b;
    const dReal *va = dBodyGetLinearVel(bike_frame_body(first));
    const dReal *vb = dBodyGetLinearVel(bike_frame_body(second));
    float sa = (float)std::sqrt(va[0] * va[0] + va[1] * va[1] + va[2] * va[2]);
    float sb = (float)std::sqrt(vb[0] * vb[0] + vb[1] * vb[1] + vb[2] * vb[2]);
    if (sa < sb) return 1;
    if (sa > sb) return -1;
    return 0;
}
