/*
 * Feeds hand-made SDL events to the home's input functions and checks how they turn into menu
 * actions, device kinds and new bindings. The events go straight into the calls without SDL's
 * queue, and the tests on bindings share a home opened on its Controls page. A capture starts when
 * a test sets the cursor and the capture flag; events then go in until one binds, cancels or
 * leaves it waiting. The last test initializes SDL and uses a virtual controller, because button
 * labels and the live trigger state need a device.
 */
#include "launcher/home_input.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <memory>

#include "pages/home.h"
#include "pages/controls.h"
#include "platform/sdl_test_kit.h"

namespace home_input_test {
namespace {

SDL_Event key_down(SDL_Keycode key, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.key = key;
  e.key.down = true;
  e.key.repeat = repeat;
  return e;
}

// The type and the down flag are set together so they agree. The default id 0 belongs to no
// controller, so buttons are taken by position: south is ok and east is back.
SDL_Event pad_button(SDL_GamepadButton button, bool down = true, SDL_JoystickID which = 0) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
  e.gbutton.which = which;
  e.gbutton.button = static_cast<Uint8>(button);
  e.gbutton.down = down;
  return e;
}

SDL_Event pad_axis(SDL_GamepadAxis axis, int16_t value) {
  SDL_Event e{};
  e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
  e.gaxis.axis = static_cast<Uint8>(axis);
  e.gaxis.value = value;
  return e;
}

// Init comes first, since opening the Controls page works on a home already set up. The tests rely
// on the bindings found then, such as "leftstick" for the menu pad and "b" in pads[1].
std::unique_ptr<kestrin_home> controls_home() {
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  kestrin_controls_open(home.get());
  return home;
}

TEST(HomeInputTest, KeyTable) {
  // The actions are 0 up, 1 down, 2 left, 3 right, 4 ok and 5 back.
  const struct {
    SDL_Keycode key;
    int32_t action;
  } keys[] = {{SDLK_BACKSPACE, 5}, {SDLK_ESCAPE, 5}, {SDLK_RETURN, 4}, {SDLK_SPACE, 4}, {SDLK_KP_ENTER, 4},
              {SDLK_RIGHT, 3},     {SDLK_LEFT, 2},   {SDLK_DOWN, 1},   {SDLK_UP, 0}};
  for (const auto &k : keys) {
    int32_t action = -1;
    EXPECT_EQ(kestrin_home_key_action(k.key, &action), 1) << k.key;
    EXPECT_EQ(action, k.action) << k.key;
  }
  for (SDL_Keycode other : {SDLK_A, SDLK_TAB, SDLK_F5, SDLK_KP_4}) {
    // 9 is no action, so finding it again shows that an unknown key leaves the output alone.
    int32_t action = 9;
    EXPECT_EQ(kestrin_home_key_action(other, &action), 0);
    EXPECT_EQ(action, 9);
  }
}

TEST(HomeInputTest, ButtonTable) {
  auto home = controls_home();
  const struct {
    SDL_GamepadButton button;
    int32_t action;  // -1 none
  } buttons[] = {{SDL_GAMEPAD_BUTTON_SOUTH, 4},      {SDL_GAMEPAD_BUTTON_EAST, 5},
                 {SDL_GAMEPAD_BUTTON_GUIDE, 5},      {SDL_GAMEPAD_BUTTON_LEFT_STICK, 5},  // the menu pad
                 {SDL_GAMEPAD_BUTTON_DPAD_UP, 0},    {SDL_GAMEPAD_BUTTON_DPAD_DOWN, 1},
                 {SDL_GAMEPAD_BUTTON_DPAD_LEFT, 2},  {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 3},
                 {SDL_GAMEPAD_BUTTON_WEST, -1},      {SDL_GAMEPAD_BUTTON_START, -1},
                 {SDL_GAMEPAD_BUTTON_RIGHT_STICK, -1}};
  for (const auto &b : buttons) {
    int32_t held = 0, action = -1;
    const SDL_Event e = pad_button(b.button);
    EXPECT_EQ(kestrin_home_button_action(home.get(), &e, &held, &action), b.action >= 0 ? 1 : 0) << b.button;
    EXPECT_EQ(action, b.action) << b.button;
    // A release gives no action, so one press acts once.
    const SDL_Event up = pad_button(b.button, false);
    EXPECT_EQ(kestrin_home_button_action(home.get(), &up, &held, &action), 0);
  }
  // Another menu pad button, none, and a trigger.
  std::snprintf(home->controls.menu_pad, 32, "%s", "rightstick");
  // With "rightstick" as the menu pad, the right stick becomes back and the left stick loses that
  // role. An empty name then matches no button at all.
  int32_t held = 0, action = -1;
  SDL_Event e = pad_button(SDL_GAMEPAD_BUTTON_RIGHT_STICK);
  EXPECT_EQ(kestrin_home_button_action(home.get(), &e, &held, &action), 1);
  EXPECT_EQ(action, 5);
  e = pad_button(SDL_GAMEPAD_BUTTON_LEFT_STICK);
  EXPECT_EQ(kestrin_home_button_action(home.get(), &e, &held, &action), 0);
  home->controls.menu_pad[0] = 0;
  e = pad_button(SDL_GAMEPAD_BUTTON_RIGHT_STICK);
  EXPECT_EQ(kestrin_home_button_action(home.get(), &e, &held, &action), 0);
}

TEST(HomeInputTest, MenuTriggerActsAsBackPastThePressThreshold) {
  auto home = controls_home();
  std::snprintf(home->controls.menu_pad, 32, "%s", "lefttrigger");
  int32_t held = 0, action = -1;
  // The steps run in order and share held. A press counts from 16384 and gives back once; 32767
  // gives nothing more while held. 8191 still holds, so rising again to 20000 is no new press, and
  // only 8190 lets go. After that 30000 gives back again. The gap keeps a trembling trigger from
  // firing twice.
  const struct {
    SDL_GamepadAxis axis;
    int16_t value;
    int32_t back;
    int32_t held_after;
  } steps[] = {
      {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16383, 0, 0},  {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16384, 1, 1},
      {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767, 0, 1},  {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 8191, 0, 1},
      {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 20000, 0, 1},  {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 8190, 0, 0},
      {SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767, 0, 0}, {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 30000, 1, 1},
  };
  for (const auto &s : steps) {
    const SDL_Event e = pad_axis(s.axis, s.value);
    // Reset for each step so that an old action cannot pass for a new one; held must carry over.
    action = -1;
    EXPECT_EQ(kestrin_home_button_action(home.get(), &e, &held, &action), s.back) << s.value;
    EXPECT_EQ(action, s.back ? 5 : -1);
    EXPECT_EQ(held, s.held_after) << s.value;
  }
  // A trigger opens nothing as a button.
  const SDL_Event stick = pad_button(SDL_GAMEPAD_BUTTON_LEFT_STICK);
  // The menu pad is now a trigger, so the left stick button is no longer back.
  EXPECT_EQ(kestrin_home_button_action(home.get(), &stick, &held, &action), 0);
  EXPECT_EQ(kestrin_home_trigger_held(home.get()), 0);  // no controller connected
}

TEST(HomeInputTest, Devices) {
  SDL_Event mouse{};
  mouse.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  SDL_Event finger{};
  finger.type = SDL_EVENT_FINGER_DOWN;
  SDL_Event motion{};
  motion.type = SDL_EVENT_MOUSE_MOTION;
  // Devices are 0 for mouse or touch, 1 for the keyboard and 2 for a controller. Stick drift below
  // 16384 in either direction, a released button and plain mouse motion do not change the device.
  const struct {
    SDL_Event event;
    int32_t device;  // -1 none
  } cases[] = {
      {key_down(SDLK_A), 1},
      {mouse, 0},
      {finger, 0},
      {pad_button(SDL_GAMEPAD_BUTTON_WEST), 2},
      {pad_button(SDL_GAMEPAD_BUTTON_WEST, false), -1},
      {pad_axis(SDL_GAMEPAD_AXIS_LEFTX, 16383), -1},
      {pad_axis(SDL_GAMEPAD_AXIS_LEFTX, -16383), -1},
      {pad_axis(SDL_GAMEPAD_AXIS_LEFTX, 16384), 2},
      {pad_axis(SDL_GAMEPAD_AXIS_LEFTY, -16384), 2},
      {motion, -1},
  };
  for (const auto &c : cases) {
    int32_t device = -1;
    EXPECT_EQ(kestrin_home_input_device(&c.event, &device), c.device >= 0 ? 1 : 0) << c.event.type;
    EXPECT_EQ(device, c.device) << c.event.type;
  }
}

TEST(HomeInputTest, MenuSources) {
  // Pairs of menu source and device. Source 3 maps to the pointer, device 0; sources outside 1 to
  // 3 give no device, -1.
  const int32_t devices[][2] = {{1, 1}, {2, 2}, {3, 0}, {0, -1}, {4, -1}, {-1, -1}};
  for (const auto &d : devices) EXPECT_EQ(kestrin_home_menu_device(d[0]), d[1]) << d[0];
  EXPECT_EQ(kestrin_home_menu_by_key(0), 0);
  for (int32_t source : {1, 2, 3}) EXPECT_EQ(kestrin_home_menu_by_key(source), 1);
}

// Starts a capture on a cell of the home's Controls page.
void capture_at(kestrin_home *home, int32_t column, int32_t row) {
  // Column 0 holds keys, 1 pads, 2 hotkey keys and 3 hotkey pads; row 10 is the menu pad whatever
  // the column. In column 1 the pad slot is the row less four: row 5 is pads[1].
  home->controls.cursor_column = column;
  home->controls.cursor_row = row;
  home->controls.capture = 1;
}

TEST(HomeInputTest, CaptureOfKeys) {
  auto home = controls_home();
  int32_t command = -1;
  SDL_Event e = key_down(SDLK_K);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 0);  // no capture under way
  // Column 0, row 4 is keys[4], checked after the second press.
  capture_at(home.get(), 0, 4);
  e = key_down(SDLK_K, true);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);  // a repeat is taken and ignored
  EXPECT_EQ(command, 0);
  EXPECT_EQ(home->controls.capture, 1);
  e = key_down(SDLK_K);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);
  // 15 comes back when a binding was made, and 0 when the event was taken without one.
  EXPECT_EQ(command, 15);
  EXPECT_STREQ(home->controls.keys[4], "K");
  // Key-up and button-up are swallowed; other events are not taken.
  capture_at(home.get(), 0, 4);
  e = key_down(SDLK_K);
  e.type = SDL_EVENT_KEY_UP;
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);
  e = pad_button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);
  SDL_Event mouse{};
  mouse.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  EXPECT_EQ(kestrin_home_capture(home.get(), &mouse, &command), 0);
  EXPECT_EQ(home->controls.capture, 1);
  // B cancels in the key columns.
  e = pad_button(SDL_GAMEPAD_BUTTON_EAST);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);
  EXPECT_EQ(command, 0);
  EXPECT_EQ(home->controls.capture, 0);
  // The same button event cancels in the hotkey key column as well, and the key bound there stays
  // "S".
  capture_at(home.get(), 2, 1);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);
  EXPECT_EQ(home->controls.capture, 0);
  EXPECT_STREQ(home->controls.hotkey_keys[1], "S");
  // Not on the Controls page: nothing taken.
  capture_at(home.get(), 0, 4);
  // The capture flag is still set, but without the Controls page it has no effect.
  home->state = 0;
  e = key_down(SDLK_J);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 0);
}

