// The seven GLSL programs, built once at start through the ARB shader-object
// entry points, and the per-draw uniforms (bones, environment matrix).
#include "gfx/shader.h"

#include <cstring>
#include <string>

#include "gfx/glprobe.h"
#include "platform/log.h"

// Raised by shader_use alone, once for each real change of slot. Switches back to slot 0 count
// too, as do those made while shaders_init sets the sampler units.
int shader_switch_count = 0;

namespace {

// One program's GL objects together with a copy of the bone uniforms last sent to it. Uniform
// values belong to the program object and survive switching to another program, so the copy stays
// true until the program is deleted; empty_slots then has to reset it.
struct shader_slot {
    GLhandleARB program, vertex_shader, fragment_shader;
    int locations_found;                   // bone uniforms looked up
    GLint nbones, bone_c, bone_t, bone_r;  // -1 until looked up or when absent
    int nbones_sent;                       // the bone count the program holds, -1 when not known
    int bones_sent;                        // how many bones the arrays below hold (0: none known)
    float centres_sent[3 * SHADER_MAX_BONES], translations_sent[3 * SHADER_MAX_BONES];
    float rotations_sent[9 * SHADER_MAX_BONES];
};

// Entry 0 keeps program 0 because nothing is built into it, so making slot 0 current selects the
// fixed-function pipeline through the same code path as the other slots.
shader_slot slots[SHADER_SLOT_COUNT];
int current_slot = 0;
GLint envmat_location[2] = {-1, -1};  // slots 2 and 4
int envmat_found[2] = {0, 0};

const char *slot_names[SHADER_SLOT_COUNT] = {
    "", "lit", "env", "norm_lit", "norm_env", "norm_spec_lit", "terrain_normals", "terrain"};

// ---- Sources ---------------------------------------------------------------

// The vertex stage shared by the model programs. SKIN_* handle the bones;
// LIT passes the light terms, TANGENT the tangent, ENV the vertex colour.
const char *model_vertex_body = R"(
uniform int nbones;
uniform vec3 bone_c[10];
uniform vec3 bone_t[10];
uniform mat3 bone_r[10];
varying vec3 normal;
varying vec3 eyepos;
#ifdef TANGENT
varying vec3 tangent;
#endif
#ifdef LIT
varying vec3 lightdir;
varying vec4 diffuse;
varying vec4 ambient;
#endif
void main() {
#ifdef TANGENT
    vec3 T = gl_MultiTexCoord1.xyz;
#else
    vec3 T = vec3(0.0);
#endif
    if (nbones <= 0) {
        normal = normalize(gl_NormalMatrix * gl_Normal);
#ifdef TANGENT
        tangent = normalize(gl_NormalMatrix * T);
#endif
        vec4 e = gl_ModelViewMatrix * gl_Vertex;
        eyepos = e.xyz / e.w;
        gl_Position = ftransform();
    } else {
        vec3 p = vec3(0.0), n = vec3(0.0), t = vec3(0.0);
        for (int i = 0; i < 4; i++) {
            float w = gl_MultiTexCoord2[i];
            int b = int(gl_MultiTexCoord3[i]);
            b = b < 0 ? 0 : (b > 9 ? 9 : b);
            mat3 r = bone_r[b];
            p += w * (r * (gl_Vertex.xyz - bone_c[b]) + bone_t[b]);
            n += w * (r * gl_Normal);
            t += w * (r * T);
        }
        vec4 P = vec4(p, 1.0);
        eyepos = (gl_ModelViewMatrix * P).xyz;
        normal = normalize(gl_NormalMatrix * n);
#ifdef TANGENT
        tangent = normalize(gl_NormalMatrix * t);
#endif
        gl_Position = gl_ModelViewProjectionMatrix * P;
    }
#ifndef NO_TEXCOORD
    gl_TexCoord[0] = gl_MultiTexCoord0;
#endif
#ifdef ENV
    gl_FrontColor = gl_Color;
#endif
#ifdef LIT
    lightdir = normalize(gl_LightSource[0].position.xyz);
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient + gl_LightModel.ambient * gl_FrontMaterial.ambient;
    ambient.a = min(ambient.a, 1.0);
#endif
}
)";

