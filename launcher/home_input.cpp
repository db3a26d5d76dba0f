/*
 * Turns SDL keyboard, gamepad, mouse and touch events into the home's actions, into the device
 * last used, and into commands for a binding capture on the controls page. Nothing is remembered
 * here between events: the trigger's held state belongs to the caller, and the menu pad is looked
 * up again from the home's controls block on each use. The functions that take an event return 1
 * when it meant something to them and 0 otherwise, with the answer in an output pointer that may
 * be null. The capture function returns 0 unless a capture is running, so it can be asked before
 * the ordinary actions.
 */
#include "launcher/home_input.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>

#include "pages/controls.h"
#include "platform/sdl_input.h"

namespace {

// The comparison is strict in both directions: 16383 names nothing, while 16384 or -16384 names
// the gamepad, so slight stick drift does not change the device.
constexpr int32_t kAxisThreshold = 16383;  // a stick or trigger names the gamepad only beyond this

struct key_entry {
  SDL_Keycode key;
  int32_t action;
};

// These numbers must agree with the kestrin_home_action constants pad_action returns, because
// callers receive both through the same kind of action output.
constexpr key_entry keys[] = {
    {SDLK_BACKSPACE, 5}, {SDLK_ESCAPE, 5}, {SDLK_RETURN, 4}, {SDLK_SPACE, 4}, {SDLK_KP_ENTER, 4},
    {SDLK_RIGHT, 3},     {SDLK_LEFT, 2},   {SDLK_DOWN, 1},   {SDLK_UP, 0},
};

// The menu pad of the home's controls block: a button or a trigger axis (each -1 when not that kind).
struct menu_input {
  int32_t button, axis;
};

// Both fields stay -1 without a home or when the setting names no usable input, so callers need no
// null check of their own.
menu_input menu_of(const kestrin_home *home) {
  menu_input out{-1, -1};
  if (home != nullptr && !kestrin_sdl_menu_input(home->controls.menu_pad, &out.button, &out.axis)) out = {-1, -1};
  if (out.button < 0) out.button = -1;
  return out;
}

// The fixed buttons are matched first, so a menu pad set to the south button or the D-pad keeps
// that button's usual action; the menu button goes back only when no case claims it.
int32_t pad_action(int32_t button, const menu_input &menu) {
  switch (button) {
    case SDL_GAMEPAD_BUTTON_SOUTH:
      return kestrin_home_action_activate;
    case SDL_GAMEPAD_BUTTON_EAST:
    case SDL_GAMEPAD_BUTTON_GUIDE:
      return kestrin_home_action_back;
    case SDL_GAMEPAD_BUTTON_DPAD_UP:
      return kestrin_home_action_up;
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN:
      return kestrin_home_action_down;
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT:
      return kestrin_home_action_left;
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT:
      return kestrin_home_action_right;
    default:
      return button == menu.button ? kestrin_home_action_back : -1;
  }
}

// A gamepad button pressed during a capture.
int32_t capture_button(kestrin_home *home, const SDL_GamepadButtonEvent &event) {
  const kestrin_controls &c = home->controls;
  const int32_t button = kestrin_sdl_pad_button(&event);
  if (button == SDL_GAMEPAD_BUTTON_GUIDE || button == menu_of(home).button) {
    kestrin_controls_cancel(home);
    return 0;
  }
  // East is both a cancel button and a bindable one. It cancels on the menu pad row while "b" is
  // not free there, and on other rows in a key column; otherwise it falls through and is captured
  // like the rest.
  if (button == SDL_GAMEPAD_BUTTON_EAST) {
    const bool menu_row = c.cursor_row == kestrin_controls_row_menu_pad;
    if ((menu_row && !kestrin_controls_menu_free(&c, "b")) ||
        (!menu_row && kestrin_controls_key_column(c.cursor_column))) {
      kestrin_controls_cancel(home);
      return 0;
    }
  }
  const char *name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button));
  return kestrin_controls_capture_button(home, name);
}

bool trigger_axis(uint8_t axis) {
  return axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
}

}  // namespace

