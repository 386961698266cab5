// Input dispatch, control bindings, capture, rider controls and screenshots.
#include "app/dispatch.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/frameloop.h"
#include "app/view.h"
#include "core/settings.h"
#include "core/util.h"
#include "core/vfs.h"
#include "editor/editor.h"
#include "front/front.h"
#include "front/menu.h"
#include "front/widgets.h"
#include "gfx/png.h"
#include "gfx/scene.h"
#include "net/net.h"
#include "platform/array.h"
#include "platform/devices.h"
#include "platform/input.h"
#include "platform/log.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/time_trial.h"
#include "race/track.h"
#include "race/track_cameras.h"
#include "vehicle/bike.h"
#include "vehicle/bike_step.h"
#include "vehicle/course.h"
#include "vehicle/setup.h"
#include "vehicle/world.h"

// Turns window events and axis positions into menu actions, game commands and the viewed rider's
// controls. In a tick, dispatch_tick_events clears the control sums and feeds waiting events to
// dispatch_event, dispatch_tick_axes then adds up the mappings, and apply_rider_controls passes
// the sums to the bike, so the three must run in that order. The mappings keep their values
// between ticks, which is how a held key goes on acting without new events. bindings_open turns
// the stored key and axis names into codes and handles before input can match, and bindings_close
// releases the handles.
float rider_controls[CONTROL_COUNT];
control_mapping control_mappings[RIDER_CONTROL_BINDINGS + 1];
int mouse_left_held;
int screenshot_counter;
axis_handle *cursor_axis_x;
axis_handle *cursor_axis_y;

namespace {

// Several bindings may feed one control with opposite signs. The null binding at the end stops
// every loop over the mappings, so it must stay last.
const control_mapping default_mappings[RIDER_CONTROL_BINDINGS + 1] = {
    {&control_bindings[BIND_LEFT], CONTROL_STEER, +1, 0},
    {&control_bindings[BIND_RIGHT], CONTROL_STEER, -1, 0},
    {&control_bindings[BIND_THROTTLE], CONTROL_THROTTLE, +1, 0},
    {&control_bindings[BIND_FRONT_BRAKE], CONTROL_FRONT_BRAKE, +1, 0},
    {&control_bindings[BIND_REAR_BRAKE], CONTROL_REAR_BRAKE, +1, 0},
    {&control_bindings[BIND_UPSHIFT], CONTROL_SHIFT, +1, 0},
    {&control_bindings[BIND_DOWNSHIFT], CONTROL_SHIFT, -1, 0},
    {&control_bindings[BIND_CLUTCH], CONTROL_CLUTCH, +1, 0},
    {&control_bindings[BIND_SIT_DAB], CONTROL_SIT_DAB, +1, 0},
    {&control_bindings[BIND_BACK_UP], CONTROL_BACK_UP, +1, 0},
    {&control_bindings[BIND_LEAN_FORWARD], CONTROL_LEAN, -1, 0},
    {&control_bindings[BIND_LEAN_BACKWARD], CONTROL_LEAN, +1, 0},
    {nullptr, 0, 0, 0},
};

// The menu page when the tick began (or the last event saw it change).
int remembered_page = PAGE_NONE;

// Turns the sit/dab control into a toggle: latched is the toggled state, and previous is the value
// from the last applied tick, needed to notice a new press.
struct sticky_dab_state_t {
    int latched;
    float previous;
} sticky_dab_state;

int is_press_of(int code, int down, int binding) {
    // Code 0 means unbound, so it must not match an event.
    return down && control_bindings[binding].key_code != 0 && code == control_bindings[binding].key_code;
}

// Clearing the pointer prevents a second close and lets binding_resolve open the axis again.
void binding_clear_axis(control_binding *b) {
    if (b->axis) input_axis_close(b->axis);
    b->axis = nullptr;
}

// A key name wins over an axis name. A key's code is looked up on every call, but an axis is
// opened only when none is held, so repeated calls do not leak a handle.
void binding_resolve(control_binding *b) {
    if (b->key_name) {
        if (!input_code_from_name(app_window, &b->key_code, b->key_name)) b->key_code = 0;
    } else if (b->axis_name && !b->axis) {
        b->axis = input_axis_open(app_window, b->axis_name);
    }
}

}  // namespace

