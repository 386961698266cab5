/*
 * Turns a track's list of ground materials, in either of two text formats, into the per-type
 * tables of the terrain record. Both parsers fill a builder with one tile's picture, curves,
 * sprays and rut values, and committing it appends an entry at tile_count, so file order becomes
 * the type index. Committing also keeps each picture's short name, and once the whole list is
 * read, those names are matched against each other to give the transition codes. The codes have to
 * come last, because a name may refer to a tile further down the file.
 */
#include "terrain/tiletype.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/stream.h"
#include "core/util.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "terrain/terrain.h"

// Fade rates are read per second and kept per simulation tick of 1/128 s.
static constexpr double tick_seconds = 1.0 / 128;
static const float min_key = 1.0f / 1048576.0f;  // 2^-20: a given point never ends a curve

// The default curve is a single point of value 1 at key 1. The zero keys behind it mark its end.
void tile_default_friction(friction_point curve[TILE_CURVE_POINTS]) {
    for (int i = 0; i < TILE_CURVE_POINTS; i++) curve[i] = {1.0f, 0.0f};
    curve[0].key = 1.0f;
}

void tile_default_roll_resist(roll_point curve[TILE_CURVE_POINTS]) {
    for (int i = 0; i < TILE_CURVE_POINTS; i++) curve[i] = {5.0f, 15.0f, 0.0f};
    curve[0].key = 1.0f;
}

void tile_default_roost(roost_params *r) {
    r->kind = 0;
    r->texture = 0;
    r->count = 10.0f;
    r->dig = 1.0f;
    r->slip_threshold = 4.0f;
    // The two angles are pi/2 and pi/16 radians.
    r->slow_angle = 1.5707964f;
    r->fast_angle = 0.19634955f;
    r->slow_speed = 0.0f;
    r->fast_speed = 64.0f;
    r->size = 0.25f;
    r->grow = 4.0f;
    r->drag = 0.5f;
    r->vscale = 1.0f;
    r->randomize = 15.0f;
    r->r = r->g = r->b = r->a = 255;
    r->fade_r = r->fade_g = r->fade_b = 0;
    // Counted per tick, so -2 takes 256 a second off the alpha: from 255 it is used up in about
    // one second.
    r->fade_a = -2;
}

// The values go by position, in the order the struct declares its fields: depth 1, lower 50, upper
// 150, displacement 2, radius 4, max_slope 0.25, off_speed 10, on_speed 15. Reordering the struct
// would silently mix them up.
void tile_default_erosion(erosion_params *e) { *e = {1.0f, 50.0f, 150.0f, 2.0f, 4.0f, 0.25f, 10.0f, 15.0f}; }

// Leaves tile_count alone, and the sprays keep texture 0 because no picture is loaded here.
void tile_type_set_defaults(terrain *t, int i) {
    t->tile_texture[i] = 0;
    t->tile_texels[i] = nullptr;
    t->tile_width[i] = t->tile_height[i] = 0;
    tile_default_friction(t->tile_friction[i]);
    tile_default_roll_resist(t->tile_roll_resist[i]);
    for (int k = 0; k < TILE_ROOST_SLOTS; k++) tile_default_roost(&t->tile_roost[i][k]);
    tile_default_erosion(&t->tile_erosion[i]);
    // Both materials are the type itself and the corner mask is 0: type 3 gets 0x030300.
    t->tile_transition[i] = i * 65536 + i * 256;
}

// The tile being built while a file is read.
struct tile_builder {
    int32_t texture;
    uint8_t *texels;
    int width, height;
    friction_point friction[TILE_CURVE_POINTS];
    int friction_count;
    roll_point roll[TILE_CURVE_POINTS];
    int roll_count;
    roost_params roost[TILE_ROOST_SLOTS];
    int roost_count;
    erosion_params erosion;
    std::string name;  // the picture's name as given
};

// The curves start out as the defaults while their counts start at 0, so the first point given
// replaces the default point and a tile without points keeps it. Every spray slot gets the shared
// default texture, used or not.
static void builder_reset(tile_builder *b, int32_t roost_texture) {
    b->texture = 0;
    b->texels = nullptr;
    b->width = b->height = 0;
    tile_default_friction(b->friction);
    b->friction_count = 0;
    tile_default_roll_resist(b->roll);
    b->roll_count = 0;
    for (int k = 0; k < TILE_ROOST_SLOTS; k++) {
        tile_default_roost(&b->roost[k]);
        b->roost[k].texture = roost_texture;
    }
    b->roost_count = 0;
    tile_default_erosion(&b->erosion);
    b->name.clear();
}

