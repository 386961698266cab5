// The configuration file "@config".
#include "app/config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/cmdline.h"
#include "app/dispatch.h"
#include "core/roots.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/util.h"
#include "front/controls.h"
#include "front/front.h"
#include "front/widgets.h"
#include "net/net.h"
#include "platform/log.h"
#include "race/demo.h"
#include "race/track.h"
#include "vehicle/setup.h"

namespace {

// Reads and writes the settings as text lines, turning each key into a change of a variable,
// widget, binding or list entry owned by another subsystem. config_read splits the lines and hands
// every pair to config_apply, which asks the setup keys first, then the table of plain keys, then
// the special cases. config_write goes the other way and takes its values from the same places in
// a fixed order. The two share config_kept_bad: a problem found while reading makes the next write
// move the old file aside first. A new plain setting needs both a table row and a mention in one
// of config_write's lists.
enum value_kind { V_INT, V_CHOICE, V_SLIDER, V_FIELD };

// Ties a key to the object holding its value. The kind is the only record of what the untyped
// pointer leads to, so the two must agree in every row.
struct plain_key {
    const char *key;
    value_kind kind;
    // An int for V_INT, a choice_widget for V_CHOICE, a slider_widget for V_SLIDER and a
    // text_field_widget for V_FIELD; apply_plain and write_plain cast it on that basis.
    void *setting;
};

// Keys read and written by their kind alone ("track", "use_fbo", the slots,
// the recent servers and the bindings have their own code).
const plain_key plain_keys[] = {
    {"xres", V_INT, &config_window_width},
    {"yres", V_INT, &config_window_height},
    {"draw_fps", V_INT, &app_options.draw_fps},
    {"draw_time", V_INT, &app_options.draw_time},
    {"draw_ping", V_INT, &app_options.draw_ping},
    {"spy", V_INT, &spy_mode},
    {"record", V_CHOICE, &record_demo_choice},
    {"skill", V_CHOICE, &robot_skill_choice},
    {"minutes", V_SLIDER, &minutes_slider},
    {"laps", V_SLIDER, &laps_slider},
    {"ghost_fade_distance", V_SLIDER, &ghost_fade_distance_slider},
    {"time_trial_abort", V_CHOICE, &time_trial_abort_choice},
    {"video_mode", V_CHOICE, &video_mode_choice},
    {"server_name", V_FIELD, &server_text_field},
    {"ground_detail", V_SLIDER, &ground_detail_slider},
    {"ground_texture_detail", V_SLIDER, &ground_texture_levels_slider},
    {"ground_texture_dim", V_CHOICE, &ground_texture_resolution_choice},
    {"ground_mipmaps", V_CHOICE, &ground_mipmaps_choice},
    {"texture_compress", V_CHOICE, &texture_compress_choice},
    {"render_texture", V_CHOICE, &terrain_method_choice},
    {"use_shader", V_CHOICE, &use_shaders_choice},
    {"roost_density", V_SLIDER, &roost_density_slider},
    {"lens_flare", V_CHOICE, &lens_flares_choice},
    {"reflections", V_CHOICE, &reflections_choice},
    {"hide_rider", V_CHOICE, &hide_rider_choice},
    {"rigid_camera", V_CHOICE, &rigid_camera_choice},
    {"model_detail", V_SLIDER, &model_detail_slider},
    {"model_texture_detail", V_SLIDER, &model_texture_detail_slider},
    {"fov", V_SLIDER, &fov_slider},
    {"first_person_height", V_SLIDER, &first_person_height_slider},
    {"first_person_angle", V_SLIDER, &first_person_angle_slider},
    {"third_person_height", V_SLIDER, &third_person_height_slider},
    {"third_person_distance", V_SLIDER, &third_person_distance_slider},
    {"volume", V_SLIDER, &volume_slider},
    {"comp_volume", V_SLIDER, &competitor_volume_slider},
    {"playback_mode", V_CHOICE, &playback_mode_choice},
    {"billboard_optimize_lookahead", V_INT, &billboard_optimize_lookahead},
    {"message_lines", V_INT, &message_lines},
    {"demo_backups", V_INT, &demo_backups},
};

// The bindings in writing order, with the index of their record.
struct binding_key {
    const char *key;
    // Index into control_bindings, which is ordered differently from this table: "throttle_key"
    // comes first here but has index 2.
    int binding;
};
// The table must fill all BINDING_COUNT places. A shorter list would still compile, but it would
// leave null keys for config_apply to pass to strcmp.
const binding_key binding_keys[BINDING_COUNT] = {
    {"throttle_key", 2}, {"front_brake_key", 3}, {"rear_brake_key", 4},    {"left_key", 0},
    {"right_key", 1},    {"clutch_key", 7},      {"upshift_key", 5},       {"downshift_key", 6},
    {"dab_key", 8},      {"back_up_key", 9},     {"lean_forward_key", 10}, {"lean_backward_key", 11},
    {"pause_key", 12},   {"step_key", 13},       {"rewind_key", 14},       {"skip_key", 15},
    {"prev_key", 16},    {"next_key", 17},       {"console_key", 18},      {"screenshot_key", 19},
};

// Exact, case-sensitive search; null means the key has no row and needs code of its own.
const plain_key *find_plain(const char *key) {
    for (const plain_key &k : plain_keys)
        if (std::strcmp(k.key, key) == 0) return &k;
    return nullptr;
}

void apply_plain(const plain_key &k, const char *value) {
    switch (k.kind) {
    case V_INT: {
        int v;
        // Text that does not start with a number leaves the setting as it was, while "12abc" sets
        // 12.
        if (std::sscanf(value, "%d", &v) == 1) *static_cast<int *>(k.setting) = v;
        break;
    }
    case V_CHOICE: choice_set_by_name(static_cast<choice_widget *>(k.setting), value); break;
    case V_SLIDER: slider_set_from_text(static_cast<slider_widget *>(k.setting), value); break;
    case V_FIELD: text_field_set(static_cast<text_field_widget *>(k.setting), value); break;
    }
}

// A key without a table row writes nothing and gives no message, so the names listed in
// config_write must match the table's spelling exactly.
void write_plain(data_stream *s, const char *key) {
    const plain_key *k = find_plain(key);
    if (!k) return;
    switch (k->kind) {
    case V_INT: stream_printf(s, "%s=%d\n", key, *static_cast<int *>(k->setting)); break;
    case V_CHOICE: {
        auto *c = static_cast<choice_widget *>(k->setting);
        const char *text = widget_choice_text(c);
        // A choice without a text still gets its line, with an empty value.
        stream_printf(s, "%s=%s\n", key, text ? text : "");
        break;
    }
    // "%f" gives six decimals, so a slider at 0.5 is written as "0.500000".
    case V_SLIDER: stream_printf(s, "%s=%f\n", key, static_cast<slider_widget *>(k->setting)->value); break;
    case V_FIELD: stream_printf(s, "%s=%s\n", key, static_cast<text_field_widget *>(k->setting)->text); break;
    }
}

// Reads one line of at most size - 1 bytes; the rest of a longer line is
// skipped. 0 at the end of the file.
int read_line(data_stream *s, char *line, int size) {
    int n = 0, c;
    // Tells an empty line from the end of the file, since both leave n at 0. A last line without a
    // newline is still returned, and the next call gives 0.
    bool any = false;
    while ((c = stream_getc(s)) != EOF) {
        any = true;
        if (c == '\n') break;
        // The last byte stays free for the terminator. Excess characters are consumed but not
        // stored, so the next call starts at a real line start.
        if (n < size - 1) line[n++] = (char)c;
    }
    line[n] = 0;
    return any;
}

// Set by a configuration file that could not be read or did not parse: it is
// kept beside as "config.bad" before the new one is written.
static int config_kept_bad;

// Builds the file's real path for fopen and for messages. The caller frees it; null when there is
// no home root.
static char *config_path() {
    const char *home = data_root_get(0);
    return home ? path_join(home, "config") : nullptr;
}

// Tells the player at once, but moves nothing: the flag leaves the renaming to config_write.
static void report_bad_config(const char *path, const char *what) {
    app_report("Config file \"%.300s\": %s; it is kept as config.bad", path, what);
    config_kept_bad = 1;
}

// Falls back to default_track when the track list is not loaded or nothing valid is selected, so a
// track name read from the file is not lost in such a run.
const char *track_to_write() {
    if (track_folders && track_choice.selected >= 0 && track_choice.selected < track_count)
        return track_folders[track_choice.selected];
    return default_track;
}

}  // namespace

