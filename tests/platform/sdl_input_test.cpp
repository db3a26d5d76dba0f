/*
 * Checks how keys and gamepads become the backend's events. Each test makes a backend from a
 * config, pushes SDL events or moves a virtual pad, then drains the backend and compares the whole
 * event list, so an extra event fails as surely as a lost one. Game buttons are single bits, from
 * 1 for right, 2 left, 4 up and 8 down to 16 for A, 32 for B, and 64 and 128 for the last two.
 * SDL's event queue is shared by the backends of a test, so each must be drained before the next
 * is made.
 */
#include "platform/sdl_input.h"

#include "sdl_test_kit.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

using namespace sdl_test;
using events = std::vector<kestrin_backend_event>;

namespace {

class SdlInput : public ::testing::Test {
 protected:
  // The drivers are chosen first because SDL_Init picks its video driver when it runs.
  void SetUp() override {
    headless_drivers();
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
  }
  void TearDown() override {
    // The held scancodes belong to no backend, so they would carry over into the next test.
    kestrin_sdl_test_hold_scancodes(nullptr, 0);
    for (kestrin_backend &b : backends_) {
      // Gamepads have to be closed before the context that lists them is released and before
      // SDL_Quit.
      kestrin_sdl_pads_close(&context(b)->gamepads);
      kestrin_sdl_backend_release(&b);
    }
    SDL_Quit();
  }
  kestrin_backend &make(const kestrin_sdl_config *config) {
    backends_.emplace_back();
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which this function cannot
    // do.
    EXPECT_EQ(kestrin_sdl_backend_init(&backends_.back(), config), 1);
    drain(backends_.back());  // whatever SDL queued at its start
    return backends_.back();
  }
  // A deque keeps its elements in place when it grows at the end, so the references make() handed
  // out earlier stay valid when a test makes a second backend.
  std::deque<kestrin_backend> backends_;
};

TEST_F(SdlInput, DefaultKeysPressAndReleaseGameButtons) {
  kestrin_backend &b = make(nullptr);
  push_key(SDLK_RIGHT, true);
  push_key(SDLK_X, true);
  push_key(SDLK_X, true, true);  // a repeat emits nothing
  push_key(SDLK_X, false);
  push_key(SDLK_RETURN, true);
  push_key(SDLK_BACKSPACE, true);
  push_key(SDLK_Q, true);  // unbound
  EXPECT_EQ(drain(b),
            (events{button(1, true), button(16, true), button(16, false), button(128, true), button(64, true)}));
  // 1 means the keyboard was used last; a gamepad gives 2.
  EXPECT_EQ(kestrin_sdl_backend_last_input(&b), 1);
}

// Without pause_available Escape quits, with it Escape asks for the pause menu. Both record the
// keyboard, 1, as the source, and a pause does not count as closing the window.
TEST_F(SdlInput, CommandKeysAndEscape) {
  kestrin_backend &quits = make(nullptr);
  push_key(SDLK_F2, true);
  push_key(SDLK_F3, true);
  push_key(SDLK_F5, true);
  push_key(SDLK_F7, true);
  push_key(SDLK_ESCAPE, true);
  EXPECT_EQ(drain(quits), (events{command(1), command(4), command(2), command(3), kind(kestrin_event_quit)}));
  EXPECT_EQ(kestrin_sdl_backend_menu_source(&quits), 1);

  kestrin_sdl_config config{};
  config.pause_available = 1;
  kestrin_backend &pauses = make(&config);
  push_key(SDLK_ESCAPE, true);
  EXPECT_EQ(drain(pauses), (events{kind(kestrin_event_pause)}));
  EXPECT_EQ(kestrin_sdl_backend_menu_source(&pauses), 1);
  EXPECT_EQ(kestrin_sdl_backend_window_closed(&pauses), 0);
}

// The binding stays in the table and only the press is taken by the command. The release still
// goes to the binding, so A's release arrives with no press before it.
TEST_F(SdlInput, FixedKeysWinOverBindings) {
  kestrin_sdl_config config{};
  config.key_names[4] = "F5";  // A on F5
  kestrin_backend &b = make(&config);
  EXPECT_EQ(context(b)->keys[4], static_cast<uint32_t>(SDLK_F5));
  push_key(SDLK_F5, true);
  push_key(SDLK_F5, false);
  EXPECT_EQ(drain(b), (events{command(kestrin_command_save_state), button(16, false)}));
}

// A game binding has three cases: no name or an unknown one gives the default, an empty one
// unbinds. A hotkey has no default to fall back on here, so all three leave it unbound. A hotkey
// also gives way to a game binding on the same key or button, judged after the config is applied:
// "y" clashes only because pad_names[0] put A there.
TEST_F(SdlInput, BindingsByNameWithTheirDefaults) {
  kestrin_sdl_config config{};
  config.key_names[0] = "D";            // right
  config.key_names[1] = "";             // left unbound
  config.key_names[2] = "No Such Key";  // up: logged, default
  config.pad_names[0] = "y";
  config.pad_names[1] = "";
  config.pad_names[2] = "nonsense";
  config.hotkey_key_names[0] = "A";
  config.hotkey_key_names[1] = "";      // empty: unbound
  config.hotkey_key_names[2] = "X";     // the game's A key: dropped
  config.hotkey_key_names[3] = "Nope";  // unknown: silently unbound
  config.hotkey_pad_names[0] = "leftshoulder";
  config.hotkey_pad_names[1] = "y";  // the game's A button here: dropped
  config.bind_b_key_name = "Left Shift";
  kestrin_backend &b = make(&config);
  kestrin_sdl_context *c = context(b);
  EXPECT_EQ(c->keys[0], static_cast<uint32_t>(SDLK_D));
  EXPECT_EQ(c->keys[1], 0u);
  EXPECT_EQ(c->keys[2], static_cast<uint32_t>(SDLK_UP));
  EXPECT_EQ(c->keys[3], static_cast<uint32_t>(SDLK_DOWN));  // none: the default
  EXPECT_EQ(c->pads[0], SDL_GAMEPAD_BUTTON_NORTH);
  EXPECT_EQ(c->pads[1], -1);
  EXPECT_EQ(c->pads[2], SDL_GAMEPAD_BUTTON_BACK);
  EXPECT_EQ(c->pads[3], SDL_GAMEPAD_BUTTON_START);
  EXPECT_EQ(c->hotkey_keys[0], static_cast<uint32_t>(SDLK_A));
  EXPECT_EQ(c->hotkey_keys[1], 0u);
  EXPECT_EQ(c->hotkey_keys[2], 0u);
  EXPECT_EQ(c->hotkey_keys[3], 0u);
  EXPECT_EQ(c->hotkey_pads[0], SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
  EXPECT_EQ(c->hotkey_pads[1], -1);
  EXPECT_EQ(c->hotkey_pads[2], -1);  // absent: unbound
  EXPECT_EQ(c->bind_b_key, static_cast<uint32_t>(SDLK_LSHIFT));
  EXPECT_EQ(c->bind_a_key, 0u);
  push_key(SDLK_LEFT, true);  // unbound left does nothing
  push_key(SDLK_X, true);     // presses A, not hotkey 3
  EXPECT_EQ(drain(b), (events{button(16, true)}));

  // Without a config every hotkey is unbound and the game keys are the defaults.
  kestrin_backend &plain = make(nullptr);
  // Slot i of the keys holds the button with bit 1 << i, so slot 4 is A with 16.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(context(plain)->keys[i], static_cast<uint32_t>(SDL_GetKeyFromName(kestrin_sdl_default_key_names[i])));
  }
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(context(plain)->hotkey_keys[s], 0u);
    EXPECT_EQ(context(plain)->hotkey_pads[s], -1);
  }
  EXPECT_EQ(context(plain)->menu_button, SDL_GAMEPAD_BUTTON_LEFT_STICK);
}

