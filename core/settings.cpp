// The setting records set from text.
#include "core/settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Puts text from outside into the setting records; each setter checks or trims the value first, so
// a refused one leaves its record as it was.
int choice_set_by_name(choice_widget *choice, const char *text) {
    if (!choice || !text) return 0;
    for (int i = 0; i < choice->option_count; i++)
        if (choice->options[i] && std::strcmp(choice->options[i], text) == 0) {
            choice->selected = i;
            return 1;
        }
    return 0;
}

int slider_set_from_text(slider_widget *slider, const char *text) {
    double v;
    if (!slider || !text || std::sscanf(text, "%lf", &v) != 1) return 0;
    // "nan" and "inf" read as numbers but are no slider position.
    if (!std::isfinite(v)) return 0;
    // The ends are rounded to single precision before the comparison, so a maximum of 0.1 clamps
    // to about 0.1000000015.
    double lo = (float)slider->minimum, hi = (float)slider->maximum;
    slider->value = v < lo ? lo : v > hi ? hi : v;
    return 1;
}

int text_field_set(text_field_widget *field, const char *text) {
    int max = field->max_length;
    if (max > TEXT_FIELD_BYTES - 1) max = TEXT_FIELD_BYTES - 1;
    if (max < 0) max = 0;
    if (!text) text = "";
    size_t n = strnlen(text, (size_t)max);
    // max is at most 255 here, so zeroing the buffer first also supplies the terminator.
    std::memset(field->text, 0, sizeof field->text);
    std::memcpy(field->text, text, n);
    if (field->caret > (int)n) field->caret = (int)n;
    if (field->caret < 0) field->caret = 0;
    return 1;
}
