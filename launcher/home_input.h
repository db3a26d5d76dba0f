// The home's input: SDL keyboard and gamepad events turned into the home's six actions (0 up, 1 down, 2 left,
// 3 right, 4 ok, 5 back), the input device an event names, the button or trigger that opens the menu, and the
// capture of a key or button for the Controls page (pages/controls.h). The launcher's loop and the pause menu's
// loop use it; the game session uses the two menu-source operations. Nothing here keeps state but the held flag
// of the menu trigger that the caller passes in. Main thread only.
#pragma once

#include <SDL3/SDL_events.h>

#include <cstdint>

#include "pages/home.h"

// A home key: Backspace and Escape back; Return, Space and keypad Enter ok; the arrows. 1 with the action, else 0.
int32_t kestrin_home_key_action(SDL_Keycode key, int32_t *action);
// A gamepad event as an action: A ok; B, Guide and the menu pad's button back; the d-pad the directions; the
// menu pad's trigger back on its press (held in and out follows it). 1 with the action, else 0.
int32_t kestrin_home_button_action(const kestrin_home *home, const SDL_Event *event, int32_t *held, int32_t *action);
// The device an event names: key down 1; mouse button or finger down 0; gamepad button down, or a gamepad axis
// outside -16383..16383, 2. 1 with the device, else 0.
int32_t kestrin_home_input_device(const SDL_Event *event, int32_t *device);
// The home's device for the backend's menu source: 1 (Escape) -> 1, 2 (a controller's menu button) -> 2,
// 3 (the touch controls) -> 0; -1 for any other code.
int32_t kestrin_home_menu_device(int32_t source);
// 1 when a key or button opened the menu (a source other than 0).
int32_t kestrin_home_menu_by_key(int32_t source);
// Whether the trigger named as the menu pad is held on some controller now.
int32_t kestrin_home_trigger_held(const kestrin_home *home);
// While the Controls page waits for a key or button: 1 when the event was taken, the command out 15 when a
// binding changed, else 0. Other events, and every event without a capture under way, are not taken (0).
int32_t kestrin_home_capture(kestrin_home *home, const SDL_Event *event, int32_t *command);
