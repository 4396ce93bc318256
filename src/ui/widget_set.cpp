// Setting a widget's value from text: the configuration and setup readers,
// the console and start-up store settings through these.

#include "ui/ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

int choice_set_by_name(choice_widget* choice, const char* text)
{
    if (!choice->options)
        return 0;
    for (int i = 0; i < choice->option_count; i++) {
        if (choice->options[i] && !strcmp(choice->options[i], text)) {
            choice->current = i;
            return 1;
        }
    }
    return 0;
}

int slider_set_from_text(slider_widget* slider, const char* text)
{
    float v;
    if (sscanf(text, "%f", &v) != 1)
        return 0;
    // A NaN would pass through the clamp unchanged.
    if (v != v)
        return 0;
    slider->value = std::clamp(double(v), slider->minimum, slider->maximum);
    return 1;
}

void text_field_set(text_field_widget* field, const char* text)
{
    size_t n = strnlen(text, size_t(field->max_length));
    memcpy(field->text, text, n);
    memset(field->text + n, 0, size_t(field->max_length) + 1 - n);
    field->caret = std::min(field->caret, int32_t(n));
}