// The result speaks only of the key: a known key with an unusable value still gives 1, so
// config_read does not report it.
int config_apply(const char *key, const char *value) {
    if (setup_set_key(key, value)) return 1;
    if (const plain_key *k = find_plain(key)) {
        apply_plain(*k, value);
        return 1;
    }
    if (std::strcmp(key, "track") == 0) {
        // The value goes through "%s" so that a percent sign in it is plain text; a name too long
        // for default_track is cut.
        std::snprintf(default_track, sizeof default_track, "%s", value);
        return 1;
    }
    if (std::strcmp(key, "use_fbo") == 0) {
        static const char *no_yes[] = {"No", "Yes"};
        // This key has no widget of its own, so a local two-entry choice parses it and the answer
        // is carried over to the terrain method: "No" becomes "Hardware/Copy". config_write saves
        // the result under "render_texture"; if a file has both keys, the later line is applied
        // last.
        static choice_widget use_fbo = {"Use Framebuffer Objects", no_yes, 2, 1, {}};
        choice_set_by_name(&use_fbo, value);
        choice_set_by_name(&terrain_method_choice, use_fbo.selected == 0 ? "Hardware/Copy" : "Hardware/Direct");
        return 1;
    }
    // Accepted without effect; otherwise a file holding this key would count as bad and be moved
    // aside.
    if (std::strcmp(key, "ground_texture_distance") == 0) return 1;
    for (const binding_key &b : binding_keys)
        if (std::strcmp(b.key, key) == 0) {
            control_binding_parse(&control_bindings[b.binding], value);
            return 1;
        }
    char name[32];
    for (int i = 0; i < 40; i++) {
        // The number must have two digits, as config_write prints it: "slot07" matches and "slot7"
        // is unknown.
        std::snprintf(name, sizeof name, "slot%02d", i);
        if (std::strcmp(name, key) == 0) {
            choice_set_by_name(&gate_choices[i], value);
            return 1;
        }
    }
    for (int i = 0; i < RECENT_SERVERS; i++) {
        std::snprintf(name, sizeof name, "server_name_hist%02d", i);
        if (std::strcmp(name, key) == 0) {
            // An entry as long as the field holds (127 characters) is kept.
            if (std::strlen(value) < RECENT_SERVER_BYTES)
                std::snprintf(recent_servers[i], RECENT_SERVER_BYTES, "%s", value);
            // An entry that is too long is dropped, yet its key is known, so the file does not
            // count as bad.
            return 1;
        }
    }
    return 0;
}

