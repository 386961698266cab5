// The console: the page over the message ring, the input line with its
// history and scrolling, and what a submitted line does: chat to the race
// server or one of the console commands.
#include "front/console.h"

#include <GL/gl.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/stream.h"
#include "core/util.h"
#include "core/vfs.h"
#include "front/camera.h"
#include "front/engine_sound.h"
#include "front/front.h"
#include "front/hud.h"
#include "front/overlay.h"
#include "front/widget_draw.h"
#include "front/widgets.h"
#include "gfx/font.h"
#include "gfx/scene.h"
#include "net/net.h"
#include "net/protocol.h"
#include "platform/array.h"
#include "race/demo.h"
#include "race/gates.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/track.h"
#include "race/track_cameras.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/setup.h"
#include "vehicle/world.h"

namespace {
// The chat timer before the first chat line: far enough back for any clock.
const double never_chatted = -1e9;
}  // namespace

// How many lines the page is moved back from the newest message; 0 shows the newest. The page keys
// move it one step at a time between 0 and CONSOLE_SCROLL_MAX.
int console_scroll;
text_field_widget console_field = {"> ", CONSOLE_INPUT_CHARS, {}, 0, 1, {}};
// Entry 0 is the line being typed and submitted lines follow it, newest first. The count therefore
// starts at 1 and never falls to 0; position is the entry now shown in the input field.
console_history_t console_history = {{}, 1, 0};
// Game clock of the last accepted chat line, which chat_line compares with the present clock.
double console_chat_time = never_chatted;
console_links_t console_links;

