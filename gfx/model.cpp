// Models: reading "DM" and headerless files, tangents, levels of detail, the
// model cache with its load generations, and the mesh2 export.
#include "gfx/model.h"
#include "gfx/scene.h"

#include <GL/gl.h>

#include <strings.h>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/stream.h"
#include "core/util.h"
#include "core/vec3.h"
#include "core/vfs.h"
#include "gfx/texture.h"

// Turns model text files into chains of mesh parts and keeps the loaded models in a cache that
// owns them. A load searches the cache by name; on a miss it reads the file part by part,
// allocates each part as one block, derives tangents and may compile a display list, then enters
// the model in the cache and hangs its coarser levels from it. Cache hits and new loads stamp the
// model with the current generation, which the purge later compares to decide what to free.
// Compiling and deleting display lists needs a current OpenGL context.
growable_array model_cache = {nullptr, 0, 0, (int)sizeof(mesh_part *)};
int model_generation = 0;

namespace {

// Serves twice in the tangent code: as the smallest texture-space determinant worth dividing by,
// and as the length of the fallback tangent.
const float tiny = 9.5367431640625e-07f;  // 2^-20

// Rounds up to a multiple of 8, so 36 becomes 40 and 40 stays 40.
size_t align8(size_t n) { return (n + 7) & ~(size_t)7; }

// One allocation: the header, the arrays in field order, then the name.
mesh_part *allocate_part(const char *name, int vertices, int triangles, int bones) {
    // With bones, the vector arrays have room for 2n vertices: the working copy first, then the
    // bind pose. For 3 vertices that is 72 bytes per array instead of 36, which is padded to 40.
    const size_t n = (size_t)vertices, halves = bones > 0 ? 2 : 1;
    const size_t vec3 = align8(sizeof(float) * 3 * n * halves);
    const size_t tex = align8(sizeof(float) * 2 * n);
    const size_t quad = bones > 0 ? align8(sizeof(float) * 4 * n) : 0;
    const size_t tri = align8(sizeof(int32_t) * 3 * (size_t)triangles);
    const size_t name_bytes = std::strlen(name) + 1;
    const size_t bytes = align8(sizeof(mesh_part)) + 3 * vec3 + tex + 2 * quad + tri + name_bytes;
    uint8_t *block = static_cast<uint8_t *>(xmalloc(bytes));
    // Zeroing the block also sets the links, the display list and the bone pointers to none, so a
    // part without bones needs no further setup.
    std::memset(block, 0, bytes);
    mesh_part *part = reinterpret_cast<mesh_part *>(block);
    uint8_t *p = block + align8(sizeof(mesh_part));
    part->positions = reinterpret_cast<float *>(p), p += vec3;
    part->normals = reinterpret_cast<float *>(p), p += vec3;
    part->tangents = reinterpret_cast<float *>(p), p += vec3;
    part->texcoords = reinterpret_cast<float *>(p), p += tex;
    if (bones > 0) {
        part->bone_weights = reinterpret_cast<float *>(p), p += quad;
        part->bone_indices = reinterpret_cast<int32_t *>(p), p += quad;
    }
    part->triangles = reinterpret_cast<int32_t *>(p), p += tri;
    std::memcpy(p, name, name_bytes);
    part->name = reinterpret_cast<const char *>(p);
    part->vertex_count = vertices;
    part->triangle_count = triangles;
    part->bone_count = bones;
    return part;
}

// The list number lives inside the block, so the list is deleted first. The arrays and the name
// belong to the same allocation and go with the single free.
void free_part(mesh_part *part) {
    if (part->display_list) glDeleteLists(part->display_list, 1);
    std::free(part);
}

// Sums a tangent from each triangle into its three corners and normalises the sums at the end.
// Triangle indices must already be checked, because they address the arrays directly here.
void compute_tangents(mesh_part *part) {
    const int n = part->vertex_count;
    float *tangent = part->tangents;
    std::memset(tangent, 0, sizeof(float) * 3 * (size_t)n);
    const float *P = part->positions, *T = part->texcoords;
    for (int i = 0; i < part->triangle_count; i++) {
        const int a = part->triangles[3 * i], b = part->triangles[3 * i + 1], c = part->triangles[3 * i + 2];
        float e1[3], e2[3], t[3];
        v3::sub(e1, P + 3 * b, P + 3 * a);
        v3::sub(e2, P + 3 * c, P + 3 * a);
        const float du1 = T[2 * b] - T[2 * a], dv1 = T[2 * b + 1] - T[2 * a + 1];
        const float du2 = T[2 * c] - T[2 * a], dv2 = T[2 * c + 1] - T[2 * a + 1];
        // Twice the signed area of the triangle in texture space. Near zero, the texture
        // coordinates give no usable direction and the division below would blow up.
        const float d = du1 * dv2 - du2 * dv1;
        if (std::fabs(d) >= tiny) {
            const float r = 1.0f / d;
            float s[3], ts[3], face[3];
            for (int k = 0; k < 3; k++) {
                t[k] = (e1[k] * dv2 - e2[k] * dv1) * r;
                s[k] = (e2[k] * du1 - e1[k] * du2) * r;
            }
            v3::cross(ts, t, s);
            v3::cross(face, e1, e2);
            // Mirrored texture coordinates turn the tangent frame against the face, so the tangent
            // is negated. With edges (1,0,0) and (0,1,0) and texture steps (-1,0) and (0,1), d is
            // -1 and t starts as (-1,0,0); the cross product points along -z against a +z face,
            // and t becomes (1,0,0).
            if (v3::dot(ts, face) <= 0)
                for (float &v : t) v = -v;
        } else {
            // Falls back to the direction of the longer edge, or the x axis if both edges have no
            // length. The tiny length gives a vertex some direction while hardly disturbing a
            // proper tangent from a neighbouring triangle.
            const float l1 = v3::length(e1), l2 = v3::length(e2);
            if (l1 == 0 && l2 == 0) {
                t[0] = tiny, t[1] = 0, t[2] = 0;
            } else {
                const float *e = l1 > l2 ? e1 : e2;
                const float l = l1 > l2 ? l1 : l2;
                for (int k = 0; k < 3; k++) t[k] = e[k] / l * tiny;
            }
        }
        for (int v : {a, b, c})
            for (int k = 0; k < 3; k++) tangent[3 * v + k] += t[k];
    }
    for (int v = 0; v < n; v++) v3::normalise_by_division(tangent + 3 * v);
    // The bind-pose half is filled only after normalising, so both halves start out equal.
    if (part->bone_count > 0) std::memcpy(tangent + 3 * (size_t)n, tangent, sizeof(float) * 3 * (size_t)n);
}

// The list captures the material and the array contents as they are now, so both must be final
// before this call; later changes to the arrays don't reach it. If no list can be had,
// display_list stays 0.
void compile_display_list(mesh_part *part) {
    GLuint list = glGenLists(1);
    if (!list) return;
    glNewList(list, GL_COMPILE);
    mesh_part_material(part);
    mesh_draw_arrays(part);
    glEndList();
    part->display_list = list;
}

// Keeps at most four influences of one vertex's per-bone weights.
void keep_four_weights(const float *weights, int bones, float *out_w, int32_t *out_b, bool *warned, const char *name) {
    float w[4] = {0, 0, 0, 0};
    int32_t b[4] = {0, 0, 0, 0};
    bool used[4] = {false, false, false, false};
    for (int j = 0; j < bones; j++) {
        const float x = weights[j];
        if (!(x > 0) || !std::isfinite(x)) continue;
        // Unused slots hold 0 and accepted weights are positive, so the smallest slot is a free
        // one until all four are taken.
        int slot = 0;
        for (int k = 1; k < 4; k++)
            if (w[k] < w[slot]) slot = k;
        if (used[slot] && !*warned) {
            console_printf("Warning: vertex with more than 4 bone influences in '%.900s'", name);
            *warned = true;
        }
        w[slot] = x;
        b[slot] = j;
        used[slot] = true;
    }
    // Scales the kept weights to total 1: weights 2, 0, 6 become 0.25 and 0.75 on bones 0 and 2. A
    // vertex with no usable weight gets four quarters on bone 0, which avoids dividing by zero and
    // still totals 1.
    const float sum = w[0] + w[1] + w[2] + w[3];
    for (int k = 0; k < 4; k++) {
        out_w[k] = sum > 0 ? w[k] / sum : 0.25f;
        out_b[k] = sum > 0 ? b[k] : 0;
    }
}

// PART_END means the text ran out or didn't parse, PART_BAD that counts or indices are out of
// range. Both end the reading of a model, but only PART_BAD is reported on the console.
enum part_result { PART_OK, PART_END, PART_BAD };

// The fewest bytes of text a vertex (eight numbers) and a triangle (three)
// take, separators included.
constexpr int64_t VERTEX_TEXT_BYTES = 15, TRIANGLE_TEXT_BYTES = 5;

// Reads the vertices and triangles of a part whose header is known. The
// counts are checked before anything is allocated, against the caps and
// against what the rest of the file can hold.
part_result read_part_body(data_stream *s, const char *name, int vertices, int triangles, int bones,
                           mesh_part **result) {
    *result = nullptr;
    if (vertices < 0 || vertices > MODEL_MAX_VERTICES || triangles < 0 || triangles > MODEL_MAX_TRIANGLES ||
        (vertices == 0 && triangles > 0))
        return PART_BAD;
    // The 64-bit constants keep the products from overflowing. For example, 1000 vertices and 2000
    // triangles need at least 15000 + 10000 = 25000 bytes of remaining text.
    if (vertices * VERTEX_TEXT_BYTES + triangles * TRIANGLE_TEXT_BYTES > stream_bytes_left(s)) return PART_END;
    mesh_part *part = allocate_part(name, vertices, triangles, bones);
    const size_t n = (size_t)vertices;
    // Sized for the bone limit, so the caller must have checked bones against MODEL_MAX_BONES
    // before coming here.
    float weights[MODEL_MAX_BONES];
    bool warned = false;
    for (int v = 0; v < vertices; v++) {
        float *p = part->positions + 3 * v, *nv = part->normals + 3 * v, *t = part->texcoords + 2 * v;
        if (stream_scanf(s, "%f %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &nv[0], &nv[1], &nv[2], &t[0], &t[1]) !=
            8) {
            // No display list has been compiled at this stage, so freeing the block releases
            // everything the part holds.
            std::free(part);
            return PART_END;
        }
        // Turns the vertical texture coordinate over, so 0.25 in the file is stored as 0.75.
        t[1] = 1 - t[1];
        if (bones > 0) {
            // The bind pose of vertex v sits at index n + v: with 100 vertices, vertex 5 is kept
            // at 105.
            std::memcpy(part->positions + 3 * (n + v), p, sizeof(float) * 3);
            std::memcpy(part->normals + 3 * (n + v), nv, sizeof(float) * 3);
            for (int j = 0; j < bones; j++)
                if (stream_scanf(s, "%f", &weights[j]) != 1) {
                    std::free(part);
                    return PART_END;
                }
            keep_four_weights(weights, bones, part->bone_weights + 4 * v, part->bone_indices + 4 * v, &warned, name);
        }
    }
    for (int i = 0; i < triangles; i++) {
        int32_t *tri = part->triangles + 3 * i;
        if (stream_scanf(s, "%d %d %d", &tri[0], &tri[1], &tri[2]) != 3) {
            std::free(part);
            return PART_END;
        }
        // Must come before the tangents are computed, which would otherwise read and write outside
        // the vertex arrays.
        for (int k = 0; k < 3; k++)
            if (tri[k] < 0 || tri[k] >= vertices) {
                std::free(part);
                return PART_BAD;
            }
    }
    compute_tangents(part);
    *result = part;
    return PART_OK;
}

// Skips white space and tells whether the next character starts a "DM" header.
bool starts_with_header(data_stream *s) {
    // The deciding character is only peeked at, so the caller can still read the whole "DM" word,
    // or the first count of a headerless file.
    int c;
    while ((c = stream_peekc(s)) != EOF && std::isspace(c)) stream_getc(s);
    return c == 'D';
}

// A level-of-detail number after "_lod": an optional minus, digits, and an
// optional fraction; anything else (hex, "inf", "nan") is not a level.
bool parse_lod_number(const char *text, double *value) {
    const char *p = text;
    if (*p == '-' || *p == '+') p++;
    const char *digits = p;
    while (std::isdigit((unsigned char)*p)) p++;
    bool any = p > digits;
    if (*p == '.') {
        p++;
        const char *fraction = p;
        while (std::isdigit((unsigned char)*p)) p++;
        any = any || p > fraction;
    }
    // At least one digit is required on either side of the point, so "-" and "." are refused. For
    // "1.dm" the scanned piece is "1.", which converts to 1.
    if (!any) return false;
    *value = std::strtod(std::string(text, (size_t)(p - text)).c_str(), nullptr);
    return true;
}

// For "@car.dm", looks through the listed names for ones beginning with "car_lod" in any letter
// case, followed by a number. Names without the leading "@" or without a dot get no levels.
void add_levels_of_detail(mesh_part *base, const char *name) {
    if (name[0] != '@') return;
    std::string rest = name + 1;
    size_t dot = rest.rfind('.');
    if (dot == std::string::npos) return;
    const std::string prefix = rest.substr(0, dot) + "_lod";
    const char *const *names = vfs_list_names();
    for (int i = 0; names && names[i]; i++) {
        const char *candidate = names[i];
        if (strncasecmp(candidate, prefix.c_str(), prefix.size()) != 0) continue;
        double number = 0;
        if (!parse_lod_number(candidate + prefix.size(), &number)) continue;
        std::string level_name = std::string("@") + candidate;
        // Dropping ".gz" gives a compressed and a plain entry the same level name, so the check
        // below loads that level only once.
        if (level_name.size() > 3 && level_name.compare(level_name.size() - 3, 3, ".gz") == 0)
            level_name.resize(level_name.size() - 3);
        bool already = false;
        for (mesh_part *l = base->next_lod; l; l = l->next_lod)
            if (!std::strcmp(l->name, level_name.c_str())) already = true;
        if (already) continue;
        // Read directly rather than through model_load, so the level stays out of the cache and is
        // owned by its base model alone. Freeing the base then frees it exactly once.
        mesh_part *level = model_read_file(level_name.c_str());
        if (!level) continue;
        // The number is an exponent: "_lod3" switches at distance 8 and "_lod-1" at 0.5.
        level->lod_distance = (float)std::pow(2.0, number);
        // Keeps the chain in rising order of distance whatever order the names are listed in. The
        // base stays at the head because the search begins behind it.
        mesh_part *after = base;
        while (after->next_lod && after->next_lod->lod_distance < level->lod_distance) after = after->next_lod;
        level->next_lod = after->next_lod;
        after->next_lod = level;
    }
}

// 1, or 0 when memory is short.
int ensure_cache() { return model_cache.items || growable_array_init(&model_cache, (int)sizeof(mesh_part *)); }

}  // namespace

// Parts read before a failure are kept, so a file that breaks off in its third part still yields
// two. Null comes back when the file can't be opened, its header is refused or no part was
// complete.
mesh_part *model_read_file(const char *name) {
    if (!name) return nullptr;
    data_stream *s = stream_open(name, "rb");
    if (!s) return nullptr;
    mesh_part *first = nullptr;
    if (!starts_with_header(s)) {
        // An older mesh without a header: one lit part.
        int vertices = 0, triangles = 0;
        mesh_part *part = nullptr;
        if (stream_scanf(s, "%d %d", &vertices, &triangles) == 2 &&
            read_part_body(s, name, vertices, triangles, 0, &part) == PART_OK) {
            part->colour[0] = part->colour[1] = part->colour[2] = part->colour[3] = 1;
            part->material = 32;
            compile_display_list(part);
            first = part;
        }
        stream_close(s);
        return first;
    }
    int version = 0, bones = 0;
    if (stream_scanf(s, "DM%d", &version) != 1 || (version != 1 && version != 2)) {
        stream_close(s);
        return nullptr;
    }
    if (version == 2) {
        char skeleton[1024];
        if (stream_scanf(s, "%d %1023s", &bones, skeleton) != 2) {
            stream_close(s);
            return nullptr;
        }
        if (bones < 0 || bones > MODEL_MAX_BONES) {
            console_printf("Warning: model '%.900s' has %d bones; at most %d are allowed", name, bones,
                           MODEL_MAX_BONES);
            stream_close(s);
            return nullptr;
        }
    }
    mesh_part *last = nullptr;
    for (int index = 0;; index++) {
        float material, strength, r, g, b;
        int vertices, triangles;
        // The usual way out of the loop: at the end of the file no further part header can be
        // read.
        if (stream_scanf(s, "%f %f %f %f %f %d %d", &material, &strength, &r, &g, &b, &vertices, &triangles) != 7)
            break;
        mesh_part *part = nullptr;
        part_result got = read_part_body(s, name, vertices, triangles, bones, &part);
        if (got == PART_BAD)
            console_printf("Warning: malformed part %d in model '%.900s' (counts or triangle indices out of range)",
                           index, name);
        if (got != PART_OK) break;
        part->material = material;
        part->environment = material == MODEL_MATERIAL_ENV;
        part->colour[0] = r, part->colour[1] = g, part->colour[2] = b;
        part->colour[3] = material < 0 ? strength : 1.0f;
        // A list would freeze data that the processor path recomputes: skinned vertices and
        // environment-map coordinates. Without shaders, only lit parts without bones are therefore
        // compiled.
        if (render_settings.shaders_enabled || (bones == 0 && material >= 0)) compile_display_list(part);
        if (!first)
            first = part;
        else {
            last->next_part = part;
            // Gathers the flag on the first part, so one look there tells whether the chain has an
            // environment-mapped part.
            first->environment |= part->environment;
        }
        last = part;
    }
    stream_close(s);
    return first;
}

mesh_part *model_load(const char *name) {
    if (!name || !ensure_cache()) return nullptr;
    mesh_part *found = nullptr;
    // The exact search covers the whole cache before letter case is ignored; in a single pass, an
    // earlier entry differing only in case could win over the exact one.
    for (int i = 0; i < model_cache.count && !found; i++) {
        mesh_part *m = *growable_array_at<mesh_part *>(&model_cache, i);
        if (!std::strcmp(m->name, name)) found = m;
    }
    for (int i = 0; i < model_cache.count && !found; i++) {
        mesh_part *m = *growable_array_at<mesh_part *>(&model_cache, i);
        if (!strcasecmp(m->name, name)) {
            console_printf("Warning: case mismatch on '%.900s'", name);
            found = m;
        }
    }
    if (found) {
        // Marks the model as wanted in this generation, which keeps the next purge from freeing
        // it.
        found->generation = model_generation;
        return found;
    }
    mesh_part *model = model_read_file(name);
    if (!model) return nullptr;
    model->lod_distance = 0;
    model->next_lod = nullptr;
    model->generation = model_generation;
    // Only the cache frees a model, so one it can't hold is not handed out.
    if (!growable_array_append(&model_cache, &model)) {
        model_free(model);
        return nullptr;
    }
    // Runs once the cache holds the model, so a failed append has no levels to undo. A level that
    // can't be read is skipped and the model is still returned.
    add_levels_of_detail(model, name);
    return model;
}

mesh_part *model_load_external(const char *name) {
    // Names starting with "!" are turned away here whatever the texture name check says of them.
    if (!texture_name_is_safe(name) || (name && name[0] == '!')) {
        console_printf("Refusing model name '%.900s': only \"@\" data names without \"..\" may be used",
                       name ? name : "");
        return nullptr;
    }
    return model_load(name);
}

const char *model_get_name(const mesh_part *model) { return model ? model->name : nullptr; }

void mesh_free_parts(mesh_part *part) {
    while (part) {
        mesh_part *next = part->next_part;
        free_part(part);
        part = next;
    }
}

// The link to the next level is stored in the first part, so it is taken before the parts are
// freed.
void model_free(mesh_part *model) {
    while (model) {
        mesh_part *next_level = model->next_lod;
        mesh_free_parts(model);
        model = next_level;
    }
}

// Pointers to a purged model become invalid, so models still needed must be requested again
// through model_load after the generation changes and before this call.
void model_purge_unused() {
    // Going backwards means that closing a gap moves only entries already examined, so none is
    // skipped.
    for (int i = model_cache.count - 1; i >= 0; i--) {
        mesh_part *m = *growable_array_at<mesh_part *>(&model_cache, i);
        if (m->generation == 0 || m->generation == model_generation) continue;
        if (texture_settings.debug_level) console_printf("deleting model %.900s", m->name);
        model_free(m);
        mesh_part **items = static_cast<mesh_part **>(model_cache.items);
        // Closes the gap and keeps load order: removing index 2 of 5 moves two pointers down.
        std::memmove(items + i, items + i + 1, sizeof(mesh_part *) * (size_t)(model_cache.count - i - 1));
        model_cache.count--;
    }
}

// Writes only the first n positions and normals, which for a part with bones is the working copy
// and not the bind pose. Each list starts with its count, and the last entry has no comma.
void model_write_pov_mesh2(const mesh_part *part, data_stream *stream) {
    const int n = part->vertex_count, t = part->triangle_count;
    stream_printf(stream, "mesh2 {\n");
    const float *const vectors[2] = {part->positions, part->normals};
    const char *const headings[2] = {"\tvertex_vectors {\n", "\tnormal_vectors {\n"};
    for (int k = 0; k < 2; k++) {
        stream_printf(stream, "%s", headings[k]);
        stream_printf(stream, "\t\t%d\n", n);
        for (int i = 0; i < n; i++) {
            const float *v = vectors[k] + 3 * i;
            stream_printf(stream, "\t\t<%f,%f,%f>%s\n", v[0], v[1], v[2], i + 1 < n ? "," : "");
        }
        stream_printf(stream, "\t}\n");
    }
    stream_printf(stream, "\tuv_vectors {\n");
    stream_printf(stream, "\t\t%d\n", n);
    for (int i = 0; i < n; i++)
        stream_printf(stream, "\t\t<%f,%f>%s\n", part->texcoords[2 * i], part->texcoords[2 * i + 1],
                      i + 1 < n ? "," : "");
    stream_printf(stream, "\t}\n");
    stream_printf(stream, "\tface_indices {\n");
    stream_printf(stream, "\t\t%d\n", t);
    for (int i = 0; i < t; i++) {
        const int32_t *tri = part->triangles + 3 * i;
        stream_printf(stream, "\t\t<%d,%d,%d>%s\n", tri[0], tri[1], tri[2], i + 1 < t ? "," : "");
    }
    stream_printf(stream, "\t}\n");
    stream_printf(stream, "}\n");
}