static void builder_load_picture(terrain *t, tile_builder *b, const char *name) {
    b->texture = 0;
    b->texels = nullptr;
    b->width = b->height = 0;
    b->name = name;
    // The software path needs the pixels in memory and leaves the texture id 0; the hardware path
    // holds just the id and leaves texels null. If the image can't be loaded, the size stays 0 but
    // the name is kept, so the tile still counts for transition codes.
    if (t->texture_mode <= TEXTURE_MODE_SOFTWARE) {
        uint8_t *pixels = nullptr;
        int w = 0, h = 0;
        if (image_load_cached_external(name, &pixels, &w, &h)) {
            b->texels = pixels;
            b->width = w;
            b->height = h;
        }
    } else {
        b->texture = (int32_t)texture_load_external(name);
    }
}

// Names for transition codes: without a leading "@", after the last "/".
static std::string tile_short_name(const std::string &picture) {
    if (picture.empty()) return picture;
    // Cutting at the last slash also removes a leading "@": "@tiles/grass.png" and "@grass.png"
    // both give "grass.png".
    size_t slash = picture.rfind('/');
    if (slash != std::string::npos) return picture.substr(slash + 1);
    if (picture[0] == '@') return picture.substr(1);
    return picture;
}

struct tile_names {
    std::string names[TILE_TYPES_MAX];
};

// Writes at index tile_count without a range check; the parsers' loops keep it below
// TILE_TYPES_MAX.
static void builder_commit(terrain *t, tile_builder *b, tile_names *names) {
    int i = t->tile_count;
    // Puts the given points in ascending key order. The sort stops at the count because unused
    // entries have key 0: sorted along, they would move to the front and end the curve at once.
    // Keys 8, 2 become 2, 8, 0, and so on. A full curve of eight points has no end mark, so
    // readers must also stop at TILE_CURVE_POINTS.
    for (int p = 0; p < b->friction_count; p++)
        for (int q = p + 1; q < b->friction_count; q++)
            if (b->friction[q].key < b->friction[p].key) std::swap(b->friction[p], b->friction[q]);
    for (int p = 0; p < b->roll_count; p++)
        for (int q = p + 1; q < b->roll_count; q++)
            if (b->roll[q].key < b->roll[p].key) std::swap(b->roll[p], b->roll[q]);
    t->tile_texture[i] = b->texture;
    t->tile_texels[i] = b->texels;
    t->tile_width[i] = b->width;
    t->tile_height[i] = b->height;
    std::memcpy(t->tile_friction[i], b->friction, sizeof b->friction);
    std::memcpy(t->tile_roll_resist[i], b->roll, sizeof b->roll);
    std::memcpy(t->tile_roost[i], b->roost, sizeof b->roost);
    t->tile_erosion[i] = b->erosion;
    names->names[i] = tile_short_name(b->name);
    t->tile_count = i + 1;
}

static void compute_transition_codes(terrain *t, const tile_names *names) {
    const char *list[TILE_TYPES_MAX];
    // The pointers refer into the strings of names, which must stay unchanged while the list is in
    // use.
    for (int i = 0; i < t->tile_count; i++) list[i] = names->names[i].c_str();
    for (int i = 0; i < t->tile_count; i++) {
        int32_t code = -1;
        if (!names->names[i].empty()) code = tile_transition_code(list[i], list, t->tile_count);
        // A tile without a picture name, or whose name is no transition, becomes a plain tile of
        // its own material.
        if (code == -1) code = i * 65536 + i * 256;
        t->tile_transition[i] = code;
    }
}

static int32_t default_roost_texture() { return (int32_t)texture_load("@roost.png"); }

// Splits a roost argument into tokens in place (see the grammar in the file
// comment of the generator); returns the token count.
static int roost_tokens(char *text, char **tokens, int max_tokens) {
    // strchr also finds the terminating zero of this list, so each loop has to test for the end of
    // the text before it searches.
    static const char separators[] = " \f\n\r\t\b";
    int count = 0;
    char *in = text;
    while (*in) {
        while (*in && std::strchr(separators, *in)) in++;
        if (!*in) break;
        // The token is rewritten over itself: dropped quotes make out fall behind in, and it can
        // never overtake it.
        char *out = in;
        char *start = out;
        while (*in && !std::strchr(separators, *in)) {
            // Quotes may open in the middle of a token and keep blanks inside it: texture="my
            // dirt.png" becomes the one token texture=my dirt.png. An unclosed quote runs to the
            // end of the text.
            if (*in == '"') {
                in++;
                while (*in && *in != '"') *out++ = *in++;
                if (*in == '"') in++;
            } else {
                *out++ = *in++;
            }
        }
        // Has to be worked out before the zero is written: without quotes out equals in, so the
        // zero lands on the separator and the scan would take it for the end of the text.
        char *next = in;
        if (*in) next = in + 1;  // the separator after the token
        *out = '\0';
        if (count < max_tokens) tokens[count++] = start;
        in = next;
    }
    return count;
}

