// Private to front/: the menu pages' layout units, in the pages' own
// shorthand: a widget's frame, the standard widget width and the line pitch.
#pragma once

#include "front/widget_draw.h"

namespace menu_layout {
constexpr float T = ui_theme.frame;
constexpr float SW = ui_theme.standard_width;
constexpr float L = UI_LINE_PITCH;
}  // namespace menu_layout
