/*
 * Turns SDL's keyboard, gamepad, touch and window events into the small queue of backend events
 * the host loop reads. Names are first resolved into keycodes, buttons and axes, game bindings
 * before hotkeys before the menu input, because each step checks for clashes with the earlier
 * ones. Each poll then feeds SDL events one at a time through handle_event until something is
 * queued, and hands out the oldest entry. Touch sees an event first, then the keyboard or gamepad
 * handlers. Everything shares the one context, which remembers stick, trigger and touch state so
 * that only changes are sent. The list of open gamepads is kept by the functions at the end.
 */
#include "platform/sdl_input.h"
#include "core/log.h"

#include "platform/run_signals.h"
#include "platform/sdl_backend.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

const char *const kestrin_sdl_default_key_names[8] = {"Right", "Left", "Up", "Down", "X", "Z", "Backspace", "Return"};
const char *const kestrin_sdl_default_pad_names[4] = {"a", "b", "back", "start"};
const char *const kestrin_sdl_default_menu_pad_name = "leftstick";
const char *const kestrin_sdl_binding_names[8] = {"right", "left", "up", "down", "a", "b", "select", "start"};
// Unlike the game key and pad tables, these are no fallback in sb_resolve_hotkeys: a null hotkey
// name leaves its slot unbound there.
const char *const kestrin_sdl_default_hotkey_key_names[4] = {"A", "S", "Q", "W"};
const char *const kestrin_sdl_default_bind_key_names[2] = {"Left Shift", "Left Ctrl"};
const char *const kestrin_sdl_default_hotkey_pad_names[4] = {"x", "y", "leftshoulder", "rightshoulder"};