TEST(HomeInputTest, CaptureOfButtons) {
  auto home = controls_home();
  int32_t command = -1;
  // B binds "b" in the pad columns.
  capture_at(home.get(), 3, 2);
  // The button moves rather than being shared: it lands in hotkey_pads[2], and pads[1], which held
  // "b", is emptied.
  SDL_Event e = pad_button(SDL_GAMEPAD_BUTTON_EAST);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);
  EXPECT_EQ(command, 15);
  EXPECT_STREQ(home->controls.hotkey_pads[2], "b");
  EXPECT_STREQ(home->controls.pads[1], "");
  // Guide and the menu pad's button cancel.
  for (SDL_GamepadButton cancel : {SDL_GAMEPAD_BUTTON_GUIDE, SDL_GAMEPAD_BUTTON_LEFT_STICK}) {
    // Set again on each turn because the cancel before it ended the capture.
    capture_at(home.get(), 1, 5);
    e = pad_button(cancel);
    EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);
    EXPECT_EQ(command, 0);
    EXPECT_EQ(home->controls.capture, 0);
  }
  // The d-pad is refused: the capture waits.
  capture_at(home.get(), 1, 5);
  e = pad_button(SDL_GAMEPAD_BUTTON_DPAD_LEFT);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);
  EXPECT_EQ(home->controls.capture, 1);
  e = pad_button(SDL_GAMEPAD_BUTTON_RIGHT_STICK);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);
  EXPECT_EQ(command, 15);
  EXPECT_STREQ(home->controls.pads[1], "rightstick");
  // A key for a pad cell is ignored.
  capture_at(home.get(), 1, 6);
  e = key_down(SDLK_K);
  // Taken though it binds nothing, so the key does not go on to move the menu while the capture
  // waits.
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);
  EXPECT_EQ(home->controls.capture, 1);
}

