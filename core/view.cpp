// NOT YET BUILT: minimal stand-in until the view modes and the frame loop's
// cameras are built. Chooses between the title screen and the helmet view.
#include "core/view.h"

#include "front/front.h"
#include "race/race.h"

int view_mode;
int viewed_slot;
int track_camera_index = -1;
int auto_camera;
float chase_centre[3] = {0.0f, 2.52f, 0.52f};
int spy_mode;

void view_choose() {
    if (track_loaded && view_mode == 5) view_mode = 0;
    if (!track_loaded) view_mode = 5;
}

void view_draw(int show_hud) {
    switch (view_mode) {
    case 5: draw_loading_screen(""); break;
    case 4: render_camera_view(); break;
    default:
        if (show_hud) draw_race_hud(viewed_slot);
        break;
    }
}

void view_spectator_tick() {}
void view_tab() {}
void view_change_rider(int) {}