// Keeps the low eight bits instead of clamping, so -2 stays -2 but 200 becomes -56. The negated
// test also catches NaN, and it keeps values that long long can't hold away from the cast, which
// would be undefined.
static int8_t low_byte_signed(double v) {
    if (!(v > -1e18 && v < 1e18)) return 0;
    long long i = (long long)v;
    return (int8_t)(uint8_t)(i & 255);
}

// The unsigned counterpart, wrapping as well: 256 gives 0 and -1 gives 255.
static uint8_t low_byte(double v) {
    if (!(v > -1e18 && v < 1e18)) return 0;
    long long i = (long long)v;
    return (uint8_t)(i & 255);
}

// Applies one "key=value" token to a spray. The prefixes include the "=", so "r=" can't match
// "randomize=" and the order of the tables doesn't matter.
static void apply_roost_token(roost_params *r, const char *token) {
    struct float_key {
        const char *prefix;
        float roost_params::*field;
    };
    static const float_key float_keys[] = {
        {"count=", &roost_params::count},
        {"dig=", &roost_params::dig},
        {"slip_threshold=", &roost_params::slip_threshold},
        {"slow_angle=", &roost_params::slow_angle},
        {"fast_angle=", &roost_params::fast_angle},
        {"slow_speed=", &roost_params::slow_speed},
        {"fast_speed=", &roost_params::fast_speed},
        {"size=", &roost_params::size},
        {"grow=", &roost_params::grow},
        {"drag=", &roost_params::drag},
        {"vscale=", &roost_params::vscale},
        {"randomize=", &roost_params::randomize},
    };
    struct byte_key {
        const char *prefix;
        uint8_t roost_params::*field;
    };
    static const byte_key colour_keys[] = {
        {"r=", &roost_params::r}, {"g=", &roost_params::g}, {"b=", &roost_params::b}, {"a=", &roost_params::a}};
    struct fade_key {
        const char *prefix;
        int8_t roost_params::*field;
    };
    static const fade_key fade_keys[] = {{"fade_r=", &roost_params::fade_r},
                                         {"fade_g=", &roost_params::fade_g},
                                         {"fade_b=", &roost_params::fade_b},
                                         {"fade_a=", &roost_params::fade_a}};

    auto starts = [&](const char *prefix) { return std::strncmp(token, prefix, std::strlen(prefix)) == 0; };
    auto number = [&](const char *prefix, double *value) {
        const char *rest = token + std::strlen(prefix);
        char *end = nullptr;
        *value = std::strtod(rest, &end);
        // Without a readable number the value becomes 0 and is still stored by the caller, so
        // "count=abc" warns and sets count to 0 instead of keeping the default.
        if (end == rest) {
            *value = 0.0;
            // "bad <key>": the key is the prefix without its "=".
            std::string key(prefix, std::strlen(prefix) - 1);
            console_printf("tileinfo warning: bad %s\n", key.c_str());
        }
    };

    if (starts("texture=")) {
        r->texture = (int32_t)texture_load_external(token + 8);
        return;
    }
    if (starts("splash=")) {
        // Zero or an unreadable value leaves the kind as it was, without a warning.
        if (std::strtod(token + 7, nullptr) != 0.0) r->kind = 2;
        return;
    }
    double v;
    for (const float_key &k : float_keys)
        if (starts(k.prefix)) {
            number(k.prefix, &v);
            r->*k.field = (float)v;
            return;
        }
    for (const byte_key &k : colour_keys)
        if (starts(k.prefix)) {
            number(k.prefix, &v);
            r->*k.field = low_byte(std::trunc(v));
            return;
        }
    for (const fade_key &k : fade_keys)
        if (starts(k.prefix)) {
            number(k.prefix, &v);
            // The rate is divided by 128 before the fraction is dropped: -256 a second gives -2 a
            // tick, while 100 a second gives 0.78 and so no fade at all.
            r->*k.field = low_byte_signed(std::trunc(v * tick_seconds));
            return;
        }
    console_printf("tileinfo warning: unknown roost parameter '%.40s'\n", token);
}