namespace {

// Equal to SDL_GAMEPAD_BUTTON_INVALID, so a name SDL does not know resolves straight to unbound.
constexpr int32_t unbound_pad = -1;
// Both comparisons with it are strict: a stick at exactly 12000 or -12000 is still centred.
constexpr int16_t stick_threshold = 12000;
// Press and release lie apart so that a trigger resting near one level does not open the menu
// again and again; kestrin_sdl_trigger_pressed keeps its state between the two.
constexpr int32_t trigger_press = 16384;
constexpr int32_t trigger_release = 8190;
// Joypad bits of the game's four pad buttons and of the game keys, in binding order.
constexpr uint32_t pad_bits[4] = {16, 32, 64, 128};
// Indexed like the context's keys, so key_bits[4] = 16 is A, the same bit as pad_bits[0].
constexpr uint32_t key_bits[8] = {1, 2, 4, 8, 16, 32, 64, 128};
constexpr uint32_t bit_right = 1, bit_left = 2, bit_up = 4, bit_down = 8;
constexpr uint32_t horizontal_bits = bit_right | bit_left;
constexpr uint32_t vertical_bits = bit_up | bit_down;

constexpr int32_t menu_source_none = 0, menu_source_keyboard = 1, menu_source_controller = 2, menu_source_touch = 3;
constexpr int32_t input_keyboard = 1, input_controller = 2, input_touch = 3;

#if KESTRIN_TEST_SEAMS
const SDL_Scancode *test_held_scancodes = nullptr;
// -1 reads the real keyboard; 0 is a valid test state in which no key is held.
int test_held_count = -1;
#endif

// The range check matters because SDL's state array has only `count` entries, and the code comes
// from a lookup that may answer unknown.
bool scancode_down(SDL_Scancode code) {
#if KESTRIN_TEST_SEAMS
  if (test_held_count >= 0) {
    return std::find(test_held_scancodes, test_held_scancodes + test_held_count, code) !=
           test_held_scancodes + test_held_count;
  }
#endif
  int count = 0;
  const bool *state = SDL_GetKeyboardState(&count);
  return state && code > SDL_SCANCODE_UNKNOWN && code < count && state[code];
}

// Bindings are keycodes while SDL's state array is indexed by scancode, so the key is translated
// under the current layout first. An unbound key (0) is never held.
bool key_held(uint32_t key) { return key != 0 && scancode_down(SDL_GetScancodeFromKey(key, nullptr)); }

// Event queue ---------------------------------------------------------------------------------------------

void push(kestrin_sdl_context *c, const kestrin_backend_event &event) {
  // A full queue drops the new event and keeps the older ones in their order.
  if (c->queue_count >= kestrin_sdl_event_queue) return;
  c->queue[c->queue_count++] = event;
}

void sb_push_button(kestrin_sdl_context *c, uint32_t bit, bool pressed) {
  push(c, {kestrin_event_button, bit, pressed ? 1u : 0u, 0});
}

void sb_push_event(kestrin_sdl_context *c, uint32_t kind) { push(c, {kind, 0, 0, 0}); }

void sb_push_quit(kestrin_sdl_context *c) { sb_push_event(c, kestrin_event_quit); }

void sb_push_command(kestrin_sdl_context *c, uint32_t code) { push(c, {kestrin_event_command, 0, 0, code}); }

// One button event for every bit that differs between two masks, in bit order.
void push_mask_change(kestrin_sdl_context *c, uint32_t before, uint32_t after) {
  // Example: from 17 (right, A) to 20 (up, A) the masks differ in 5, so right (1) is released,
  // then up (4) pressed, and A sends nothing.
  for (uint32_t bit = 1; bit <= 128; bit <<= 1) {
    if ((before ^ after) & bit) sb_push_button(c, bit, (after & bit) != 0);
  }
}

// Bindings ------------------------------------------------------------------------------------------------

uint32_t key_from_name(const char *name) { return name ? static_cast<uint32_t>(SDL_GetKeyFromName(name)) : 0; }

// A null name is unbound here; callers that want a default must put it in place first.
int32_t pad_from_name(const char *name) {
  return name ? static_cast<int32_t>(SDL_GetGamepadButtonFromString(name)) : unbound_pad;
}

// The first game key bound to `key` (right, left, up, down, A, B, select, start), or -1.
int game_key_index(const kestrin_sdl_context *c, uint32_t key) {
  for (int i = 0; i < 8; ++i) {
    // The test for 0 keeps an unbound slot from matching an unknown keycode, which is 0 as well.
    if (c->keys[i] != 0 && c->keys[i] == key) return i;
  }
  return -1;
}

bool is_game_key(const kestrin_sdl_context *c, uint32_t key) { return game_key_index(c, key) >= 0; }

// The unbound test comes first because unbound slots hold -1 too: without it an unbound button
// would count as taken as soon as one slot was empty.
bool is_game_pad(const kestrin_sdl_context *c, int32_t pad) {
  return pad != unbound_pad && std::find(std::begin(c->pads), std::end(c->pads), pad) != std::end(c->pads);
}

bool is_hotkey_pad(const kestrin_sdl_context *c, int32_t pad) {
  return pad != unbound_pad &&
         std::find(std::begin(c->hotkey_pads), std::end(c->hotkey_pads), pad) != std::end(c->hotkey_pads);
}

int hotkey_slot_of_key(const kestrin_sdl_context *c, uint32_t key) {
  for (int s = 0; s < 4; ++s) {
    if (c->hotkey_keys[s] != 0 && c->hotkey_keys[s] == key) return s;
  }
  return -1;
}

int hotkey_slot_of_pad(const kestrin_sdl_context *c, int32_t pad) {
  for (int s = 0; s < 4; ++s) {
    if (c->hotkey_pads[s] != unbound_pad && c->hotkey_pads[s] == pad) return s;
  }
  return -1;
}

// Each slot owns eight consecutive codes. Keys send action 0 on release and 1, 3 (B modifier held)
// or 5 (A modifier held) on press; gamepads send 6 on release and 7 on press. Slot 2 with action 5
// gives the first code plus 21.
uint32_t hotkey_command(int slot, uint32_t action) {
  return kestrin_command_hotkey_first + 8u * static_cast<uint32_t>(slot) + action;
}

// Pause -----------------------------------------------------------------------------------------------------

const char *controller_name(SDL_JoystickID id) {
  const char *name = SDL_GetGamepadNameForID(id);
  return name && name[0] ? name : "an unnamed controller";
}

const char *controller_type(SDL_JoystickID id) {
  const char *type = SDL_GetGamepadStringForType(SDL_GetGamepadTypeForID(id));
  return type ? type : "unknown";
}

// The source is stored before the event is queued, so whoever receives the pause can already ask
// which device caused it.
void controller_asks_pause(kestrin_sdl_context *c, const char *input, SDL_JoystickID id) {
  kestrin_log("kestrin: controller input %s of %s (%s) opens the pause menu\n", input ? input : "?",
              controller_name(id), controller_type(id));
  c->menu_source = menu_source_controller;
  sb_push_event(c, kestrin_event_pause);
}

// Event handling ------------------------------------------------------------------------------------------

bool axis_beyond_threshold(const SDL_Event &e) {
  return e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION &&
         (e.gaxis.value < -stick_threshold || e.gaxis.value > stick_threshold);
}

// Only keys bound to the game or a hotkey hide the touch controls, while any gamepad button does;
// F-keys and Escape leave them shown unless bound.
bool hides_touch(const kestrin_sdl_context *c, const SDL_Event &e) {
  if (e.type == SDL_EVENT_KEY_DOWN) {
    return is_game_key(c, e.key.key) || hotkey_slot_of_key(c, e.key.key) >= 0;
  }
  return e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || axis_beyond_threshold(e);
}

// Touch first: 1 when the event was a finger event the controls handled.
bool handle_touch(kestrin_sdl_context *c, const SDL_Event &e) {
  if (!c->touch_in_use) return false;
  uint32_t buttons = c->touch_buttons;
  int pause = 0;
  if (kestrin_touch_sdl_event(&c->touch, c->renderer, &e, &buttons, &pause)) {
    // The controls answer with the whole set of touched buttons, so the difference from the stored
    // set gives the presses and releases. The stored set must be updated afterwards, or the same
    // change would be sent again.
    push_mask_change(c, c->touch_buttons, buttons);
    c->touch_buttons = buttons;
    if (pause && c->pause_available) {
      c->menu_source = menu_source_touch;
      sb_push_event(c, kestrin_event_pause);
    }
    c->last_input = input_touch;
    return true;
  }
  // Hiding releases what the fingers still held, since the hidden controls could leave a button
  // pressed in the game. The result stays false, so the key or button that hid them is also
  // handled as input.
  if (c->touch.shown && hides_touch(c, e)) {
    kestrin_touch_hide(&c->touch);
    push_mask_change(c, c->touch_buttons, 0);
    c->touch_buttons = 0;
  }
  return false;
}

void log_window_event(const kestrin_sdl_context *c, const SDL_Event &e) {
  // The type range is checked before e.window is read, because the event is a union and that
  // member is meaningful only for window events.
  if (!c->window || e.type < SDL_EVENT_WINDOW_FIRST || e.type > SDL_EVENT_WINDOW_LAST) return;
  if (e.window.windowID != SDL_GetWindowID(c->window)) return;
  const char *words = nullptr;
  switch (e.type) {
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
      words = "focus gained";
      break;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
      words = "focus lost";
      break;
    case SDL_EVENT_WINDOW_DISPLAY_CHANGED:
      words = "moved to another display";
      break;
    default:
      return;
  }
  kestrin_log("kestrin: game window: %s\n", words);
}

void key_down(kestrin_sdl_context *c, const SDL_KeyboardEvent &key) {
  // Auto-repeat is dropped, so holding a key sends one press and holding F5 asks for one save.
  if (key.repeat) return;
  c->last_input = input_keyboard;
  // These fixed keys are tested before the bindings and win over a game key or hotkey bound to the
  // same key.
  switch (key.key) {
    case SDLK_ESCAPE:
      c->menu_source = menu_source_keyboard;
      sb_push_event(c, c->pause_available ? kestrin_event_pause : kestrin_event_quit);
      return;
    case SDLK_F2:
      sb_push_command(c, kestrin_command_colour_correction);
      return;
    case SDLK_F3:
      sb_push_command(c, kestrin_command_enhanced_toggle);
      return;
    case SDLK_F5:
      sb_push_command(c, kestrin_command_save_state);
      return;
    case SDLK_F7:
      sb_push_command(c, kestrin_command_load_state);
      return;
    case SDLK_F11:
      if (!kestrin_sdl_fullscreen_only() && c->window) {
        c->fullscreen = !c->fullscreen;
        SDL_SetWindowFullscreen(c->window, c->fullscreen != 0);
      }
      return;
    default:
      break;
  }
  if (int i = game_key_index(c, key.key); i >= 0) {
    sb_push_button(c, key_bits[i], true);
    return;
  }
  int slot = hotkey_slot_of_key(c, key.key);
  if (slot < 0) return;
  // The modifiers are read at the moment of the press, and A's wins when both are held: the action
  // is then 5, not 3.
  uint32_t action = key_held(c->bind_a_key) ? 5u : key_held(c->bind_b_key) ? 3u : 1u;
  sb_push_command(c, hotkey_command(slot, action));
}

void key_up(kestrin_sdl_context *c, const SDL_KeyboardEvent &key) {
  if (int i = game_key_index(c, key.key); i >= 0) {
    sb_push_button(c, key_bits[i], false);
    return;
  }
  int slot = hotkey_slot_of_key(c, key.key);
  // The release sends action 0 whatever modifier the press had, so the receiver must not expect
  // the two to pair by number.
  if (slot >= 0) sb_push_command(c, hotkey_command(slot, 0));
}

void pad_button(kestrin_sdl_context *c, const SDL_GamepadButtonEvent &event) {
  // The button is translated by its printed label first, so bindings and menu below compare with
  // the label's position, not the physical one.
  int32_t b = kestrin_sdl_pad_button(&event);
  bool down = event.down;
  switch (b) {
    case SDL_GAMEPAD_BUTTON_DPAD_UP:
      sb_push_button(c, bit_up, down);
      return;
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN:
      sb_push_button(c, bit_down, down);
      return;
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT:
      sb_push_button(c, bit_left, down);
      return;
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT:
      sb_push_button(c, bit_right, down);
      return;
    default:
      break;
  }
  // The order is d-pad, game buttons, hotkeys, menu, and the first match ends the search; a Guide
  // button bound to the game therefore does not open the menu.
  for (int i = 0; i < 4; ++i) {
    if (c->pads[i] != unbound_pad && c->pads[i] == b) {
      sb_push_button(c, pad_bits[i], down);
      return;
    }
  }
  int slot = hotkey_slot_of_pad(c, b);
  if (slot >= 0) {
    sb_push_command(c, hotkey_command(slot, down ? 7u : 6u));
    return;
  }
  bool menu = (c->menu_button != unbound_pad && b == c->menu_button) || b == SDL_GAMEPAD_BUTTON_GUIDE;
  if (down && menu && c->pause_available) {
    controller_asks_pause(c, SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(b)), event.which);
  }
}