TEST(HomeInputTest, CaptureOfTheMenuPad) {
  auto home = controls_home();
  int32_t command = -1;
  // B binds the menu pad only when no pad slot holds it.
  capture_at(home.get(), 2, 10);
  // pads[1] still holds "b", so here the button cancels and the menu pad stays "leftstick". Once
  // that slot is emptied below, the same event binds.
  SDL_Event e = pad_button(SDL_GAMEPAD_BUTTON_EAST);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);
  EXPECT_EQ(home->controls.capture, 0);
  EXPECT_STREQ(home->controls.menu_pad, "leftstick");
  home->controls.pads[1][0] = 0;
  capture_at(home.get(), 2, 10);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);
  EXPECT_EQ(command, 15);
  EXPECT_STREQ(home->controls.menu_pad, "b");
  // A trigger binds on the menu pad row past the press threshold; elsewhere it is not taken.
  capture_at(home.get(), 3, 1);
  // Outside the menu pad row a trigger is left alone, and the capture goes on waiting.
  e = pad_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 0);
  EXPECT_EQ(home->controls.capture, 1);
  capture_at(home.get(), 0, 10);
  e = pad_axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 0);
  // One short of the threshold: the trigger is taken so that nothing else reacts to it, but the
  // capture waits until 16384.
  e = pad_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 16383);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);
  EXPECT_EQ(command, 0);
  EXPECT_EQ(home->controls.capture, 1);
  e = pad_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 16384);
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);
  EXPECT_EQ(command, 15);
  EXPECT_STREQ(home->controls.menu_pad, "righttrigger");
}