namespace {

const double chat_spacing_seconds = 2.0;
const float console_text_width = 70.666664f;
const float console_label_split = 0.0094811f;
const float console_grey[4] = {0.75f, 0.75f, 0.75f, 1};
const float console_backdrop[4] = {0, 0, 0, 0.75f};
const int path_limit = 1024;  // longest data name with its terminator
// The folders the names of console commands land in.
const char SETUPS_FOLDER[] = "@setups/";
const char DEMOS_FOLDER[] = "@demos/";
const char OUTGOING_FOLDER[] = "@outgoing/";

// The longest name that fits the path limit inside a folder.
size_t name_room(const char *folder) { return (size_t)path_limit - 1 - std::strlen(folder); }

// Pipe values of the built-in engines, per class.
struct pipe_values {
    float length, spread, gain;
    int first, last;
};
// Defaults for the classes "250f" and "450f"; a bike of another class, or with no class name, gets
// the two-stroke set.
const pipe_values four_stroke_pipe = {5.0f, 0.918207f, -0.85f, 0, 15};
const pipe_values two_stroke_pipe = {1.75f, 0.3f, -0.75f, 0, 15};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
const char *skip_blanks(const char *s) {
    while (is_blank(*s)) s++;
    return s;
}

// The target must hold CONSOLE_HISTORY_BYTES. Longer text is cut to one byte less, so the
// terminator always fits.
void copy_entry(char *to, const char *from) {
    size_t n = strnlen(from, CONSOLE_HISTORY_BYTES - 1);
    std::memcpy(to, from, n);
    to[n] = 0;
}

void field_take(const char *text) {
    text_field_set(&console_field, text);
    // The caret is measured on the field's own text after the set, not on the argument, so it
    // can't land past the end if the field holds less than it was given.
    console_field.caret = (int)std::strlen(console_field.text);
}

// Null when no valid slot is viewed or the slot has no bike. A non-null result also proves
// viewed_slot is a valid index, which command_pipe relies on.
bike *viewed_bike() {
    if (viewed_slot < 0 || viewed_slot >= RIDER_SLOTS) return nullptr;
    return rider_slot_table[viewed_slot].bike;
}

void print_toggle(const char *label, int on) { console_printf("%.60s %s\n", label, on ? "ON" : "OFF"); }

// Leading and trailing blanks removed.
std::string trimmed(const char *text) {
    text = skip_blanks(text);
    size_t n = std::strlen(text);
    while (n > 0 && (is_blank(text[n - 1]) || text[n - 1] == '\r' || text[n - 1] == '\n')) n--;
    return std::string(text, n);
}

// The setup name of readsetup/writesetup; empty after a message when it
// can't name a file in the setups folder.
std::string setup_name(const char *arg) {
    std::string name = trimmed(arg);
    // The length is taken after trimming, so blanks around the name don't count against the path
    // limit.
    if (name.size() > name_room(SETUPS_FOLDER)) {
        console_print("Setup name too long\n");
        return "";
    }
    if (!setup_file_name_ok(name.c_str())) return "";
    return name;
}

void after_setup_read() {
    net_client.identity_changed = 1;
    // Only a bike ridden locally takes the setup at once; while another kind of rider is viewed,
    // no bike is touched here.
    if (viewed_slot >= 0 && viewed_slot < RIDER_SLOTS && rider_slot_table[viewed_slot].kind == SLOT_LOCAL &&
        rider_slot_table[viewed_slot].bike)
        setup_apply_to_bike(rider_slot_table[viewed_slot].bike);
}

int command_readsetup(const char *arg) {
    std::string name = setup_name(arg);
    // A refused name still returns 1: the command counts as handled, so the input line is cleared
    // and kept in the history.
    if (name.empty()) return 1;
    if (setup_read_file(name.c_str()))
        console_print("Setup updated\n");
    else
        console_print("Error reading setup\n");
    after_setup_read();
    return 1;
}

int command_writesetup(const char *arg) {
    std::string name = setup_name(arg);
    if (name.empty()) return 1;
    if (setup_write_file(name.c_str()))
        console_print("Setup written\n");
    else
        console_printf("Error writing setup '%.100s'\n", name.c_str());
    return 1;
}

void command_savetrackinfo() {
    if (!track_loaded || !current_track.folder[0]) return;
    const char *folder = current_track.folder;
    // The "@" is dropped because the path below adds its own and because the folder is compared
    // with the track list without it: "@hills" gives "@hills.trackinfo" and dir=hills.
    if (folder[0] == '@') folder++;
    std::string path = std::string("@") + folder + ".trackinfo";
    data_stream *out = stream_open(path.c_str(), "wb");
    if (!out) return;
    // The folder name stands in as the long name when the track list has no match.
    const char *longname = folder;
    for (int i = 0; i < track_count; i++)
        if (track_folders && track_folders[i] && std::strcmp(track_folders[i], folder) == 0 && track_descriptions)
            longname = track_descriptions[i];
    stream_printf(out, "dir=%s\n", folder);
    stream_printf(out, "longname=%s\n", longname);
    stream_printf(out, "firstlap=%d\n", gate_sequence.first_lap_count);
    stream_printf(out, "normallap=%d\n", gate_sequence.lap_count);
    stream_printf(out, "gatecount=%d\n", start_gate_count);
    stream_puts(out, "hash=");
    // Two hex digits for each of the 20 bytes, so the hash is 40 characters with leading zeros
    // kept.
    for (int i = 0; i < 20; i++) stream_printf(out, "%02x", loaded_track.track_hash[i]);
    stream_puts(out, "\n");
    // Success is judged by the result of closing the stream; the results of the single writes
    // above are not looked at.
    int ok = stream_close(out) == 0;
    if (ok)
        console_printf("Track info saved to %s.trackinfo\n", folder);
    else
        console_printf("Error writing %.100s.trackinfo\n", folder);
}

int command_pipe(const char *arg) {
    bike *b = viewed_bike();
    // Returning 0 leaves the typed line in the input field, unlike the value error below, which
    // returns 1 and clears it.
    if (!b) return 0;
    const char *cls = bike_class_name(b);
    bool four = cls && (std::strcmp(cls, "250f") == 0 || std::strcmp(cls, "450f") == 0);
    pipe_values p = four ? four_stroke_pipe : two_stroke_pipe;
    // The values start from the class defaults, not from those last set, so each command describes
    // the whole pipe.
    float length = p.length, spread = p.spread, gain = p.gain;
    int first = p.first, last = p.last;
    // Numbers are filled from left to right and those not given keep their defaults: "pipe 4 0.5"
    // changes length and spread only.
    std::sscanf(arg, "%f %f %f %d %d", &length, &spread, &gain, &first, &last);
    // The %f conversion also accepts "nan" and "inf", so those have to be turned away before they
    // reach the sound bands.
    if (!std::isfinite(length) || !std::isfinite(spread) || !std::isfinite(gain)) {
        console_print("Pipe values must be finite numbers\n");
        return 1;
    }
    set_pipe_bands(&engine_sounds[viewed_slot].block, length, spread, gain, first, last);
    console_print("Pipe updated\n");
    return 1;
}

int command_camangle(const char *arg) {
    if (!viewed_bike()) return 0;
    float yaw, pitch;
    // Both angles are required; a single number leaves the camera as it was and prints the usage.
    if (std::sscanf(arg, "%f %f", &yaw, &pitch) != 2 || !std::isfinite(yaw) || !std::isfinite(pitch)) {
        console_print("Usage: camangle <yaw> <pitch>\n");
        return 1;
    }
    const float radians_per_degree = 0.017453292f;
    // The command takes degrees and the camera keeps radians: 90 becomes about 1.5708.
    free_camera.yaw = yaw * radians_per_degree;
    free_camera.pitch = pitch * radians_per_degree;
    // The turning rates are cleared so that motion left from before doesn't carry the camera off
    // the new angles.
    free_camera.yaw_rate = 0;
    free_camera.pitch_rate = 0;
    console_print("Camera aimed\n");
    return 1;
}

void command_fov(const char *arg) {
    if (slider_set_from_text(&fov_slider, arg))
        console_print("fov set\n");
    else
        console_print("Usage: fov <degrees>\n");
}

// Prints the eight counters on one line and zeroes each as it is read, so the next call shows only
// what was counted since this one. With no histogram linked, every count prints as 0.
void command_fpshist() {
    std::string text;
    for (int i = 0; i < 8; i++) {
        unsigned *h = console_links.frame_time_histogram;
        char pair[32];
        // The label halves with each counter: 128, 64, 32 and so on down to 1 for the last.
        std::snprintf(pair, sizeof pair, "%d=%d ", 128 >> i, h ? (int)h[i] : 0);
        text += pair;
        if (h) h[i] = 0;
    }
    console_printf("%s\n", text.c_str());
}

void command_listkeys() {
    // A list whose element size isn't that of a keyframe is treated as empty, so its bytes are
    // never read as keyframes.
    int n = camera_keyframes.elem_size == (int)sizeof(camera_keyframe) ? camera_keyframes.count : 0;
    for (int i = 0; i < n; i++) {
        const camera_keyframe *k = growable_array_at<camera_keyframe>(&camera_keyframes, i);
        console_printf("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f\n", k->x, k->y, k->z,
                       k->qx, k->qy, k->qz, k->qw, k->tick * sim_dt);
    }
}

// Lists the entries whose description contains the filter, ignoring case; an empty filter lists
// them all.
void command_listfiles(const char *filter) {
    std::string wanted = filter;
    // The cast matters: tolower is undefined for negative values, which a plain char can have for
    // bytes above 127.
    for (char &c : wanted) c = (char)std::tolower((unsigned char)c);
    if (!vfs_build_index()) return;
    char line[CONSOLE_LINE_BYTES * 4];
    for (int i = 0; vfs_describe_entry(i, line, sizeof line); i++) {
        if (!wanted.empty()) {
            // Only this copy is folded for the comparison; the line is printed with its own case.
            std::string folded = line;
            for (char &c : folded) c = (char)std::tolower((unsigned char)c);
            if (folded.find(wanted) == std::string::npos) continue;
        }
        console_printf("%s\n", line);
    }
}

// "%d" of the argument; 0 when no number starts it.
int read_int(const char *arg, int *value) { return std::sscanf(arg, "%d", value) == 1; }

void command_messagelines(const char *arg) {
    // Starting from the present value makes the command without a number a query: nothing changes
    // and the current setting is printed. A number outside 0 to CONSOLE_LINES is refused and
    // leaves the setting alone.
    int n = message_lines;
    if (read_int(arg, &n) && (n < 0 || n > CONSOLE_LINES)) {
        console_printf("Message lines must be 0 to %d\n", CONSOLE_LINES);
        return;
    }
    message_lines = n;
    console_printf("Maximum showing messages is now %d\n", message_lines);
}

void command_demobackups(const char *arg) {
    // As with the message lines, no number means the present value is kept and printed.
    int n = demo_backups;
    if (read_int(arg, &n) && n < 0) {
        console_print("The number of demo backups can't be negative\n");
        return;
    }
    demo_backups = n;
    console_printf("Now keeping %d demo backups\n", demo_backups);
}

int chat_line(const char *line) {
    // The line must come more than two seconds after the last: after one at 10.0, another at 12.0
    // is still refused. Returning 0 leaves the text in the field, so it can be sent again without
    // retyping.
    if (game_clock <= console_chat_time + chat_spacing_seconds) {
        console_print("No one likes a spammer\n");
        return 0;
    }
    // The timer restarts before the connection check, so a line typed while offline also starts
    // the wait.
    console_chat_time = game_clock;
    if (!net_online()) {
        console_print("Not connected to server\n");
        return 1;
    }
    int length = (int)std::strlen(line);
    // Longer chat is cut to what one reliable message can carry; the length excludes the
    // terminator.
    if (length > RELIABLE_MAX_PAYLOAD) length = RELIABLE_MAX_PAYLOAD;
    net_queue_reliable(RELIABLE_CHAT, line, length);
    return 1;
}

// How a name is matched. EXACT needs the whole text to be equal. PREFIX accepts anything straight
// after the name, so "fov90" works like "fov 90". WORD allows blanks before the name and needs a
// blank or the end after it.
enum match_kind { MATCH_EXACT, MATCH_PREFIX, MATCH_WORD };

// The argument of a command when the text after the "/" matches name.
const char *match_command(const char *text, const char *name, match_kind kind) {
    size_t n = std::strlen(name);
    switch (kind) {
    // A match returns the empty rest of the text, which is not null, so callers can test the
    // pointer alone.
    case MATCH_EXACT: return std::strcmp(text, name) == 0 ? text + n : nullptr;
    case MATCH_PREFIX: return std::strncmp(text, name, n) == 0 ? text + n : nullptr;
    case MATCH_WORD: {
        const char *s = skip_blanks(text);
        // The character after the name decides: "listfiles abc" matches and "listfilesx" doesn't.
        if (std::strncmp(s, name, n) != 0 || (s[n] && !is_blank(s[n]))) return nullptr;
        return skip_blanks(s + n);
    }
    }
    return nullptr;
}

}  // namespace

