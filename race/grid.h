// The starting grid: the built-in roster of 80 robot riders and its shuffle
// at every reset, the settling of the slot requests into the human's slot and
// the viewed slot, and the making of every rider on its grid place.
#pragma once

enum { ROSTER_SIZE = 80 };

struct roster_entry {
    const char *number;
    const char *personality;
    const char *bike_id;  // before aliasing
    // Texture numbers 1..3 (0: the bike's default): riding gear, helmet,
    // bike graphics, wheel graphics.
    int gear, helmet, graphics, wheels;
};
extern const roster_entry robot_roster[ROSTER_SIZE];
// The shuffled order of the roster, and the cursor of the next robot.
extern int roster_order[ROSTER_SIZE];
extern int roster_cursor;

// The roster order from the random generator seeded with the race tick;
// every entry moves. Takes 79 numbers of the generator.
void roster_shuffle();
// Settles the requests: with no request at all (and no demo riders) slot 0
// gets a robot; the first Human is the viewed slot, later Humans are dropped.
void grid_settle_requests(int request[], int demo_has_riders);
// Makes the riders of slots 0..159 in order and stands them on the grid.
// online_list: the requests are the network client's own slot list.
void grid_make_riders(const int request[], int online_list);

// The grid place p: its ground position and heading.
void grid_place(int p, float *x, float *z, float *heading);
// The grid place of slot s for the requests (the online list seats the own
// rider at the race slot and the remote riders after the gates).
int grid_place_index(const int request[], int s, int online_list);

// "@rider_body-alt<n>.png" and the others into the buffer; null for texture number 0.
const char *roster_texture(char *buffer, int size, int kind, const char *bike_id, int n);
enum { ROSTER_GEAR, ROSTER_HELMET, ROSTER_GRAPHICS, ROSTER_WHEELS };