// The names are plain strings, so a misspelt one would still compile. The comparison with the
// defaults in the test above would not notice it either, as both sides would then be SDLK_UNKNOWN.
TEST_F(SdlInput, DefaultNameTablesAreKnownToSdl) {
  for (const char *name : kestrin_sdl_default_key_names) EXPECT_NE(SDL_GetKeyFromName(name), SDLK_UNKNOWN) << name;
  for (const char *name : kestrin_sdl_default_hotkey_key_names)
    EXPECT_NE(SDL_GetKeyFromName(name), SDLK_UNKNOWN) << name;
  for (const char *name : kestrin_sdl_default_bind_key_names) EXPECT_NE(SDL_GetKeyFromName(name), SDLK_UNKNOWN) << name;
  for (const char *name : kestrin_sdl_default_pad_names) {
    EXPECT_NE(SDL_GetGamepadButtonFromString(name), SDL_GAMEPAD_BUTTON_INVALID) << name;
  }
  for (const char *name : kestrin_sdl_default_hotkey_pad_names) {
    EXPECT_NE(SDL_GetGamepadButtonFromString(name), SDL_GAMEPAD_BUTTON_INVALID) << name;
  }
  EXPECT_NE(SDL_GetGamepadButtonFromString(kestrin_sdl_default_menu_pad_name), SDL_GAMEPAD_BUTTON_INVALID);
}