void console_reset() {
    console_scroll = 0;
    text_field_set(&console_field, "");
    console_field.caret = 0;
    std::memset(console_history.entries, 0, sizeof console_history.entries);
    // One entry, now blank, remains for the line being typed.
    console_history.count = 1;
    console_history.position = 0;
    console_chat_time = never_chatted;
}

// Returns 1 when the line was dealt with, even if the command only printed an error, and 0 when it
// should stay in the input field. console_input_key clears the field and stores the line only on
// 1.
int console_line(const char *line) {
    if (!line) return 0;
    if (line[0] != '/' && line[0] != '\\') return chat_line(line);
    const char *t = line + 1;
    const char *a;
    // The first match wins. The PREFIX commands take any text that starts with their name, so a
    // new command beginning with, say, "pipe" or "fov" has to be tested before them.
    if (match_command(t, "savetrackinfo", MATCH_EXACT)) {
        command_savetrackinfo();
    } else if (match_command(t, "renderstats", MATCH_EXACT)) {
        overlay_options.draw_render_stats = 1;
        render_stats_max = {};
    } else if (match_command(t, "togglespy", MATCH_EXACT)) {
        spy_mode = !spy_mode;
        print_toggle("Spy mode", spy_mode);
    } else if ((a = match_command(t, "bbopt", MATCH_PREFIX))) {
        // Without a number the window keeps its value, and the line below just reports it.
        read_int(a, &billboard_optimize_lookahead);
        console_printf("Billboard optimization window is now %d\n", billboard_optimize_lookahead);
    } else if ((a = match_command(t, "pipe", MATCH_PREFIX))) {
        return command_pipe(a);
    } else if ((a = match_command(t, "namedemo", MATCH_PREFIX))) {
        console_namedemo(a);
    } else if ((a = match_command(t, "camangle", MATCH_PREFIX))) {
        return command_camangle(a);
    } else if ((a = match_command(t, "fov", MATCH_PREFIX))) {
        command_fov(a);
    } else if (match_command(t, "fpshist", MATCH_PREFIX)) {
        command_fpshist();
    } else if (match_command(t, "forcereload", MATCH_EXACT)) {
        // Only the flag is set here; the track in use isn't touched by the command itself.
        track_reload_pending = 1;
        console_print("Track will be reloaded on next restart\n");
    } else if ((a = match_command(t, "readsetup", MATCH_PREFIX))) {
        return command_readsetup(a);
    } else if ((a = match_command(t, "writesetup", MATCH_PREFIX))) {
        return command_writesetup(a);
    } else if (match_command(t, "addkey", MATCH_EXACT)) {
        keyframe_add();
        console_print("Keyframe added\n");
    } else if (match_command(t, "deletekey", MATCH_EXACT) || match_command(t, "rmkey", MATCH_EXACT)) {
        keyframe_delete_nearest();
        console_print("Keyframe deleted\n");
    } else if (match_command(t, "clearkeys", MATCH_EXACT)) {
        keyframe_clear();
        console_print("Keyframes cleared\n");
    } else if (match_command(t, "listkeys", MATCH_EXACT)) {
        command_listkeys();
    } else if (match_command(t, "togglekeycam", MATCH_EXACT)) {
        keyframe_mode = !keyframe_mode;
        print_toggle("Keycam mode", keyframe_mode);
    } else if (match_command(t, "togglefps", MATCH_EXACT)) {
        overlay_options.draw_fps = !overlay_options.draw_fps;
        print_toggle("FPS display", overlay_options.draw_fps);
    } else if (match_command(t, "toggletime", MATCH_EXACT)) {
        overlay_options.draw_time = !overlay_options.draw_time;
        print_toggle("Time display", overlay_options.draw_time);
    } else if (match_command(t, "toggleping", MATCH_EXACT)) {
        overlay_options.draw_ping = !overlay_options.draw_ping;
        print_toggle("Ping display", overlay_options.draw_ping);
    } else if (match_command(t, "sendfile", MATCH_WORD)) {
        // The whole line is passed, not the argument, because console_sendfile skips the slash and
        // the command word itself.
        console_sendfile(line);
    } else if ((a = match_command(t, "listfiles", MATCH_WORD))) {
        command_listfiles(a);
    } else if ((a = match_command(t, "messagelines", MATCH_WORD))) {
        command_messagelines(a);
    } else if ((a = match_command(t, "demobackups", MATCH_WORD))) {
        command_demobackups(a);
    } else {
        // An unknown command stays in the input field, ready to be corrected.
        return 0;
    }
    return 1;
}

