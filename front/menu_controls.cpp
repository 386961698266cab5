// The Customize Controls page: one row per binding showing its key or axis,
// and the start of a capture (the candidate axes watched for the next
// binding) and its end; the frame loop decides what a capture binds.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/settings.h"
#include "core/util.h"
#include "front/controls.h"
#include "front/menu.h"
#include "front/overlay.h"
#include "front/widget_draw.h"
#include "front/widgets.h"
#include "gfx/scene.h"
#include "platform/devices.h"
#include "platform/log.h"

button_widget controls_back_button = {"Back to Main Menu", {}};

// The page's rows in cursor order (items 1..20).
control_binding *const controls_rows[BINDING_COUNT] = {
    &control_bindings[BIND_THROTTLE], &control_bindings[BIND_FRONT_BRAKE],   &control_bindings[BIND_REAR_BRAKE],
    &control_bindings[BIND_LEFT],     &control_bindings[BIND_RIGHT],         &control_bindings[BIND_CLUTCH],
    &control_bindings[BIND_UPSHIFT],  &control_bindings[BIND_DOWNSHIFT],     &control_bindings[BIND_SIT_DAB],
    &control_bindings[BIND_BACK_UP],  &control_bindings[BIND_LEAN_FORWARD],  &control_bindings[BIND_LEAN_BACKWARD],
    &control_bindings[BIND_PAUSE],    &control_bindings[BIND_STEP],          &control_bindings[BIND_REWIND],
    &control_bindings[BIND_SKIP],     &control_bindings[BIND_PREVIOUS_BIKE], &control_bindings[BIND_NEXT_BIKE],
    &control_bindings[BIND_CHAT],     &control_bindings[BIND_SCREENSHOT],
};

extern const widget_rect *const controls_items[];
const widget_rect *const controls_items[] = {&controls_back_button.hit,
                                             &control_bindings[BIND_THROTTLE].hit,
                                             &control_bindings[BIND_FRONT_BRAKE].hit,
                                             &control_bindings[BIND_REAR_BRAKE].hit,
                                             &control_bindings[BIND_LEFT].hit,
                                             &control_bindings[BIND_RIGHT].hit,
                                             &control_bindings[BIND_CLUTCH].hit,
                                             &control_bindings[BIND_UPSHIFT].hit,
                                             &control_bindings[BIND_DOWNSHIFT].hit,
                                             &control_bindings[BIND_SIT_DAB].hit,
                                             &control_bindings[BIND_BACK_UP].hit,
                                             &control_bindings[BIND_LEAN_FORWARD].hit,
                                             &control_bindings[BIND_LEAN_BACKWARD].hit,
                                             &control_bindings[BIND_PAUSE].hit,
                                             &control_bindings[BIND_STEP].hit,
                                             &control_bindings[BIND_REWIND].hit,
                                             &control_bindings[BIND_SKIP].hit,
                                             &control_bindings[BIND_PREVIOUS_BIKE].hit,
                                             &control_bindings[BIND_NEXT_BIKE].hit,
                                             &control_bindings[BIND_CHAT].hit,
                                             &control_bindings[BIND_SCREENSHOT].hit,
                                             nullptr};

namespace {

const float T = ui_theme.frame;
const float L = UI_LINE_PITCH;
const float row_split = 0.25f;
// A raw reading beyond this either way: the control is not centred.
const int centred_limit = 16384;

}  // namespace

void binding_row_text(const control_binding *binding, char *out, size_t size) {
    if (menu_state.waiting == binding)
        std::snprintf(out, size, "<<PRESS A KEY>>");
    else if (binding->key_name)
        std::snprintf(out, size, "%.1023s", binding->key_name);
    else if (binding->axis_name)
        std::snprintf(out, size, "%.1000s %s", binding->axis_name,
                      binding->range_high < 0 ? "(Negative)" : "(Positive)");
    else
        std::snprintf(out, size, "None");
}