uint32_t stick_direction(int16_t value, uint32_t negative, uint32_t positive) {
  if (value < -stick_threshold) return negative;
  if (value > stick_threshold) return positive;
  return 0;
}

void pad_axis(kestrin_sdl_context *c, const SDL_Event &e) {
  uint8_t axis = e.gaxis.axis;
  if (axis == SDL_GAMEPAD_AXIS_LEFTX || axis == SDL_GAMEPAD_AXIS_LEFTY) {
    bool x = axis == SDL_GAMEPAD_AXIS_LEFTX;
    uint32_t mask = x ? horizontal_bits : vertical_bits;
    uint32_t now =
        x ? stick_direction(e.gaxis.value, bit_left, bit_right) : stick_direction(e.gaxis.value, bit_up, bit_down);
    // Each axis holds at most one of its two bits, so `held` is a single direction or 0 and can be
    // sent as one button.
    uint32_t held = c->stick_bits & mask;
    if (now == held) return;
    // The old direction is released before the new one is pressed, so the game never sees left and
    // right held together by the stick. Moving from left (2) to a value of 20000 sends 2 released,
    // then 1 pressed, and stores 1.
    if (held) sb_push_button(c, held, false);
    if (now) sb_push_button(c, now, true);
    c->stick_bits = (c->stick_bits & ~mask) | now;
    return;
  }
  // The trigger is tested before pause_available so that its held state stays current even when no
  // pause can be opened.
  if (kestrin_sdl_trigger_moved(&e, c->menu_axis, &c->menu_trigger_held) && c->pause_available) {
    controller_asks_pause(c, SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(axis)), e.gaxis.which);
  }
}

