/*
 * Asks the OpenGL driver for its strings, extensions, texture units and entry points, and keeps
 * the answers in gl_caps and gl_ext_procs. gl_probe_with does the work through the callbacks of a
 * gl_probe_source; gl_probe supplies callbacks over the current context and logs the strings
 * afterwards. A context must therefore be current before gl_probe, and gl_shader_capable answers 0
 * until a probe has run.
 */
#include "gfx/glprobe.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/log.h"

gl_caps_record gl_caps;
gl_ext_proc_table gl_ext_procs;

int gl_extension_offered(const char *extensions, const char *name) {
    if (!extensions || !name || !*name) return 0;
    size_t length = std::strlen(name);
    const char *at = extensions;
    while ((at = std::strstr(at, name)) != nullptr) {
        // The start test comes first so that at[-1] is not read before the text.
        bool starts = at == extensions || at[-1] == ' ';
        bool ends = at[length] == ' ' || at[length] == 0;
        if (starts && ends) return 1;
        at += length;  // part of a longer name: go on after it
    }
    return 0;
}

int gl_shader_capable() { return gl_caps.fragment_shader && gl_caps.texture_units > 3; }

void gl_probe_with(const gl_probe_source *source) {
    gl_caps = gl_caps_record{};
    const char **texts[4] = {&gl_caps.vendor, &gl_caps.renderer, &gl_caps.version, &gl_caps.extensions};
    const GLenum names[4] = {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS};
    for (int i = 0; i < 4; i++) {
        const char *text = source->get_string(names[i]);
        *texts[i] = text ? text : "NULL";
    }
    int major = 0, minor = 0;
    // Both numbers must be read or neither is stored: "2.1.2" gives 2 and 1, while "NULL" leaves 0
    // and 0.
    if (std::sscanf(gl_caps.version, "%d.%d", &major, &minor) == 2) {
        gl_caps.major = major;
        gl_caps.minor = minor;
    }
    const char *ext = gl_caps.extensions;
    gl_caps.multitexture = gl_extension_offered(ext, "GL_ARB_multitexture");
    gl_caps.vertex_shader = gl_extension_offered(ext, "GL_ARB_vertex_shader");
    gl_caps.fragment_shader = gl_extension_offered(ext, "GL_ARB_fragment_shader");
    gl_caps.generate_mipmap = gl_extension_offered(ext, "GL_SGIS_generate_mipmap");
    gl_caps.framebuffer_object = gl_extension_offered(ext, "GL_EXT_framebuffer_object");
    gl_caps.texture_units = 1;
    // The unit limit is a query of the multitexture extension, so it is asked only when that is
    // offered.
    if (gl_caps.multitexture) {
        int units = source->get_integer(GL_MAX_TEXTURE_UNITS_ARB);
        log_printf("%d texture units\n", units);
        gl_caps.texture_units = units;
    }
// One name serves as both the table field and the looked-up string, so the two can't drift apart.
#define GL_EXT_PROC_LOOKUP(type, name) gl_ext_procs.name = reinterpret_cast<type>(source->lookup(#name));
    GL_EXT_PROC_LIST(GL_EXT_PROC_LOOKUP)
#undef GL_EXT_PROC_LOOKUP
}

static const char *probe_get_string(GLenum name) { return reinterpret_cast<const char *>(glGetString(name)); }

static int probe_get_integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

static void *probe_lookup(const char *name) { return SDL_GL_GetProcAddress(name); }

void gl_probe() {
    const gl_probe_source source = {probe_get_string, probe_get_integer, probe_lookup};
    gl_probe_with(&source);
    log_printf("GL_VENDOR: %s\n", gl_caps.vendor);
    log_printf("GL_RENDERER: %s\n", gl_caps.renderer);
    log_printf("GL_VERSION: %s\n", gl_caps.version);
    log_printf("GL_EXTENSIONS: %s\n", gl_caps.extensions);
}