void draw_binding_row(control_binding *binding, int highlighted, const layout_cursor *c, const pixels_per_unit *p,
                      float width, float align, float split) {
    binding->hit = widget_hit_rect(c, p, width);
    draw_text_box(binding->label, ui_theme.label.text, ui_theme.label.background, width * split - T, align);
    char text[1100];
    binding_row_text(binding, text, sizeof text);
    const ui_colour_pair &pair = highlighted ? ui_theme.highlighted : ui_theme.normal;
    glPushMatrix();
    glTranslatef(width * split + T, 0, 0);
    draw_text_box(text, pair.text, pair.background, (1 - split) * width - T, align);
    glPopMatrix();
}

void draw_controls_screen() {
    draw_menu_backdrop();
    layout_cursor c;
    pixels_per_unit ppu;
    overlay_begin_4x3(32, 0, -1 - T, &c, &ppu);
    draw_text_box("Customize Controls", ui_theme.label.text, ui_theme.label.background, ui_theme.standard_width, 0);
    overlay_translate(&c, 0, -2);
    draw_button(&controls_back_button, menu_state.selected == 0, &c, &ppu, ui_theme.standard_width, 0);
    overlay_translate(&c, UI_LEFT_EDGE, -(0.5f + L));
    for (int i = 0; i < BINDING_COUNT; i++) {
        if (i) overlay_translate(&c, 0, -L);
        draw_binding_row(controls_rows[i], menu_state.selected == i + 1, &c, &ppu, UI_FULL_WIDTH, 0, row_split);
    }
    overlay_end();
}

void menu_controls_key(int code) {
    menu_cursor(code, BINDING_COUNT + 1);
    int item = menu_state.selected;
    if (item == 0) {
        if (button_key(&controls_back_button, code)) menu_go_to(PAGE_MAIN);
        return;
    }
    control_binding *b = controls_rows[item - 1];
    if (key_is(code, KEY_ENTER) || key_is(code, KEY_KP_ENTER) ||
        (key_is(code, KEY_MOUSE_LEFT) && mouse_in_rect(&b->hit)))
        watch_pots(b);
}

void watch_axes(control_binding *binding, const char *const *names) {
    if (menu_state.waiting) capture_end(nullptr);
    menu_state.waiting = binding;
    if (debug_level > 0) log_printf("Watching pots\n");
    int n = 0;
    while (names && names[n]) n++;
    menu_state.watched_axes = n > 0 ? names : nullptr;
    menu_state.watched_handles = nullptr;
    if (n == 0) return;
    menu_state.watched_handles = (axis_handle **)xmalloc(sizeof(axis_handle *) * (size_t)n);
    for (int i = 0; i < n; i++) {
        axis_handle *h = input_axis_open(app_window, names[i]);
        if (h && std::abs(input_axis_read(h)) > centred_limit) {
            input_axis_close(h);
            h = nullptr;
            if (debug_level > 0) log_printf("\t%s Ignored (not centered)\n", names[i]);
        } else if (debug_level > 0) {
            log_printf("\t%s %s\n", names[i], h ? "Ok" : "Failed");
        }
        menu_state.watched_handles[i] = h;
    }
}

void watch_pots(control_binding *binding) { watch_axes(binding, input_axis_names(app_window)); }

void capture_end(axis_handle *kept) {
    menu_state.waiting = nullptr;
    if (menu_state.watched_handles) {
        for (int i = 0; menu_state.watched_axes && menu_state.watched_axes[i]; i++)
            if (menu_state.watched_handles[i] && menu_state.watched_handles[i] != kept)
                input_axis_close(menu_state.watched_handles[i]);
        std::free(menu_state.watched_handles);
    }
    menu_state.watched_handles = nullptr;
    menu_state.watched_axes = nullptr;
    if (debug_level > 0) log_printf("Done watching pots\n");
}