void handle_event(kestrin_sdl_context *c, const SDL_Event &e) {
  // A finger event the controls took goes no further.
  if (handle_touch(c, e)) return;
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || axis_beyond_threshold(e)) c->last_input = input_controller;
  kestrin_safe_area_event(c->window, "game", &e, &c->touch.safe_area);
  log_window_event(c, e);
  switch (e.type) {
    case SDL_EVENT_KEY_DOWN:
      key_down(c, e.key);
      break;
    case SDL_EVENT_KEY_UP:
      key_up(c, e.key);
      break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
      pad_button(c, e.gbutton);
      break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
      pad_axis(c, e);
      break;
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED:
      kestrin_sdl_pads_event(&c->gamepads, &e);
      break;
    case SDL_EVENT_QUIT:
      // The close is noted as well as queued, so the report of a closed window does not depend on
      // the event being read.
      c->window_closed = 1;
      sb_push_quit(c);
      break;
    default:
      break;
  }
}

// Menu pad refusal: which binding already holds the button, or null when it is free.
const char *menu_button_taken(const kestrin_sdl_context *c, int32_t button) {
  // Relies on SDL numbering the four d-pad buttons consecutively, from up to right.
  if (button >= SDL_GAMEPAD_BUTTON_DPAD_UP && button <= SDL_GAMEPAD_BUTTON_DPAD_RIGHT) return "the d-pad's";
  if (is_game_pad(c, button)) return "the game's";
  if (is_hotkey_pad(c, button)) return "an item hotkey's";
  return nullptr;
}