void console_namedemo(const char *text) {
    if (race_state.time_trial || !demo_recording) {
        console_print("Not currently recording a demo\n");
        return;
    }
    // The name ends at the first blank and the rest is ignored: "namedemo final two" gives
    // "final".
    const char *s = skip_blanks(text);
    size_t n = 0;
    while (s[n] && !is_blank(s[n])) n++;
    if (n > name_room(DEMOS_FOLDER)) {
        console_print("Name too long\n");
        return;
    }
    if (n == 0) {
        console_print("Usage: namedemo <name>\n");
        return;
    }
    std::string name(s, n);
    // The recorder checks the name (a plain file name) and takes it.
    demo_set_save_name(name.c_str());
}

void console_sendfile(const char *line) {
    const char *s = line;
    if (*s == '/' || *s == '\\') s++;
    s = skip_blanks(s);
    // The command word is skipped by length without being compared, so a caller must pass a line
    // that holds "sendfile" after the optional slash and blanks, as console_line has already
    // checked.
    s += std::strlen("sendfile");
    s = skip_blanks(s);
    // Slashes and blanks are refused along with other punctuation, so even a blank after the name
    // rejects it.
    for (const char *c = s; *c; c++)
        if (!std::isalnum((unsigned char)*c) && *c != '_' && *c != '.') {
            console_print("Filename may only contain alphanumeric characters, '_' or '.'\n");
            return;
        }
    size_t n = std::strlen(s);
    if (n > name_room(OUTGOING_FOLDER)) {
        console_print("Filename too long\n");
        return;
    }
    // There is one file stream, so a transfer in progress is closed and dropped before the new
    // file is opened. This happens even if the new file then can't be opened.
    if (net_client.file_stream) {
        stream_close(net_client.file_stream);
        net_client.file_stream = nullptr;
        net_client.file_ready = 0;
        console_print("Stopping previous transfer\n");
    }
    std::string path = std::string(OUTGOING_FOLDER) + s;
    net_client.file_stream = stream_open(path.c_str(), "rb");
    if (!net_client.file_stream) {
        console_print("Can't open file\n");
        net_client.closing_text[0] = 0;
        return;
    }
    net_client.file_ready = 0;
    // Filled in before the command is queued, and blanked again below when there is no connection,
    // so no name remains without an open file.
    std::snprintf(net_client.closing_text, sizeof net_client.closing_text, "namefile %s", s);
    if (net_online()) {
        // 8 is the length of "sendfile" without its terminator; the file name isn't part of this
        // message.
        net_queue_reliable(RELIABLE_COMMAND, "sendfile", 8);
    } else {
        console_print("Not connected to server\n");
        stream_close(net_client.file_stream);
        net_client.file_stream = nullptr;
        net_client.closing_text[0] = 0;
        return;
    }
    console_print("Sending file\n");
}