// Goes through the whole file even after a problem, so the good lines still take effect. Settings
// without a line keep the value they had.
void config_read() {
    config_kept_bad = 0;
    data_stream *s = stream_open("@config", "rb");
    if (!s) {
        // Missing is the first run; anything else is a file the player would lose.
        char *path = config_path();
        // Opening the file again by its real path serves only to obtain errno, which tells a
        // missing file from an unreadable one.
        std::FILE *f = path ? std::fopen(path, "rb") : nullptr;
        if (!f && path && errno != ENOENT) report_bad_config(path, std::strerror(errno));
        if (f) std::fclose(f);
        std::free(path);
        return;
    }
    char line[1024];
    // Empty means no problem so far. Each place that fills it checks this first, so the earliest
    // problem is the one reported.
    char problem[160] = "";
    for (int number = 1; read_line(s, line, sizeof line); number++) {
        size_t length = std::strlen(line);
        // Only the count is shortened, not the line itself: it serves to let blank lines, such as
        // a lone carriage return, pass without being reported.
        while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == ' ' || line[length - 1] == '\t'))
            length--;
        char *eq = std::strchr(line, '=');
        // The first "=" splits the line, so a value may contain more of them: "server_name=a=b"
        // gives the value "a=b". The key is not trimmed, and a space before the "=" makes it
        // unknown.
        if (!eq) {
            if (length > 0 && !problem[0]) std::snprintf(problem, sizeof problem, "line %d is not key=value", number);
            continue;
        }
        *eq = 0;
        char *value = eq + 1;
        size_t n = std::strlen(value);
        while (n > 0 && (value[n - 1] == '\r' || value[n - 1] == '\n')) value[--n] = 0;
        if (!config_apply(line, value) && !problem[0])
            std::snprintf(problem, sizeof problem, "line %d has the unknown key \"%.40s\"", number, line);
    }
    stream_close(s);
    if (problem[0]) {
        char *path = config_path();
        report_bad_config(path ? path : "config", problem);
        std::free(path);
    }
}

