// NOT YET BUILT: minimal stand-in until the track editor is built.
#include "editor/editor.h"

editor_state_t editor_state;
int editor_flag;

void editor_draw() {}
int editor_key(int, int) { return 0; }
void editor_update() {}
void editor_open() { editor_state.open = 1; }
void editor_close() { editor_state.open = 0; }
void editor_draw_statues() {}
void pov_export() {}
