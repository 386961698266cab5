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
#include "front/menu_layout.h"
#include "front/overlay.h"
#include "front/widget_draw.h"
#include "front/widgets.h"
#include "gfx/scene.h"
#include "platform/devices.h"
#include "platform/log.h"

// Draws the key binding page and runs a capture, the wait for the key or axis a binding gets next.
// The page is a constant item table that the shared menu code draws. A capture lives in
// menu_state: watch_axes records the waiting binding and opens the candidate axes,
// binding_row_text shows that row as waiting, and capture_end closes the handles and clears the
// state. A capture stays open until capture_end is called or the next watch_axes ends it.
button_widget controls_back_button = {"Back to Main Menu", {}};

// The page's rows in cursor order (items 1..20).
constexpr control_binding *const controls_rows[BINDING_COUNT] = {
    &control_bindings[BIND_THROTTLE], &control_bindings[BIND_FRONT_BRAKE],   &control_bindings[BIND_REAR_BRAKE],
    &control_bindings[BIND_LEFT],     &control_bindings[BIND_RIGHT],         &control_bindings[BIND_CLUTCH],
    &control_bindings[BIND_UPSHIFT],  &control_bindings[BIND_DOWNSHIFT],     &control_bindings[BIND_SIT_DAB],
    &control_bindings[BIND_BACK_UP],  &control_bindings[BIND_LEAN_FORWARD],  &control_bindings[BIND_LEAN_BACKWARD],
    &control_bindings[BIND_PAUSE],    &control_bindings[BIND_STEP],          &control_bindings[BIND_REWIND],
    &control_bindings[BIND_SKIP],     &control_bindings[BIND_PREVIOUS_BIKE], &control_bindings[BIND_NEXT_BIKE],
    &control_bindings[BIND_CHAT],     &control_bindings[BIND_SCREENSHOT],
};

namespace {

using namespace menu_layout;
constexpr float row_split = 0.25f;
// A raw reading beyond this either way: the control is not centred.
const int centred_limit = 16384;

// Back, then a row per binding in the page's order.
constexpr std::array<menu_item, 1 + BINDING_COUNT> controls_items_of() {
    std::array<menu_item, 1 + BINDING_COUNT> items{};
    items[0] = menu_button(&controls_back_button, ui_theme.standard_width).does(menu_open_page, PAGE_MAIN);
    for (int i = 0; i < BINDING_COUNT; i++)
        items[1 + i] = menu_binding(controls_rows[i], UI_FULL_WIDTH, row_split).at(0, -L);
    // The first row replaces the offset the loop gave it: it moves to the left edge and half a
    // unit further down than the normal line pitch.
    items[1] = items[1].at(UI_LEFT_EDGE, -(0.5f + L));
    return items;
}
constexpr auto controls_items = controls_items_of();

void draw_controls_screen();

}  // namespace

extern const menu_page controls_page;
const menu_page controls_page = {
    draw_controls_screen, controls_items.data(), (int)controls_items.size(), nullptr, nullptr, nullptr};

void binding_row_text(const control_binding *binding, char *out, size_t size) {
    // The waiting test comes first, so a row that already has a key still shows the prompt during
    // its capture. A key name wins over an axis name when both are set.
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
    // The label is width * split - T wide and the value starts at width * split + T, which leaves
    // a gap of two frames; the value still ends at the full width.
    glTranslatef(width * split + T, 0, 0);
    draw_text_box(text, pair.text, pair.background, (1 - split) * width - T, align);
    glPopMatrix();
}

namespace {

void draw_controls_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    menu_page_header("Customize Controls", &c, &ppu);
    menu_draw_items(&controls_page, &c, &ppu);
    overlay_end();
}

}  // namespace

void watch_axes(control_binding *binding, const char *const *names) {
    // An unfinished capture is ended first, or its handles would leak when the array is replaced.
    // This has to precede the next line, as capture_end clears waiting.
    if (menu_state.waiting) capture_end(nullptr);
    menu_state.waiting = binding;
    if (debug_level > 0) log_printf("Watching pots\n");
    int n = 0;
    while (names && names[n]) n++;
    menu_state.watched_axes = n > 0 ? names : nullptr;
    menu_state.watched_handles = nullptr;
    // With no axes the binding stays waiting, just without handles.
    if (n == 0) return;
    menu_state.watched_handles = (axis_handle **)xmalloc(sizeof(axis_handle *) * (size_t)n);
    for (int i = 0; i < n; i++) {
        axis_handle *h = input_axis_open(app_window, names[i]);
        // An axis resting at 20000 is closed and its slot left null, while one at exactly 16384 is
        // kept. Null slots keep each handle at the index of its name, which capture_end relies on.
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

// The kept handle stays open and passes to the caller; null closes them all. The name list gives
// the length of the handle array, so both pointers are cleared only after the loop.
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
