// NOT YET BUILT: minimal stand-in until the GLSL shader programs are built.
// No program is built, so the fixed-function pipeline draws everything.
#include "gfx/shader.h"

int shaders_init() { return 0; }
void shader_use(int) {}
void shader_set_envmat(const float *) {}
void shader_set_bones(int, const float *, const float *, const float *) {}
int shader_build(unsigned *, unsigned *, unsigned *, const char *, const char *, const char *) { return 0; }
unsigned shader_get_program(int) { return 0; }
void shader_programs_destroy() {}