// Lines change the builder until "addtile" stores it, in whatever order they come. Lines after the
// last "addtile" have no effect, and reading stops once the table is full.
int tileinfo_parse(terrain *t, data_stream *stream) {
    t->tile_count = 0;
    int32_t roost_texture = default_roost_texture();
    tile_builder builder;
    builder_reset(&builder, roost_texture);
    tile_names *names = new tile_names;

    struct erosion_key {
        const char *keyword;
        float erosion_params::*field;
    };
    static const erosion_key erosion_keys[] = {
        {"erode_depth", &erosion_params::depth},         {"erode_lower", &erosion_params::lower},
        {"erode_upper", &erosion_params::upper},         {"erode_displacement", &erosion_params::displacement},
        {"erode_radius", &erosion_params::radius},       {"erode_max_slope", &erosion_params::max_slope},
        {"erode_off_speed", &erosion_params::off_speed}, {"erode_on_speed", &erosion_params::on_speed},
    };

    char line[1024];
    while (t->tile_count < TILE_TYPES_MAX && stream_gets(stream, line, sizeof line)) {
        char *p = line;
        while (*p && std::strchr(" \t\r\n", *p)) p++;
        if (!*p) continue;
        char *keyword = p;
        while (*p && !std::strchr(" \t\r\n", *p)) p++;
        char *arg;
        if (*p == ' ' || *p == '\t') {
            *p++ = '\0';
            while (*p == ' ' || *p == '\t') p++;
            arg = p;
        } else {
            arg = p;  // "\r", "\n" or the end: an empty argument
        }
        // Cut just at the line's end, so blanks inside or after a picture name remain part of it.
        size_t arg_end = std::strcspn(arg, "\r\n");
        arg[arg_end] = '\0';
        keyword[std::strcspn(keyword, " \t\r\n")] = '\0';

        if (std::strcmp(keyword, "texture") == 0) {
            builder_load_picture(t, &builder, arg);
        } else if (std::strcmp(keyword, "friction") == 0) {
            float value, speed;
            if (builder.friction_count >= TILE_CURVE_POINTS) {
                console_print("tileinfo warning: too many friction points\n");
            } else if (std::sscanf(arg, "%f %f", &value, &speed) < 2) {
                console_print("tileinfo warning: bad friction parameters\n");
            } else {
                // Written as negated comparisons so that NaN, which sscanf accepts, is replaced
                // too. A speed of 0 becomes 2^-20, since a zero key would hide this point and
                // those after it.
                if (!(value > 0.0f)) value = 0.0f;
                if (!(speed > min_key)) speed = min_key;
                builder.friction[builder.friction_count++] = {value, speed};
            }
        } else if (std::strcmp(keyword, "roll_resist") == 0) {
            float a, b, speed;
            if (builder.roll_count >= TILE_CURVE_POINTS) {
                console_print("tileinfo warning: too many roll_resist points\n");
            } else if (std::sscanf(arg, "%f %f %f", &a, &b, &speed) < 3) {
                console_print("tileinfo warning: bad roll_resist parameters\n");
            } else {
                if (!(a > 0.0f)) a = 0.0f;
                if (!(b >= 0.0f)) b = 0.0f;
                if (!(speed > min_key)) speed = min_key;
                builder.roll[builder.roll_count++] = {a, b, speed};
            }
        } else if (std::strcmp(keyword, "roost") == 0) {
            if (builder.roost_count >= TILE_ROOST_SLOTS) {
                console_print("tileinfo warning: too many roost types\n");
            } else {
                roost_params *r = &builder.roost[builder.roost_count++];
                // Set before the tokens are applied, because "splash=" may change it to 2. A
                // "roost" line without arguments still makes a spray with the default values.
                r->kind = 1;
                char *tokens[512];
                int n = roost_tokens(arg, tokens, 512);
                for (int k = 0; k < n; k++) apply_roost_token(r, tokens[k]);
            }
        } else if (std::strcmp(keyword, "addtile") == 0) {
            builder_commit(t, &builder, names);
            // Nothing carries over to the next tile; it starts from the defaults again.
            builder_reset(&builder, roost_texture);
        } else {
            bool known = false;
            for (const erosion_key &k : erosion_keys) {
                if (std::strcmp(keyword, k.keyword) != 0) continue;
                known = true;
                float v;
                // Unlike a roost parameter, an unreadable value here leaves the field as it was.
                if (std::sscanf(arg, "%f", &v) < 1)
                    console_printf("tileinfo warning: bad %s\n", k.keyword);
                else
                    builder.erosion.*k.field = v;
                break;
            }
            if (!known) console_printf("tileinfo warning: Unknown identifier '%.950s'\n", keyword);
        }
    }
    compute_transition_codes(t, names);
    delete names;
    return 1;
}

