// Program start-up and shutdown, in their fixed orders, around the frame loop.
#include "app/app.h"

#include <GL/gl.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/config.h"
#include "app/dispatch.h"
#include "app/frameloop.h"
#include "core/roots.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/util.h"
#include "core/vfs.h"
#include "editor/editor.h"
#include "front/bike_draw.h"
#include "front/camera.h"
#include "front/console.h"
#include "front/engine_sound.h"
#include "front/front.h"
#include "front/hud.h"
#include "front/menu.h"
#include "front/variants.h"
#include "front/widgets.h"
#include "gfx/font.h"
#include "gfx/glprobe.h"
#include "gfx/scene.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "net/net.h"
#include "net/shapes.h"
#include "net/socket.h"
#include "platform/array.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "platform/system.h"
#include "platform/window.h"
#include "race/demo.h"
#include "race/lines.h"
#include "race/objects.h"
#include "race/race.h"
#include "race/series.h"
#include "race/track.h"
#include "race/track_cameras.h"
#include "terrain/span.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/crash.h"
#include "vehicle/setup.h"
#include "vehicle/world.h"

int grid_entries[RIDER_SLOTS];
char default_track[256] = "rabbithill";
int config_window_width = 640;
int config_window_height = 480;
int window_colour_depth = 16;
int window_depth_bits = 16;
int window_video_mode;
data_stream *audio_capture_stream;
static int ode_started;

int app_is_track_folder(const char *folder) {
    if (!folder) return 0;
    for (int i = 0; i < track_count; i++)
        if (std::strcmp(track_folders[i], folder) == 0) return 1;
    return 0;
}

// The fatal out-of-memory path closes audio and the window first.
static void close_audio_and_window() {
    if (app_audio) {
        audio_close(app_audio);
        app_audio = nullptr;
    }
    if (app_window) {
        gl_window_close(app_window);
        app_window = nullptr;
    }
}

static int ends_with(const char *text, const char *suffix) {
    size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

// The first line of "@<folder>/desc", or the folder name without the file.
static char *track_description(const char *folder) {
    char name[1100];
    std::snprintf(name, sizeof name, "@%s/desc", folder);
    data_stream *s = stream_open(name, "rb");
    if (!s) return xstrdup(folder);
    char line[256];
    int n = 0, c;
    while (n < (int)sizeof line - 1 && (c = stream_getc(s)) != EOF && c != '\r' && c != '\n' && c != 0)
        line[n++] = (char)c;
    line[n] = 0;
    stream_close(s);
    return xstrdup(line);
}

void app_discover_tracks() {
    static const char *suffixes[] = {"/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram", "/terrain.hf.gz.scram"};
    const char *const *names = vfs_list_names();
    track_count = 0;
    int capacity = 16;
    track_folders = (char **)xmalloc(sizeof(char *) * capacity);
    for (int i = 0; names && names[i]; i++) {
        for (const char *suffix : suffixes) {
            if (!ends_with(names[i], suffix)) continue;
            size_t len = std::strlen(names[i]) - std::strlen(suffix);
            char *folder = (char *)xmalloc(len + 1);
            std::memcpy(folder, names[i], len);
            folder[len] = 0;
            if (app_is_track_folder(folder)) {
                std::free(folder);
                break;
            }
            if (track_count == capacity) {
                capacity *= 2;
                track_folders = (char **)xrealloc(track_folders, sizeof(char *) * capacity);
            }
            track_folders[track_count++] = folder;
            break;
        }
    }
    track_descriptions = (char **)xmalloc(sizeof(char *) * (track_count ? track_count : 1));
    for (int i = 0; i < track_count; i++) track_descriptions[i] = track_description(track_folders[i]);
    for (int i = 0; i < track_count; i++)
        for (int j = i + 1; j < track_count; j++)
            if (strcasecmp(track_descriptions[i], track_descriptions[j]) > 0) {
                std::swap(track_descriptions[i], track_descriptions[j]);
                std::swap(track_folders[i], track_folders[j]);
            }
    if (debug_level > 0)
        for (int i = 0; i < track_count; i++) log_printf("%s -> %s\n", track_folders[i], track_descriptions[i]);
    track_list_use(track_folders, track_descriptions, track_count);
}

// The demo list's entries: demo_paths holds "@" and the data name.
static void free_demo_list() {
    for (int i = 0; i < demo_count; i++) {
        std::free(demo_paths[i]);
        std::free(demo_names[i]);
    }
    std::free(demo_paths);
    std::free(demo_names);
    demo_paths = demo_names = nullptr;
    demo_count = 0;
}

static bool is_demo_name(const char *name) { return strncasecmp(name, "demos/", 6) == 0 && ends_with(name, ".rvdemo"); }

void app_discover_demos() {
    free_demo_list();
    std::vector<std::string> found;
    const char *const *names = vfs_list_names();
    for (int i = 0; names && names[i]; i++)
        if (is_demo_name(names[i])) found.push_back(names[i]);
    // The file index is built once; a demo written since (one just recorded)
    // is a loose file under a search root's "demos" folder.
    size_t indexed = found.size();
    for (int r = 0; const char *root = data_root_get(r); r++) {
        std::error_code error;
        std::filesystem::path folder = std::filesystem::path(root) / "demos";
        for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            if (!it->is_regular_file(error)) continue;
            std::string name = "demos/" + it->path().lexically_relative(folder).generic_string();
            if (!is_demo_name(name.c_str())) continue;
            bool known = false;
            for (const std::string &f : found) known = known || strcasecmp(f.c_str(), name.c_str()) == 0;
            if (!known) found.push_back(name);
        }
    }
    // In the index's order, which the indexed names already have.
    if (found.size() > indexed)
        std::stable_sort(found.begin(), found.end(), [](const std::string &a, const std::string &b) {
            vfs_entry x{nullptr, a.c_str(), 0, 0, 0}, y{nullptr, b.c_str(), 0, 0, 0};
            return vfs_compare_entries(&x, &y) < 0;
        });
    int capacity = found.empty() ? 1 : (int)found.size();
    demo_paths = (char **)xmalloc(sizeof(char *) * capacity);
    demo_names = (char **)xmalloc(sizeof(char *) * capacity);
    for (const std::string &name : found) {
        char *path = (char *)xmalloc(name.size() + 2);
        path[0] = '@';
        std::memcpy(path + 1, name.c_str(), name.size() + 1);
        const char *base = std::strrchr(name.c_str(), '/');
        base = base ? base + 1 : name.c_str();
        char *display = xstrdup(base);
        char *dot = std::strrchr(display, '.');
        if (dot) *dot = 0;
        if (debug_level > 0) log_printf("%s -> %s\n", path, display);
        demo_paths[demo_count] = path;
        demo_names[demo_count] = display;
        demo_count++;
    }
}