// A controller whose right face button is labelled A: that button is ok on the home and binds "a".
class HomeInputPad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before SDL_Init, which picks the drivers.
    sdl_test::headless_drivers();
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
  }
  void TearDown() override { SDL_Quit(); }
};

TEST_F(HomeInputPad, TheButtonLabelledAIsOkAndBindsA) {
  // The vendor and product ids tell SDL which labels the face buttons carry. The pad is local to
  // the test body, so it is gone before TearDown quits SDL.
  sdl_test::virtual_pad pad("Nintendo Pad", sdl_test::kNintendoVendor, sdl_test::kSwitchProProduct);
  ASSERT_TRUE(pad.ok()) << SDL_GetError();
  SDL_Gamepad *gamepad = SDL_OpenGamepad(pad.id());
  ASSERT_NE(gamepad, nullptr);
  auto home = controls_home();
  int32_t held = 0, action = -1;
  // The event carries the pad's id, which lets the label decide: east is ok here, while with id 0
  // it is back.
  SDL_Event e = pad_button(SDL_GAMEPAD_BUTTON_EAST, true, pad.id());
  EXPECT_EQ(kestrin_home_button_action(home.get(), &e, &held, &action), 1);
  EXPECT_EQ(action, 4);
  e = pad_button(SDL_GAMEPAD_BUTTON_SOUTH, true, pad.id());  // labelled B
  EXPECT_EQ(kestrin_home_button_action(home.get(), &e, &held, &action), 1);
  EXPECT_EQ(action, 5);
  int32_t command = 0;
  capture_at(home.get(), 3, 3);
  e = pad_button(SDL_GAMEPAD_BUTTON_EAST, true, pad.id());
  EXPECT_EQ(kestrin_home_capture(home.get(), &e, &command), 1);
  EXPECT_EQ(command, 15);
  EXPECT_STREQ(home->controls.hotkey_pads[3], "a");
  // As with "b" above, the binding moves: pads[0] held "a" and is emptied.
  EXPECT_STREQ(home->controls.pads[0], "");
  // The trigger is read from the connected controller.
  std::snprintf(home->controls.menu_pad, 32, "%s", "righttrigger");
  // No event is passed in this part. The value is set on the virtual pad, and 0 and 20000 lie on
  // either side of the press threshold.
  pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0);
  EXPECT_EQ(kestrin_home_trigger_held(home.get()), 0);
  pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 20000);
  EXPECT_EQ(kestrin_home_trigger_held(home.get()), 1);
  SDL_CloseGamepad(gamepad);
}

}  // namespace
}  // namespace home_input_test