int32_t axis_value(SDL_Gamepad *pad, int32_t axis) {
  // A controller that is not open has no handle and counts as 0, a trigger at rest.
  return pad ? SDL_GetGamepadAxis(pad, static_cast<SDL_GamepadAxis>(axis)) : 0;
}

// The largest value of the axis over the connected controllers other than `except` (0 = none excluded).
int32_t largest_axis(int32_t axis, SDL_JoystickID except) {
  // SDL allocates the id list, which must be freed here; a null list gives 0.
  int count = 0;
  SDL_JoystickID *ids = SDL_GetGamepads(&count);
  int32_t largest = 0;
  for (int i = 0; ids && i < count; ++i) {
    if (ids[i] == except) continue;
    largest = std::max(largest, axis_value(SDL_GetGamepadFromID(ids[i]), axis));
  }
  SDL_free(ids);
  return largest;
}

bool pad_listed(const kestrin_sdl_pads *pads, SDL_JoystickID id) {
  for (int i = 0; i < pads->count; ++i) {
    if (SDL_GetGamepadID(pads->pads[i]) == id) return true;
  }
  return false;
}

void open_pad(kestrin_sdl_pads *pads, SDL_JoystickID id) {
  // SDL counts opens, so opening a listed controller again would need a second close. A full list
  // ignores further controllers.
  if (pads->count >= kestrin_sdl_pads_max || pad_listed(pads, id)) return;
  SDL_Gamepad *pad = SDL_OpenGamepad(id);
  if (pad) pads->pads[pads->count++] = pad;
}