// Accepts three forms: "(0.1,0.9)name" is an axis with its range, "(k)name" is a key, and anything
// else is taken whole as a key name. Only names are stored here; codes and handles come from
// bindings_open. The old axis pointer is dropped without being closed, so call this while the
// binding holds no open axis.
int control_binding_parse(control_binding *binding, const char *text) {
    if (!text) text = "";
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\v' || *text == '\f') text++;
    binding->key_name = nullptr;
    binding->key_code = 0;
    binding->axis_name = nullptr;
    binding->axis = nullptr;
    binding->range_low = 0;
    binding->range_high = 1;
    const char *close = std::strchr(text, ')');
    if (text[0] == '(' && close) {
        float low, high;
        // "(k)" also starts with a parenthesis, but no number can be read from it, so it falls
        // through to the key names below.
        if (std::sscanf(text, "(%f,%f)", &low, &high) == 2) {
            binding->range_low = low;
            binding->range_high = high;
            binding->axis_name = intern_string(close + 1);
        }
    }
    if (!binding->axis_name) {
        if (std::strncmp(text, "(k)", 3) == 0)
            binding->key_name = intern_string(text + 3);
        else
            binding->key_name = intern_string(text);
    }
    return 1;
}

float control_axis_value(const control_binding *b, int raw) {
    float span = b->range_high - b->range_low;
    // A range with equal ends gives no position: such a binding acts as unbound.
    if (!(span != 0) || !std::isfinite(span)) return 0;
    float v = ((float)raw / 32768.0f - b->range_low) / span;
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

void dispatch_init() {
    std::memcpy(control_mappings, default_mappings, sizeof control_mappings);
    std::memset(rider_controls, 0, sizeof rider_controls);
    sticky_dab_state = {};
    mouse_left_held = 0;
    remembered_page = menu_state.page;
}

// Needs the window, and the binding names already parsed. Mapped values restart at 0, so no key
// counts as held from before.
void bindings_open() {
    cursor_axis_x = input_axis_open(app_window, "cursor-x");
    cursor_axis_y = input_axis_open(app_window, "cursor-y");
    for (control_mapping *m = control_mappings; m->binding; m++) {
        binding_resolve(m->binding);
        m->value = 0;
    }
    // The mapping loop covered the rider's bindings; this covers the rest, which relies on the
    // rider's bindings coming first in control_bindings.
    for (int i = RIDER_CONTROL_BINDINGS; i < BINDING_COUNT; i++) binding_resolve(&control_bindings[i]);
    static const char *names[KEY_CODE_COUNT] = {"up",          "down",         "left",    "right",
                                                "enter",       "keypad enter", "esc",     "pause",
                                                "cursor-left", "cursor-right", "page up", "page down"};
    // The names follow the order of the key code indexes. A name the window does not know gives 0,
    // which the tests in dispatch_event treat as absent.
    for (int i = 0; i < KEY_CODE_COUNT; i++)
        if (!input_code_from_name(app_window, &key_codes[i], names[i])) key_codes[i] = 0;
}

void bindings_close() {
    // A capture in progress is ended first, while the window's axes are still open. The names in
    // the bindings stay, so bindings_open can resolve them again.
    if (menu_state.waiting) capture_end(nullptr);
    if (cursor_axis_x) input_axis_close(cursor_axis_x);
    if (cursor_axis_y) input_axis_close(cursor_axis_y);
    cursor_axis_x = cursor_axis_y = nullptr;
    for (auto &b : control_bindings) binding_clear_axis(&b);
}

// Handles one event in a fixed order of priority: held state first, then a waiting binding, the
// menu, and last the game's keys. Most steps end the event by returning, so moving a step changes
// who gets a key.
void dispatch_event(int code, int down) {
    // 1. The page-change guard.
    if (menu_state.page != remembered_page) {
        remembered_page = menu_state.page;
        menu_page_changed = 1;
    }
    // 2. Every mapping entry bound to this code.
    for (control_mapping *m = control_mappings; m->binding; m++)
        if (m->binding->key_code != 0 && m->binding->key_code == code) m->value = down ? 1.0f : 0.0f;
    // 3. The left mouse button.
    if (key_codes[KEY_MOUSE_LEFT] != 0 && code == key_codes[KEY_MOUSE_LEFT]) mouse_left_held = down;
    // 4. A binding waiting for a key.
    if (menu_state.waiting && down) {
        if (key_codes[KEY_ESC] != 0 && code == key_codes[KEY_ESC]) {
            capture_end(nullptr);
            return;
        }
        const char *name = input_name_from_code(app_window, code);
        // A code without a name could not be saved, so the binding goes on waiting.
        if (!name) return;
        control_binding *b = menu_state.waiting;
        b->key_name = name;
        b->key_code = code;
        // A binding is either a key or an axis. The axis name must go as well, or it would remain
        // beside the key.
        b->axis_name = nullptr;
        binding_clear_axis(b);
        capture_end(nullptr);
        return;
    }
    // 5. Esc opens the menu, or closes it and goes on to the game's keys.
    int esc = key_codes[KEY_ESC] != 0 && code == key_codes[KEY_ESC] && down;
    if (esc && menu_state.page == PAGE_NONE) {
        menu_state.page = PAGE_MAIN;
        menu_state.selected = 0;
        menu_key(code);
        return;
    }
    if (esc) {
        menu_state.page = PAGE_NONE;
        menu_state.selected = 0;
    } else if (menu_state.page != PAGE_NONE) {
        // 6. The open menu takes the presses.
        if (!down) return;
        menu_key(code);
        if (!track_loaded) view_mode = VIEW_TITLE;
        return;
    }
    // 7. The game's keys.
    if (view_mode != VIEW_EDITOR && is_press_of(code, down, BIND_CHAT)) {
        menu_state.page = PAGE_CONSOLE;
        menu_state.selected = 0;
        return;
    }
    if (view_mode == VIEW_TITLE) return;
    // The editor sees releases as well as presses, which is why the test for a press comes after
    // it. Keys it does not take go on to the game.
    if (view_mode == VIEW_EDITOR && editor_key(code, down)) return;
    if (!down) return;
    // Pausing is refused while there is a connect target.
    if (is_press_of(code, down, BIND_PAUSE) && !net_client.connect_target) {
        game_paused = !game_paused;
        return;
    }
    if (is_press_of(code, down, BIND_STEP) && game_paused) {
        race_tick();
        return;
    }
    if (code == INPUT_CHAR_TAB) {
        view_tab();
        return;
    }
    if (is_press_of(code, down, BIND_REWIND)) {
        demo_seek(-1.0f);
        return;
    }
    if (is_press_of(code, down, BIND_SKIP)) {
        demo_seek(1.0f);
        return;
    }
    if (is_press_of(code, down, BIND_PREVIOUS_BIKE)) {
        view_change_rider(-1);
        return;
    }
    if (is_press_of(code, down, BIND_NEXT_BIKE)) {
        view_change_rider(1);
        return;
    }
    if (is_press_of(code, down, BIND_SCREENSHOT)) {
        if (view_mode != VIEW_EDITOR && !screenshot_take()) console_print("Screenshot not saved");
        return;
    }
    if (code >= '0' && code <= '9') {
        // Digits count cameras from 1 and stop at the last: with 3 cameras, '5' gives index 2. '0'
        // gives -1, which is no track camera.
        int d = code - '0';
        int cameras = (int)track_cameras.count;
        if (d > cameras) d = cameras;
        track_camera_index = d - 1;
        return;
    }
}

// With all set, every waiting event is taken; otherwise only those before the given time, so that
// later ones are left for a later tick. The controls are cleared even without a window.
void dispatch_tick_events(int seconds, int microseconds, int all) {
    std::memset(rider_controls, 0, sizeof rider_controls);
    remembered_page = menu_state.page;
    if (!app_window) return;
    int code = 0, pressed = 0;
    while (all ? input_next_event(app_window, &code, &pressed)
               : input_next_event_before(app_window, &code, &pressed, seconds, microseconds))
        dispatch_event(code, pressed);
}

// Relies on dispatch_tick_events having cleared the sums: a second call without it would add every
// control twice.
void dispatch_tick_axes() {
    // An axis moved past half its travel binds the waiting binding.
    if (menu_state.waiting && menu_state.watched_axes && menu_state.watched_handles) {
        int best = -1;
        float best_value = 0;
        for (int i = 0; menu_state.watched_axes[i]; i++) {
            if (!menu_state.watched_handles[i]) continue;
            float v = (float)input_axis_read(menu_state.watched_handles[i]) / 32768.0f;
            // The axis furthest from its centre wins, in either direction, so slight drift on
            // another axis does not matter. Raw 20000 is about 0.61 and binds; 16384 is exactly
            // 0.5 and does not.
            if (std::fabs(v) > std::fabs(best_value)) {
                best_value = v;
                best = i;
            }
        }
        if (best >= 0 && std::fabs(best_value) > 0.5f) {
            control_binding *b = menu_state.waiting;
            axis_handle *kept = menu_state.watched_handles[best];
            b->key_name = nullptr;
            b->key_code = 0;
            b->axis_name = input_name_intern(menu_state.watched_axes[best]);
            // Closes the binding's former axis before the new handle takes its place.
            binding_clear_axis(b);
            b->axis = kept;
            // Leaves a sixteenth of the travel unused at both ends, so the control rests at 0 and
            // reaches 1 before the stop. The sign follows the direction moved, so the other half
            // of the axis reads as 0.
            b->range_low = best_value > 0 ? 0.0625f : -0.0625f;
            b->range_high = best_value > 0 ? 0.9375f : -0.9375f;
            // The handle is passed along because the binding now holds it.
            capture_end(kept);
        }
    }
    for (control_mapping *m = control_mappings; m->binding; m++)
        if (m->binding->axis) m->value = control_axis_value(m->binding, input_axis_read(m->binding->axis));
    // Opposite bindings cancel: left and right held together give +1 - 1 = 0 for steering.
    for (control_mapping *m = control_mappings; m->binding; m++) rider_controls[m->control] += m->scale * m->value;
    // Remembers the last logged values, so that only changes are logged.
    static float logged[CONTROL_COUNT];
    if (debug_level > 1 && std::memcmp(logged, rider_controls, sizeof logged) != 0) {
        std::memcpy(logged, rider_controls, sizeof logged);
        const float *c = rider_controls;
        log_printf(
            "Rider controls: steer %.2f throttle %.2f brakes %.2f %.2f shift %.2f clutch %.2f dab %.2f "
            "back %.2f lean %.2f\n",
            c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
    }
}

// Acts only on a local rider in the viewed slot, and only with no menu open and outside the title
// and editor views. Otherwise it returns without touching the bike.
void apply_rider_controls() {
    if (menu_state.page != PAGE_NONE || view_mode == VIEW_TITLE || view_mode == VIEW_EDITOR) return;
    if (viewed_slot < 0 || viewed_slot >= RIDER_SLOTS) return;
    rider_slot &slot = rider_slot_table[viewed_slot];
    if (slot.kind != SLOT_LOCAL) return;
    if (race_state.time_trial && rider_controls[CONTROL_BACK_UP] > 0.5f && time_trial_abort_choice.selected == 1)
        time_trial_reposition();
    bike *b = slot.bike;
    if (!b) return;
    float steer = rider_controls[CONTROL_STEER];
    bike_set_steer(b, setup_reverse_steering.selected ? -steer : steer);
    bike_set_front_brake(b, rider_controls[CONTROL_FRONT_BRAKE]);
    bike_set_rear_brake(b, rider_controls[CONTROL_REAR_BRAKE]);
    bike_set_throttle(b, rider_controls[CONTROL_THROTTLE]);
    float dab = rider_controls[CONTROL_SIT_DAB];
    if (setup_sticky_dab.selected) {
        // Only the step from below to at least 0.5 toggles: the values 0, 1, 1, 0, 1 switch on at
        // the first press, hold through it and the release, and switch off at the second.
        if (sticky_dab_state.previous < 0.5f && dab >= 0.5f) sticky_dab_state.latched = !sticky_dab_state.latched;
        bike_set_sit_dab(b, sticky_dab_state.latched ? 1.0f : 0.0f);
    } else {
        bike_set_sit_dab(b, dab);
    }
    // Stored in both modes, so turning sticky dab on while the key is held does not count as a new
    // press.
    sticky_dab_state.previous = dab;
    bike_set_back_up(b, rider_controls[CONTROL_BACK_UP]);
    bike_set_lean(b, rider_controls[CONTROL_LEAN]);
    // The clutch engages at most 4 per second and disengages at once; the
    // lever is fully out at 7/8 of its travel.
    float target = 1.0f - rider_controls[CONTROL_CLUTCH] * 8.0f / 7.0f;
    target = target < 0 ? 0 : target > 1 ? 1 : target;
    float current = bike_clutch(b);
    // Raising the clutch value is spread over ticks, so going from 0 to 1 takes about a quarter of
    // a second; lowering it takes effect in the same tick. The lever at 0.4375 gives a target of 1
    // - 0.5 = 0.5.
    bike_set_clutch(b, target > current ? current + 4.0f * (float)sim_dt : target);
    float shift = rider_controls[CONTROL_SHIFT];
    bike_shift(b, shift > 0.5f ? 1 : shift < -0.5f ? -1 : 0);
    // Once per simulated second.
    if (debug_level > 1 && race_clock.tick % sim_ticks_per_second == 0)
        log_printf("Engine %.0f rpm\n", bike_engine_rpm(b));
}

// The first call looks through the existing file names, later calls just count on. If the highest
// found is 7, it returns 8 and leaves 9 for the next call; with no screenshots it starts at 1.
int screenshot_next_number() {
    if (screenshot_counter <= 0) {
        unsigned highest = screenshot_counter > 0 ? (unsigned)screenshot_counter : 0;
        const char *const *names = vfs_list_names();
        for (int i = 0; names && names[i]; i++) {
            unsigned n;
            // The upper limit keeps an odd file name with a huge number from overflowing the int
            // counter.
            if (std::sscanf(names[i], "screenshot%u", &n) == 1 && n > highest && n < 100000000u) highest = n;
        }
        screenshot_counter = (int)highest + 2;
        return (int)highest + 1;
    }
    return screenshot_counter++;
}

// Returns the number used. Numbers start at 1, which leaves 0 to mean failure.
int screenshot_take() {
    int number = screenshot_next_number();
    int w = drawable_width, h = drawable_height;
    if (w <= 0 || h <= 0) return 0;
    uint8_t *pixels = (uint8_t *)std::malloc((size_t)w * (size_t)h * 3);
    if (!pixels) return 0;
    // Packs rows without padding, to match the buffer of w * h * 3 bytes. With OpenGL's default
    // alignment of 4, a width of 1366 would take 4100 bytes a row instead of 4098 and run past the
    // end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    char name[64];
    std::snprintf(name, sizeof name, "@screenshot%03d.png", number);
    int written = write_png_rgb8(name, pixels, w, h);
    std::free(pixels);
    if (!written) {
        // Skips the leading "@", which belongs to the virtual path and not to the file name.
        log_printf("Can't write \"%s\"\n", name + 1);
        return 0;
    }
    char message[64];
    std::snprintf(message, sizeof message, "Saved \"screenshot%03d.png\"", number);
    console_print(message);
    return number;
}
