// Input of the SDL backend: the bindings resolved from SDL key and gamepad button names, the default names
// (the one table the settings and the Controls page take theirs from), the open gamepads, the menu button or
// trigger, and the poll that turns SDL's events into kestrin_backend_event records. Joypad bits: right 1,
// left 2, up 4, down 8, A 16, B 32, select 64, start 128. Item-hotkey commands are 256 + 8 x slot index +
// action (0 key released, 1 pressed, 3 pressed with bind-to-B held, 5 with bind-to-A held, 6 pad button
// released, 7 pressed). Main thread only.
#pragma once

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_scancode.h>

#include <cstddef>
#include <cstdint>

struct kestrin_sdl_config;
struct kestrin_sdl_context;
struct kestrin_backend_event;

// Default names of the game keys (right, left, up, down, A, B, select, start), the game pad buttons (A, B,
// select, start) and the menu pad; labels of the game buttons for messages.
extern const char *const kestrin_sdl_default_key_names[8];
extern const char *const kestrin_sdl_default_pad_names[4];
extern const char *const kestrin_sdl_default_menu_pad_name;
extern const char *const kestrin_sdl_binding_names[8];
// The settings' defaults for the item hotkeys (slots 1 to 4), then the bind-to-B and bind-to-A keys. The
// backend itself leaves a hotkey without a name unbound.
extern const char *const kestrin_sdl_default_hotkey_key_names[4];
extern const char *const kestrin_sdl_default_bind_key_names[2];
extern const char *const kestrin_sdl_default_hotkey_pad_names[4];

inline constexpr int kestrin_sdl_pads_max = 8;

// Up to 8 open gamepads, in the order they were opened.
struct kestrin_sdl_pads {
  SDL_Gamepad *pads[kestrin_sdl_pads_max];
  int32_t count;
};

// Closes gamepads no longer connected, then opens connected ones not yet listed while fewer than 8 are.
void kestrin_sdl_pads_open(kestrin_sdl_pads *pads);
// Follows gamepad added and removed events.
void kestrin_sdl_pads_event(kestrin_sdl_pads *pads, const SDL_Event *event);
void kestrin_sdl_pads_close(kestrin_sdl_pads *pads);
// "%u open" then ": name, name" (or "unnamed"); cut where the buffer ends.
void kestrin_sdl_pads_describe(const kestrin_sdl_pads *pads, char *buffer, size_t size);

// The pressed button as the bindings see it: the buttons labelled A, B, X, Y answer as south, east, west and
// north wherever the controller puts them.
int32_t kestrin_sdl_pad_button(const SDL_GamepadButtonEvent *event);

// Both outs -1; a null or empty name answers 1; a trigger name sets the axis; else a known button name sets
// the button and answers 1, an unknown one answers 0.
int kestrin_sdl_menu_input(const char *name, int32_t *button, int32_t *axis);

// Trigger edges over SDL's 0..32767: a press at 16384 or more (1 when newly held), a release at 8190 or less.
int kestrin_sdl_trigger_pressed(int32_t value, int32_t *held);
// The same for a gamepad axis event on that axis, taking the largest value over all connected controllers.
int kestrin_sdl_trigger_moved(const SDL_Event *event, int32_t axis, int32_t *held);
// 1 when some connected controller holds the axis above 8190; 0 for axis -1.
int kestrin_sdl_trigger_held(int32_t axis);

#if KESTRIN_TEST_SEAMS
// Pushed key events leave SDL's keyboard state alone: the bind keys count as held when their scancode is in
// this list (null restores SDL's state). The list must outlive its use.
void kestrin_sdl_test_hold_scancodes(const SDL_Scancode *codes, int count);
// Queues an event as the backend's own input handling does (dropped when 16 are waiting): no single SDL
// event queues more than a few, so a test fills the queue through this.
void kestrin_sdl_test_push_event(kestrin_sdl_context *context, const kestrin_backend_event *event);
#endif

// The backend's own steps (sdl_input.cpp).
int sb_sdl_poll_event(void *context, kestrin_backend_event *event, uint32_t *count);
void sb_resolve_bindings(kestrin_sdl_context *context, const kestrin_sdl_config *config);
void sb_resolve_hotkeys(kestrin_sdl_context *context, const kestrin_sdl_config *config);
void sb_resolve_menu(kestrin_sdl_context *context, const kestrin_sdl_config *config);