// The last entry fills the gap, so the order is not kept: closing entry 0 of three moves entry 2
// to the front and leaves a count of two. Loops that go on after it must run from the end.
void close_at(kestrin_sdl_pads *pads, int i) {
  SDL_CloseGamepad(pads->pads[i]);
  pads->pads[i] = pads->pads[pads->count - 1];
  pads->pads[--pads->count] = nullptr;
}

}  // namespace

#if KESTRIN_TEST_SEAMS
// The array is not copied and must outlive its use; null returns to the real keyboard.
void kestrin_sdl_test_hold_scancodes(const SDL_Scancode *codes, int count) {
  test_held_scancodes = codes;
  test_held_count = codes ? count : -1;
}

void kestrin_sdl_test_push_event(kestrin_sdl_context *context, const kestrin_backend_event *event) {
  push(context, *event);
}
#endif

// A null name takes the default, an empty one unbinds, and an unknown one is logged and takes the
// default. Must run before sb_resolve_hotkeys and sb_resolve_menu, which compare with its results.
void sb_resolve_bindings(kestrin_sdl_context *c, const kestrin_sdl_config *config) {
  for (int i = 0; i < 8; ++i) {
    const char *name = config ? config->key_names[i] : nullptr;
    const char *fallback = kestrin_sdl_default_key_names[i];
    if (!name) name = fallback;
    if (!name[0]) {
      c->keys[i] = 0;
      continue;
    }
    c->keys[i] = key_from_name(name);
    if (c->keys[i] == 0) {
      kestrin_log("kestrin: unknown key name '%s' for %s; using %s\n", name, kestrin_sdl_binding_names[i], fallback);
      c->keys[i] = key_from_name(fallback);
    }
  }
  for (int i = 0; i < 4; ++i) {
    const char *name = config ? config->pad_names[i] : nullptr;
    const char *fallback = kestrin_sdl_default_pad_names[i];
    if (!name) name = fallback;
    if (!name[0]) {
      c->pads[i] = unbound_pad;
      continue;
    }
    c->pads[i] = pad_from_name(name);
    if (c->pads[i] == unbound_pad) {
      kestrin_log("kestrin: unknown controller button '%s'; using %s\n", name, fallback);
      c->pads[i] = pad_from_name(fallback);
    }
  }
}

void sb_resolve_hotkeys(kestrin_sdl_context *c, const kestrin_sdl_config *config) {
  for (int s = 0; s < 4; ++s) {
    const char *key_name = config ? config->hotkey_key_names[s] : nullptr;
    const char *pad_name = config ? config->hotkey_pad_names[s] : nullptr;
    uint32_t key = key_from_name(key_name);
    int32_t pad = pad_from_name(pad_name);
    // The game's bindings win: a hotkey on the same key or button is left unbound, without a
    // message.
    if (is_game_key(c, key)) key = 0;
    if (is_game_pad(c, pad)) pad = unbound_pad;
    if (key_name && !key_name[0]) key = 0;
    if (pad_name && !pad_name[0]) pad = unbound_pad;
    c->hotkey_keys[s] = key;
    c->hotkey_pads[s] = pad;
  }
  c->bind_b_key = config ? key_from_name(config->bind_b_key_name) : 0;
  c->bind_a_key = config ? key_from_name(config->bind_a_key_name) : 0;
}

// Needs the game and hotkey buttons already resolved, and pause_available set, since that decides
// whether a refusal is logged.
void sb_resolve_menu(kestrin_sdl_context *c, const kestrin_sdl_config *config) {
  const char *name = config && config->menu_pad_name ? config->menu_pad_name : kestrin_sdl_default_menu_pad_name;
  c->menu_button = unbound_pad;
  c->menu_axis = -1;
  c->menu_trigger_held = 0;
  if (!name[0]) return;
  SDL_GamepadAxis axis = SDL_GetGamepadAxisFromString(name);
  if (axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) {
    c->menu_axis = axis;
    // A trigger already down while the bindings are resolved starts as held, so it must be let go
    // before it can open the menu.
    c->menu_trigger_held = kestrin_sdl_trigger_held(axis);
    return;
  }
  int32_t button = pad_from_name(name);
  if (button == unbound_pad) {
    kestrin_log("kestrin: unknown controller button '%s' for the menu; using %s\n", name,
                kestrin_sdl_default_menu_pad_name);
    button = pad_from_name(kestrin_sdl_default_menu_pad_name);
  }
  // The fallback button is checked too, as the player may have bound it. On a clash menu_button
  // stays unbound.
  if (const char *taken = menu_button_taken(c, button)) {
    if (c->pause_available) {
      kestrin_log("kestrin: menu_pad=%s is %s already and stays so: Guide alone opens the menu\n",
                  SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button)), taken);
    }
    return;
  }
  c->menu_button = button;
}