int32_t kestrin_home_key_action(SDL_Keycode key, int32_t *action) {
  for (const key_entry &entry : keys)
    if (entry.key == key) {
      if (action != nullptr) *action = entry.action;
      return 1;
    }
  return 0;
}

// On a 0 return the action output is left untouched, so read it only after a 1.
int32_t kestrin_home_button_action(const kestrin_home *home, const SDL_Event *event, int32_t *held, int32_t *action) {
  if (event == nullptr) return 0;
  const menu_input menu = menu_of(home);
  int32_t result = -1;
  if (event->type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
    int32_t local = 0;
    // Without a held pointer each event starts from a zeroed state, so a caller that wants one
    // action per trigger pull must pass the same variable every time. The 5 is the number Escape
    // has in the key table.
    if (kestrin_sdl_trigger_moved(event, menu.axis, held != nullptr ? held : &local)) result = 5;
  } else if (event->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    result = pad_action(kestrin_sdl_pad_button(&event->gbutton), menu);
  }
  if (result < 0) return 0;
  if (action != nullptr) *action = result;
  return 1;
}

int32_t kestrin_home_input_device(const SDL_Event *event, int32_t *device) {
  if (event == nullptr) return 0;
  int32_t named = kestrin_home_device_none;
  switch (event->type) {
    case SDL_EVENT_KEY_DOWN:
      named = kestrin_home_device_keyboard;
      break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_FINGER_DOWN:
      named = kestrin_home_device_pointer;
      break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
      named = kestrin_home_device_gamepad;
      break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
      if (event->gaxis.value < -kAxisThreshold || event->gaxis.value > kAxisThreshold) named = kestrin_home_device_gamepad;
      break;
    default:
      break;
  }
  if (named < 0) return 0;
  if (device != nullptr) *device = named;
  return 1;
}

int32_t kestrin_home_menu_device(int32_t source) {
  switch (source) {
    case 1:
      return kestrin_home_device_keyboard;
    case 2:
      return kestrin_home_device_gamepad;
    case 3:
      return kestrin_home_device_pointer;
    default:
      return kestrin_home_device_none;
  }
}

int32_t kestrin_home_menu_by_key(int32_t source) { return source != 0 ? 1 : 0; }

int32_t kestrin_home_trigger_held(const kestrin_home *home) { return kestrin_sdl_trigger_held(menu_of(home).axis); }

// A 1 means the capture used up the event, even when no command came of it. The command is reset
// before the checks, so it is defined on a 0 return too.
int32_t kestrin_home_capture(kestrin_home *home, const SDL_Event *event, int32_t *command) {
  if (command != nullptr) *command = kestrin_home_command_none;
  if (home == nullptr || event == nullptr || home->state != kestrin_home_page_controls || home->controls.capture == 0)
    return 0;
  int32_t result = 0;
  switch (event->type) {
    case SDL_EVENT_KEY_DOWN:
      // Auto-repeat is swallowed without effect, so a key still held from before the capture is
      // not taken as the new binding.
      if (!event->key.repeat) result = kestrin_controls_capture_key(home, SDL_GetKeyName(event->key.key));
      break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
      result = capture_button(home, event->gbutton);
      break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
      // Sticks, and triggers on rows other than the menu pad's, are left to the caller.
      if (home->controls.cursor_row != kestrin_controls_row_menu_pad || !trigger_axis(event->gaxis.axis)) return 0;
      // Starting from zero makes any event with the trigger far enough in count as a press. This
      // path skips capture_button, so the trigger already set as menu pad is captured again and
      // does not cancel.
      int32_t held = 0;
      if (kestrin_sdl_trigger_pressed(event->gaxis.value, &held))
        result = kestrin_controls_capture_button(
            home, SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(event->gaxis.axis)));
      break;
    }
    // Releases are used up as well, so letting go of a button during a capture does not reach the
    // caller as an unhandled event.
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
      break;
    default:
      return 0;
  }
  if (command != nullptr) *command = result;
  return 1;
}
