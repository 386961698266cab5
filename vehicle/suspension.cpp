#include "vehicle/suspension.h"
