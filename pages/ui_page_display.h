// The Display page's quality presets and names (home state 2). The presets are the settings' own table
// (session/settings.h): 0 Low (Near, Fast, workers auto), 1 Medium (Medium, Fast, auto), 2 High (Far, Fast,
// auto), 3 Max (Far, the build's default core, 2); any other combination is 4 Custom.
#pragma once

#include <cstdint>

#include "launcher/home.h"

extern const char *const kestrin_display_quality_names[5];  // "Low", "Medium", "High", "Max", "Custom"
extern const char *const kestrin_display_view_names[3];     // "Near", "Medium", "Far"

// The preset that the mirror's view, core and workers match, else 4; Max takes the Accurate core when the mirror
// says this build offers it, else the Fast one.
int32_t kestrin_display_quality(const kestrin_home *home);
