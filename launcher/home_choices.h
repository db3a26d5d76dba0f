// The home's choices and the settings: the launcher's pages edit mirrors in the home model (the display
// mirror, the controls block, each game's cheat bits), never the settings record; these operations copy the
// settings into the mirrors (inspect) and back (store), for the games host's refresh and store and for the
// pause menu. Also the compatibility refusals of a game, the menu pad's check at start-up, and the window
// scale or fullscreen a game window takes on the display it is on. Main thread only; nothing here fails.
#pragma once

#include <cstdint>

#include "pages/home.h"

struct kestrin_settings;
struct SDL_Window;

// What a release's compatibility profile refuses (family 1 Ages or 2 Seasons, kind 1..7): 1 host text box,
// 2 text size, 4 swim hold, 8 item hotkeys, 16 cheats; 31 for a kind without a profile.
int32_t kestrin_home_refusals(int32_t family, int32_t kind);

// A game's cheat bits (1 no damage, 2 ammo, 4 rupees) from its cheats key, by game index 0..4; 0 out of range.
int32_t kestrin_home_cheats(const kestrin_settings *settings, int32_t game);
// Every game whose bit is set in the home's cheats-changed mask gets its record's cheat bits in its key.
void kestrin_home_store_cheats(const kestrin_home *home, kestrin_settings *settings);

// Fills the display mirror from the settings: every mirrored choice; the locks, the window-chosen flag, the
// game window's width and the refused window sizes cleared; the screen facts (desktop mode, usable area less
// 64 points, band losses per margin choice) from the window's display, or 1920x1080 with 1920x1016 usable
// without a window or a display that tells them; the processor threads and the platform's fullscreen-only flag.
void kestrin_home_inspect_display(const kestrin_settings *settings, kestrin_home_display *mirror, SDL_Window *window);
// Copies the mirror back (paused: the home serves a running game's pause menu). Always the profile,
// transitions, status bar, text speed, view, menus, colour correction, scaling, sub-pixel camera and vsync;
// text, text box, text size, unvisited rooms and screen margin unless locked. Paused: the window scale only
// when the window was chosen there; far, core and ghosts not at all. Not paused: far, ghosts, the window scale
// when one is chosen, the core only when the settings name one or the mirror's differs from the default (an
// unset core stays unset). The slow-run hint is forgotten when the view, core or ghosts changed.
void kestrin_home_store_display(const kestrin_home_display *mirror, int paused, kestrin_settings *settings);

// Copies the bindings, the swim hold and the two tip counts into the block, with the item names of the hotkey
// slots of Ages and Seasons (empty for an empty slot or an item id above 31); the cursor, capture and tab are
// left as they are.
void kestrin_home_inspect_controls(const kestrin_settings *settings, kestrin_controls *controls);
// Copies every binding, the swim hold and the tip counts back; the item names are read only.
void kestrin_home_store_controls(const kestrin_controls *controls, kestrin_settings *settings);

// At start-up, after the settings are read: a menu_pad no controller knows becomes "leftstick", and one that
// is not free for the menu (the d-pad, "guide", a game button's or an item hotkey slot's pad button) is
// emptied, each with its line on stderr.
void kestrin_home_resolve_menu_pad(kestrin_settings *settings);

// The largest scale, not above the one asked and not below 1, at which a picture of width x height pixels
// fits the usable area of the window's display (its height less 64 points), in pixels. The scale as asked
// when it is 1 or less, without a window, or when the display or its usable bounds are unknown.
uint32_t kestrin_home_fitting_scale(SDL_Window *window, uint32_t scale, uint32_t width, uint32_t height);

// The game window for a window scale setting (0 fullscreen at scale 4; another value windowed at that scale,
// 4 when negative; fullscreen on a fullscreen-only platform), the scale lowered to fit as
// kestrin_home_fitting_scale does. picture_size packs the picture's width (low 32 bits) and height (high).
// Windowed with the fill scaling, the window goes fullscreen when the Display page would offer only one size
// for the picture.
void kestrin_home_game_window(const kestrin_settings *settings, int32_t window_scale, SDL_Window *window,
                              uint64_t picture_size, int32_t *fullscreen, uint32_t *scale);
