// The POV-Ray scene export: the identifiers made from file names, the
// statues' mesh declarations and union, the billboards' union, and the
// ground's height field with the picture and height range it is drawn from.
#include "editor/pov_export.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/roots.h"
#include "core/stream.h"
#include "core/util.h"
#include "editor/editor.h"
#include "gfx/model.h"
#include "gfx/png.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "race/objects.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"

namespace {

constexpr int MIN_PPM_NAME = 5;  // a name shorter than this can't be "x.ppm"
constexpr int COPY_BLOCK_BYTES = 65536;

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool file_present(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// The range the ground picture's values span: value v stands for lo + v/65535 (hi - lo).
struct height_range {
    float lo, hi;
};

// Writes the current heights as "terrain.png" in dir, scaled over their own range.
int write_height_picture(const terrain *t, const std::string &dir, height_range *range) {
    int c = t->samples_per_side;
    size_t count = (size_t)c * c;
    float lo = t->heights[0], hi = t->heights[0];
    for (size_t i = 1; i < count; i++) {
        if (t->heights[i] < lo) lo = t->heights[i];
        if (t->heights[i] > hi) hi = t->heights[i];
    }
    // The same quantisation as the terrain's own save.
    std::vector<uint16_t> values(count, 0);
    double span = (double)hi - (double)lo;
    if (span > 0.0) {
        float scale = (float)(1.0 / span);
        for (size_t i = 0; i < count; i++) {
            float v = std::trunc((t->heights[i] - lo) * scale * 65535.0f + 0.5f);
            values[i] = (uint16_t)((long long)v & 0xffff);
        }
    }
    std::string temp = dir + "/terrain.png.new", target = dir + "/terrain.png";
    make_folder_path(temp.c_str());
    if (!write_png_gray16(temp.c_str(), values.data(), c, c) || !file_replace(temp.c_str(), target.c_str())) {
        std::remove(temp.c_str());
        console_print("Can't write 'terrain.png' for 'track.pov'");
        return 0;
    }
    range->lo = lo;
    range->hi = hi;
    return 1;
}

// Copies the track's "terrain.png" (found through the search roots) into dir.
int copy_height_picture(const std::string &folder, const std::string &dir) {
    data_stream *in = stream_open(("@" + folder + "/terrain.png").c_str(), "rb");
    if (!in) {
        console_print("Can't copy 'terrain.png' for 'track.pov'");
        return 0;
    }
    std::string temp = dir + "/terrain.png.new", target = dir + "/terrain.png";
    data_stream *out = stream_open(temp.c_str(), "wb");
    bool ok = out != nullptr;
    std::vector<char> block(COPY_BLOCK_BYTES);
    int got;
    while (ok && (got = stream_read(in, block.data(), (int)block.size())) > 0)
        ok = stream_write(out, block.data(), got) == got;
    stream_close(in);
    if (out && stream_close(out) != 0) ok = false;
    if (!ok || !file_replace(temp.c_str(), target.c_str())) {
        std::remove(temp.c_str());
        console_print("Can't copy 'terrain.png' for 'track.pov'");
        return 0;
    }
    return 1;
}

// Makes sure dir holds the "terrain.png" the ground is drawn from and gives
// the height range its values were written with. When the track's heights
// live in "terrain.png", that picture belongs with the header of the track's
// "terrain.hf": the range is the header's, and a picture found only in the
// game data is copied unchanged (so the next load reads the same heights).
// When the heights live in the header's ":" block, no picture belongs to
// the track and one is written from the current heights over their range.
int prepare_ground(const terrain *t, const std::string &folder, const std::string &dir, height_range *range) {
    int n = 0, marker = EOF;
    float spacing = 0, lo = 0, hi = 0;
    bool header = false;
    if (data_stream *s = stream_open(("@" + folder + "/terrain.hf").c_str(), "rb")) {
        header = stream_scanf(s, "%d %f %f %f ", &n, &spacing, &lo, &hi) == 4;
        if (header) marker = stream_getc(s);
        stream_close(s);
    }
    if (!header || marker == ':') return write_height_picture(t, dir, range);
    if (!file_present(dir + "/terrain.png") && !copy_height_picture(folder, dir)) return 0;
    range->lo = lo;
    range->hi = hi;
    return 1;
}

// A name that can stand inside a POV-Ray string as it is.
bool string_safe(const char *name) { return !std::strchr(name, '"') && !std::strchr(name, '\\'); }

void write_statues(data_stream *out) {
    // Each distinct model name is declared once, at its first statue.
    std::set<std::string> declared;
    for (int i = 0; i < statues.count; i++) {
        const statue *st = growable_array_at<statue>(&statues, i);
        const char *name = st->model ? model_get_name(st->model) : nullptr;
        if (!name || !declared.insert(name).second) continue;
        stream_printf(out, "#declare ");
        pov_write_identifier(out, name);
        stream_printf(out, " = ");
        model_write_pov_mesh2(st->model, out);
    }
    stream_printf(out, "#declare statues = union {\n");
    for (int i = 0; i < statues.count; i++) {
        const statue *st = growable_array_at<statue>(&statues, i);
        const char *name = st->model ? model_get_name(st->model) : nullptr;
        if (!name) continue;
        stream_printf(out, "\tobject {\n\t\t");
        pov_write_identifier(out, name);
        stream_printf(out, "\n");
        const char *texture = st->texture ? texture_get_name(st->texture) : nullptr;
        if (texture && texture[0] && !string_safe(texture)) {
            console_printf("Warning: texture '%.60s' left out of 'track.pov': its name can't be quoted", texture);
            texture = nullptr;
        }
        if (texture && texture[0]) {
            size_t len = std::strlen(texture);
            bool ppm = len >= MIN_PPM_NAME && std::strcmp(texture + len - 4, ".ppm") == 0;
            stream_printf(out, "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n",
                          ppm ? "ppm" : "png", texture[0] == '@' ? texture + 1 : texture);
        }
        const float *m = st->orientation;
        stream_printf(out, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", (double)m[0], (double)m[3], (double)m[6],
                      (double)m[1], (double)m[4], (double)m[7], (double)m[2], (double)m[5], (double)m[8]);
        stream_printf(out, "\t\ttranslate <%f,%f,%f>\n", (double)st->x, (double)st->base_height, (double)st->z);
        stream_printf(out, "\t}\n");
    }
    stream_printf(out, "}\n");
}

void write_billboards(data_stream *out) {
    stream_printf(out, "#declare billboards = union {\n");
    for (int i = 0; i < billboards.count; i++) {
        const billboard *b = growable_array_at<billboard>(&billboards, i);
        const char *texture = b->texture ? texture_get_name(b->texture) : nullptr;
        if (!texture || !texture[0]) continue;
        stream_printf(out, "object {\n\t");
        pov_write_identifier(out, texture);
        stream_printf(out, "()\n\ttranslate <%f,%f,%f>\n", (double)b->x, (double)b->base_height, (double)b->z);
        stream_printf(out, "}\n");
    }
    stream_printf(out, "}\n");
}

}  // namespace

void pov_write_identifier(data_stream *stream, const char *name) {
    if (name[0] == '@') name++;
    if (const char *slash = std::strrchr(name, '/')) name = slash;
    const char *dot = std::strrchr(name, '.');
    size_t len = dot ? (size_t)(dot - name) : std::strlen(name);
    std::string id;
    if (len > 0 && name[0] >= '0' && name[0] <= '9') id += '_';
    for (size_t i = 0; i < len; i++) id += ascii_alnum(name[i]) ? name[i] : '_';
    stream_puts(stream, id.c_str());
}

int pov_export() {
    const terrain *t = editor_state.ground;
    const char *root = data_root_get(0);
    const std::string folder = current_track.folder;
    if (!t || !t->heights || folder.empty() || !root || !data_name_is_safe(folder.c_str())) {
        console_print("Can't write 'track.pov': no track is loaded");
        return 0;
    }
    // The home folder's copy of the track, where the editor saves.
    const std::string dir = std::string(root) + folder;
    height_range range{};
    if (!prepare_ground(t, folder, dir, &range)) return 0;

    // Written beside the old file and put in its place only when complete.
    const std::string temp = dir + "/track.pov.new", target = dir + "/track.pov";
    data_stream *out = stream_open(temp.c_str(), "wb");
    if (!out) {
        console_print("Can't open 'track.pov'");
        return 0;
    }
    if (statues.count > 0) write_statues(out);
    write_billboards(out);
    stream_printf(out, "#declare ground = height_field {\n\tpng \"terrain.png\"\n");
    stream_printf(out, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", (double)t->extent,
                  (double)range.hi - (double)range.lo, (double)t->extent);
    stream_printf(out, "\ttranslate <0,%f,0>\n}\n", (double)range.lo);
    if (stream_close(out) != 0 || !file_replace(temp.c_str(), target.c_str())) {
        std::remove(temp.c_str());
        console_print("Can't write 'track.pov'");
        return 0;
    }
    return 1;
}
