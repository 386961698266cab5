// The sample file a player can offer to a race server from the console.
#include "datagen.h"

int gen_outgoing_data(const std::string &root) {
    const char *notes =
        "Rabbit Hill practice notes\n"
        "Lap 1: 52.3 s, late on the brakes into the first berm\n"
        "Lap 2: 50.9 s, triple in the rhythm section\n";
    return datagen_write_text(root + "outgoing/notes.txt", notes) ? 1 : 0;
}
