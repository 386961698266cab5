// The Multiplayer page: connecting to and leaving a race server, asking it
// to restart the race, the Server field with the history of the servers
// used last, and the table of the riders of the online race.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "core/util.h"
#include "front/hud.h"
#include "front/menu.h"
#include "front/menu_layout.h"
#include "front/overlay.h"
#include "front/widget_draw.h"
#include "front/widgets.h"
#include "gfx/font.h"
#include "net/identity.h"
#include "net/net.h"
#include "race/race.h"
#include "race/race_state.h"

// Runs the page for joining and leaving a race server and lists the riders of a running online
// race. Connecting records the typed address at the front of recent_servers, gives net_client a
// copy and closes the menu. Page Up and Page Down bring earlier addresses back into the same text
// field through server_history_position, and other keys edit the field. Each draw sets the connect
// button's label and collects the riders' slots anew.
button_widget multiplayer_back_button = {"Back to Main Menu", {}};
button_widget connect_button = {"Connect", {}};
button_widget restart_button = {"Request Restart", {}};
// An index into recent_servers, where 0 is the newest; -1 stands before it, so the next Page Up
// starts at entry 0.
int server_history_position = -1;
char connect_target_text[RECENT_SERVER_BYTES];

namespace {

using namespace menu_layout;

// The rider table's columns (x from, x to) and its band's ends.
const float column_x[5][2] = {{0.5f, 4}, {4, 8}, {8, 12}, {12, 20}, {20, 39.5f}};
const float band_x0 = 0.5f, band_x1 = 39.5f;

void connect_or_disconnect(int) {
    if (!net_online()) {
        const char *text = server_text_field.text;
        // Only the newest entry is compared: with B, A stored, connecting to B changes nothing,
        // while connecting to A gives A, B, A. The ranges overlap, hence memmove, and the oldest
        // entry drops off the end.
        if (text[0] && std::strcmp(text, recent_servers[0]) != 0) {
            std::memmove(recent_servers[1], recent_servers[0], sizeof recent_servers[0] * (RECENT_SERVERS - 1));
            std::snprintf(recent_servers[0], RECENT_SERVER_BYTES, "%.127s", text);  // the field holds 127
        }
        server_history_position = -1;
        std::snprintf(connect_target_text, sizeof connect_target_text, "%.127s", text);
        net_client.connect_target = connect_target_text;
        menu_go_to(PAGE_NONE);
    } else if (net_client.state != NET_CONTACTING) {
        // Past the contacting stage only the state changes here; while still contacting, the
        // branch below resets the connection at once.
        net_client.state = NET_LEAVING;
    } else {
        console_print("Disconnected\n");
        net_reset();
    }
}

void request_restart(int) {
    net_request_restart();
    menu_go_to(PAGE_NONE);
}

void show_entry(int position) {
    server_history_position = position;
    text_field_set(&server_text_field, recent_servers[position]);
}

// Page up and page down walk the history; 1 when the code was one of them.
int server_history_key(int code) {
    int &position = server_history_position;
    if (key_is(code, KEY_PAGE_UP)) {
        int p = position + 1 < RECENT_SERVERS - 1 ? position + 1 : RECENT_SERVERS - 1;
        // From -1 the first press would show entry 0. When the field already holds that text, the
        // step goes on to entry 1 so that the press has a visible effect.
        if (p == 0 && std::strcmp(recent_servers[0], server_text_field.text) == 0) p = 1;
        // An empty entry marks the end of the history. At position 2 with entry 3 empty, the
        // position stays 2 and the text is untouched.
        if (!recent_servers[p][0]) {
            position = p - 1;
            return 1;
        }
        show_entry(p);
        return 1;
    }
    if (key_is(code, KEY_PAGE_DOWN)) {
        // Stepping down from entry 0 resets the position but leaves the text. At -1 the key
        // changes nothing and still counts as handled, so it does not reach text_field_key.
        if (position == 0)
            position = -1;
        else if (position > 0)
            show_entry(position - 1);
        return 1;
    }
    return 0;
}

void draw_rider_table(const int *slots, int rows) {
    draw_rect(0, 0, 0, 0.25f, band_x0, 0, band_x1, 1);
    glEnable(GL_BLEND);
    const char *headings[5] = {"Slot", "Ping", "No.", "Bike", "Name"};
    for (int k = 0; k < 5; k++) text_draw_centred_shadowed(1, 1, 1, 1, column_x[k][0], column_x[k][1], headings[k]);
    char text[32];
    for (int row = 0; row < rows; row++) {
        int slot = slots[row];
        // These steps add up and are not undone here, so whatever the caller draws next starts
        // from the last row.
        glTranslatef(0, -1, 0);
        if (row % 2 == 1) draw_rect(1, 1, 1, 0.25f, band_x0, 0, band_x1, 1);
        glEnable(GL_BLEND);
        const rider_identity &id = rider_identity_table[slot];
        std::snprintf(text, sizeof text, "%d", slot);
        text_draw_centred_shadowed(1, 1, 1, 1, column_x[0][0], column_x[0][1], text);
        std::snprintf(text, sizeof text, "%lld", stats_ticks_to_ms(net_rider_timing[slot].ping));
        text_draw_centred_shadowed(1, 1, 1, 1, column_x[1][0], column_x[1][1], text);
        text_draw_centred_shadowed(1, 1, 1, 1, column_x[2][0], column_x[2][1], id.number);
        text_draw_centred_shadowed(1, 1, 1, 1, column_x[3][0], column_x[3][1], id.bike_id);
        glPushMatrix();
        glTranslatef(column_x[4][0], 0, 0);
        text_draw_shadowed(1, 1, 1, 1, id.name);
        glPopMatrix();
    }
}

void server_field_key(int code) {
    if (!server_history_key(code)) text_field_key(&server_text_field, code);
}

constexpr menu_item multiplayer_items[] = {
    menu_button(&multiplayer_back_button, SW).does(menu_open_page, PAGE_MAIN),
    menu_button(&connect_button, SW).at(0, -L).does(connect_or_disconnect),
    menu_button(&restart_button, SW).at(0, -L).does(request_restart),
    menu_text_field(&server_text_field, 32, 0.1875f).at(5.3333335f, -1.5f - L).keys(server_field_key),
};

}  // namespace