// Every line that isn't blank is a whole tile: three optional numbers (friction and the two
// rolling-resistance values), then the picture name.
int texturelist_parse(terrain *t, data_stream *stream) {
    t->tile_count = 0;
    int32_t roost_texture = default_roost_texture();
    tile_names *names = new tile_names;
    tile_builder builder;
    char line[1023];
    while (t->tile_count < TILE_TYPES_MAX && stream_gets(stream, line, sizeof line)) {
        char *p = line;
        while (*p && std::isspace((unsigned char)*p)) p++;
        if (!*p) continue;
        float f = 1.0f, a = 5.0f, b = 15.0f;
        int name_at = 0;
        float f2, a2, b2;
        char *name = p;
        // All three numbers must be there, or the whole line is the name: "12 grass.png" keeps the
        // defaults, which is why the values are read into temporaries first. The %n stores where
        // the name starts and isn't counted in the result.
        if (std::sscanf(p, "%f %f %f %n", &f2, &a2, &b2, &name_at) >= 3) {
            f = f2;
            a = a2;
            b = b2;
            name = p + name_at;
        }
        // The name ends at the line's end: a missing newline on the last line
        // keeps its last character, and a CR of a CRLF file goes.
        size_t len = std::strlen(name);
        while (len > 0 && (name[len - 1] == '\n' || name[len - 1] == '\r')) name[--len] = '\0';
        std::string picture = std::string("@") + name;

        // The reset has to come before the picture is loaded, since it clears the picture and its
        // name.
        builder_reset(&builder, roost_texture);
        builder_load_picture(t, &builder, picture.c_str());
        for (int k = 0; k < TILE_CURVE_POINTS; k++) {
            // One point with key 1 makes the curve constant. The builder's counts stay 0, so the
            // commit has nothing to sort.
            builder.friction[k] = {f, k == 0 ? 1.0f : 0.0f};
            builder.roll[k] = {a, b, k == 0 ? 1.0f : 0.0f};
        }
        builder.roost[0].kind = 1;
        builder_commit(t, &builder, names);
    }
    compute_transition_codes(t, names);
    delete names;
    return 1;
}

// Reads names of the form A-B-bits or A-altN. With grass.png as type 2 and dirt.png as type 5,
// "grass-dirt-0110.png" gives 2 * 65536 + 5 * 256 + 6 = 132358.
int32_t tile_transition_code(const char *name, const char *const *names, int count) {
    const char *dash = std::strchr(name, '-');
    if (!dash) return -1;
    auto find_plain = [&](const char *part, size_t len) {
        for (int k = 0; k < count; k++) {
            // The part must be followed directly by the dot, so "grass" finds "grass.png" but
            // neither "grass2.png" nor another transition. The first match in file order wins.
            const char *other = names[k];
            if (other && std::strncmp(other, part, len) == 0 && other[len] == '.') return k;
        }
        return -1;
    };
    int i = find_plain(name, (size_t)(dash - name));
    if (i < 0) return -1;
    const char *after = dash + 1;
    // A variant picture counts as plain material A. The digit is required, so in
    // "grass-alt-0011.png" the word alt is looked up as material B.
    if (std::strncmp(after, "alt", 3) == 0 && std::isdigit((unsigned char)after[3])) return i * 65536 + i * 256;
    const char *dash2 = std::strchr(after, '-');
    if (!dash2) return -1;
    int j = find_plain(after, (size_t)(dash2 - after));
    if (j < 0) return -1;  // no plain tile of material B: the tile stays a plain tile of its own
    const char *bits = dash2 + 1;
    int mask = 0;
    for (int k = 0; k < 4; k++) {
        // A wrong or missing digit, the end of the name included, gives up the mask but keeps both
        // materials.
        if (bits[k] != '0' && bits[k] != '1') return i * 65536 + j * 256;
        // The first digit ends up as the highest bit, so "1000" is 8. Whatever follows the fourth
        // digit is ignored.
        mask = mask * 2 + (bits[k] - '0');
    }
    return i * 65536 + j * 256 + mask;
}
