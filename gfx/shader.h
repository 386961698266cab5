// NOT YET BUILT: minimal stand-in until the GLSL shader programs are built.
#pragma once

// 1 when all seven programs were built, else 0 with every slot empty.
int shaders_init();
void shader_use(int slot);
void shader_set_envmat(const float matrix[9]);
void shader_set_bones(int count, const float *centres, const float *translations, const float *rotations);
int shader_build(unsigned *program, unsigned *vertex_shader, unsigned *fragment_shader, const char *vertex_source,
                 const char *fragment_source, const char *name);
unsigned shader_get_program(int slot);
void shader_programs_destroy();