// Answers 1 with a count of 0 when nothing is waiting, and otherwise hands out one event per call.
int sb_sdl_poll_event(void *context, kestrin_backend_event *event, uint32_t *count) {
  auto *c = static_cast<kestrin_sdl_context *>(context);
  *count = 0;
  if (c->suspended) {
    // Cleared before the event is queued so that one suspension is reported once. The menu source
    // is reset because no input device asked for this pause.
    c->suspended = 0;
    c->menu_source = menu_source_none;
    sb_push_event(c, kestrin_event_suspended);
  }
  // A signal asking the run to end counts as the window's close, also before the wake-up's event came; a lost
  // display too, and is asked nothing more.
  SDL_Event e;
  while (!kestrin_sdl_display_lost() && c->queue_count == 0 && SDL_PollEvent(&e)) handle_event(c, e);
  // Looked at only with an empty queue, so input already queued is delivered before the quit.
  if (c->queue_count == 0 && (kestrin_run_signals_take() || kestrin_sdl_display_lost())) {
    c->window_closed = 1;
    sb_push_quit(c);
  }
  if (c->queue_count == 0) return 1;
  *event = c->queue[0];
  // The display's state changes when the quit is handed out, not when it is queued: from here a
  // lost display counts as part of the end.
  if (event->kind == kestrin_event_quit) kestrin_sdl_display_holds_game(kestrin_sdl_display_game_ends);
  std::memmove(c->queue, c->queue + 1, (c->queue_count - 1) * sizeof c->queue[0]);
  --c->queue_count;
  *count = 1;
  return 1;
}

// On a controller whose right-hand button is labelled A, that button comes back as SOUTH, so a
// binding to "a" follows the label. Without an open handle the label comes from the controller
// type; buttons with other labels pass unchanged.
int32_t kestrin_sdl_pad_button(const SDL_GamepadButtonEvent *event) {
  auto button = static_cast<SDL_GamepadButton>(event->button);
  SDL_Gamepad *pad = SDL_GetGamepadFromID(event->which);
  SDL_GamepadButtonLabel label = pad ? SDL_GetGamepadButtonLabel(pad, button)
                                     : SDL_GetGamepadButtonLabelForType(SDL_GetGamepadTypeForID(event->which), button);
  switch (label) {
    case SDL_GAMEPAD_BUTTON_LABEL_A:
      return SDL_GAMEPAD_BUTTON_SOUTH;
    case SDL_GAMEPAD_BUTTON_LABEL_B:
      return SDL_GAMEPAD_BUTTON_EAST;
    case SDL_GAMEPAD_BUTTON_LABEL_X:
      return SDL_GAMEPAD_BUTTON_WEST;
    case SDL_GAMEPAD_BUTTON_LABEL_Y:
      return SDL_GAMEPAD_BUTTON_NORTH;
    default:
      return button;
  }
}

// Reads a menu name strictly: an unknown name answers 0 instead of taking a default, while null or
// empty is valid and leaves both outputs unbound. At most one output is set.
int kestrin_sdl_menu_input(const char *name, int32_t *button, int32_t *axis) {
  *button = unbound_pad;
  *axis = -1;
  if (!name || !name[0]) return 1;
  SDL_GamepadAxis a = SDL_GetGamepadAxisFromString(name);
  if (a == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || a == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) {
    *axis = a;
    return 1;
  }
  *button = pad_from_name(name);
  return *button != unbound_pad ? 1 : 0;
}