void console_input_key(int code) {
    // A key code of 0 counts as unassigned, so it never matches, not even a code of 0.
    auto is = [code](int which) { return key_codes[which] && code == key_codes[which]; };
    console_history_t &h = console_history;
    if (is(KEY_ENTER) || is(KEY_KP_ENTER)) {
        char submitted[CONSOLE_HISTORY_BYTES];
        copy_entry(submitted, console_field.text);
        // A refused line leaves the field, the caret and the history as they were.
        if (!console_line(submitted)) return;
        // The submitted line goes into entry 0 and the shift below moves it to 1. After a first
        // "/fov 90", count is 2, entry 1 holds that line and entry 0 is blank for the next.
        copy_entry(h.entries[0], submitted);
        if (h.count < CONSOLE_HISTORY) h.count++;
        // Copying runs from the oldest entry down so that each is moved before it is overwritten.
        // Once the history is full, the oldest line drops out.
        for (int i = h.count - 1; i >= 1; i--) std::memcpy(h.entries[i], h.entries[i - 1], CONSOLE_HISTORY_BYTES);
        h.entries[0][0] = 0;
        text_field_set(&console_field, "");
        h.position = 0;
        console_field.caret = 0;
    } else if (is(KEY_UP) || is(KEY_DOWN)) {
        // The text in the field is saved to its entry before moving, so a half-typed line or an
        // edited old one is still there on return.
        copy_entry(h.entries[h.position], console_field.text);
        h.position += is(KEY_UP) ? 1 : -1;
        // The position stops at both ends and doesn't wrap: up on the oldest line or down on the
        // typed one shows the same entry again.
        if (h.position > h.count - 1) h.position = h.count - 1;
        if (h.position < 0) h.position = 0;
        field_take(h.entries[h.position]);
    } else if (is(KEY_PAGE_UP)) {
        if (console_scroll < CONSOLE_SCROLL_MAX) console_scroll++;
    } else if (is(KEY_PAGE_DOWN)) {
        if (console_scroll > 0) console_scroll--;
    } else {
        text_field_key(&console_field, code);
    }
}