// A hotkey's command is 256 + 8 * slot, plus 1 for a press, plus 2 with the B bind key held or 4
// with the A one. Slot 2 with B gives 256 + 16 + 3 = 275. With both held A wins, giving 277 and
// not 279. A release carries no bind key even while they are held, hence 272.
TEST_F(SdlInput, ItemHotkeyKeysWithBindKeys) {
  kestrin_sdl_config config{};
  config.hotkey_key_names[0] = "A";
  config.hotkey_key_names[2] = "Q";
  config.bind_b_key_name = "Left Shift";
  config.bind_a_key_name = "Left Ctrl";
  kestrin_backend &b = make(&config);
  push_key(SDLK_A, true);
  push_key(SDLK_A, false);
  EXPECT_EQ(drain(b), (events{command(257), command(256)}));

  const SDL_Scancode shift[] = {SDL_SCANCODE_LSHIFT};
  // Bind keys are read as held scancodes when the hotkey goes down; they send no events of their
  // own.
  kestrin_sdl_test_hold_scancodes(shift, 1);
  push_key(SDLK_Q, true);
  EXPECT_EQ(drain(b), (events{command(256 + 16 + 3)}));

  const SDL_Scancode both[] = {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_LCTRL};
  kestrin_sdl_test_hold_scancodes(both, 2);
  push_key(SDLK_Q, true);
  push_key(SDLK_Q, false);
  EXPECT_EQ(drain(b), (events{command(277), command(272)}));
}

TEST_F(SdlInput, QueueHoldsSixteenEventsAndHandsOutOneAPoll) {
  kestrin_backend &b = make(nullptr);
  kestrin_sdl_context *c = context(b);
  c->suspended = 1;
  c->menu_source = 2;
  push_key(SDLK_X, true);
  kestrin_backend_event e{};
  // Set to a wrong value so that the poll has to write it, also when there is no event: that poll
  // still returns 1, with a count of 0.
  uint32_t count = 9;
  ASSERT_EQ(b.poll_event(b.context, &e, &count), 1);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(e, kind(kestrin_event_suspended));  // before any SDL event
  // Reporting the suspension also clears the menu source set above.
  EXPECT_EQ(kestrin_sdl_backend_menu_source(&b), 0);
  EXPECT_EQ(drain(b), (events{button(16, true)}));
  ASSERT_EQ(b.poll_event(b.context, &e, &count), 1);
  EXPECT_EQ(count, 0u);

  // Seventeen queued: the sixteen first come out one a poll, in order; the seventeenth was dropped.
  events queued;
  for (uint32_t i = 0; i < 17; ++i) {
    // Distinct codes show both the order and which event was lost.
    const kestrin_backend_event command_event = command(300 + i);
    kestrin_sdl_test_push_event(c, &command_event);
    if (i < 16) {
      queued.push_back(command_event);
    }
  }
  EXPECT_EQ(c->queue_count, 16u);
  ASSERT_EQ(b.poll_event(b.context, &e, &count), 1);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(e, queued.front());
  EXPECT_EQ(c->queue_count, 15u);
  events rest = drain(b);
  rest.insert(rest.begin(), e);
  EXPECT_EQ(rest, queued);
}