void app_free_discovered_lists() {
    for (int i = 0; i < track_count; i++) {
        std::free(track_folders[i]);
        std::free(track_descriptions[i]);
    }
    std::free(track_folders);
    std::free(track_descriptions);
    track_list_use(nullptr, nullptr, 0);
    free_demo_list();
}

void app_derive_render_settings() {
    render_settings_t &rs = render_settings;
    rs.detail = (float)(0.125 / ground_detail_slider.value);
    double gtl = 10 - ground_texture_levels_slider.value;
    rs.ground_texture_detail = (int)(gtl < 0 ? 0 : gtl > 10 ? 10 : gtl);
    rs.ground_texture_size = 32 << ground_texture_resolution_choice.selected;
    double mgd = model_detail_slider.value;
    double scale = 100 - mgd;
    scale = (scale < 0 ? 0 : scale > 100 ? 100 : scale) * 0.02;
    if (scale > 1) scale = scale * scale * scale;
    rs.lod_scale = (float)scale;
    double bias = (mgd - 10) * 0.05;
    rs.lod_bias = (float)(50 - 50 * (bias < 0 ? 0 : bias > 1 ? 1 : bias));
    double mtd = 10 - model_texture_detail_slider.value;
    rs.model_texture_detail = (int)(mtd < 0 ? 0 : mtd > 10 ? 10 : mtd);
    rs.texture_compression = texture_compress_choice.selected;
    rs.roost_frequency = (int)roost_density_slider.value;
    rs.reflections = reflections_choice.selected;
}

void app_report(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    console_printf("%s\n", text);
    std::fprintf(stderr, "%s\n", text);
}

// A demo named on the command line that can't be played, named with why.
static void report_demo_problem(const char *file, const char *what) { app_report("Demo \"%.300s\": %s", file, what); }