void draw_console_screen() {
    overlay_fill_view(console_backdrop);

    layout_cursor c;
    pixels_per_unit ppu;
    overlay_begin_4x3(53, 0.67f, -1, &c, &ppu);
    const float *g = console_grey;
    for (int i = 0; i < CONSOLE_SHOWN_LINES; i++) {
        // While scrolled back, the bottom row shows carets in place of its message, as a sign that
        // newer lines lie below.
        if (i == CONSOLE_SHOWN_LINES - 1 && console_scroll >= 1) {
            text_draw_centred(g[0], g[1], g[2], g[3], 0, console_text_width, "^    ^    ^    ^    ^");
        } else {
            // Rows run from oldest at the top to newest at the bottom. Unscrolled, the last row
            // works out to write_index - 1, the line written last, and each scroll step moves
            // every row one line older.
            int index = (console.write_index + i - console_scroll - CONSOLE_SHOWN_LINES) % CONSOLE_LINES;
            // The remainder of a negative number is negative in C++, but above -CONSOLE_LINES, so
            // one addition is enough: -1 becomes the last line of the ring.
            if (index < 0) index += CONSOLE_LINES;
            const char *text = console.lines[index];
            if (text[0]) text_draw_shadowed(g[0], g[1], g[2], g[3], text);
        }
        // The cursor moves down for blank lines too, which keeps every row and the input field in
        // a fixed place.
        overlay_translate(&c, 0, -1);
    }
    overlay_translate(&c, -0.67f, -3 * ui_theme.frame);
    draw_text_field(&console_field, 1, &c, &ppu, console_text_width, 1, console_label_split);
    overlay_end();
}