// Pieces shared by the fragment stages.
const char *fragment_common = R"(
vec3 apply_fog(vec3 rgb) {
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-gl_Fog.density * z / 0.69314718), 0.0, 1.0);
    return gl_Fog.color.rgb * (1.0 - f) + rgb * f;
}
vec3 map_normal(vec3 n, vec3 T, vec4 m4) {
    vec3 t = normalize(T - n * dot(n, T));
    vec3 b = cross(n, t);
    vec3 m = m4.rgb * 2.0 - 1.0;
    return normalize(t * m.x + b * m.y + n * m.z);
}
vec2 polar_lookup(vec3 v) {
    float l = length(v.xz);
    if (l <= 0.0) return vec2(0.5);
    return v.xz / l * (acos(clamp(v.y, -1.0, 1.0)) / 6.28318531) + 0.5;
}
)";

// Diffuse light is tinted by the texture, while the specular term is added afterwards and keeps
// its own colour. A surface facing away from the light loses both. With SMAP the map's alpha gives
// the exponent: 254/255 gives 127.6 and is used as it is, while full alpha gives 128.125, passes
// the 127.875 limit and takes the material's shininess instead. A map without an alpha channel
// samples as 1 and so takes that path too.
const char *lit_fragment_body = R"(
uniform sampler2D tex;
#ifdef NMAP
uniform sampler2D nmap;
varying vec3 tangent;
#endif
#ifdef SMAP
uniform sampler2D smap;
#endif
varying vec3 normal;
varying vec3 eyepos;
varying vec3 lightdir;
varying vec4 diffuse;
varying vec4 ambient;
void main() {
    vec3 n = normalize(normal);
#ifdef NMAP
    n = map_normal(n, tangent, texture2D(nmap, gl_TexCoord[0].st));
#endif
    float ndl = dot(n, lightdir);
    float rdl = max(dot(reflect(normalize(eyepos), n), lightdir), 0.0);
    if (ndl < 0.0) { ndl = 0.0; rdl = 0.0; }
    vec4 colour = ambient;
    colour.rgb += diffuse.rgb * ndl;
    vec4 t = texture2D(tex, gl_TexCoord[0].st);
    colour *= t;
#ifdef SMAP
    vec4 s = texture2D(smap, gl_TexCoord[0].st);
    float exponent = s.a * 128.0 + 0.125;
    if (exponent >= 127.875) exponent = gl_FrontMaterial.shininess;
    colour.rgb += s.rgb * gl_LightSource[0].specular.rgb * pow(rdl, exponent);
#else
    colour.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb * pow(rdl, gl_FrontMaterial.shininess);
#endif
    gl_FragColor = vec4(apply_fog(colour.rgb), ambient.a * t.a);
}
)";

// The reflected eye ray, turned by envmat, is looked up in a round picture: straight up lands at
// the centre (0.5, 0.5), the horizon on a circle of radius 0.25 and directions close to straight
// down near radius 0.5. The ray must be normalized first, because polar_lookup takes acos of its
// y. No fog is applied here.
const char *env_fragment_body = R"(
uniform sampler2D tex;
uniform mat3 envmat;
#ifdef NMAP
uniform sampler2D nmap;
varying vec3 tangent;
#endif
varying vec3 normal;
varying vec3 eyepos;
void main() {
    vec3 n = normalize(normal);
#ifdef NMAP
    n = map_normal(n, tangent, texture2D(nmap, gl_TexCoord[0].st));
#endif
    vec3 v = normalize(envmat * reflect(eyepos, n));
    gl_FragColor = texture2D(tex, polar_lookup(v)) * gl_Color;
}
)";

// Each vertex gets two coordinates: its own for the detail texture on unit 0, and its position
// sent through texture matrix 1 for the base map. The caller therefore has to load that matrix
// before drawing with this slot.
const char *terrain_normals_vertex = R"(
varying vec2 tc;
void main() {
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec4 p = gl_TextureMatrix[1] * gl_Vertex;
    tc = p.xy / p.w;
    gl_Position = ftransform();
}
)";

