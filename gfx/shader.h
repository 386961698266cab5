// The GLSL programs that draw models and the terrain when shaders are in use.
// Programs sit in numbered slots; slot 0 is the fixed-function pipeline. They
// read matrices, light 0, the front material and fog from the ordinary OpenGL
// state; only the bones and the environment matrix are fed as uniforms.
#pragma once

enum {
    SHADER_FIXED = 0,
    SHADER_LIT = 1,              // lit, textured models
    SHADER_ENV = 2,              // environment-mapped models
    SHADER_NORM_LIT = 3,         // lit with a normal map
    SHADER_NORM_ENV = 4,         // environment-mapped with a normal map
    SHADER_NORM_SPEC_LIT = 5,    // lit with normal and specular maps
    SHADER_TERRAIN_NORMALS = 6,  // composing the ground's normal map
    SHADER_TERRAIN = 7,          // lighting the ground
    SHADER_SLOT_COUNT = 8,
    SHADER_MAX_BONES = 10,  // bones the programs hold
};

// Builds all seven programs; 1, or 0 with every slot empty (also at once when
// the vertex- or fragment-shader extension is missing). Slot 0 is current after.
[[nodiscard]] int shaders_init();
// Makes a slot's program current; slots above 7 and the current slot are ignored.
void shader_use(int slot);
// The environment matrix (9 numbers, row by row) of slots 2 and 4; slot 0 after.
void shader_set_envmat(const float matrix[9]);
// Bone uniforms of the current slot (1..7): count (0 = unskinned, at most 10;
// a larger or negative count is refused), centres and translations 3 numbers
// per bone, rotations 9 per bone, first column first.
void shader_set_bones(int count, const float *centres, const float *translations, const float *rotations);
// One program from two sources; logs the driver's messages. On failure every
// slot is emptied and 0 returned.
[[nodiscard]] int shader_build(unsigned *program, unsigned *vertex_shader, unsigned *fragment_shader,
                               const char *vertex_source, const char *fragment_source, const char *name);
// The program object of slots 1..7, else 0.
unsigned shader_get_program(int slot);
// Detaches and deletes every slot's objects.
void shader_programs_destroy();

// The slot now current and the number of program switches so far.
int shader_current_slot();
extern int shader_switch_count;

// The built-in sources of a slot (1..7), and a replacement for them that the
// next shaders_init uses (null texts restore the built-in ones).
const char *shader_vertex_source(int slot);
const char *shader_fragment_source(int slot);
void shader_replace_source(int slot, const char *vertex_source, const char *fragment_source);
