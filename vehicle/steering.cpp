#include "vehicle/steering.h"
