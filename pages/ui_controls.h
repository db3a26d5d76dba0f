// The Controls page's model (home state 3): the default bindings, opening the page and the labels of gamepad
// buttons. The defaults are the platform layer's, the one table the settings take theirs from.
#pragma once

#include <cstdint>

#include "launcher/home.h"

// Every binding to its default, the item names emptied; swim hold, both tip counts, the cursor, the capture
// flag and the tab zeroed.
void kestrin_controls_defaults(kestrin_controls *controls);
// Page state 3 with the cursor on the first cell, no capture and the first tab.
void kestrin_controls_open(kestrin_home *home);
// The label of an SDL gamepad name ("a" -> "A", "leftshoulder" -> "LB", "leftstick" -> "L3"); other names
// unchanged; "" for none.
const char *kestrin_controls_button_label(const char *name);