// A demo's track becomes the current track only when it names a track that
// was found, since "@<track>/..." paths are read and written later.
int app_take_demo_track() {
    if (!app_is_track_folder(demo_player.track)) {
        char what[300];
        std::snprintf(what, sizeof what, "its track '%.200s' is not an installed track", demo_player.track);
        report_demo_problem(demo_player.name, what);
        return 0;
    }
    std::snprintf(current_track.folder, sizeof current_track.folder, "%s", demo_player.track);
    return 1;
}

static int window_wait_drawable() {
    for (int attempt = 0; attempt < 162; attempt++) {
        if (gl_frame_begin(app_window)) return 1;
        if (platform_quit_signalled()) return 0;
        if (attempt < 161) sleep_for(0, 62500);
    }
    return 0;
}

// ---- shutdown, in phases ------------------------------------------------
// Everything start-up opened closes in this order, so the configuration is
// written after the window is gone and the log closes last but one.

// The race in progress ends: the series standings take its result and the
// robots' learned lines are written back.
static void shutdown_keep_race_results() {
    series_record_race_result();
    if (loaded_lines_name) lines_write(loaded_lines_name);
    lines_free();
}

// The contact joints, every rider with its engine sound, the demos and the track.
static void shutdown_free_race() {
    if (contact_group) {
        dJointGroupDestroy(contact_group);
        contact_group = nullptr;
    }
    race_free_riders();
    demo_playback_close();
    demo_record_stop();
    track_unload();
}

static void shutdown_close_physics() {
    if (ode_world) {
        dWorldDestroy(ode_world);
        ode_world = nullptr;
    }
    if (ode_started) {
        dCloseODE();
        ode_started = 0;
    }
}

// The track object lists made at start-up.
static void shutdown_free_object_lists() {
    growable_array_free(&statue_merge_lists[0]);
    growable_array_free(&statue_merge_lists[1]);
    growable_array_free(&camera_keyframes);
    growable_array_free(&track_cameras);
}

// The input axes, the sound output, the capture file and the window.
static void shutdown_close_devices() {
    bindings_close();
    if (app_audio) {
        audio_close(app_audio);
        app_audio = nullptr;
    }
    if (audio_capture_stream) {
        stream_close(audio_capture_stream);
        audio_capture_stream = nullptr;
    }
    if (app_window) {
        gl_window_close(app_window);
        app_window = nullptr;
    }
    util_set_fatal_cleanup(nullptr);
}

static void shutdown_close_log_and_sockets() {
    log_printf(nullptr);
    net_shutdown();
    app_free_discovered_lists();
}

static void shutdown_program() {
    if (net_online()) net_disconnect();
    shutdown_keep_race_results();
    shutdown_free_race();
    shutdown_close_physics();
    shutdown_free_object_lists();
    shutdown_close_devices();
    engine_sound_cache_free();
    config_write();
    shutdown_close_log_and_sockets();
    // A last second before the program ends.
    sleep_for(1, 0);
}

// ---- start-up, in phases ------------------------------------------------
// The phases run in this order; one that can end the start returns 0 after
// undoing what the start had done so far.

// The dispatch tables, the game's hooks on the engine, the console and the
// quit signals; the log and the game data root. 0 when there is no game data.
void app_install_race_hooks() {
    front_install_race_hooks();
    net_install_race_hooks();
    editor_install_race_hooks();
}

static int startup_find_game_data() {
    dispatch_init();
    race_install_hooks();
    front_install_hooks();
    net_install_hooks();
    app_install_race_hooks();
    console_links.frame_time_histogram = frame_time_histogram;
    display_links = {&config_window_width, &config_window_height, &window_video_mode};
    playback_list_rescan = app_discover_demos;
    window_colour_depth = 16;
    window_depth_bits = 16;
    console_clear();
    platform_install_quit_signals();
    if (!startup_open_log_and_find_data()) {
        message_box_printf("Problem starting Rutvane", "Can't find game data\n");
        log_printf(nullptr);
        return 0;
    }
    return 1;
}

// The stock shape check, the lists and settings that come from the machine and
// the data, then the configuration file and the render settings derived from it.
static void startup_read_settings() {
    check_fixed_shapes();
    std::memset(recent_servers, 0, sizeof recent_servers);
    std::memset(knockout_table, 0, sizeof knockout_table);
    build_video_mode_list();
    cpu_detect_mmx();
    if (!mmx_enabled) log_printf("This CPU does not have MMX!\n");
    setup_apply_stability((int)stability_slider.value);
    graphics_preset_compatibility();
    texture_variants_build();
    track_lighting = default_track_lighting;
    config_read();
    current_track.folder[0] = 0;
    for (int i = 0; i < RIDER_SLOTS; i++) {
        engine_sounds[i].sample = nullptr;
        demo_rider_clear(i);
    }
    app_derive_render_settings();
}

