// The launcher drawn once offscreen and written as a binary PPM: the home model set up as the launcher sets it
// up (through the host's refresh, the display mirror sized to the output), a list of inputs applied, the home
// scene drawn on a software renderer at the output size and the picture written whole (a temporary, then a
// rename), so that it is the picture a user would see. Given a game picture (launcher/home_frame.h), the pause
// menu over it instead (paused over Ages, or Moonrise Regalia after "moonrise"), or after "reminder" the menu
// reminder toast over the picture at its largest whole scale. "saved" shows the pause menu's "State saved" toast
// fully in (over the home too). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pages/home.h"
#include "launcher/home_host.h"

// The inputs the list may hold, as the refusal names them.
inline constexpr char kestrin_home_screenshot_words[] =
    "up, down, left, right, ok, back, slow, key, pad, android, moonrise, mods, import, imported, reminder, saved";

// Draws the home after the comma-separated inputs (none: the home as it opens) at width x height pixels and writes
// it to path. host may be null (every game then shows no ROM); frame is the path of a game picture to draw the
// pause menu over, or none. 0 when the picture was written; 1 with one sentence in the message ("unknown input
// 'w' (...)", "import: no ROM chosen for GAME: ...", "cannot draw offscreen: ...", "cannot read the game's image
// PATH (a binary PPM, as --screenshot writes)" or its reason, "larger than 4096 pixels on a side" among them,
// "cannot write PATH"), nothing written then. A word known but out of its place says where it applies ("input
// 'moonrise' applies only over a game's picture, ...": "moonrise" and "reminder" without a frame, "import" and
// "imported" off a game's Cartridge page).
int kestrin_home_screenshot(const kestrin_home_host *host, const char *path, int32_t width, int32_t height,
                            const char *inputs, const char *frame, char *message, size_t size);

// The model that picture shows: the launcher's home at this output size after the inputs, written into home. 0
// when made; 1 with the refusal of an input in the message.
int kestrin_home_screenshot_model(const kestrin_home_host *host, int32_t width, int32_t height, const char *inputs,
                                  kestrin_home *home, char *message, size_t size);
// The same over a game picture: the home paused (its design the pause menu's), and whether "reminder" was given.
int kestrin_home_screenshot_pause_model(const kestrin_home_host *host, int32_t width, int32_t height,
                                        const char *inputs, kestrin_home *home, int32_t *reminder, char *message,
                                        size_t size);
