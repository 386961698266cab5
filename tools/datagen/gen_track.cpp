// The default track's folder "rabbithill": its description. The ground files
// come from the terrain writer; gates, objects and lines from their owners.
#include "datagen.h"

int gen_track_data(const std::string &root) {
    // First line = the name shown in the Track choice.
    return datagen_write_text(root + "rabbithill/desc", "Rabbit Hill\n") ? 1 : 0;
}
