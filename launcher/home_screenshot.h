// The launcher drawn once offscreen and written as a binary PPM: the home model set up as the launcher sets it
// up (through the host's refresh, the display mirror sized to the output), a list of inputs applied, the home
// scene drawn on a software renderer at the output size and the picture written whole (a temporary, then a
// rename), so that it is the picture a user would see. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/home.h"
#include "launcher/home_host.h"

// The inputs the list may hold, as the refusal names them.
inline constexpr char kestrin_home_screenshot_words[] =
    "up, down, left, right, ok, back, slow, key, pad, android, moonrise, mods, import, imported, reminder";

// Draws the home after the comma-separated inputs (none: the home as it opens) at width x height pixels and writes
// it to path. host may be null (every game then shows no ROM); frame, a game picture to draw the pause menu over,
// is refused in this build. 0 when the picture was written; 1 with one sentence in the message ("unknown input
// 'w' (...)", "cannot draw offscreen: ...", "cannot write PATH"), nothing written then.
int kestrin_home_screenshot(const kestrin_home_host *host, const char *path, int32_t width, int32_t height,
                            const char *inputs, const char *frame, char *message, size_t size);

// The model that picture shows: the launcher's home at this output size after the inputs, written into home. 0
// when made; 1 with the refusal of an unknown input in the message.
int kestrin_home_screenshot_model(const kestrin_home_host *host, int32_t width, int32_t height, const char *inputs,
                                  kestrin_home *home, char *message, size_t size);