extern const menu_page multiplayer_page;
const menu_page multiplayer_page = {
    draw_multiplayer_screen, multiplayer_items, (int)std::size(multiplayer_items), nullptr, nullptr, nullptr};

int rider_table_slots(int slots[RIDER_SLOTS]) {
    if (!net_online() || net_client.state != NET_RACING) return 0;
    int rows = 0;
    // The own rider and every rider the server announced.
    for (int slot = 0; slot < RIDER_SLOTS; slot++)
        if (net_slot_list[slot] == GRID_HUMAN || net_slot_list[slot] == GRID_REMOTE) slots[rows++] = slot;
    return rows;
}

void menu_multiplayer_key(int code) { menu_page_key(&multiplayer_page, code); }

void draw_multiplayer_screen() {
    connect_button.label = net_online() ? "Disconnect" : "Connect";
    layout_cursor c;
    pixels_per_unit ppu;
    menu_page_header("Multiplayer", &c, &ppu);
    menu_draw_items(&multiplayer_page, &c, &ppu);
    static int slots[RIDER_SLOTS];
    if (net_online() && net_client.state == NET_RACING) {
        // The x step takes back the 5.3333335 by which the Server field was moved right, then adds
        // the table's own indent of 1.3333335.
        overlay_translate(&c, 1.3333335f - 5.3333335f, -(1 + L));
        draw_rider_table(slots, rider_table_slots(slots));
    }
    glDisable(GL_BLEND);
    overlay_end();
}
