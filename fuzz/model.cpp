// Fuzzes the model reader: DM1, DM2 and headerless meshes, read from one file.
#include "gfx/model.h"
#include "fuzz/support/fuzz.h"

const char *const fuzz_seeds[] = {"*.dm", nullptr};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_gl();
    fuzz_write("fuzz/model.dm", data, size);
    if (mesh_part *m = model_read_file("@fuzz/model.dm")) {
        for (mesh_part *p = m; p; p = p->next_part)
            for (int i = 0; i < 3 * p->triangle_count; i++)
                if (p->triangles[i] < 0 || p->triangles[i] >= p->vertex_count) __builtin_trap();
        model_free(m);
    }
    fuzz_quiet();
    return 0;
}