// The command line over the configuration. 0 when the program is to end at
// once, with its exit status in *status.
static int startup_apply_command_line(int argc, char **argv, int *status) {
    if (!cmdline_parse(argc - 1, argv + 1, status)) {
        log_printf(nullptr);
        return 0;
    }
    texture_settings.model_texture_detail = render_settings.model_texture_detail;
    texture_settings.texture_compression = render_settings.texture_compression;
    texture_settings.debug_level = debug_level;
    overlay_options = {app_options.draw_fps, app_options.draw_time, app_options.draw_render_stats,
                       app_options.draw_ping};
    menu_rotate_lineup = app_options.rotate_lineup;
    draw_debug_level = debug_level;
    print_orientation = app_options.print_orientation;
    editor_flag = app_options.editor;
    lines_learning = app_options.learn;
    return 1;
}

// Tracks, demos and points series from the data, and the track to start on.
// 0 when there is no track.
static int startup_discover_content() {
    if (net_client.connect_target) current_track.folder[0] = 0;
    app_discover_tracks();
    if (track_count == 0) {
        std::fprintf(stderr, "No tracks found\n");
        log_printf(nullptr);
        app_free_discovered_lists();
        return 0;
    }
    app_discover_demos();
    series_load_files();
    const char *wanted = current_track.folder[0] ? current_track.folder : default_track;
    int found = 0;
    for (int i = 0; i < track_count && !found; i++)
        if (std::strcmp(track_folders[i], wanted) == 0) {
            choice_set_by_name(&track_choice, track_descriptions[i]);
            found = 1;
        }
    if (!found && current_track.folder[0]) {
        // The race starts on the Track choice's track instead; say which one was missing.
        std::fprintf(stderr, "Track '%.200s' not found\n", current_track.folder);
        log_printf("Track '%.200s' not found\n", current_track.folder);
    }
    // The editor opens on a loaded track: without one named, on the Track
    // choice's, as a race would (online the server names it).
    if (editor_flag && !current_track.folder[0] && !net_client.connect_target && !app_options.file_to_play) {
        int t = track_choice.selected >= 0 && track_choice.selected < track_count ? track_choice.selected : 0;
        std::snprintf(current_track.folder, sizeof current_track.folder, "%s", track_folders[t]);
    }
    return 1;
}

// The window with its OpenGL context, then audio. 0 when the window does not open.
static int startup_open_window_and_audio() {
    int windowed = video_mode_choice.selected == 1;
    int width = windowed ? config_window_width : video_mode_sizes[video_mode_choice.selected][0];
    int height = windowed ? config_window_height : video_mode_sizes[video_mode_choice.selected][1];
    int flags = (window_colour_depth & 0xff) | (windowed ? 0 : 0x200);
    app_window = gl_window_open("Rutvane", width, height, flags, 0, window_depth_bits, 0, 0);
    if (!app_window) {
        log_printf(nullptr);
        app_free_discovered_lists();
        return 0;
    }
    window_video_mode = video_mode_choice.selected;
    util_set_fatal_cleanup(close_audio_and_window);
    if (main_options.record_audio_file) {
        audio_capture_stream = stream_open(main_options.record_audio_file, "wb");
        app_audio = audio_open_readback(app_window, audio_capture_rate, audio_capture_frames_per_block);
    } else if (!main_options.nosound) {
        app_audio = audio_open(app_window);
    }
    return 1;
}

