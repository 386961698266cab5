// Models: triangle meshes of material parts read from "DM" files (and older
// headerless meshes), with coarser levels of detail, cached by name with load
// generations; and their drawing: lit and environment-mapped passes, skinning
// on the processor or by the shader programs.
#pragma once

#include <cstdint>

#include "platform/array.h"

struct data_stream;

// One material part. A model is a pointer to its first part; the parts are
// chained through next_part; each level of detail is itself such a model,
// hanging off the first part of the previous level.
struct mesh_part {
    const char *name;        // data name of the file it was read from (end of the allocation)
    mesh_part *next_part;    // null for the model's last part
    int32_t generation;      // load generation (kept on the model's first part)
    int32_t environment;     // 1: environment-mapped; on the first part the OR over all parts
    uint32_t display_list;   // 0 when none
    int32_t vertex_count;    // n
    int32_t triangle_count;  // t
    int32_t bone_count;      // bones of the file (0: not skinned)
    float colour[4];         // red, green, blue, strength (1.0 unless the material is negative)
    float material;          // >= 0 lit with this shininess; -1 environment-mapped; -2 unlit
    float *positions;        // 3 per vertex; with bones 2n: working copy, then the bind pose
    float *normals;          // as positions
    float *tangents;         // as positions
    float *texcoords;        // 2 per vertex, v already turned (1 - v of the file)
    float *bone_weights;     // 4 per vertex, summing to 1; null without bones
    int32_t *bone_indices;   // 4 per vertex; null without bones
    int32_t *triangles;      // 3 per triangle, each below n
    float lod_distance;      // switch distance of this level (0 on the base model)
    mesh_part *next_lod;     // first part of the next coarser level, null for the last
};

constexpr float MODEL_MATERIAL_ENV = -1;    // material value of environment-mapped parts
constexpr float MODEL_MATERIAL_UNLIT = -2;  // material value of unlit parts
enum {
    MODEL_MAX_BONES = 10,          // bones a file may declare (the programs hold 10)
    MODEL_MAX_VERTICES = 1 << 20,  // per part, checked before allocation
    MODEL_MAX_TRIANGLES = 1 << 21,
};

extern growable_array model_cache;  // mesh_part *, in load order
extern int model_generation;        // the models' load generation, 0 at start

// The model for a data name, from the cache or read with its levels of
// detail; null when the file can't be read.
[[nodiscard]] mesh_part *model_load(const char *name);
// model_load for a name that came from outside the program (track files,
// demos, the race server): only "@" names without a ".." part are opened;
// any other name is refused with a console message and gives null.
mesh_part *model_load_external(const char *name);
// A new model read from one file (no cache, no levels of detail); null on failure.
[[nodiscard]] mesh_part *model_read_file(const char *name);
const char *model_get_name(const mesh_part *model);
// Frees the model's levels of detail, its parts and their display lists.
void model_free(mesh_part *model);
// Frees this part and every part after it, with their display lists.
void mesh_free_parts(mesh_part *part);
// Frees every cached model of an older generation (neither 0 nor the current one).
void model_purge_unused();
// Writes one part as a "mesh2" block.
void model_write_pov_mesh2(const mesh_part *part, data_stream *stream);

// The level of detail drawn for a model at a position (the view camera's
// distance, the LOD bias and scale).
mesh_part *model_choose_lod(mesh_part *model, const float position[3]);
// The calls that set a part's material: the specular colour and shininess of
// a lit part, the colour of an environment-mapped one (an unlit part sets
// its own when drawn). A part's display list begins with them.
void mesh_part_material(const mesh_part *part);
// Forgets the material state the drawing remembers (so the next part sends
// its own): at the start of a frame, or after other code set materials.
void model_draw_forget_state();

// Drawing. The caller sets the modelview matrix to the model's placement and
// binds its textures. eye and position are in world space; orientation rows
// r0..r2, r3..r5, r6..r8 with world = R * local + position. Bones: centres and
// translations 3 floats each, rotations 9 floats each (first column first),
// at most 10; a count of 0 draws unskinned. The environment-mapped parts
// reflect with a strength of 0..1 (1 in full; a fading model's alpha).
void model_draw_skinned(mesh_part *model, const float eye[3], const float position[3], const float orientation[9],
                        const float *centres, const float *translations, const float *rotations, int bone_count);
void model_draw_env_skinned(mesh_part *model, const float eye[3], const float position[3], const float orientation[9],
                            const float *centres, const float *translations, const float *rotations, int bone_count,
                            float strength);
void model_draw(mesh_part *model, const float eye[3], const float position[3], const float orientation[9]);
void model_draw_env(mesh_part *model, const float eye[3], const float position[3], const float orientation[9],
                    float strength);
// 1 when reflections are on and the model has an environment-mapped part.
int model_has_envmap(const mesh_part *model);
// Every triangle of this one part as a closed line loop of its positions.
void model_draw_wire(const mesh_part *part);
// A part by its display list when it has one.
void mesh_draw(mesh_part *part);
// A part by its arrays (or immediate mode), the display list left aside.
void mesh_draw_unlisted(const mesh_part *part);
void mesh_draw_arrays(const mesh_part *part);
void mesh_draw_immediate(const mesh_part *part);
// Processor skinning into the working halves; only when no shaders are in use
// and the part's bone count equals the given count.
void mesh_skin(mesh_part *part, const float *centres, const float *translations, const float *rotations,
               int bone_count);
// Angular environment-map coordinates of a part for a viewer (processor path).
void mesh_env_texcoords(mesh_part *part, const float eye[3], const float position[3], const float orientation[9]);