// Tilts a detail normal onto the base map's normal. The screen derivatives of s tell how the tile
// is turned, and the detail normal is rotated by that angle before it enters the base frame r0,
// r1, r2. The result stores x in red, z in blue and the base's green value unchanged; y is left
// out. Limiting the sideways part to 126/128 = 0.984 lets the terrain program rebuild a y of at
// least about 0.18 instead of a normal lying flat.
const char *terrain_normals_fragment = R"(
uniform sampler2D tex;
uniform sampler2D base;
varying vec2 tc;
void main() {
    vec4 t = texture2D(tex, gl_TexCoord[0].st);
    vec3 n = vec3(-(t.r * 2.0 - 1.0), t.b * 2.0 - 1.0, t.g * 2.0 - 1.0);
    float s = gl_TexCoord[0].s;
    vec2 d = normalize(vec2(dFdx(s), -dFdy(s)));
    float x = n.x * d.x + n.z * d.y;
    float z = -n.x * d.y + n.z * d.x;
    n.x = x;
    n.z = z;
    vec4 b = texture2D(base, tc);
    float baselen = b.g;
    vec3 r1 = b.rgb * 2.0 - 1.0;
    r1.y = sqrt(max(1.0 - r1.z * r1.z - r1.x * r1.x, 0.0));
    vec3 r2 = normalize(cross(vec3(1.0, 0.0, 0.0), r1));
    vec3 r0 = normalize(cross(r1, r2));
    n = normalize(r0 * n.x + r1 * n.y + r2 * n.z);
    const float edge = 126.0 / 128.0;
    if (n.x * n.x + n.z * n.z > edge * edge) {
        n.y = 0.0;
        n = normalize(n) * edge;
    }
    gl_FragColor = vec4((n.x + 1.0) / 2.0, baselen, (n.z + 1.0) / 2.0, t.a);
}
)";

// No normal is passed on, since the fragment stage takes it from the normal map. Unlike the model
// programs, the ambient term here leaves out the global gl_LightModel ambient.
const char *terrain_vertex = R"(
varying vec3 eyepos;
varying vec3 lightdir;
varying vec4 diffuse;
varying vec4 ambient;
void main() {
    vec4 e = gl_ModelViewMatrix * gl_Vertex;
    eyepos = e.xyz / e.w;
    gl_Position = ftransform();
    gl_TexCoord[0] = gl_MultiTexCoord0;
    lightdir = normalize(gl_LightSource[0].position.xyz);
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient;
    ambient.a = min(ambient.a, 1.0);
}
)";

// Reads the layout that terrain_normals_fragment writes: x in red, z in blue, y rebuilt from the
// unit length. Green scales the diffuse and specular light but not the ambient. In the specular
// map red is the strength and green the exponent, from 0.125 at 0 to 128.125 at 1.
const char *terrain_fragment_body = R"(
uniform sampler2D tex;
uniform sampler2D nmap;
uniform sampler2D smap;
varying vec3 eyepos;
varying vec3 lightdir;
varying vec4 diffuse;
varying vec4 ambient;
void main() {
    vec4 m = texture2D(nmap, gl_TexCoord[0].st);
    float len = m.g;
    vec3 n = vec3(m.r, 0.0, m.b) * 2.0 - 1.0;
    n.y = sqrt(max(1.0 - n.z * n.z - n.x * n.x, 0.0));
    n = normalize(gl_NormalMatrix * n);
    float ndl = dot(n, lightdir);
    float rdl = max(dot(reflect(normalize(eyepos), n), lightdir), 0.0);
    if (ndl < 0.0) { ndl = 0.0; rdl = 0.0; }
    vec4 colour = ambient;
    colour.rgb += diffuse.rgb * ndl * len;
    vec4 t = texture2D(tex, gl_TexCoord[0].st);
    colour *= t;
    vec4 s = texture2D(smap, gl_TexCoord[0].st);
    colour.rgb += s.r * gl_LightSource[0].specular.rgb * pow(rdl, s.g * 128.0 + 0.125) * len;
    gl_FragColor = vec4(apply_fog(colour.rgb), ambient.a * t.a);
}
)";

// GLSL wants the version directive ahead of all other code, so make_sources puts this line before
// the defines and the shared bodies.
const char *version_line = "#version 120\n";

struct slot_source {
    std::string vertex, fragment;
};

slot_source built_in[SHADER_SLOT_COUNT];
std::string replaced_vertex[SHADER_SLOT_COUNT], replaced_fragment[SHADER_SLOT_COUNT];
bool replaced[SHADER_SLOT_COUNT];

