// The race's hooks on the layers above it: all unset until they install theirs.
#include "race/race_hooks.h"

race_hooks_t race_hooks;
