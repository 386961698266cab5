#include "vehicle/wheel.h"
