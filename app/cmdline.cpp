// The command line: option matching, number parsing and the option loop.
#include "app/cmdline.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "core/clamp.h"
#include "core/roots.h"
#include "core/util.h"
#include "front/front.h"
#include "gfx/scene.h"
#include "net/net.h"
#include "platform/log.h"
#include "race/demo.h"
#include "race/race.h"
#include "terrain/span.h"
#include "terrain/terrain_file.h"

// Turns the command line into settings by walking a cursor over the words from left to right and
// writing each recognised option straight into shared globals. One long else-if chain tries the
// option names against the current word, and whatever no name claims is either a bad option or the
// one file to play. Options overwrite earlier values, so parsing has to follow the reading of the
// configuration and the deriving of render settings, and of two conflicting options the later
// wins. A return of 0 ends the program with the exit status the parser left.
app_options_t app_options = {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 1, 0, 0, 0, 0.0, 0};
// Both initialisers go by position, so a field added or moved in either struct shifts the defaults
// here.
main_options_t main_options = {0.0f, 0, 0, 1, 1, 0, nullptr, 0};

// Tests the current word against one option and moves the cursor past whatever it used. With a
// null `value` the option is a plain flag and needs an exact match, so "--fugly=1" is not
// "--fugly". Otherwise both "--width 800" and "--width=800" are taken, and a return of 1 may still
// leave *value null when the option was the last word.
int cmdline_match(cmdline_cursor *cursor, const char *name, const char **value) {
    if (cursor->left <= 0 || cursor->end_of_options) return 0;
    const char *word = cursor->word[0];
    if (!value) {
        if (std::strcmp(word, name) != 0) return 0;
        cursor->word++;
        cursor->left--;
        return 1;
    }
    // Only value-taking options notice "--". It is used up here although the result is 0, and from
    // then on every match fails at the top, so the rest of the caller's chain falls through to its
    // file branch in the same pass.
    if (std::strcmp(word, "--") == 0) {
        cursor->end_of_options = 1;
        cursor->word++;
        cursor->left--;
        return 0;
    }
    if (std::strcmp(word, name) == 0) {
        // The next word is taken whatever it looks like, which lets negative numbers through but
        // also makes "--width --height" read "--height" as the width.
        if (cursor->left >= 2) {
            *value = cursor->word[1];
            cursor->word += 2;
            cursor->left -= 2;
        } else {
            *value = nullptr;
            cursor->word++;
            cursor->left--;
        }
        return 1;
    }
    size_t n = std::strlen(name);
    // The '=' test keeps a longer word that merely starts with this name from matching. "--track="
    // gives an empty string, not null.
    if (std::strncmp(word, name, n) == 0 && word[n] == '=') {
        *value = word + n + 1;
        cursor->word++;
        cursor->left--;
        return 1;
    }
    return 0;
}

// "%d": leading white space, a sign and digits; the rest of the text is left.
// Values beyond int are held at its limits.
static int read_int(const char *text, int *out) {
    if (!text) return 0;
    char *end;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (end == text) return 0;
    // strtol itself stops at the limits of long, so these two tests matter where long is wider
    // than int: 3000000000 becomes INT_MAX.
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *out = (int)v;
    return 1;
}

// "%f", refusing what is not a finite float ("nan", "inf", overflow).
static int read_float(const char *text, float *out) {
    if (!text) return 0;
    char *end;
    double v = std::strtod(text, &end);
    if (end == text) return 0;
    // The check comes after narrowing because a value such as 1e39 is finite as a double but not
    // as a float.
    float f = (float)v;
    if (!std::isfinite(f)) return 0;
    *out = f;
    return 1;
}

// Always returns 0, so a caller can report the option, set the status and stop parsing in one
// return statement.
static int bad_arg(const char *option, int *exit_status) {
    std::fprintf(stderr, "Bad arg for %s\n", option);
    *exit_status = 1;
    return 0;
}