// Adds nothing to the fixture; it gives the gamepad tests a suite name of their own to filter by.
class SdlPads : public SdlInput {};

TEST_F(SdlPads, ButtonsDpadAndHotkeyPads) {
  kestrin_sdl_config config{};
  config.hotkey_pad_names[3] = "rightshoulder";
  config.pause_available = 1;
  kestrin_backend &b = make(&config);
  // A local of the test body, so it is destroyed before TearDown closes the pads and quits SDL.
  virtual_pad pad;
  ASSERT_TRUE(pad.ok()) << SDL_GetError();
  // SDL reports buttons and axes only for gamepads that are open. The drain below then removes the
  // events of the pad's arrival.
  kestrin_sdl_pads_open(&context(b)->gamepads);
  ASSERT_EQ(context(b)->gamepads.count, 1);
  drain(b);
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
  pad.button(SDL_GAMEPAD_BUTTON_BACK, true);
  pad.button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
  pad.button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, false);
  pad.button(SDL_GAMEPAD_BUTTON_LEFT_STICK, true);  // the default menu button
  // A hotkey on a pad has its own pair of codes: slot 3 starts at 256 + 8 * 3 = 280, and adds 7
  // for the press and 6 for the release, so it cannot be mistaken for one from the keyboard.
  EXPECT_EQ(drain(b), (events{button(16, true), button(16, false), button(4, true), button(64, true), command(287),
                              command(286), kind(kestrin_event_pause)}));
  EXPECT_EQ(kestrin_sdl_backend_menu_source(&b), 2);
  EXPECT_EQ(kestrin_sdl_backend_last_input(&b), 2);
}

// A Nintendo controller's right face button is labelled A: it plays as the game's A, and its lower one, labelled
// B, as B.
TEST_F(SdlPads, ButtonsFollowTheirPrintedLabels) {
  kestrin_backend &b = make(nullptr);
  virtual_pad pad("Nintendo Pad", kNintendoVendor, kSwitchProProduct);
  ASSERT_TRUE(pad.ok()) << SDL_GetError();
  kestrin_sdl_pads_open(&context(b)->gamepads);
  ASSERT_EQ(context(b)->gamepads.count, 1);
  SDL_Gamepad *gamepad = SDL_GetGamepadFromID(pad.id());
  ASSERT_NE(gamepad, nullptr);
  // Makes sure SDL itself sees the Nintendo labels; otherwise the events below would say nothing
  // about the translation.
  ASSERT_EQ(SDL_GetGamepadButtonLabel(gamepad, SDL_GAMEPAD_BUTTON_EAST), SDL_GAMEPAD_BUTTON_LABEL_A);
  drain(b);
  pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
  pad.button(SDL_GAMEPAD_BUTTON_EAST, false);
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  EXPECT_EQ(drain(b), (events{button(16, true), button(16, false), button(32, true)}));
  // The translation needs only the pad's id and the button. It answers with the position where the
  // usual layout prints the same label: A is the lower button, X the left one, so the bindings
  // need no case for this pad.
  SDL_GamepadButtonEvent east{};
  east.which = pad.id();
  east.button = SDL_GAMEPAD_BUTTON_EAST;
  EXPECT_EQ(kestrin_sdl_pad_button(&east), SDL_GAMEPAD_BUTTON_SOUTH);
  east.button = SDL_GAMEPAD_BUTTON_NORTH;  // labelled X
  EXPECT_EQ(kestrin_sdl_pad_button(&east), SDL_GAMEPAD_BUTTON_WEST);
}

// Going straight from left to right releases left before it presses right, so the game does not
// see both held at once. In SDL a positive Y points down, hence bit 8 for the last motion.
TEST_F(SdlPads, LeftStickEmitsDirectionChanges) {
  kestrin_backend &b = make(nullptr);
  virtual_pad pad;
  ASSERT_TRUE(pad.ok());
  kestrin_sdl_pads_open(&context(b)->gamepads);
  drain(b);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, -32768);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);  // full left to full right in one motion
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 11000);  // inside the dead zone: centred
  pad.axis(SDL_GAMEPAD_AXIS_LEFTY, 11000);  // nothing held, nothing changes
  pad.axis(SDL_GAMEPAD_AXIS_LEFTY, 20000);
  EXPECT_EQ(drain(b), (events{button(2, true), button(2, false), button(1, true), button(1, false), button(8, true)}));
}

