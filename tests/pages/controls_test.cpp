/*
 * Tests the model behind a controls settings page: default bindings, cell texts, cursor movement,
 * capture of a new key or button, toggles, tabs and reminder tips. Most tests build a fresh
 * kestrin_home, place the cursor or start a capture, drive the model with actions, clicks, hovers
 * or captured names, then read back its fields and texts. Actions 0 to 3 are up, down, left and
 * right, 4 activates and 5 goes back. Act, click and capture calls return 15 when they write a
 * binding or setting, and 0 otherwise. Design 0 is the wide layout; design 1 is the narrow one
 * split into tabs.
 */
#include "pages/controls.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "pages/home.h"
#include "launcher/home_nav.h"
#include "pages/controls_nav.h"

namespace controls_test {
namespace {

TEST(ControlsModelTest, Defaults) {
  kestrin_controls c;
  // Fills the struct with a non-zero pattern first, so a field that the defaults forget to write
  // shows up as garbage instead of passing as a lucky zero or empty string.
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
  // Item names are held per game and then per slot, and start out empty for each pair.
  for (const auto &game : c.item_names) {
    for (const auto &name : game) EXPECT_STREQ(name, "");
  }
  EXPECT_EQ(c.swim_hold, 0);
  EXPECT_EQ(c.menu_tip, 0);
  EXPECT_EQ(c.hotkeys_tip, 0);
  EXPECT_EQ(c.cursor_column, kestrin_controls_column_keys);
  EXPECT_EQ(c.cursor_row, 0);
  EXPECT_EQ(c.capture, 0);
  EXPECT_EQ(c.tab, kestrin_controls_tab_buttons);
}

// The cursor, capture and tab belong to one visit of the page and are reset by opening it.
// swim_hold is a setting, so the value 1 written before the open must still be there after it.
// State 3 is the controls page.
TEST(ControlsModelTest, OpenResetsTheCursor) {
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  home->controls.cursor_column = kestrin_controls_column_hotkey_pads;
  home->controls.cursor_row = kestrin_controls_row_menu_pad;
  home->controls.capture = 1;
  home->controls.tab = kestrin_controls_tab_in_game;
  home->controls.swim_hold = 1;
  kestrin_controls_open(home.get());
  EXPECT_EQ(home->state, 3);
  EXPECT_EQ(home->controls.cursor_column, kestrin_controls_column_keys);
  EXPECT_EQ(home->controls.cursor_row, 0);
  EXPECT_EQ(home->controls.capture, 0);
  EXPECT_EQ(home->controls.tab, kestrin_controls_tab_buttons);
  EXPECT_EQ(home->controls.swim_hold, 1);
}

// Every name of the product's table gets its label, in any case; other names stay as they are.
TEST(ControlsModelTest, ButtonLabels) {
  for (const kestrin_controls_button_label_entry &l : kestrin_controls_button_labels) {
    EXPECT_STREQ(kestrin_controls_button_label(l.name), l.label) << l.name;
    std::string upper = l.name;
    // toupper is undefined for negative values, which a plain char may hold, so the character goes
    // through unsigned char first.
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_STREQ(kestrin_controls_button_label(upper.c_str()), l.label) << upper;
  }
  EXPECT_STREQ(kestrin_controls_button_label("leftshoulder"), "LB");
  EXPECT_STREQ(kestrin_controls_button_label("LeftStick"), "L3");
  // Names without an entry come back unchanged, the empty one included. A null pointer, tested
  // next, gives an empty string rather than a null result, so callers can print what they get.
  for (const char *other : {"dpup", "misc1", ""}) EXPECT_STREQ(kestrin_controls_button_label(other), other);
  EXPECT_STREQ(kestrin_controls_button_label(nullptr), "");
}


// What a cell shows when its binding has been emptied, written as escaped UTF-8 bytes. A cell that
// has no binding to show gives an empty string instead, so the two cases stay distinguishable.
constexpr const char *kDash = "\xE2\x80\x94";

// Gives each test its own initialised home, already on the controls page with the cursor on the
// first key cell. The unique_ptr owns it, so pointers taken with get() are good only while the
// caller keeps the result.
std::unique_ptr<kestrin_home> controls_home(int design = 0) {
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  home->design = design;
  kestrin_controls_open(home.get());
  return home;
}

// Writes the cursor fields directly, without the column fixing or the locked-cell check that
// hovering goes through. Tests can therefore start from positions such as the pad column of the
// Reset row.
void put(kestrin_home *home, int32_t column, int32_t row) {
  home->controls.cursor_column = column;
  home->controls.cursor_row = row;
}

// Starts a capture on a cell.
void capture_at(kestrin_home *home, int32_t column, int32_t row) {
  // The assertions need a function returning void, and when one fails it leaves only this helper:
  // the calling steps carry on. Starting a capture returns 0, because no binding has changed yet.
  put(home, column, row);
  ASSERT_EQ(kestrin_controls_act(home, 4), 0);
  ASSERT_EQ(home->controls.capture, 1);
}

// Walks each column over its own row range. The key column has eight buttons; the pad column has
// the same rows, but its first four show a fixed D-pad text, and the stored pads begin at row 4.
// Row 6 of the pad column, for example, shows pads[2], which is Back.
TEST(ControlsModelTest, DefaultCellTexts) {
  auto home = controls_home();
  const char *keys[8] = {"Right", "Left", "Up", "Down", "X", "Z", "Backspace", "Return"};
  for (int row = 0; row < kestrin_controls_button_count; ++row)
    EXPECT_STREQ(kestrin_controls_cell_text(home.get(), kestrin_controls_column_keys, row), keys[row]);
  for (int row = 0; row < kestrin_controls_dpad_count; ++row)
    EXPECT_STREQ(kestrin_controls_cell_text(home.get(), kestrin_controls_column_pads, row), "D-pad, left stick");
  const char *pads[4] = {"A", "B", "Back", "Start"};
  for (int row = kestrin_controls_dpad_count; row < kestrin_controls_button_count; ++row)
    EXPECT_STREQ(kestrin_controls_cell_text(home.get(), kestrin_controls_column_pads, row),
                 pads[row - kestrin_controls_dpad_count]);
  const char *hotkeys[6] = {"A", "S", "Q", "W", "Left Shift", "Left Ctrl"};
  for (int row = 0; row < kestrin_controls_hotkey_count; ++row)
    EXPECT_STREQ(kestrin_controls_cell_text(home.get(), kestrin_controls_column_hotkey_keys, row), hotkeys[row]);
  const char *hotkey_pads[4] = {"X", "Y", "LB", "RB"};
  for (int row = 0; row < kestrin_controls_slot_count; ++row)
    EXPECT_STREQ(kestrin_controls_cell_text(home.get(), kestrin_controls_column_hotkey_pads, row), hotkey_pads[row]);
  // The menu pad is a single cell that spans the grid, so asking for it through whichever column
  // gives the same text.
  for (int column = 0; column < kestrin_controls_column_count; ++column)
    EXPECT_STREQ(kestrin_controls_cell_text(home.get(), column, kestrin_controls_row_menu_pad), "L3");
  for (int slot = 0; slot < kestrin_controls_slot_count; ++slot)
    EXPECT_STREQ(kestrin_controls_item(home.get(), slot), "");
  // Cells without a binding, and out of range.
  const int32_t blank[][2] = {{2, 6}, {3, 4}, {0, 8}, {0, 9}, {2, -1}, {0, -1}, {4, 0}, {-1, 2}, {1, -3}};
  // Covers rows past the last hotkey key (2,6) and the last slot (3,4), rows below the eight
  // buttons, rows above the grid and columns on both sides of it. None of them may index outside
  // the binding arrays.
  for (const auto &b : blank) EXPECT_STREQ(kestrin_controls_cell_text(home.get(), b[0], b[1]), "") << b[0] << b[1];
  // An empty string in the stored name is what unbound means, so clearing the first byte is enough
  // to turn the text into the dash.
  home->controls.menu_pad[0] = 0;
  EXPECT_STREQ(
      kestrin_controls_cell_text(home.get(), kestrin_controls_column_hotkey_keys, kestrin_controls_row_menu_pad),
      kDash);
  home->controls.keys[3][0] = 0;
  EXPECT_STREQ(kestrin_controls_cell_text(home.get(), kestrin_controls_column_keys, 3), kDash);
}

TEST(ControlsModelTest, GridCells) {
  // The loops run one column past each side and beyond the rows on both ends, so the limits are
  // probed from outside as well as inside.
  for (int column = -1; column <= 4; ++column)
    for (int row = -3; row <= 11; ++row) {
      bool exists = false;
      // Row 10 is the menu pad and exists in each of the four columns. The other rows depend on
      // the column: (2,5) exists, while (3,5) does not because there are only four slot pads.
      if (column >= 0 && column <= 3 && row == 10) exists = true;
      if ((column == 0 || column == 1) && row >= 0 && row <= 9) exists = true;
      if (column == 2 && row >= -1 && row <= 5) exists = true;
      if (column == 3 && row >= -1 && row <= 3) exists = true;
      EXPECT_EQ(kestrin_controls_cell_exists(column, row), exists ? 1 : 0) << column << "," << row;
      // Locked is narrower than existing: (1,2) exists but is locked, as the D-pad rows of the pad
      // column cannot be rebound, while (1,4) exists and is free to change. The comparison chain
      // binds tighter than the conditional, so the whole of it picks 1 or 0.
      EXPECT_EQ(kestrin_controls_cell_locked(column, row), column == 1 && row >= 0 && row <= 3 ? 1 : 0);
    }
}

// One edge case: a sequence of steps on a fresh home, then what must hold.
struct edge_case {
  // Reported through SCOPED_TRACE, so a failure inside a lambda can be tied to its case.
  const char *name;
  // Gets a writable home with the cursor on the first key cell and may hold expectations of its
  // own, for the return values that cannot be read back later. The check then sees the same home
  // as const.
  std::function<void(kestrin_home *)> steps;
  std::function<void(const kestrin_home *)> check;
};

// Covers the capture rules. An accepted name is stored in the waiting cell, taken away from the
// cell that held it, and ends the capture. A refused name returns 0 and leaves the capture
// waiting. Escape ends it and keeps the old binding.
TEST(ControlsModelTest, EdgeCases) {
  const edge_case cases[] = {
      {"X bound to B clears A's X",
       [](kestrin_home *h) {
         // Row 5 is B's key, and X starts out on row 4, A's key. Storing it in row 5 must empty
         // row 4, so that one key never drives two buttons, and the prompt then tells the user
         // what was lost.
         capture_at(h, 0, 5);
         EXPECT_EQ(kestrin_controls_capture_key(h, "X"), 15);
       },
       [](const kestrin_home *h) {
         EXPECT_STREQ(h->controls.keys[5], "X");
         EXPECT_STREQ(h->controls.keys[4], "");
         EXPECT_STREQ(kestrin_controls_cell_text(h, kestrin_controls_column_keys, 4), kDash);
         EXPECT_EQ(h->controls.capture, 0);
         EXPECT_STREQ(kestrin_controls_prompt(h), "X was on A: A is now unbound.");
       }},
      {"the line of a taken key goes at the next action; a free key says nothing",
       [](kestrin_home *h) {
         capture_at(h, 0, 5);
         EXPECT_EQ(kestrin_controls_capture_key(h, "X"), 15);
         // Any action would do here; moving down is enough to drop the message about X. K is held
         // by no cell, so binding it afterwards must not bring up a new message.
         kestrin_controls_act(h, 1);
         capture_at(h, 0, 6);
         EXPECT_EQ(kestrin_controls_capture_key(h, "K"), 15);
       },
       [](const kestrin_home *h) {
         EXPECT_STREQ(h->controls.keys[6], "K");
         EXPECT_STREQ(kestrin_controls_prompt(h), "");
       }},
      {"x clears X regardless of case",
       [](kestrin_home *h) {
         capture_at(h, 0, 5);
         // The comparison ignores case but the stored name keeps the spelling it came with: the
         // cell holds x, and the X on A is still recognised as the same key and removed.
         EXPECT_EQ(kestrin_controls_capture_key(h, "x"), 15);
       },
       [](const kestrin_home *h) {
         EXPECT_STREQ(h->controls.keys[5], "x");
         EXPECT_STREQ(h->controls.keys[4], "");
       }},
      {"S on A clears Slot 2: one pool of 14 keys",
       [](kestrin_home *h) {
         // The eight button keys and six hotkey keys are searched together. S sits in
         // hotkey_keys[1], shown to the user as Slot 2, so binding it to A empties that entry and
         // leaves its neighbour alone.
         capture_at(h, 0, 4);
         EXPECT_EQ(kestrin_controls_capture_key(h, "S"), 15);
       },
       [](const kestrin_home *h) {
         EXPECT_STREQ(h->controls.keys[4], "S");
         EXPECT_STREQ(h->controls.hotkey_keys[1], "");
         EXPECT_STREQ(h->controls.hotkey_keys[0], "A");
         EXPECT_STREQ(kestrin_controls_prompt(h), "S was on Slot 2: Slot 2 is now unbound.");
       }},
      {"a hotkey key clears a game key",
       [](kestrin_home *h) {
         // The same pool seen from the other side: the last hotkey key takes Return away from
         // keys[7].
         capture_at(h, 2, 5);
         EXPECT_EQ(kestrin_controls_capture_key(h, "Return"), 15);
       },
       [](const kestrin_home *h) {
         EXPECT_STREQ(h->controls.hotkey_keys[5], "Return");
         EXPECT_STREQ(h->controls.keys[7], "");
       }},
      {"F5 while a key cell waits binds nothing, Escape keeps the old binding",
       [](kestrin_home *h) {
         capture_at(h, 0, 6);
         // These function keys can't be bound, in either case of letter. Each refusal leaves the
         // capture waiting and the prompt unchanged, so the user can simply press another key.
         for (const char *fixed : {"F2", "F3", "F5", "F7", "F11", "f5"}) {
           EXPECT_EQ(kestrin_controls_capture_key(h, fixed), 0);
           EXPECT_EQ(h->controls.capture, 1);
           EXPECT_STREQ(kestrin_controls_prompt(h), "Press a key \xC2\xB7 Esc cancels");
         }
         // Cancelling returns 0 although the capture state changes, because no binding was
         // written.
         EXPECT_EQ(kestrin_controls_capture_key(h, "Escape"), 0);
       },
       [](const kestrin_home *h) {
         EXPECT_EQ(h->controls.capture, 0);
         EXPECT_STREQ(h->controls.keys[6], "Backspace");
         EXPECT_STREQ(kestrin_controls_prompt(h), "");
       }},
      {"a name holding a control byte binds nothing: the settings could not keep it",
       [](kestrin_home *h) {
         capture_at(h, 0, 6);
         // A control byte makes the whole name unusable wherever it stands: at the end, after a
         // longer name, or alone. Byte 0x7f counts as one too, though it lies above the printable
         // characters.
         for (const char *name : {"K\x7f", "Tab\x01", "\n"}) EXPECT_EQ(kestrin_controls_capture_key(h, name), 0);
         EXPECT_EQ(h->controls.capture, 1);
         // Ends the key capture before the next one starts, since an activate action is ignored
         // while a capture is waiting.
         EXPECT_EQ(kestrin_controls_capture_key(h, "Escape"), 0);
         capture_at(h, 1, 4);
         // The button path applies the same rule. This capture is left open on purpose, so the
         // check can see that the refusal did not end it.
         EXPECT_EQ(kestrin_controls_capture_button(h, "x\x1b"), 0);
       },
       [](const kestrin_home *h) {
         EXPECT_EQ(h->controls.capture, 1);
         EXPECT_STREQ(h->controls.keys[6], "Backspace");
         EXPECT_STREQ(h->controls.pads[0], "a");
       }},
      {"a key while a pad cell waits is ignored, Escape still cancels",
       [](kestrin_home *h) {
         capture_at(h, 1, 4);
         // Key and button captures are separate: a pad cell ignores keyboard names apart from
         // Escape, which has to work there so a user without a working gamepad can get out.
         EXPECT_EQ(kestrin_controls_capture_key(h, "K"), 0);
         EXPECT_EQ(h->controls.capture, 1);
         EXPECT_EQ(kestrin_controls_capture_key(h, "Escape"), 0);
       },
       [](const kestrin_home *h) {
         EXPECT_EQ(h->controls.capture, 0);
         EXPECT_STREQ(h->controls.pads[0], "a");
         // Looks through the whole key array, because a misplaced K might have landed in a row
         // other than the one captured.
         for (const auto &key : h->controls.keys) EXPECT_STRNE(key, "K");
       }},
      {"a key while the menu pad waits is ignored, Escape still cancels",
       [](kestrin_home *h) {
         capture_at(h, 2, 10);
         EXPECT_EQ(kestrin_controls_capture_key(h, "K"), 0);
         EXPECT_EQ(h->controls.capture, 1);
         // The waiting text of the menu pad cell is shorter than that of an ordinary pad cell,
         // which reads "Press a button" with the same ending.
         EXPECT_STREQ(kestrin_controls_cell_text(h, kestrin_controls_column_hotkey_keys, kestrin_controls_row_menu_pad),
                      "Press\xE2\x80\xA6");
         // Escape is matched without regard to case, like the key names.
         EXPECT_EQ(kestrin_controls_capture_key(h, "escape"), 0);
       },
       [](const kestrin_home *h) {
         EXPECT_EQ(h->controls.capture, 0);
         EXPECT_STREQ(h->controls.menu_pad, "leftstick");
       }},
      {"a button while a key cell waits is ignored",
       [](kestrin_home *h) {
         capture_at(h, 0, 0);
         // The button x is in use on Slot 1, so the test also shows that an ignored name takes
         // nothing away from its owner as far as the waiting cell is concerned.
         EXPECT_EQ(kestrin_controls_capture_button(h, "x"), 0);
       },
       [](const kestrin_home *h) {
         EXPECT_EQ(h->controls.capture, 1);
         EXPECT_STREQ(h->controls.keys[0], "Right");
       }},
      {"dpup to a pad refused",
       [](kestrin_home *h) {
         capture_at(h, 3, 2);
         // The directions of the D-pad belong to the four locked rows, so they are refused for
         // slot pads, again in any case. The cell keeps its old button and goes on waiting.
         for (const char *d : {"dpup", "dpdown", "dpleft", "DPRIGHT"})
           EXPECT_EQ(kestrin_controls_capture_button(h, d), 0);
       },
       [](const kestrin_home *h) {
         EXPECT_EQ(h->controls.capture, 1);
         EXPECT_STREQ(h->controls.hotkey_pads[2], "leftshoulder");
       }},
      {"guide or a used pad to the menu pad refused",
       [](kestrin_home *h) {
         capture_at(h, 2, 10);
         // The menu pad never takes a button from another cell. Besides guide and the D-pad it
         // refuses what the game pads hold (a, back) and what the slots hold (x, rightshoulder),
         // and keeps waiting. A free one such as righttrigger is accepted.
         for (const char *refused : {"guide", "dpup", "a", "back", "x", "rightshoulder"})
           EXPECT_EQ(kestrin_controls_capture_button(h, refused), 0) << refused;
         EXPECT_EQ(h->controls.capture, 1);
         EXPECT_EQ(kestrin_controls_capture_button(h, "righttrigger"), 15);
       },
       [](const kestrin_home *h) {
         EXPECT_EQ(h->controls.capture, 0);
         EXPECT_STREQ(h->controls.menu_pad, "righttrigger");
         EXPECT_STREQ(kestrin_controls_cell_text(h, kestrin_controls_column_hotkey_keys, kestrin_controls_row_menu_pad),
                      "RT");
       }},
      {"x to the A pad clears Slot 1's pad",
       [](kestrin_home *h) {
         capture_at(h, 1, 4);
         EXPECT_STREQ(kestrin_controls_cell_text(h, kestrin_controls_column_pads, 4), "Press a button\xE2\x80\xA6");
         // Ordinary pads do take buttons from each other: x moves from Slot 1 to A, and Slot 1 is
         // left showing the dash. The message uses the label X, not the stored name x.
         EXPECT_EQ(kestrin_controls_capture_button(h, "x"), 15);
       },
       [](const kestrin_home *h) {
         EXPECT_STREQ(h->controls.pads[0], "x");
         EXPECT_STREQ(h->controls.hotkey_pads[0], "");
         EXPECT_STREQ(kestrin_controls_cell_text(h, kestrin_controls_column_hotkey_pads, 0), kDash);
         EXPECT_STREQ(kestrin_controls_prompt(h), "X was on Slot 1: Slot 1 is now unbound.");
       }},
      {"leftstick to B leaves both holding it",
       [](kestrin_home *h) {
         capture_at(h, 1, 5);
         // The rule is one-sided. A game pad may take the button of the menu pad without emptying
         // it, so both hold leftstick afterwards, while kestrin_controls_menu_free then answers 0
         // for that name.
         EXPECT_EQ(kestrin_controls_capture_button(h, "leftstick"), 15);
       },
       [](const kestrin_home *h) {
         EXPECT_STREQ(h->controls.pads[1], "leftstick");
         EXPECT_STREQ(h->controls.menu_pad, "leftstick");
         EXPECT_EQ(kestrin_controls_menu_free(&h->controls, "leftstick"), 0);
       }},
      {"Reset keeps the item names, Hold and the cursor and zeroes both tip counts",
       [](kestrin_home *h) {
         // Changes something in each group of fields before the reset: names and Hold that must
         // survive, bindings that must return to their defaults, and tip counts that must go back
         // to 0, even the -1 that marks a finished tip.
         std::snprintf(h->controls.item_names[0][2], 32, "%s", "Seed Shooter");
         h->controls.swim_hold = 1;
         h->controls.menu_tip = -1;
         h->controls.hotkeys_tip = 2;
         std::snprintf(h->controls.keys[0], 32, "%s", "D");
         h->controls.pads[3][0] = 0;
         std::snprintf(h->controls.menu_pad, 32, "%s", "rightstick");
         h->controls.tab = kestrin_controls_tab_in_game;
         // The cursor is placed on Reset so that the action fires it. The check expects the cursor
         // and tab to be where they were, as the user is still looking at that row.
         put(h, kestrin_controls_column_keys, kestrin_controls_row_reset);
         EXPECT_EQ(kestrin_controls_act(h, 4), 15);
       },
       [](const kestrin_home *h) {
         EXPECT_STREQ(h->controls.keys[0], "Right");
         EXPECT_STREQ(h->controls.pads[3], "start");
         EXPECT_STREQ(h->controls.menu_pad, "leftstick");
         EXPECT_STREQ(h->controls.item_names[0][2], "Seed Shooter");
         EXPECT_EQ(h->controls.swim_hold, 1);
         EXPECT_EQ(h->controls.cursor_column, kestrin_controls_column_keys);
         EXPECT_EQ(h->controls.cursor_row, kestrin_controls_row_reset);
         EXPECT_EQ(h->controls.tab, kestrin_controls_tab_in_game);
         EXPECT_EQ(h->controls.menu_tip, 0);
         EXPECT_EQ(h->controls.hotkeys_tip, 0);
         EXPECT_EQ(h->controls.capture, 0);
       }},
      {"a long name is cut to 31 characters",
       [](kestrin_home *h) {
         capture_at(h, 0, 0);
         // The name has 36 characters and the field 32 bytes. The 26 letters and the digits 0 to 4
         // make 31, and the last byte holds the terminator.
         EXPECT_EQ(kestrin_controls_capture_key(h, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), 15);
       },
       [](const kestrin_home *h) { EXPECT_STREQ(h->controls.keys[0], "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"); }},
      {"no capture: keys and buttons do nothing",
       [](kestrin_home *h) {
         EXPECT_EQ(kestrin_controls_capture_key(h, "K"), 0);
         EXPECT_EQ(kestrin_controls_capture_button(h, "x"), 0);
         // Activating a locked D-pad cell starts no capture, so its fixed text cannot be replaced.
         put(h, kestrin_controls_column_pads, 2);
         EXPECT_EQ(kestrin_controls_act(h, 4), 0);
       },
       [](const kestrin_home *h) {
         EXPECT_EQ(h->controls.capture, 0);
         EXPECT_STREQ(h->controls.keys[0], "Right");
       }},
      {"back ends a capture, other actions are ignored",
       [](kestrin_home *h) {
         capture_at(h, 0, 2);
         // While a capture waits, the moves and activate do nothing. Otherwise the cursor could
         // leave row 2 and the next key would be stored in the wrong cell.
         for (int a = 0; a < 5; ++a) EXPECT_EQ(kestrin_controls_act(h, a), 0);
         EXPECT_EQ(h->controls.capture, 1);
         EXPECT_EQ(h->controls.cursor_row, 2);
         // The mouse is held off in the same way: the hover must not move the cursor, and the
         // click on Reset must neither reset the bindings nor end the capture.
         kestrin_controls_hover(h, kestrin_controls_column_keys, 5);
         EXPECT_EQ(kestrin_controls_click(h, kestrin_controls_column_keys, kestrin_controls_row_reset, -1), 0);
         EXPECT_EQ(h->controls.cursor_row, 2);
         // Back only ends the capture here and the page stays open in state 3. Without a capture
         // the same action leaves the page.
         EXPECT_EQ(kestrin_controls_act(h, 5), 0);
       },
       [](const kestrin_home *h) {
         EXPECT_EQ(h->controls.capture, 0);
         EXPECT_EQ(h->state, 3);
       }},
  };
  for (const edge_case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new home, since captures, messages and bindings left by one would change
    // the outcome of the next.
    auto home = controls_home();
    c.steps(home.get());
    c.check(home.get());
  }
}

// (design, start column, row, tab, action) -> (column, row).
struct move_case {
  int design;
  int32_t column, row, tab;
  // Only the direction actions 0 to 3 are used here.
  int32_t action;
  int32_t to_column, to_row;
};

TEST(ControlsModelTest, Navigation) {
  // In design 0 the cursor moves across the groups whatever the tab is: from the menu pad with the
  // in-game tab set, left goes to the pad column. In design 1 the moves stay within the cells of
  // the current tab and the tab row. Rows that span several columns have one home column, and
  // landing there fixes the cursor to it; for the menu pad that is column 2 in design 0 and column
  // 0 in design 1.
  const move_case cases[] = {
      {0, kestrin_controls_column_hotkey_keys, 5, kestrin_controls_tab_buttons, 1, kestrin_controls_column_hotkey_keys,
       kestrin_controls_row_menu_pad},  // Bind to A down to the menu pad
      {0, kestrin_controls_column_hotkey_keys, kestrin_controls_row_menu_pad, kestrin_controls_tab_in_game, 0,
       kestrin_controls_column_hotkey_keys, 5},  // and back up
      {0, kestrin_controls_column_keys, 0, kestrin_controls_tab_buttons, 3, kestrin_controls_column_pads,
       4},  // right from Right's key lands on A's pad
      {0, kestrin_controls_column_keys, kestrin_controls_row_reset, kestrin_controls_tab_buttons, 3,
       kestrin_controls_column_keys, kestrin_controls_row_reset},  // right on Reset stays
      {0, kestrin_controls_column_keys, 7, kestrin_controls_tab_buttons, 1, kestrin_controls_column_keys,
       kestrin_controls_row_reset},
      {0, kestrin_controls_column_keys, kestrin_controls_row_reset, kestrin_controls_tab_buttons, 1,
       kestrin_controls_column_keys, kestrin_controls_row_swimming},
      {0, kestrin_controls_column_keys, kestrin_controls_row_swimming, kestrin_controls_tab_buttons, 1,
       kestrin_controls_column_keys, kestrin_controls_row_swimming},  // nothing below Swimming
      {0, kestrin_controls_column_keys, 0, kestrin_controls_tab_buttons, 0, kestrin_controls_column_keys,
       0},  // nothing above the first row
      {0, kestrin_controls_column_pads, 4, kestrin_controls_tab_buttons, 0, kestrin_controls_column_pads,
       4},  // the d-pad's pad cells are not candidates
      {0, kestrin_controls_column_pads, 4, kestrin_controls_tab_buttons, 2, kestrin_controls_column_keys, 4},
      {0, kestrin_controls_column_pads, 6, kestrin_controls_tab_buttons, 3, kestrin_controls_column_hotkey_keys,
       5},  // nearest row of the hotkey keys
      {0, kestrin_controls_column_hotkey_keys, 0, kestrin_controls_tab_hotkeys, 0, kestrin_controls_column_hotkey_keys,
       kestrin_controls_row_item_hotkeys},  // up to Item hotkeys
      {0, kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys, kestrin_controls_tab_hotkeys, 3,
       kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys},  // then right: fixed back to column 2
      {0, kestrin_controls_column_hotkey_pads, 3, kestrin_controls_tab_hotkeys, 1, kestrin_controls_column_hotkey_keys,
       kestrin_controls_row_menu_pad},  // the menu pad counts as row 7; fixed to column 2
      {0, kestrin_controls_column_hotkey_keys, kestrin_controls_row_menu_pad, kestrin_controls_tab_in_game, 2,
       kestrin_controls_column_pads, 7},
      {1, kestrin_controls_column_keys, kestrin_controls_row_tabs, kestrin_controls_tab_buttons, 1,
       kestrin_controls_column_keys, 0},  // Buttons tab: down from the tab row to (0,0)
      {1, kestrin_controls_column_keys, 0, kestrin_controls_tab_buttons, 3, kestrin_controls_column_keys,
       kestrin_controls_row_tabs},  // right from (0,0): the tab row is nearer than A's pad
      {1, kestrin_controls_column_keys, kestrin_controls_row_tabs, kestrin_controls_tab_in_game, 1,
       kestrin_controls_column_keys, kestrin_controls_row_menu_pad},  // In game: tab row, menu pad, Swimming
      {1, kestrin_controls_column_keys, kestrin_controls_row_menu_pad, kestrin_controls_tab_in_game, 1,
       kestrin_controls_column_keys, kestrin_controls_row_swimming},
      {1, kestrin_controls_column_keys, kestrin_controls_row_swimming, kestrin_controls_tab_in_game, 0,
       kestrin_controls_column_keys, kestrin_controls_row_menu_pad},
      {1, kestrin_controls_column_keys, kestrin_controls_row_menu_pad, kestrin_controls_tab_in_game, 0,
       kestrin_controls_column_keys, kestrin_controls_row_tabs},
      {1, kestrin_controls_column_hotkey_keys, kestrin_controls_row_tabs, kestrin_controls_tab_hotkeys, 1,
       kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys},  // Hotkeys tab
      {1, kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys, kestrin_controls_tab_hotkeys, 1,
       kestrin_controls_column_hotkey_keys, 0},
      {1, kestrin_controls_column_hotkey_keys, 0, kestrin_controls_tab_hotkeys, 0, kestrin_controls_column_hotkey_keys,
       kestrin_controls_row_item_hotkeys},
      {1, kestrin_controls_column_hotkey_keys, 5, kestrin_controls_tab_hotkeys, 3, kestrin_controls_column_hotkey_pads,
       3},
      {1, kestrin_controls_column_keys, 7, kestrin_controls_tab_buttons, 1, kestrin_controls_column_keys,
       kestrin_controls_row_reset},
      {1, kestrin_controls_column_pads, kestrin_controls_row_reset, kestrin_controls_tab_buttons, 0,
       kestrin_controls_column_keys, 7},  // Reset settles to column 0 first
  };
  for (const move_case &c : cases) {
    auto home = controls_home(c.design);
    put(home.get(), c.column, c.row);
    // Set after controls_home, because opening the page puts the tab back to Buttons.
    home->controls.tab = c.tab;
    // Calls the move itself, not kestrin_controls_act. Through act, left and right on the Item
    // hotkeys and Swimming rows switch the setting, so the entry that goes right from Item hotkeys
    // could not be tested that way.
    kestrin_controls_move(home.get(), c.action);
    EXPECT_EQ(home->controls.cursor_column, c.to_column)
        << c.design << " (" << c.column << "," << c.row << ") action " << c.action;
    EXPECT_EQ(home->controls.cursor_row, c.to_row)
        << c.design << " (" << c.column << "," << c.row << ") action " << c.action;
  }
}

TEST(ControlsModelTest, SwimmingAndItemHotkeysToggleBothWays) {
  auto home = controls_home();
  put(home.get(), kestrin_controls_column_keys, kestrin_controls_row_swimming);
  // Swimming has two values, so left and right do the same thing: 0 becomes 1 and then 0 again,
  // and the cursor stays on the row.
  EXPECT_EQ(kestrin_controls_act(home.get(), 2), 15);
  EXPECT_EQ(home->controls.swim_hold, 1);
  EXPECT_EQ(kestrin_controls_act(home.get(), 3), 15);
  EXPECT_EQ(home->controls.swim_hold, 0);
  EXPECT_EQ(home->controls.cursor_row, kestrin_controls_row_swimming);
  // Item hotkeys: equip becomes off, off becomes use, both directions.
  home->games[0].item_hotkeys = 2;
  home->controls.hotkeys_tip = 1;
  home->hotkeys_tip_line = 1;
  put(home.get(), kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys);
  EXPECT_EQ(kestrin_controls_act(home.get(), 3), 15);
  EXPECT_EQ(home->games[0].item_hotkeys, 0);
  // Switching hotkeys off leaves the tip count and its visible line alone. Switching them on, as
  // the next action does, sets the count to -1 and hides the line, since the user has found the
  // feature.
  EXPECT_EQ(home->controls.hotkeys_tip, 1);
  EXPECT_EQ(kestrin_controls_act(home.get(), 2), 15);
  EXPECT_EQ(home->games[0].item_hotkeys, 1);
  EXPECT_EQ(home->controls.hotkeys_tip, -1);
  EXPECT_EQ(home->hotkeys_tip_line, 0);
  // Activate switches the row as well, here from use (1) back to off (0).
  EXPECT_EQ(kestrin_controls_act(home.get(), 4), 15);
  EXPECT_EQ(home->games[0].item_hotkeys, 0);
  // Locked, or a fan game: nothing changes.
  home->item_hotkeys_locked = 1;
  EXPECT_EQ(kestrin_controls_act(home.get(), 3), 0);
  EXPECT_EQ(home->games[0].item_hotkeys, 0);
  home->item_hotkeys_locked = 0;
  // hero selects the entry of games in use: 0 and 1 are the two main games, and 2 is the fan game
  // entry, which is why games[2] is read below.
  home->hero = 2;
  home->fan_game = 3;  // Gifts of Kinomi
  EXPECT_EQ(kestrin_controls_act(home.get(), 3), 0);
  EXPECT_EQ(home->games[2].item_hotkeys, 0);
  EXPECT_EQ(
      kestrin_controls_click(home.get(), kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys, 1), 0);
  // Swim hold refused while locked, or paused over a game refusing it.
  put(home.get(), kestrin_controls_column_keys, kestrin_controls_row_swimming);
  home->swim_hold_locked = 1;
  EXPECT_EQ(kestrin_controls_act(home.get(), 4), 0);
  home->swim_hold_locked = 0;
  home->paused = 1;
  // hero is still 2 from the fan game step, so the refusal has to be set on games[2] to count for
  // the paused game. The chip click must respect it just as the action does.
  home->games[2].refusals = 4;
  EXPECT_EQ(kestrin_controls_act(home.get(), 3), 0);
  EXPECT_EQ(kestrin_controls_click(home.get(), kestrin_controls_column_keys, kestrin_controls_row_swimming, 1), 0);
  EXPECT_EQ(home->controls.swim_hold, 0);
}

TEST(ControlsModelTest, TabRowActions) {
  auto wide = controls_home(0);
  // Indexed by tab: the cell on which moving down from the tab row lands. Item hotkeys comes
  // before the first hotkey key, and the menu pad before Swimming.
  const int32_t firsts[kestrin_controls_tab_count][2] = {
      {kestrin_controls_column_keys, 0},
      {kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys},
      {kestrin_controls_column_hotkey_keys, kestrin_controls_row_menu_pad}};
  for (int32_t tab = 0; tab < kestrin_controls_tab_count; ++tab) {
    put(wide.get(), kestrin_controls_column_keys, kestrin_controls_row_tabs);
    wide->controls.tab = tab;
    EXPECT_EQ(kestrin_controls_act(wide.get(), 1), 0);
    EXPECT_EQ(wide->controls.cursor_column, firsts[tab][0]);
    EXPECT_EQ(wide->controls.cursor_row, firsts[tab][1]);
  }
  auto narrow = controls_home(1);
  put(narrow.get(), kestrin_controls_column_keys, kestrin_controls_row_tabs);
  // Right, then activate, then right again step through Buttons, Hotkeys, In game and back to
  // Buttons, so activate means next tab here. Left from Buttons wraps to In game. The cursor stays
  // on the tab row, its column following the tab: 2 for Hotkeys and 0 for the others.
  EXPECT_EQ(kestrin_controls_act(narrow.get(), 3), 0);
  EXPECT_EQ(narrow->controls.tab, kestrin_controls_tab_hotkeys);
  EXPECT_EQ(narrow->controls.cursor_column, kestrin_controls_column_hotkey_keys);
  EXPECT_EQ(kestrin_controls_tab(narrow.get()), kestrin_controls_tab_hotkeys);
  EXPECT_EQ(kestrin_controls_act(narrow.get(), 4), 0);
  EXPECT_EQ(narrow->controls.tab, kestrin_controls_tab_in_game);
  EXPECT_EQ(narrow->controls.cursor_column, kestrin_controls_column_keys);
  EXPECT_EQ(kestrin_controls_act(narrow.get(), 3), 0);
  EXPECT_EQ(narrow->controls.tab, kestrin_controls_tab_buttons);
  EXPECT_EQ(kestrin_controls_act(narrow.get(), 2), 0);
  EXPECT_EQ(narrow->controls.tab, kestrin_controls_tab_in_game);
  EXPECT_EQ(narrow->controls.cursor_row, kestrin_controls_row_tabs);
  // Back from the tab row, or any row, leaves the page with Controls focused.
  EXPECT_EQ(kestrin_controls_act(narrow.get(), 5), 0);
  EXPECT_EQ(narrow->state, 0);
  kestrin_home_item items[kestrin_home_items_max];
  // The list must be filled before it is indexed with the focus. The item with id 2 is Controls,
  // so leaving the page puts the user back on the entry that opened it.
  kestrin_home_items(narrow.get(), items);
  EXPECT_EQ(items[kestrin_home_focus(narrow.get())].id, 2);
  // With a game paused, leaving the page leads to state 6 instead of state 0.
  narrow->paused = 1;
  kestrin_controls_open(narrow.get());
  EXPECT_EQ(kestrin_controls_act(narrow.get(), 5), 0);
  EXPECT_EQ(narrow->state, 6);
}

TEST(ControlsModelTest, TabFollowsTheCursor) {
  auto home = controls_home(1);
  // Column, row, stored tab, expected tab. Outside the tab row the stored tab is Buttons
  // throughout, even where it doesn't fit, which shows that the answer comes from the cursor: a
  // hotkey cell gives Hotkeys, Swimming and the menu pad give In game. On the tab row the cursor
  // can't tell, so the stored tab decides.
  const int32_t cases[][4] = {
      {kestrin_controls_column_keys, 0, kestrin_controls_tab_buttons, kestrin_controls_tab_buttons},
      {kestrin_controls_column_pads, 5, kestrin_controls_tab_buttons, kestrin_controls_tab_buttons},
      {kestrin_controls_column_keys, kestrin_controls_row_reset, kestrin_controls_tab_buttons,
       kestrin_controls_tab_buttons},
      {kestrin_controls_column_hotkey_keys, 3, kestrin_controls_tab_buttons, kestrin_controls_tab_hotkeys},
      {kestrin_controls_column_hotkey_pads, 0, kestrin_controls_tab_buttons, kestrin_controls_tab_hotkeys},
      {kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys, kestrin_controls_tab_buttons,
       kestrin_controls_tab_hotkeys},
      {kestrin_controls_column_keys, kestrin_controls_row_swimming, kestrin_controls_tab_buttons,
       kestrin_controls_tab_in_game},
      {kestrin_controls_column_keys, kestrin_controls_row_menu_pad, kestrin_controls_tab_buttons,
       kestrin_controls_tab_in_game},
      {kestrin_controls_column_keys, kestrin_controls_row_tabs, kestrin_controls_tab_in_game,
       kestrin_controls_tab_in_game},
      {kestrin_controls_column_hotkey_keys, kestrin_controls_row_tabs, kestrin_controls_tab_hotkeys,
       kestrin_controls_tab_hotkeys}};
  for (const auto &c : cases) {
    put(home.get(), c[0], c[1]);
    home->controls.tab = c[2];
    EXPECT_EQ(kestrin_controls_tab(home.get()), c[3]) << c[0] << "," << c[1];
  }
}

TEST(ControlsModelTest, HoverAndClick) {
  auto home = controls_home(0);
  kestrin_controls_hover(home.get(), kestrin_controls_column_pads, 2);  // locked
  EXPECT_EQ(home->controls.cursor_row, 0);
  // Rows that span columns accept a hover over either part and settle on their home column: the
  // menu pad and Item hotkeys on 2, Swimming on 0.
  kestrin_controls_hover(home.get(), kestrin_controls_column_hotkey_pads, kestrin_controls_row_menu_pad);
  EXPECT_EQ(home->controls.cursor_column, kestrin_controls_column_hotkey_keys);
  EXPECT_EQ(home->controls.cursor_row, kestrin_controls_row_menu_pad);
  kestrin_controls_hover(home.get(), kestrin_controls_column_pads, kestrin_controls_row_swimming);
  EXPECT_EQ(home->controls.cursor_column, kestrin_controls_column_keys);
  kestrin_controls_hover(home.get(), kestrin_controls_column_hotkey_pads, kestrin_controls_row_item_hotkeys);
  EXPECT_EQ(home->controls.cursor_column, kestrin_controls_column_hotkey_keys);
  EXPECT_EQ(home->controls.cursor_row, kestrin_controls_row_item_hotkeys);
  kestrin_controls_hover(home.get(), kestrin_controls_column_keys,
                         kestrin_controls_row_tabs);  // the tab row is never a hover target
  EXPECT_EQ(home->controls.cursor_row, kestrin_controls_row_item_hotkeys);
  // A click on a cell starts its capture; on Reset resets.
  EXPECT_EQ(kestrin_controls_click(home.get(), kestrin_controls_column_hotkey_pads, 2, -1), 0);
  EXPECT_EQ(home->controls.capture, 1);
  // Clicks are ignored while a capture waits, so it is ended before the next one. Cancelling
  // leaves the cursor on row 2.
  kestrin_controls_cancel(home.get());
  // A click on a locked D-pad cell neither captures nor moves the cursor.
  EXPECT_EQ(kestrin_controls_click(home.get(), kestrin_controls_column_pads, 0, -1), 0);
  EXPECT_EQ(home->controls.capture, 0);
  EXPECT_EQ(home->controls.cursor_row, 2);
  // Reset returns 15 even though the bindings are already at their defaults here: the captures
  // above were cancelled or never started.
  EXPECT_EQ(kestrin_controls_click(home.get(), kestrin_controls_column_keys, kestrin_controls_row_reset, -1), 15);
  // Chips: a chip already chosen changes nothing.
  EXPECT_EQ(kestrin_controls_click(home.get(), kestrin_controls_column_keys, kestrin_controls_row_swimming, 0), 0);
  // Clicking the row beside its chips is not a choice, so unlike activate it doesn't switch the
  // setting.
  EXPECT_EQ(kestrin_controls_click(home.get(), kestrin_controls_column_keys, kestrin_controls_row_swimming, -1), 0);
  EXPECT_EQ(kestrin_controls_click(home.get(), kestrin_controls_column_keys, kestrin_controls_row_swimming, 1), 15);
  EXPECT_EQ(home->controls.swim_hold, 1);
  EXPECT_EQ(
      kestrin_controls_click(home.get(), kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys, 0), 0);
  EXPECT_EQ(
      kestrin_controls_click(home.get(), kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys, 1),
      15);
  EXPECT_EQ(home->games[0].item_hotkeys, 1);
  // Equip (2) differs from chip 0, so the click counts as a change to off. The click comes through
  // column 3 and still reaches the row.
  home->games[0].item_hotkeys = 2;
  EXPECT_EQ(
      kestrin_controls_click(home.get(), kestrin_controls_column_hotkey_pads, kestrin_controls_row_item_hotkeys, 0),
      15);
  EXPECT_EQ(home->games[0].item_hotkeys, 0);
  // A tab click (4:3).
  home->design = 1;
  // On the tab row the last argument is the tab. The click chooses it and puts the cursor on the
  // tab row, in that tab's column.
  EXPECT_EQ(kestrin_controls_click(home.get(), kestrin_controls_column_hotkey_keys, kestrin_controls_row_tabs, 1), 0);
  EXPECT_EQ(home->controls.tab, kestrin_controls_tab_hotkeys);
  EXPECT_EQ(home->controls.cursor_column, kestrin_controls_column_hotkey_keys);
  EXPECT_EQ(home->controls.cursor_row, kestrin_controls_row_tabs);
  // Tabs run from 0 to 2, so 3 is out of range and leaves the current tab as it was.
  EXPECT_EQ(kestrin_controls_click(home.get(), kestrin_controls_column_keys, kestrin_controls_row_tabs, 3), 0);
  EXPECT_EQ(home->controls.tab, kestrin_controls_tab_hotkeys);
  // In design 1 the menu pad lies on the In game tab with Swimming, so it settles on column 0 and
  // not on column 2 as in the wide layout.
  kestrin_controls_hover(home.get(), kestrin_controls_column_hotkey_keys, kestrin_controls_row_menu_pad);
  EXPECT_EQ(home->controls.cursor_column, kestrin_controls_column_keys);
}

TEST(ControlsModelTest, Prompts) {
  auto home = controls_home(0);
  EXPECT_STREQ(kestrin_controls_prompt(home.get()), "");
  capture_at(home.get(), 2, 4);
  home->device = 2;
  // A key capture names Esc even when device is 2, the gamepad, because the cell is waiting for
  // the keyboard.
  EXPECT_STREQ(kestrin_controls_prompt(home.get()), "Press a key \xC2\xB7 Esc cancels");
  kestrin_controls_cancel(home.get());
  capture_at(home.get(), 3, 1);
  home->device = 1;
  EXPECT_STREQ(kestrin_controls_prompt(home.get()), "Press a gamepad button \xC2\xB7 Esc cancels");
  home->device = 2;
  // For a button capture with the gamepad in use, the prompt names the menu pad as the way out, by
  // its label. With no menu pad bound it names Guide.
  EXPECT_STREQ(kestrin_controls_prompt(home.get()), "Press a gamepad button \xC2\xB7 L3 cancels");
  home->controls.menu_pad[0] = 0;
  EXPECT_STREQ(kestrin_controls_prompt(home.get()), "Press a gamepad button \xC2\xB7 Guide cancels");
  std::snprintf(home->controls.menu_pad, 32, "%s", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
  // The prompt is cut to 63 bytes: 26 for the text up to the name, counting two for the dot, then
  // 31 for the name and 6 for what is left of the last word. A longer name must not run past the
  // buffer.
  EXPECT_STREQ(kestrin_controls_prompt(home.get()), "Press a gamepad button \xC2\xB7 ABCDEFGHIJKLMNOPQRSTUVWXYZ01234 cance");
  kestrin_controls_cancel(home.get());
  capture_at(home.get(), 2, 10);
  home->device = 0;
  EXPECT_STREQ(kestrin_controls_prompt(home.get()), "Press a gamepad button \xC2\xB7 Esc cancels");
  EXPECT_STREQ(kestrin_controls_menu_label(home.get()), "Menu");
  home->mobile = 1;
  EXPECT_STREQ(kestrin_controls_menu_label(home.get()), "Menu \xC2\xB7 also Back");
}

TEST(ControlsModelTest, MenuTips) {
  // One line of the tip table: what is in use, whether it runs on mobile, the stored menu pad and
  // the expected sentence.
  struct tip_case {
    int32_t device, mobile;
    const char *menu_pad;
    const char *text;
  };
  // With the gamepad (2) the menu pad is named, joined by Back on mobile; when it is empty or
  // null, Back alone or Guide takes its place. misc1 has no label and appears as it is. The other
  // devices ignore the menu pad: on mobile, 0 gives the pause button and 1 gives Back, and off
  // mobile both give Esc.
  const tip_case cases[] = {
      {2, 0, "leftstick", "L3 opens the menu"},
      {2, 1, "leftstick", "L3 or Back opens the menu"},
      {2, 0, "misc1", "misc1 opens the menu"},
      {2, 0, "", "Guide opens the menu"},
      {2, 0, nullptr, "Guide opens the menu"},
      {2, 1, "", "Back opens the menu"},
      {0, 1, "leftstick", "The pause button opens the menu"},
      {1, 1, "leftstick", "Back opens the menu"},
      {1, 0, "leftstick", "Esc opens the menu"},
      {0, 0, "", "Esc opens the menu"},
  };
  for (const tip_case &c : cases) {
    char out[64];
    kestrin_controls_menu_tip(c.device, c.mobile, c.menu_pad, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.device << c.mobile;
  }
  char small[6];
  kestrin_controls_menu_tip(1, 0, "", small, sizeof small);
  // The size includes the terminator, so a buffer of 6 takes five characters.
  EXPECT_STREQ(small, "Esc o");
}

TEST(ControlsModelTest, MenuReminderCountsToNineThenDone) {
  int32_t count = 0;
  // The count goes from 0 to 9 while the tip is still due. The tenth showing would make it 10, the
  // limit passed in, and turns it into -1 instead.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(kestrin_controls_menu_tip_due(count), 1) << i;
    count = kestrin_controls_tip_shown(count, 10);
  }
  EXPECT_EQ(count, -1);
  EXPECT_EQ(kestrin_controls_menu_tip_due(count), 0);
  // Finished is a final state: counting again must not bring -1 back to 0 and restart the tip. A
  // count of 10, which counting never leaves behind, isn't due either.
  EXPECT_EQ(kestrin_controls_tip_shown(-1, 10), -1);
  EXPECT_EQ(kestrin_controls_menu_tip_due(10), 0);
  // A pause opened by a key or button ends it at once.
  auto home = controls_home();
  kestrin_home_pause(home.get(), 0, 1, 0);
  home->controls.menu_tip = 3;
  EXPECT_EQ(kestrin_controls_tips_opened(home.get(), 0), 0);  // opened by touch: nothing counted
  EXPECT_EQ(home->controls.menu_tip, 3);
  // Takes the hotkeys tip out of play, so the return value below can only come from the menu
  // reminder.
  home->controls.hotkeys_tip = -1;
  EXPECT_EQ(kestrin_controls_tips_opened(home.get(), 0), 0);
  // The second argument says whether a key or button opened the pause. The result is 1 when a
  // count changed: 3 goes straight to -1, and a repeat finds nothing left to change.
  EXPECT_EQ(kestrin_controls_tips_opened(home.get(), 1), 1);
  EXPECT_EQ(home->controls.menu_tip, -1);
  EXPECT_EQ(kestrin_controls_tips_opened(home.get(), 1), 0);
}

TEST(ControlsModelTest, HotkeysTipCountsThreeKeyOpenedPauses) {
  auto home = controls_home();
  kestrin_home_pause(home.get(), 1, 1, 0);
  // The menu reminder is already finished, so the return values below belong to the hotkeys tip
  // alone.
  home->controls.menu_tip = -1;
  // A pause opened by the touch controls shows the line without counting.
  EXPECT_EQ(kestrin_controls_tips_opened(home.get(), 0), 0);
  EXPECT_EQ(kestrin_controls_hotkeys_line(home.get()), 1);
  EXPECT_EQ(home->controls.hotkeys_tip, 0);
  for (int pause = 0; pause < 3; ++pause) {
    EXPECT_EQ(kestrin_controls_tips_opened(home.get(), 1), 1) << pause;
    // The line is also shown for the third pause, although the count goes from 2 to -1 in that
    // same call. Whether it shows is therefore settled per pause and can't be worked out from the
    // count afterwards.
    EXPECT_EQ(kestrin_controls_hotkeys_line(home.get()), 1) << pause;
  }
  EXPECT_EQ(home->controls.hotkeys_tip, -1);
  EXPECT_EQ(kestrin_controls_tips_opened(home.get(), 1), 0);
  EXPECT_EQ(kestrin_controls_hotkeys_line(home.get()), 0);
  // Not shown: narrow, locked, on, a fan game, not paused.
  const std::function<void(kestrin_home *)> hides[] = {
      [](kestrin_home *h) { h->narrow = 1; },
      [](kestrin_home *h) { h->item_hotkeys_locked = 1; },
      [](kestrin_home *h) { h->games[1].item_hotkeys = 2; },
      [](kestrin_home *h) { kestrin_home_pause(h, 4, 1, 0); },
      [](kestrin_home *h) { h->state = 3; },
  };
  for (const auto &hide : hides) {
    auto h = controls_home();
    kestrin_home_pause(h.get(), 1, 1, 0);
    hide(h.get());
    // Opened by key, so the pause would count if the line were shown. A hidden line must leave the
    // count at 0, or users would lose showings they never saw.
    kestrin_controls_tips_opened(h.get(), 1);
    EXPECT_EQ(kestrin_controls_hotkeys_line(h.get()), 0);
    EXPECT_EQ(h->controls.hotkeys_tip, 0);
  }
  // Switching item hotkeys on ends the tip at once.
  auto on = controls_home();
  kestrin_home_pause(on.get(), 0, 1, 0);
  kestrin_controls_tips_opened(on.get(), 1);
  // Goes to the controls page by setting the state directly, and the next line places the cursor.
  on->state = 3;
  put(on.get(), kestrin_controls_column_hotkey_keys, kestrin_controls_row_item_hotkeys);
  EXPECT_EQ(kestrin_controls_act(on.get(), 4), 15);
  // The count jumps to -1 although only one pause has been counted, and the line of the current
  // pause goes with it.
  EXPECT_EQ(on->controls.hotkeys_tip, -1);
  EXPECT_EQ(on->hotkeys_tip_line, 0);
}

TEST(ControlsModelTest, ShortcutsItemsAndHeadings) {
  auto home = controls_home();
  for (int i = 0; i < kestrin_controls_shortcut_count; ++i) EXPECT_EQ(kestrin_controls_shortcut_shown(home.get(), i), 1);
  // The valid shortcuts are 0 to 5, so index 6 is refused rather than read.
  EXPECT_EQ(kestrin_controls_shortcut_shown(home.get(), 6), 0);
  home->device = 2;
  for (int i = 0; i < kestrin_controls_shortcut_count; ++i) EXPECT_EQ(kestrin_controls_shortcut_shown(home.get(), i), 0);
  // With the gamepad in use the keyboard shortcuts are hidden, until a key has been used. On
  // mobile shortcut 4 stays hidden even then, while 5 is shown.
  home->key_used = 1;
  home->mobile = 1;
  EXPECT_EQ(kestrin_controls_shortcut_shown(home.get(), 4), 0);
  EXPECT_EQ(kestrin_controls_shortcut_shown(home.get(), 5), 1);
  // Stored for game 1, slot index 3. With hero 0 the same slot is still empty; the name appears
  // only after hero becomes 1, so names of one game don't show up under another.
  std::snprintf(home->controls.item_names[1][3], 32, "%s", "Rod of Seasons");
  EXPECT_STREQ(kestrin_controls_item_heading(home.get()), "In Ages");
  EXPECT_STREQ(kestrin_controls_item(home.get(), 3), "");
  home->hero = 1;
  EXPECT_STREQ(kestrin_controls_item_heading(home.get()), "In Seasons");
  EXPECT_STREQ(kestrin_controls_item(home.get(), 3), "Rod of Seasons");
  // Slots end at index 3; index 4 gives an empty string.
  EXPECT_STREQ(kestrin_controls_item(home.get(), 4), "");
  EXPECT_EQ(kestrin_controls_hotkeys_off_line(home.get()), 1);
  EXPECT_EQ(kestrin_controls_hotkeys_on(home.get()), 0);
  // hero 2 without a chosen fan game has no name to show, so the heading is empty. Once fan_game
  // is set the heading names it, but there are no items, and the line about hotkeys being off
  // isn't shown.
  home->hero = 2;
  EXPECT_STREQ(kestrin_controls_item_heading(home.get()), "");
  home->fan_game = 3;
  EXPECT_STREQ(kestrin_controls_item_heading(home.get()), "In Gifts of Kinomi");
  EXPECT_STREQ(kestrin_controls_item(home.get(), 0), "");
  EXPECT_EQ(kestrin_controls_hotkeys_off_line(home.get()), 0);
}

}  // namespace
}  // namespace controls_test
