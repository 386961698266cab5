#include "datagen.h"

// NOT YET BUILT: this family's writer comes with the component that loads it.
int gen_image_data(const std::string &) { return 1; }