// A trigger is an axis, so its name fills menu_axis and leaves menu_button at -1. The pause event
// comes once per pull, and a new pull counts only after the trigger has fallen far enough: 12000
// is not low enough, 8000 is.
TEST_F(SdlPads, MenuTriggerHysteresis) {
  kestrin_sdl_config config{};
  config.menu_pad_name = "righttrigger";
  config.pause_available = 1;
  kestrin_backend &b = make(&config);
  EXPECT_EQ(context(b)->menu_axis, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
  EXPECT_EQ(context(b)->menu_button, -1);
  virtual_pad pad;
  ASSERT_TRUE(pad.ok());
  pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0);  // a centred virtual axis would read half pressed
  kestrin_sdl_pads_open(&context(b)->gamepads);
  drain(b);
  EXPECT_EQ(context(b)->menu_trigger_held, 0);
  pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 20000);
  EXPECT_EQ(drain(b), (events{kind(kestrin_event_pause)}));
  SDL_Gamepad *gamepad = SDL_GetGamepadFromID(pad.id());
  ASSERT_NE(gamepad, nullptr);
  // The value passes through SDL's trigger scaling, so it may come back one off.
  EXPECT_NEAR(SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER), 20000, 1);
  pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 12000);
  pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 20000);
  EXPECT_EQ(drain(b), events{});  // it never fell to 8190 or less
  pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 8000);
  pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 17000);
  EXPECT_EQ(drain(b), (events{kind(kestrin_event_pause)}));
  // Takes no backend and reads the trigger's present position, still at 17000. The -1 names no
  // trigger and counts as not held.
  EXPECT_EQ(kestrin_sdl_trigger_held(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER), 1);
  EXPECT_EQ(kestrin_sdl_trigger_held(-1), 0);
}

// The function returns 1 only at the moment of the press, and held carries the state between
// calls. A press needs 16384 or more and a release 8190 or less; between the two the state stays
// as it was, so a trembling finger near one limit does not press twice.
TEST_F(SdlInput, TriggerEdges) {
  int32_t held = 0;
  EXPECT_EQ(kestrin_sdl_trigger_pressed(20000, &held), 1);
  EXPECT_EQ(kestrin_sdl_trigger_pressed(32767, &held), 0);
  EXPECT_EQ(kestrin_sdl_trigger_pressed(12000, &held), 0);
  EXPECT_EQ(held, 1);
  EXPECT_EQ(kestrin_sdl_trigger_pressed(8191, &held), 0);
  EXPECT_EQ(held, 1);
  EXPECT_EQ(kestrin_sdl_trigger_pressed(8190, &held), 0);
  EXPECT_EQ(held, 0);
  EXPECT_EQ(kestrin_sdl_trigger_pressed(16383, &held), 0);
  EXPECT_EQ(kestrin_sdl_trigger_pressed(16384, &held), 1);
}