// Runs its body once; a filled slot 1 marks the work as done. The built-in strings are not touched
// after that, so the pointers handed out by the source getters stay valid.
void make_sources() {
    if (!built_in[1].vertex.empty()) return;
    auto model = [](const char *defines, const char *fragment_defines, const char *fragment_body) {
        slot_source s;
        s.vertex = std::string(version_line) + defines + model_vertex_body;
        s.fragment = std::string(version_line) + fragment_defines + fragment_common + fragment_body;
        return s;
    };
    built_in[1] = model("#define LIT\n", "", lit_fragment_body);
    // Slot 2 passes no texture coordinates because its fragment stage looks up the picture by
    // reflection alone. Slot 4 uses the same body but needs them for its normal map.
    built_in[2] = model("#define ENV\n#define NO_TEXCOORD\n", "", env_fragment_body);
    built_in[3] = model("#define LIT\n#define TANGENT\n", "#define NMAP\n", lit_fragment_body);
    built_in[4] = model("#define ENV\n#define TANGENT\n", "#define NMAP\n", env_fragment_body);
    built_in[5] = model("#define LIT\n#define TANGENT\n", "#define NMAP\n#define SMAP\n", lit_fragment_body);
    built_in[6].vertex = std::string(version_line) + terrain_normals_vertex;
    built_in[6].fragment = std::string(version_line) + terrain_normals_fragment;
    built_in[7].vertex = std::string(version_line) + terrain_vertex;
    built_in[7].fragment = std::string(version_line) + fragment_common + terrain_fragment_body;
}

// ---- Building --------------------------------------------------------------

void empty_slots() {
    // Only forgets the handles without deleting anything, so GL objects must be gone before this
    // runs. A bone count of -1 matches no real count and forces the next one to be sent, even 0.
    // With bones_sent at 0 the old bone arrays can stay as they are, since they are not compared.
    for (shader_slot &s : slots) {
        s.program = s.vertex_shader = s.fragment_shader = 0;
        s.locations_found = 0;
        s.nbones_sent = -1;
        s.bones_sent = 0;
        s.nbones = s.bone_c = s.bone_t = s.bone_r = -1;
    }
    envmat_location[0] = envmat_location[1] = -1;
    envmat_found[0] = envmat_found[1] = 0;
}

void log_info(GLhandleARB object, const char *heading, const char *name) {
    GLint length = 0;
    gl_ext_procs.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The reported length includes the terminating zero, so 1 means an empty log.
    if (length <= 1) return;
    std::string text((size_t)length, '\0');
    GLsizei got = 0;
    gl_ext_procs.glGetInfoLogARB(object, length, &got, text.data());
    text.resize(got > 0 ? (size_t)got : 0);
    if (!text.empty()) log_printf("%s for %s:\n%s\n", heading, name, text.c_str());
}

int compile(GLhandleARB shader, const char *source, const char *heading, const char *name) {
    gl_ext_procs.glShaderSourceARB(shader, 1, &source, nullptr);
    gl_ext_procs.glCompileShaderARB(shader);
    // The log is printed before the status is asked for, so a driver's warnings show up for
    // shaders that compile as well.
    log_info(shader, heading, name);
    GLint ok = 0;
    gl_ext_procs.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    return ok != 0;
}

GLint location(int slot, const char *uniform) {
    // GL also answers -1 for a uniform the linker dropped as unused. Callers test for -1 and skip
    // the upload in both cases.
    if (!slots[slot].program) return -1;
    return gl_ext_procs.glGetUniformLocationARB(slots[slot].program, uniform);
}

}  // namespace

int shader_build(unsigned *program, unsigned *vertex_shader, unsigned *fragment_shader, const char *vertex_source,
                 const char *fragment_source, const char *name) {
    *program = 0;
    *vertex_shader = gl_ext_procs.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    *fragment_shader = gl_ext_procs.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    bool ok = *vertex_shader && *fragment_shader;
    // Each step runs only when the one before it worked: a failed vertex shader means the fragment
    // shader is not compiled, and no program object is created.
    ok = ok && compile(*vertex_shader, vertex_source, "vertex shader status", name);
    ok = ok && compile(*fragment_shader, fragment_source, "fragment shader status", name);
    if (ok) {
        *program = gl_ext_procs.glCreateProgramObjectARB();
        gl_ext_procs.glAttachObjectARB(*program, *vertex_shader);
        gl_ext_procs.glAttachObjectARB(*program, *fragment_shader);
        gl_ext_procs.glLinkProgramARB(*program);
        log_info(*program, "link status", name);
        GLint linked = 0;
        gl_ext_procs.glGetObjectParameterivARB(*program, GL_OBJECT_LINK_STATUS_ARB, &linked);
        ok = linked != 0;
    }
    if (ok) return 1;
    // The objects of the failed program may not sit in a slot yet.
    bool in_slot = false;
    // Compares addresses, not handles: shaders_init passes pointers into the slots themselves.
    // Such objects are left for shader_programs_destroy below, which would otherwise delete them a
    // second time. Objects held in a caller's own variables are in no slot and have to be deleted
    // here.
    for (const shader_slot &s : slots)
        if (&s.program == program) in_slot = true;
    if (!in_slot) {
        if (*program) gl_ext_procs.glDeleteObjectARB(*program);
        if (*vertex_shader) gl_ext_procs.glDeleteObjectARB(*vertex_shader);
        if (*fragment_shader) gl_ext_procs.glDeleteObjectARB(*fragment_shader);
        *program = *vertex_shader = *fragment_shader = 0;
    }
    // One failed program takes down the working ones too, so the slots are either all usable or
    // all empty after shaders_init.
    shader_programs_destroy();
    return 0;
}