// Takes the current values from widgets, variables and bindings, so it has to run while those
// still hold them.
void config_write() {
    // A file that did not read as ours is kept for the player, not overwritten.
    if (config_kept_bad) {
        if (!file_replace("@config", "@config.bad")) log_printf("Can't keep the unread config as 'config.bad'\n");
        // Cleared so that a second write in the same run does not move the fresh file over
        // config.bad.
        config_kept_bad = 0;
    }
    data_stream *s = stream_open("@config.new", "wb");
    if (!s) return;
    const char *first[] = {"xres", "yres", "draw_fps", "draw_time", "draw_ping", "spy"};
    for (const char *k : first) write_plain(s, k);
    stream_printf(s, "track=%s\n", track_to_write());
    const char *second[] = {"record", "skill", "minutes", "laps"};
    for (const char *k : second) write_plain(s, k);
    for (int i = 0; i < 40; i++) {
        const char *gate = widget_choice_text(&gate_choices[i]);
        stream_printf(s, "slot%02d=%s\n", i, gate ? gate : "");
    }
    write_plain(s, "ghost_fade_distance");
    write_plain(s, "time_trial_abort");
    setup_write_keys(s);
    write_plain(s, "video_mode");
    write_plain(s, "server_name");
    // The precision limits how much of each entry is read, and keeps the line within the length
    // that config_apply accepts. Unused entries are written too.
    for (int i = 0; i < RECENT_SERVERS; i++)
        stream_printf(s, "server_name_hist%02d=%.*s\n", i, RECENT_SERVER_BYTES - 1, recent_servers[i]);
    const char *third[] = {"ground_detail",
                           "ground_texture_detail",
                           "ground_texture_dim",
                           "ground_mipmaps",
                           "texture_compress",
                           "render_texture",
                           "use_shader",
                           "roost_density",
                           "lens_flare",
                           "reflections",
                           "hide_rider",
                           "rigid_camera",
                           "model_detail",
                           "model_texture_detail",
                           "fov",
                           "first_person_height",
                           "first_person_angle",
                           "third_person_height",
                           "third_person_distance",
                           "volume",
                           "comp_volume",
                           "playback_mode",
                           "billboard_optimize_lookahead",
                           "message_lines",
                           "demo_backups"};
    for (const char *k : third) write_plain(s, k);
    for (const binding_key &b : binding_keys) {
        const control_binding &c = control_bindings[b.binding];
        // The forms match control_binding_parse: "(k)" and a key name, or a range and an axis
        // name, such as "(0.062500,0.937500)" followed by the name. The "(k)" keeps a key name
        // that itself begins with "(" from being read as a range. A binding with neither name gets
        // no line.
        if (c.key_name)
            stream_printf(s, "%s=(k)%s\n", b.key, c.key_name);
        else if (c.axis_name)
            stream_printf(s, "%s=(%f,%f)%s\n", b.key, c.range_low, c.range_high, c.axis_name);
    }
    // Only a file written to its end replaces the old one.
    if (stream_close(s) != 0 || !file_replace("@config.new", "@config")) {
        // The old "@config" stays in place; what is left of the unfinished file is deleted through
        // its real path.
        const char *home = data_root_get(0);
        if (home) {
            char *path = path_join(home, "config.new");
            if (path) {
                std::remove(path);
                std::free(path);
            }
        }
    }
}
