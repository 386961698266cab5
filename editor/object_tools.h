// The editor's object tools: the press and drag of Timing Gate mode (move a
// gate or aim it), Billboards mode (pick, place a copy, paint a row, delete),
// the statue tools (pick, move, turn, delete, duplicate, space a row evenly)
// and the decal tools (pick, copies by level, a group that moves, turns and
// scales with the selected decal, delete).
// Private to editor/: the other layers' folders never include it.
#pragma once

struct decal;

enum decal_orientation_code { ORIENT_COPY, ORIENT_RANDOM, ORIENT_FLOW, ORIENT_FLOW2, ORIENT_UPHILL };
enum decal_level_code { LEVEL_TOP, LEVEL_UNDER_CURRENT, LEVEL_OVER_CURRENT, LEVEL_BOTTOM };

// Timing Gate: a press picks a gate's centre (move), its handle (aim) or,
// from in front, the gate alone; the drag moves or aims it.
void editor_gate_press();
void editor_gate_drag();

// Billboards: a press selects the next billboard under the cursor or places
// a copy of the selected one; the drag paints further copies a width apart;
// the delete removes a file-owned billboard under the cursor.
void editor_billboard_press();
void editor_billboard_drag();
void editor_billboard_delete();

// Statues.
void editor_statue_pick();
void editor_statue_drag();
void statue_delete_at_cursor();
void statue_duplicate_at_cursor();
void statues_interpolate();

// Decals.
// Eligible for picking, grouping and deleting: every decal, or with "Hide
// different" only those of the reference's picture (none without one).
int decal_eligible(const decal *d, const decal *reference);
// 1 when decal `number` belongs to the group that moves with the selected one.
int decal_in_group(int number);
void editor_decal_pick();
void editor_decal_drag();
// A copy of the selected decal and of its group; at_spacing 1 lays it
// "Spacing" times its size from the selected one towards the cursor.
void decal_place_copy(int at_spacing);
// The list index a copy of decal `reference` goes to by "Level".
int decal_insert_index(int reference);
// Moves, turns and scales the group as the reference went from old to new.
void decal_group_transform(const decal *old_reference, const decal *new_reference, float factor);
// Adds the decals near the cursor to the group; with remove 1 a member is taken out again.
void decal_group_toggle(int remove, float radius);
// Deletes every eligible decal within the radius (0: the pick radius) of the cursor.
void decal_delete(float radius);
// Draws the group together (factor below 1) or spreads it about the selected decal.
void decal_group_scale(float factor);
// Same picture: both the texels and the GL texture are equal.
int decal_same_texture(const decal *a, const decal *b);