void shader_programs_destroy() {
    // GL puts off deleting a program that is in use, so the pipeline goes back to fixed function
    // first. The pointer is tested because this may run where the shader entry points were not
    // found.
    if (current_slot != 0 && gl_ext_procs.glUseProgramObjectARB) gl_ext_procs.glUseProgramObjectARB(0);
    current_slot = 0;
    for (shader_slot &s : slots) {
        if (s.program) {
            if (s.vertex_shader) gl_ext_procs.glDetachObjectARB(s.program, s.vertex_shader);
            if (s.fragment_shader) gl_ext_procs.glDetachObjectARB(s.program, s.fragment_shader);
            gl_ext_procs.glDeleteObjectARB(s.program);
        }
        if (s.vertex_shader) gl_ext_procs.glDeleteObjectARB(s.vertex_shader);
        if (s.fragment_shader) gl_ext_procs.glDeleteObjectARB(s.fragment_shader);
    }
    empty_slots();
}

int shaders_init() {
    if (!gl_caps.vertex_shader || !gl_caps.fragment_shader) return 0;
    make_sources();
    // Programs of an earlier build are deleted, not leaked.
    for (const shader_slot &s : slots)
        if (s.program || s.vertex_shader || s.fragment_shader) {
            shader_programs_destroy();
            break;
        }
    empty_slots();
    current_slot = 0;
    // A failure needs no cleaning up here, because shader_build has already emptied all the slots
    // before it returns 0.
    for (int slot = 1; slot < SHADER_SLOT_COUNT; slot++) {
        shader_slot &s = slots[slot];
        if (!shader_build(&s.program, &s.vertex_shader, &s.fragment_shader, shader_vertex_source(slot),
                          shader_fragment_source(slot), slot_names[slot]))
            return 0;
    }
    // Ties each sampler to a texture unit, with 0 padding the unused places in the slot lists. The
    // sampler tex is not listed because uniforms start at 0 after linking, which is the unit it
    // reads. Drawing code has to bind its maps to match: for slot 5 the picture on unit 0, normals
    // on unit 1 and specular on unit 2.
    struct sampler {
        const char *name;
        int unit;
        int slots[4];
    } samplers[] = {
        {"nmap", 1, {3, 4, 5, 7}},
        {"smap", 2, {5, 7, 0, 0}},
        {"base", 1, {6, 0, 0, 0}},
    };
    for (const sampler &sm : samplers)
        for (int slot : sm.slots) {
            if (!slot) continue;
            // glUniform calls act on the program in use, so the slot has to be current while its
            // sampler is set.
            shader_use(slot);
            GLint where = location(slot, sm.name);
            if (where != -1) gl_ext_procs.glUniform1iARB(where, sm.unit);
            shader_use(0);
        }
    return 1;
}

void shader_use(int slot) {
    // Skipping the current slot saves redundant GL calls, but it relies on program changes going
    // through this function. A program bound directly through GL would leave current_slot out of
    // step, and the next call for the recorded slot would do nothing.
    if (slot < 0 || slot >= SHADER_SLOT_COUNT || slot == current_slot) return;
    if (!gl_ext_procs.glUseProgramObjectARB) return;  // no shader entry points at all
    gl_ext_procs.glUseProgramObjectARB(slots[slot].program);
    current_slot = slot;
    shader_switch_count++;
}