// In the first drawable frame: the OpenGL probe and shader programs, the GL
// state, the fonts and instrument textures. 0 when the frame can't be ended.
static int startup_prepare_graphics() {
    // The texture manager reads its own copy of the detail settings.
    texture_settings.model_texture_detail = render_settings.model_texture_detail;
    texture_settings.texture_compression = render_settings.texture_compression;
    texture_settings.debug_level = debug_level;
    gl_probe();
    fbo_available = gl_caps.framebuffer_object;
    shaders_available = gl_shader_capable();
    if (ground_mipmaps_choice.selected == 0) render_settings.ground_mipmaps = 0;
    render_settings.shaders_enabled = use_shaders_choice.selected == 1 && shaders_available;
    if (render_settings.shaders_enabled) render_settings.shaders_enabled = shaders_init();
    const char *method = widget_choice_text(&terrain_method_choice);
    render_settings.shader_terrain = render_settings.shaders_enabled && method &&
                                     (!std::strcmp(method, "Shaders/Copy") || !std::strcmp(method, "Shaders/Direct"));
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (render_settings.flat_shading) glShadeModel(GL_FLAT);
    fonts_load();
    texture_load("!@tach.png");
    texture_load("!@shifter.png");
    texture_load("!@pitboard.png");
    texture_load("!@title.png");
    return gl_frame_end(app_window);
}

// The input bindings, the track's object lists, the physics world; a demo
// named on the command line; the rider slots and the first race; the first
// view and menu page.
static void startup_world_and_first_race() {
    bindings_open();
    // A list that can't be set up stays empty, and its first append tries again.
    int lists_ready = growable_array_init(&statue_merge_lists[0], 4);
    lists_ready &= growable_array_init(&statue_merge_lists[1], 4);
    lists_ready &= growable_array_init(&camera_keyframes, 36);
    lists_ready &= growable_array_init(&track_cameras, 36);
    if (!lists_ready) log_printf("No memory for the track's camera and collision lists\n");
    app_terrain = &track_terrain;
    dInitODE2(0);
    ode_started = 1;
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -sim_gravity, 0);
    contact_group = dJointGroupCreate(0);
    int have_demo = app_options.file_to_play != nullptr;
    if (have_demo) {
        if (demo_playback_open(DEMO_OWN_CLOCK)) {
            app_take_demo_track();
            demo_playback_close();
        } else {
            // Why: a file that opens is not a demo this game reads.
            const char *file = app_options.file_to_play;
            if (std::strlen(file) > DEMO_NAME_CHARS) {
                report_demo_problem(file, "the name is too long");
            } else {
                errno = 0;
                data_stream *probe = stream_open(file, "rb");
                int open_error = errno;
                if (probe)
                    report_demo_problem(file, "not a demo file this game can read");
                else
                    report_demo_problem(file, open_error ? std::strerror(open_error) : "can't be opened");
                if (probe) stream_close(probe);
            }
        }
    }
    for (int i = 0; i < RIDER_SLOTS; i++) {
        rider_slot_table[i].bike = nullptr;
        rider_slot_table[i].kind = SLOT_REMOTE;
    }
    std::memset(grid_entries, 0, sizeof grid_entries);
    race_state.live_count = 0;
    // Start-up's race is one robot riding behind the menus; the player's
    // races come from the New Race page's gates.
    if (!have_demo) grid_entries[0] = GRID_ROBOT;
    demo_playing = 0;
    demo_recording = 0;
    if (current_track.folder[0]) {
        current_track.folder[0] = 0;
        // The menus come up below either way.
        if (!race_reset({.slot_list = grid_entries,
                         .play_demo = have_demo,
                         .laps = 1000,
                         .skill = robot_skill_choice.selected}))
            console_printf("%s\n", race_not_started_message);
    }
    app_options.file_to_play = nullptr;
    demo_file_to_play = nullptr;
    drawable_width = config_window_width;
    drawable_height = config_window_height;
    view_mode = VIEW_FIRST_PERSON;
    menu_state.page = net_client.connect_target ? PAGE_NONE : PAGE_MAIN;
}

int app_main(int argc, char **argv) {
    // Not finding the game data is a failure, whatever the message box says.
    if (!startup_find_game_data()) return 1;
    startup_read_settings();
    int status = 0;
    if (!startup_apply_command_line(argc, argv, &status)) return status;
    if (!startup_discover_content()) return 1;
    if (!startup_open_window_and_audio()) return 1;
    if (!window_wait_drawable()) {
        int exit_status = 0;
        if (!platform_quit_signalled()) {
            // A window that never became drawable is a failed start.
            log_printf("The window never became drawable\n");
            exit_status = 1;
        }
        shutdown_program();
        return exit_status;
    }
    if (!startup_prepare_graphics()) {
        shutdown_program();
        return 0;
    }
    startup_world_and_first_race();
    if (!frameloop_run()) log_printf("A frame could not be shown; the game ends\n");
    shutdown_program();
    return 0;
}
