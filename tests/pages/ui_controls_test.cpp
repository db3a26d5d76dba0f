/*
 * Pins down the controls model: the bindings and cursor it starts with, what opening the page
 * resets, and how button names turn into labels. The first test works on a bare kestrin_controls;
 * the second needs a whole kestrin_home because opening also changes the home's state. The label
 * checks use no model, just a name in and a string out.
 */
#include "pages/ui_controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "launcher/home.h"

namespace ui_controls_test {
namespace {

TEST(ControlsModelTest, Defaults) {
  kestrin_controls c;
  // The 0x5A fill exposes a field that the defaults skip: it would hold the pattern and fail
  // against 0, where zeroed memory would pass by luck.
  std::memset(&c, 0x5A, sizeof c);
  kestrin_controls_defaults(&c);
  const char *keys[8] = {"Right", "Left", "Up", "Down", "X", "Z", "Backspace", "Return"};
  const char *pads[4] = {"a", "b", "back", "start"};
  const char *hotkey_keys[6] = {"A", "S", "Q", "W", "Left Shift", "Left Ctrl"};
  const char *hotkey_pads[4] = {"x", "y", "leftshoulder", "rightshoulder"};
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(c.keys[i], keys[i]);
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(c.pads[i], pads[i]);
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(c.hotkey_keys[i], hotkey_keys[i]);
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(c.hotkey_pads[i], hotkey_pads[i]);
  EXPECT_STREQ(c.menu_pad, "leftstick");
  for (const auto &game : c.item_names) {
    for (const auto &name : game) EXPECT_STREQ(name, "");
  }
  EXPECT_EQ(c.swim_hold, 0);
  EXPECT_EQ(c.menu_tip, 0);
  EXPECT_EQ(c.hotkeys_tip, 0);
  EXPECT_EQ(c.cursor_column, 0);
  EXPECT_EQ(c.cursor_row, 0);
  EXPECT_EQ(c.capture, 0);
  EXPECT_EQ(c.tab, 0);
}

TEST(ControlsModelTest, OpenResetsTheCursor) {
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  home->controls.cursor_column = 3;
  home->controls.cursor_row = 10;
  home->controls.capture = 1;
  home->controls.tab = 2;
  // Unlike the four fields above, this one must survive the open, so it gets a value other than
  // its default.
  home->controls.swim_hold = 1;
  kestrin_controls_open(home.get());
  EXPECT_EQ(home->state, 3);
  EXPECT_EQ(home->controls.cursor_column, 0);
  EXPECT_EQ(home->controls.cursor_row, 0);
  EXPECT_EQ(home->controls.capture, 0);
  EXPECT_EQ(home->controls.tab, 0);
  EXPECT_EQ(home->controls.swim_hold, 1);
}

TEST(ControlsModelTest, ButtonLabels) {
  // Names without a label come back as they are, as dpup does, and LeftStick finds L3 despite its
  // capitals.
  const char *pairs[][2] = {{"a", "A"},
                            {"b", "B"},
                            {"x", "X"},
                            {"y", "Y"},
                            {"back", "Back"},
                            {"start", "Start"},
                            {"guide", "Guide"},
                            {"leftshoulder", "LB"},
                            {"rightshoulder", "RB"},
                            {"lefttrigger", "LT"},
                            {"righttrigger", "RT"},
                            {"leftstick", "L3"},
                            {"rightstick", "R3"},
                            {"LeftStick", "L3"},
                            {"dpup", "dpup"},
                            {"misc1", "misc1"},
                            {"", ""}};
  for (const auto &p : pairs) EXPECT_STREQ(kestrin_controls_button_label(p[0]), p[1]) << p[0];
  // Null gives an empty string, not a null pointer.
  EXPECT_STREQ(kestrin_controls_button_label(nullptr), "");
}

}  // namespace
}  // namespace ui_controls_test
