// NOT YET BUILT: minimal stand-in until the track editor is built. Until
// then nothing is drawn, no key is taken (editor_key gives 0), the update and
// the export do nothing and editor_open only marks the editor open.
// The in-game editor of the loaded track.
#pragma once

void editor_draw();
// Non-zero when the editor used the event (never for Tab).
int editor_key(int code, int down);
void editor_update();
void editor_open();
// NOT YET BUILT: closes the editor of the track being unloaded; only clears the open flag.
void editor_close();
void editor_draw_statues();
void pov_export();

struct editor_state_t {
    int open;
};
extern editor_state_t editor_state;
// "--editor": the track loader sets the editor up and Tab includes its view.
extern int editor_flag;
