// NOT YET BUILT: minimal stand-in until the view modes and the frame loop's
// cameras are built.
#pragma once

struct track_camera;

// 0 first-person, 2 editor, 3 chase camera, 4 trackside or free camera, 5 title screen.
extern int view_mode;
// The rider slot whose view, HUD and sounds are in front.
extern int viewed_slot;
// The trackside camera shown in view 4; -1 selects the free camera.
extern int track_camera_index;
extern int auto_camera;
// The chase camera's target in the bike frame's coordinates.
extern float chase_centre[3];
extern int spy_mode;

// Chooses view_mode at the start of every frame.
void view_choose();
// Draws the view of view_mode (between frame begin and the overlays).
void view_draw(int show_hud);
// Per tick, without a menu and with someone else in view: the spectator cameras.
void view_spectator_tick();
// Tab outside the menus.
void view_tab();
// Previous Bike (-1) and Next Bike (+1).
void view_change_rider(int direction);