// An empty name is accepted as no button, while an unknown one returns 0. In a config the unknown
// name falls back to the left stick, but a button already in use leaves the menu unbound, with a
// line on stderr, and does not take the default.
TEST_F(SdlInput, MenuPadRefusals) {
  int32_t button = 0, axis = 0;
  EXPECT_EQ(kestrin_sdl_menu_input("", &button, &axis), 1);
  EXPECT_EQ(button, -1);
  EXPECT_EQ(kestrin_sdl_menu_input("lefttrigger", &button, &axis), 1);
  EXPECT_EQ(axis, SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
  EXPECT_EQ(kestrin_sdl_menu_input("guide", &button, &axis), 1);
  EXPECT_EQ(button, SDL_GAMEPAD_BUTTON_GUIDE);
  EXPECT_EQ(kestrin_sdl_menu_input("bogus", &button, &axis), 0);

  struct refusal {
    const char *name;
    const char *words;
  };
  const refusal cases[] = {{"dpup", "the d-pad's"}, {"a", "the game's"}, {"x", "an item hotkey's"}};
  for (const refusal &r : cases) {
    kestrin_sdl_config config{};
    config.menu_pad_name = r.name;
    // Set in each round but a clash only for "x"; the other two names are refused for reasons of
    // their own.
    config.hotkey_pad_names[0] = "x";
    config.pause_available = 1;
    // The message is written during the backend's init, so the capture has to surround make().
    testing::internal::CaptureStderr();
    kestrin_backend &b = make(&config);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(context(b)->menu_button, -1) << r.name;
    // The message spells the button by SDL's own name for it, so the expected text is built the
    // same way.
    EXPECT_NE(err.find(std::string("kestrin: menu_pad=") +
                       SDL_GetGamepadStringForButton(SDL_GetGamepadButtonFromString(r.name)) + " is " + r.words +
                       " already and stays so: Guide alone opens the menu\n"),
              std::string::npos)
        << err;
  }
  kestrin_sdl_config unknown{};
  unknown.menu_pad_name = "bogus";
  EXPECT_EQ(context(make(&unknown))->menu_button, SDL_GAMEPAD_BUTTON_LEFT_STICK);
  kestrin_sdl_config none{};
  none.menu_pad_name = "";
  EXPECT_EQ(context(make(&none))->menu_button, -1);
}

TEST_F(SdlPads, NinthPadIsRefusedUntilOneLeaves) {
  kestrin_backend &b = make(nullptr);
  // Held by pointer, so that a growing vector moves the pointers and leaves the pads where they
  // are.
  std::vector<std::unique_ptr<virtual_pad>> pads;
  for (int i = 0; i < 9; ++i) {
    pads.push_back(std::make_unique<virtual_pad>());
    ASSERT_TRUE(pads.back()->ok());
  }
  kestrin_sdl_pads *open = &context(b)->gamepads;
  kestrin_sdl_pads_open(open);
  EXPECT_EQ(open->count, 8);
  drain(b);  // the added events change nothing: eight are open
  EXPECT_EQ(open->count, 8);
  // Compares ids, since slots may shift when a pad leaves. The lambda holds a pointer to the list,
  // so it sees the count as it is at each call.
  auto listed = [open](SDL_JoystickID id) {
    for (int i = 0; i < open->count; ++i) {
      if (SDL_GetGamepadID(open->pads[i]) == id) return true;
    }
    return false;
  };
  EXPECT_FALSE(listed(pads[8]->id()));
  pads[0]->detach();
  // The removal event closes the lost pad, but the ninth does not move up by itself: it is taken
  // when the pads are opened again.
  drain(b);
  EXPECT_EQ(open->count, 7);
  kestrin_sdl_pads_open(open);
  EXPECT_EQ(open->count, 8);
  EXPECT_TRUE(listed(pads[8]->id()));
  char text[256];
  kestrin_sdl_pads_describe(open, text, sizeof text);
  // rfind from position 0 matches only at the start, so this checks the prefix alone.
  EXPECT_EQ(std::string(text).rfind("8 open: Kestrin Test Pad, ", 0), 0u) << text;
}

TEST_F(SdlPads, DescribeListsNamesOrNone) {
  // This list belongs to no backend, so TearDown does not know it and the test closes it itself.
  kestrin_sdl_pads pads{};
  char text[64];
  kestrin_sdl_pads_describe(&pads, text, sizeof text);
  EXPECT_STREQ(text, "0 open");
  virtual_pad one("Pad One"), two("Pad Two");
  kestrin_sdl_pads_open(&pads);
  kestrin_sdl_pads_describe(&pads, text, sizeof text);
  EXPECT_STREQ(text, "2 open: Pad One, Pad Two");
  // Twelve bytes hold eleven characters and the terminator: the text is cut in the middle of the
  // list but still ends properly.
  kestrin_sdl_pads_describe(&pads, text, 12);
  EXPECT_STREQ(text, "2 open: Pad");
  kestrin_sdl_pads_close(&pads);
  EXPECT_EQ(pads.count, 0);
}

}  // namespace
