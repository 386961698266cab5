/* A layer put in front of the OpenGL library with LD_PRELOAD that counts
 * every call the program makes, by entry point, and prints the calls per
 * frame (frames are ended by SDL_GL_SwapWindow). Each entry point is a
 * two-instruction stub (written by run.sh from the library's own list of
 * names) that adds one to its counter and jumps on to the real function;
 * entry points the program looks up by name get stubs of their own.
 *
 * GLCOUNT_SKIP frames are left out first (start-up and loading), then the
 * figures of each GLCOUNT_FRAMES frames are printed to stderr. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "names.h" /* GLC_NAMES, GLC_NAME_COUNT, GLC_DYNAMIC_SLOTS */

#define HIDDEN __attribute__((visibility("hidden")))

HIDDEN unsigned long glc_counts[GLC_NAME_COUNT + GLC_DYNAMIC_SLOTS];
HIDDEN void *glc_real[GLC_NAME_COUNT + GLC_DYNAMIC_SLOTS];
extern void *glc_stubs[GLC_NAME_COUNT + GLC_DYNAMIC_SLOTS]; /* in the stubs' table */

static const char *names[GLC_NAME_COUNT + GLC_DYNAMIC_SLOTS] = {GLC_NAMES};
static int dynamic_used;
static unsigned long at_window_start[GLC_NAME_COUNT + GLC_DYNAMIC_SLOTS];
static long frames, skip = 200, window = 100, top = 12;

__attribute__((constructor)) static void glc_start(void) {
    for (int i = 0; i < GLC_NAME_COUNT; i++) glc_real[i] = dlsym(RTLD_NEXT, names[i]);
    const char *s = getenv("GLCOUNT_SKIP"), *w = getenv("GLCOUNT_FRAMES");
    if (s) skip = atol(s);
    if (w && atol(w) > 0) window = atol(w);
    const char *t = getenv("GLCOUNT_TOP");
    if (t && atol(t) > 0) top = atol(t);
}

void *SDL_GL_GetProcAddress(const char *name) {
    static void *(*real)(const char *);
    if (!real) real = (void *(*)(const char *))dlsym(RTLD_NEXT, "SDL_GL_GetProcAddress");
    void *p = real(name);
    if (!p || !name) return p;
    for (int i = 0; i < GLC_NAME_COUNT + dynamic_used; i++)
        if (strcmp(names[i], name) == 0) {
            if (!glc_real[i]) glc_real[i] = p;
            return glc_stubs[i];
        }
    if (dynamic_used >= GLC_DYNAMIC_SLOTS) return p;
    const int i = GLC_NAME_COUNT + dynamic_used++;
    names[i] = strdup(name);
    glc_real[i] = p;
    return glc_stubs[i];
}

static int by_count(const void *a, const void *b) {
    const unsigned long x = ((const unsigned long *)a)[0], y = ((const unsigned long *)b)[0];
    return x < y ? 1 : x > y ? -1 : 0;
}

static void report(void) {
    const int n = GLC_NAME_COUNT + dynamic_used;
    unsigned long total = 0;
    static unsigned long rows[GLC_NAME_COUNT + GLC_DYNAMIC_SLOTS][2];
    for (int i = 0; i < n; i++) {
        rows[i][0] = glc_counts[i] - at_window_start[i];
        rows[i][1] = (unsigned long)i;
        total += rows[i][0];
        at_window_start[i] = glc_counts[i];
    }
    qsort(rows, (size_t)n, sizeof rows[0], by_count);
    fprintf(stderr, "glcount: frames %ld-%ld: %.1f calls a frame;", frames - window, frames,
            (double)total / (double)window);
    for (int k = 0; k < top && k < n && rows[k][0]; k++)
        fprintf(stderr, " %s %.1f", names[rows[k][1]], (double)rows[k][0] / (double)window);
    fprintf(stderr, "\n");
}

void SDL_GL_SwapWindow(void *w) {
    static void (*real)(void *);
    if (!real) real = (void (*)(void *))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(w);
    frames++;
    if (frames == skip)
        memcpy(at_window_start, glc_counts, sizeof at_window_start);
    else if (frames > skip && (frames - skip) % window == 0)
        report();
}