// Feeds the matrix to both environment programs and leaves slot 0 current whatever was current
// before, so a caller has to select its drawing slot after this call, not before.
void shader_set_envmat(const float matrix[9]) {
    static const int env_slots[2] = {SHADER_ENV, SHADER_NORM_ENV};
    for (int k = 0; k < 2; k++) {
        int slot = env_slots[k];
        if (!slots[slot].program) continue;
        shader_use(slot);
        if (!envmat_found[k]) {
            envmat_location[k] = location(slot, "envmat");
            envmat_found[k] = 1;
        }
        // GL_TRUE asks GL to transpose, since the nine numbers come row by row while GLSL stores
        // matrices by column. The bone rotations already come by column and are sent with
        // GL_FALSE.
        if (envmat_location[k] != -1) gl_ext_procs.glUniformMatrix3fvARB(envmat_location[k], 1, GL_TRUE, matrix);
    }
    shader_use(0);
}

// Sends only what differs from the values the current program already holds. The count and the
// arrays are tracked apart: after 6 bones, then 0, then the same 6 again, the last call sends the
// count but no arrays.
void shader_set_bones(int count, const float *centres, const float *translations, const float *rotations) {
    if (current_slot < 1 || current_slot >= SHADER_SLOT_COUNT) return;
    if (count < 0 || count > SHADER_MAX_BONES) return;
    shader_slot &s = slots[current_slot];
    if (!s.program) return;
    if (!s.locations_found) {
        s.nbones = location(current_slot, "nbones");
        s.bone_c = location(current_slot, "bone_c");
        s.bone_t = location(current_slot, "bone_t");
        s.bone_r = location(current_slot, "bone_r");
        s.locations_found = 1;
    }
    if (s.nbones != -1 && count != s.nbones_sent) {
        gl_ext_procs.glUniform1iARB(s.nbones, count);
        s.nbones_sent = count;
    }
    // An unskinned draw ends here. The stored arrays and bones_sent are kept, because the program
    // still holds those bones.
    if (count <= 0 || !centres || !translations || !rotations) return;
    // The same skeleton again (a rider's plate after its body): the program has it.
    const size_t three = sizeof(float) * 3 * (size_t)count, nine = sizeof(float) * 9 * (size_t)count;
    // The comparison is by bytes over the bones in use; 6 bones make 72 bytes for each vector
    // array and 216 for the rotations. A different count fails at once, before the arrays are
    // compared.
    if (s.bones_sent == count && std::memcmp(s.centres_sent, centres, three) == 0 &&
        std::memcmp(s.translations_sent, translations, three) == 0 &&
        std::memcmp(s.rotations_sent, rotations, nine) == 0)
        return;
    if (s.bone_c != -1) gl_ext_procs.glUniform3fvARB(s.bone_c, count, centres);
    if (s.bone_t != -1) gl_ext_procs.glUniform3fvARB(s.bone_t, count, translations);
    if (s.bone_r != -1) gl_ext_procs.glUniformMatrix3fvARB(s.bone_r, count, GL_FALSE, rotations);
    s.bones_sent = count;
    std::memcpy(s.centres_sent, centres, three);
    std::memcpy(s.translations_sent, translations, three);
    std::memcpy(s.rotations_sent, rotations, nine);
}

unsigned shader_get_program(int slot) {
    if (slot < 1 || slot >= SHADER_SLOT_COUNT) return 0;
    return slots[slot].program;
}

int shader_current_slot() { return current_slot; }

// The text belongs to this module. A pointer to a replaced source is good until
// shader_replace_source is called again for that slot.
const char *shader_vertex_source(int slot) {
    if (slot < 1 || slot >= SHADER_SLOT_COUNT) return nullptr;
    make_sources();
    return replaced[slot] ? replaced_vertex[slot].c_str() : built_in[slot].vertex.c_str();
}

const char *shader_fragment_source(int slot) {
    if (slot < 1 || slot >= SHADER_SLOT_COUNT) return nullptr;
    make_sources();
    return replaced[slot] ? replaced_fragment[slot].c_str() : built_in[slot].fragment.c_str();
}

void shader_replace_source(int slot, const char *vertex_source, const char *fragment_source) {
    if (slot < 1 || slot >= SHADER_SLOT_COUNT) return;
    make_sources();
    // A replacement counts only when both texts are given; with one of them null, both stages go
    // back to the built-in source. The texts are copied, so the caller may release its own
    // afterwards. Programs already built stay as they are.
    replaced[slot] = vertex_source && fragment_source;
    replaced_vertex[slot] = vertex_source ? vertex_source : "";
    replaced_fragment[slot] = fragment_source ? fragment_source : "";
}