// Answers 1 only at the moment of the press. With `held` at 0, the values 10000, 17000, 10000,
// 17000, 8000, 17000 answer 0, 1, 0, 0, 0, 1: the dip to 10000 stays held, and only 8000 arms it
// again.
int kestrin_sdl_trigger_pressed(int32_t value, int32_t *held) {
  if (value >= trigger_press) {
    int pressed = *held == 0;
    *held = 1;
    return pressed;
  }
  if (value <= trigger_release) *held = 0;
  return 0;
}

int kestrin_sdl_trigger_moved(const SDL_Event *event, int32_t axis, int32_t *held) {
  if (axis == -1 || event->type != SDL_EVENT_GAMEPAD_AXIS_MOTION || event->gaxis.axis != axis) return 0;
  // All open controllers share one held state, so the largest value decides: while one trigger
  // rests at 20000, another falling to 0 does not release it. The moving controller counts by the
  // event's value, as SDL's current reading may already be newer.
  int32_t value = std::max<int32_t>(event->gaxis.value, largest_axis(axis, event->gaxis.which));
  return kestrin_sdl_trigger_pressed(value, held);
}

int kestrin_sdl_trigger_held(int32_t axis) {
  if (axis == -1) return 0;
  // Uses the release level, not the press level: a half-pulled trigger at 10000 counts as held. No
  // controller is excluded, as SDL never gives out id 0.
  return largest_axis(axis, 0) > trigger_release ? 1 : 0;
}

void kestrin_sdl_pads_open(kestrin_sdl_pads *pads) {
  // Runs from the end because close_at moves the last entry into the gap; that entry has then
  // already been checked. Disconnected controllers go first to make room for new ones, and those
  // still listed are skipped below, so repeated calls are harmless.
  for (int i = pads->count - 1; i >= 0; --i) {
    if (!SDL_GamepadConnected(pads->pads[i])) close_at(pads, i);
  }
  int count = 0;
  SDL_JoystickID *ids = SDL_GetGamepads(&count);
  for (int i = 0; ids && i < count && pads->count < kestrin_sdl_pads_max; ++i) open_pad(pads, ids[i]);
  SDL_free(ids);
}

void kestrin_sdl_pads_event(kestrin_sdl_pads *pads, const SDL_Event *event) {
  if (event->type == SDL_EVENT_GAMEPAD_ADDED) {
    open_pad(pads, event->gdevice.which);
  } else if (event->type == SDL_EVENT_GAMEPAD_REMOVED) {
    for (int i = 0; i < pads->count; ++i) {
      if (SDL_GetGamepadID(pads->pads[i]) == event->gdevice.which) {
        close_at(pads, i);
        // Ids are unique in the list, so the search can end here, just after the list was changed.
        return;
      }
    }
  }
}

void kestrin_sdl_pads_close(kestrin_sdl_pads *pads) {
  while (pads->count > 0) close_at(pads, pads->count - 1);
}

void kestrin_sdl_pads_describe(const kestrin_sdl_pads *pads, char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  int n = std::snprintf(buffer, size, "%u open", static_cast<unsigned>(pads->count));
  // snprintf answers the length it wanted, not what fitted, so it is capped at the last usable
  // position. With a size of 8, "2 open" gives 6; a name then wanting 5 more gives 7, not 11, and
  // the loop ends with the text cut but terminated.
  size_t used = n < 0 ? 0 : std::min(static_cast<size_t>(n), size - 1);
  for (int i = 0; i < pads->count && used < size - 1; ++i) {
    const char *name = SDL_GetGamepadName(pads->pads[i]);
    n = std::snprintf(buffer + used, size - used, "%s%s", i == 0 ? ": " : ", ", name ? name : "unnamed");
    used = n < 0 ? used : std::min(used + static_cast<size_t>(n), size - 1);
  }
}