// Returns 1 to go on with start-up, or 0 to end at once with *exit_status. Several options keep
// pointers into `words` instead of copies, so the array's strings must outlive the settings.
int cmdline_parse(int count, char **words, int *exit_status) {
    cmdline_cursor c = {count, words, 0};
    render_settings_t &rs = render_settings;
    const char *v;
    int i;
    float f;
    *exit_status = 0;
    while (c.left > 0) {
        v = nullptr;
        if (cmdline_match(&c, "--fugly", nullptr))
            rs.flat_shading = 1;
        else if (cmdline_match(&c, "--nosound", nullptr))
            main_options.nosound = 1;
        else if (cmdline_match(&c, "--novertexarrays", nullptr))
            rs.no_vertex_arrays = 1;
        else if (cmdline_match(&c, "--learn", nullptr))
            app_options.learn = 1;
        else if (cmdline_match(&c, "--nolearn", nullptr))
            app_options.learn = 0;
        else if (cmdline_match(&c, "--nommx", nullptr)) {
            // Relies on MMX detection having run already; detection after this point could turn it
            // back on.
            if (mmx_enabled) log_printf("Ignoring MMX\n");
            mmx_enabled = 0;
        } else if (cmdline_match(&c, "--debug", nullptr))
            debug_level = 1;
        else if (cmdline_match(&c, "--super-debug", nullptr))
            debug_level = 2;
        else if (cmdline_match(&c, "--practice", nullptr))
            rs.practice_mode = 1;
        else if (cmdline_match(&c, "--warp", nullptr))
            main_options.warp = 1;
        else if (cmdline_match(&c, "--texture-detail", &v)) {
            if (!read_int(v, &i)) return bad_arg("--texture-detail", exit_status);
            // Sets both details, so a --ground-texture-detail must come later on the line to
            // differ. A value of 9 is held at 4.
            rs.model_texture_detail = rs.ground_texture_detail = clamp_int(i, 0, 4);
        } else if (cmdline_match(&c, "--ground-texture-detail", &v)) {
            if (!read_int(v, &i)) return bad_arg("--ground-texture-detail", exit_status);
            rs.ground_texture_detail = clamp_int(i, 0, 4);
        } else if (cmdline_match(&c, "--roostfrequency", &v)) {
            if (!read_int(v, &i)) return bad_arg("--roostfrequency", exit_status);
            rs.roost_frequency = clamp_int(i, 0, 1000);
        } else if (cmdline_match(&c, "--erode", &v)) {
            if (!read_float(v, &f)) return bad_arg("--erode", exit_status);
            rs.erode_rate = clamp_float(f, 0.0f, 100.0f);
        } else if (cmdline_match(&c, "--detail", &v)) {
            if (!read_float(v, &f)) return bad_arg("--detail", exit_status);
            rs.detail = f;
        } else if (cmdline_match(&c, "--max-detail-distance", &v)) {
            if (!read_float(v, &f)) return bad_arg("--max-detail-distance", exit_status);
        } else if (cmdline_match(&c, "--lod-scale", &v)) {
            if (!read_float(v, &f)) return bad_arg("--lod-scale", exit_status);
            // The lower limit keeps the scale above zero.
            rs.lod_scale = clamp_float(f, 0.000001f, 1000000.0f);
        } else if (cmdline_match(&c, "--lod-bias", &v)) {
            if (!read_float(v, &f)) return bad_arg("--lod-bias", exit_status);
            rs.lod_bias = f;
        } else if (cmdline_match(&c, "--lock-fps", &v)) {
            if (!read_float(v, &f)) return bad_arg("--lock-fps", exit_status);
            // Zero and negative rates both end up as 0.
            main_options.lock_fps = f > 0 ? f : 0.0f;
        } else if (cmdline_match(&c, "--fake-lag", &v)) {
            if (!read_float(v, &f)) return bad_arg("--fake-lag", exit_status);
            double lag = f * 0.001;
            // Scaled by a thousandth and held to 0..1: 250 gives 0.25 and 5000 gives 1.
            app_options.fake_lag = net_client.fake_lag = lag < 0 ? 0.0 : lag > 1 ? 1.0 : lag;
        } else if (cmdline_match(&c, "--fake-loss", &v)) {
            if (!read_int(v, &i)) return bad_arg("--fake-loss", exit_status);
            app_options.fake_loss = net_client.fake_loss = clamp_int(i, 0, 100);
        } else if (cmdline_match(&c, "--record-audio", &v)) {
            if (v) main_options.record_audio_file = v;
        } else if (cmdline_match(&c, "--record-video", nullptr))
            main_options.record_video = 1;
        else if (cmdline_match(&c, "--rotate-lineup", &v)) {
            // An unreadable or absent number leaves the default here, as with --width and
            // --height, instead of ending the program.
            if (read_int(v, &i)) app_options.rotate_lineup = i;
        } else if (cmdline_match(&c, "--editor", nullptr))
            app_options.editor = 1;
        else if (cmdline_match(&c, "--hidden-pause", nullptr))
            main_options.show_paused_caption = 0;
        else if (cmdline_match(&c, "--hidden-hud", nullptr))
            main_options.show_hud = 0;
        else if (cmdline_match(&c, "--bikes", &v))
            std::fprintf(stderr, "--bikes doesn't do anything anymore\n");
        else if (cmdline_match(&c, "--width", &v)) {
            if (read_int(v, &i)) config_window_width = i;
        } else if (cmdline_match(&c, "--height", &v)) {
            if (read_int(v, &i)) config_window_height = i;
        } else if (cmdline_match(&c, "--depth", &v))
            window_colour_depth = v ? std::atoi(v) : 0;
        else if (cmdline_match(&c, "--zdepth", &v))
            window_depth_bits = v ? std::atoi(v) : 0;
        else if (cmdline_match(&c, "--draw-fps", &v))
            app_options.draw_fps = v ? std::atoi(v) : 0;
        else if (cmdline_match(&c, "--draw-time", &v))
            app_options.draw_time = v ? std::atoi(v) : 0;
        else if (cmdline_match(&c, "--draw-ping", &v))
            app_options.draw_ping = v ? std::atoi(v) : 0;
        else if (cmdline_match(&c, "--draw-render-stats", &v))
            app_options.draw_render_stats = v ? std::atoi(v) : 0;
        else if (cmdline_match(&c, "--accurate-skip", nullptr))
            app_options.accurate_skip = demo_accurate_skip = 1;
        else if (cmdline_match(&c, "--track", &v)) {
            // A name too long for the buffer is cut. Start-up clears this again when a server to
            // connect to was given.
            if (v) std::snprintf(current_track.folder, sizeof current_track.folder, "%s", v);
        } else if (cmdline_match(&c, "--connect", &v)) {
            if (!v || !*v) return bad_arg("--connect", exit_status);
            // Drops the scheme, so "rutvane:host" connects to "host".
            if (std::strncmp(v, "rutvane:", 8) == 0) v += 8;
            app_options.connect_target = net_client.connect_target = v;
        } else if (cmdline_match(&c, "--password", &v)) {
            // Kept only in the network client; the word itself is wiped so
            // that the process list does not show it.
            if (v) {
                net_set_password(v);
                // Must follow the hand-over, since both use the same bytes.
                std::memset(const_cast<char *>(v), 0, std::strlen(v));
            }
        } else if (cmdline_match(&c, "--chase-center", &v)) {
            float x, y, z;
            // The count is tested first, so the coordinates are examined only once all three were
            // read; sscanf accepts "nan" and "inf", hence the finite tests.
            if (!v || std::sscanf(v, "%f,%f,%f", &x, &y, &z) < 3 || !std::isfinite(x) || !std::isfinite(y) ||
                !std::isfinite(z))
                return bad_arg("--chase-center", exit_status);
            chase_centre[0] = x;
            chase_centre[1] = y;
            chase_centre[2] = z;
        } else if (cmdline_match(&c, "--open-home", nullptr)) {
            *exit_status = 0;
            if (!open_home_folder()) {
                std::fprintf(stderr, "Can't show the home folder\n");
                *exit_status = 1;
            }
            // Ends the program whether or not the folder opened; later words are never looked at.
            return 0;
        } else if (cmdline_match(&c, "--glfinish", nullptr))
            main_options.glfinish = 1;
        else if (cmdline_match(&c, "--print-orientation", nullptr))
            app_options.print_orientation = 1;
        else {
            // The "--" was used up during this pass's matching, so no counted word may be left to
            // read.
            if (c.left <= 0) break;  // a trailing "--"
            const char *word = c.word[0];
            c.word++;
            c.left--;
            // After "--", a name that begins with a dash is accepted as a file.
            if (word[0] == '-' && !c.end_of_options) {
                std::fprintf(stderr, "bad option '%s'\n", word);
                *exit_status = 1;
                return 0;
            }
            if (app_options.file_to_play) {
                std::fprintf(stderr, "Too many files!\n");
                *exit_status = 1;
                return 0;
            }
            // Both pointers refer to the argument word itself, and start-up clears them once the
            // first race is set up.
            app_options.file_to_play = word;
            demo_file_to_play = word;
        }
    }
    return 1;
}
