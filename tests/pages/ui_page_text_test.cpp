/*
 * Checks the Text section of the display page, rows 15 to 18: which rows can be changed, their
 * notes, the summary and the geometry of the preview. The tests start from text_home and alter a
 * few fields, so a case differs from the Enhanced default just by the lines of its block. The
 * stored choices are indices into the choice lists: a text_size of 2 is Very large.
 */
#include "pages/ui_page_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/home.h"
#include "pages/ui_page_display.h"

namespace ui_page_text_test {
namespace {

// The Display page's Text section over Ages with an original ROM, Enhanced, on a 1920x1080 screen.
std::unique_ptr<kestrin_home> text_home() {
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  for (int g = 0; g < kestrin_home_game_count; ++g) {
    home->games[g].ready = 1;
    home->games[g].rom_state = 1;
    home->games[g].fan = kestrin_home_fan_game(g);
    // A game with a fan entry also needs its patch and image states set; its refusals are what
    // makes rows 16 and 17 dead once it is selected.
    if (home->games[g].fan != nullptr) {
      home->games[g].patch_state = home->games[g].image_state = 1;
      home->games[g].refusals = 1 | 2;  // the fan games refuse the wide box and the text size
    }
  }
  home->state = 2;
  home->text_open = 1;
  home->focus_row = 15;
  home->display.accurate_offered = 1;
  return home;
}

std::string summary(const kestrin_home *home) {
  char text[128];
  kestrin_display_text_summary(home, text, sizeof text);
  return text;
}

struct live_case {
  const char *name;
  int32_t live[4];       // rows 15..18
  const char *notes[4];  // rows 15..18
  int32_t link;          // the Text link applies
  const char *summary;
  // This is the first live row, or 15 when no row is live.
  int32_t first_focus;  // opening the section
};

void expect_rows(kestrin_home *home, const live_case &c) {
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(kestrin_display_text_row_live(home, 15 + i), c.live[i]) << c.name << " row " << 15 + i;
    EXPECT_STREQ(kestrin_display_text_note(home, 15 + i), c.notes[i]) << c.name << " row " << 15 + i;
  }
  EXPECT_EQ(kestrin_display_text_link_applies(home), c.link) << c.name;
  EXPECT_EQ(summary(home), c.summary) << c.name;
  // The checks above come first because this part changes the home: it closes the section, puts
  // the focus on the link row 5 and acts on it, which opens the section and moves the focus. Build
  // a fresh home for the next case.
  home->text_open = 0;
  home->focus_row = 5;
  EXPECT_EQ(kestrin_display_act(home, 4), 0);
  EXPECT_EQ(home->text_open, 1) << c.name;
  EXPECT_EQ(home->focus_row, c.first_focus) << c.name;
}

// The note of a dead row usually gives the reason, such as "Enhanced only.", but a row dead
// through a lock in display keeps its ordinary note. The summary leaves out a speed of 0, and also
// Instant when row 18 is dead.
TEST(DisplayTextTest, RowsNotesAndSummaries) {
  const char *compact_note = "Savestates taken with Compact need Compact.";
  const char *wide_note = "Savestates taken with Wide need Wide.";
  const char *paused = "Change it from the home screen.";
  const char *enhanced = "Enhanced only.";
  const char *fan = "Ages and Seasons only for now.";
  const char *original = "Needs an original ROM.";

  auto home = text_home();
  home->display.text = 1;
  home->display.text_box = 1;
  home->display.text_size = 1;
  home->display.text_speed = 1;
  expect_rows(home.get(),
              {"Enhanced", {1, 1, 1, 1}, {compact_note, wide_note, "", ""}, 1, "Compact · Wide · Large · Instant", 15});

  home = text_home();
  expect_rows(home.get(),
              {"defaults", {1, 1, 1, 1}, {compact_note, wide_note, "", ""}, 1, "Classic · Standard · Normal", 15});

  home = text_home();
  // Faithful ignores the chosen letters, box and size, so one phrase replaces all three in the
  // summary. The speed still applies, which makes 18 the first live row.
  home->display.profile = 0;
  home->display.text_speed = 1;
  expect_rows(home.get(),
              {"Faithful", {0, 0, 0, 1}, {enhanced, enhanced, enhanced, ""}, 1, "As the game · Instant", 18});

  home = text_home();
  home->display.profile = 0;
  // Faithful already makes rows 15 to 17 dead; this takes away row 18 and the link as well, so the
  // focus falls back to 15.
  home->games[0].rom_state = 2;  // unrecognized: nothing applies
  home->display.text_speed = 1;
  expect_rows(home.get(),
              {"unrecognized", {0, 0, 0, 0}, {enhanced, enhanced, enhanced, original}, 0, "As the game", 15});

  home = text_home();
  home->hero = 2;
  home->fan_game = 3;  // Gifts of Kinomi
  home->display.text = 1;
  home->display.text_box = 1;
  // Wide and Very large are chosen, but the fan game refuses both, so the summary names Compact
  // alone.
  home->display.text_size = 2;
  expect_rows(home.get(), {"fan game", {1, 0, 0, 1}, {compact_note, fan, fan, ""}, 1, "Compact", 15});

  home = text_home();
  home->hero = 2;
  home->fan_game = 3;
  // This costs the speed row alone: the letters can still be changed and the link still applies.
  home->games[2].image_state = 2;  // its patched image unrecognized
  home->display.text_speed = 1;
  expect_rows(home.get(),
              {"fan game unrecognized", {1, 0, 0, 0}, {compact_note, fan, fan, original}, 1, "Classic", 15});

  home = text_home();
  // A lock stops the change but does not hide the value: the summary still names both, and the
  // focus skips to 17.
  home->display.text_locked = 1;
  home->display.text_box_locked = 1;
  expect_rows(
      home.get(),
      {"text and box locked", {0, 0, 1, 1}, {compact_note, wide_note, "", ""}, 1, "Classic · Standard · Normal", 17});

  home = text_home();
  home->display.text_size_locked = 1;
  expect_rows(home.get(),
              {"size locked", {1, 1, 0, 1}, {compact_note, wide_note, "", ""}, 1, "Classic · Standard · Normal", 15});

  home = text_home();
  // A pause freezes the letters and the box, while size and speed can still change. The state is
  // set to 2 again after the call so that the display page is what gets tested.
  kestrin_home_pause(home.get(), 0, 1, 0);
  home->state = 2;
  home->display.text_speed = 1;
  expect_rows(home.get(),
              {"paused", {0, 0, 1, 1}, {paused, paused, "", ""}, 1, "Classic · Standard · Normal · Instant", 17});

  home = text_home();
  kestrin_home_pause(home.get(), 0, 1, 0);
  home->state = 2;
  // This lock sits on the home itself, not in display like the others, and it takes Instant out of
  // the summary.
  home->text_speed_locked = 1;  // the paused game cannot change its text speed
  home->display.text_speed = 1;
  expect_rows(
      home.get(),
      {"paused, speed refused", {0, 0, 1, 0}, {paused, paused, "", original}, 1, "Classic · Standard · Normal", 17});

  home = text_home();
  // The paused game's profile makes row 17 dead, while the summary follows the chosen profile and
  // still says Normal.
  kestrin_home_pause(home.get(), 0, 0, 0);  // a Faithful game paused, Enhanced chosen
  home->state = 2;
  expect_rows(home.get(),
              {"paused Faithful", {0, 0, 0, 1}, {paused, paused, enhanced, ""}, 1, "Classic · Standard · Normal", 18});
}

TEST(DisplayTextTest, PausedRules) {
  auto home = text_home();
  kestrin_home_pause(home.get(), 0, 1, 0);
  home->state = 2;
  home->text_open = 1;
  // The frozen rows return 0 and must leave their fields at 0; the clicks on rows 17 and 18 return
  // 15 and store the choice.
  EXPECT_EQ(kestrin_display_click(home.get(), 15, 1), 0);
  EXPECT_EQ(kestrin_display_click(home.get(), 16, 1), 0);
  EXPECT_EQ(kestrin_display_click(home.get(), 17, 2), 15);
  EXPECT_EQ(kestrin_display_click(home.get(), 18, 1), 15);
  EXPECT_EQ(home->display.text, 0);
  EXPECT_EQ(home->display.text_box, 0);
  EXPECT_EQ(home->display.text_size, 2);
  EXPECT_EQ(home->display.text_speed, 1);
  home->text_speed_locked = 1;
  EXPECT_EQ(kestrin_display_click(home.get(), 18, 0), 0);
  EXPECT_EQ(home->display.text_speed, 1);
}

TEST(DisplayTextTest, ChoicesAndExplanations) {
  struct choice_case {
    int32_t row, count;
    const char *first, *last;
  };
  // Rows 3 and -1 lie outside the section and get the list of row 18, so the result can be indexed
  // for them too.
  const choice_case cases[] = {
      {15, 2, "Classic", "Compact"}, {16, 2, "Standard", "Wide"},  {17, 3, "Normal", "Very large"},
      {18, 2, "Classic", "Instant"}, {3, 2, "Classic", "Instant"}, {-1, 2, "Classic", "Instant"},
  };
  for (const choice_case &c : cases) {
    int32_t count = 0;
    const char *const *list = kestrin_display_text_row_choices(c.row, &count);
    ASSERT_EQ(count, c.count);
    EXPECT_STREQ(list[0], c.first);
    EXPECT_STREQ(list[count - 1], c.last);
  }
  // The last argument picks the length: for row 16, 0 gives the full text and 1 the short one.
  // Rows without an explanation, such as 14 and 19, give an empty string.
  EXPECT_STREQ(
      kestrin_display_text_explanation(16, 0),
      "Wide: a longer box with longer lines, about a third fewer boxes with Compact. Standard: the game's box.");
  EXPECT_STREQ(kestrin_display_text_explanation(16, 1), "Wide: longer lines, fewer boxes.");
  EXPECT_STREQ(kestrin_display_text_explanation(17, 1), "Large: a bigger box. Very large: twice as big.");
  EXPECT_STREQ(kestrin_display_text_explanation(5, 1), "Letters, box, size and speed, with a preview.");
  EXPECT_STREQ(kestrin_display_text_explanation(15, 1), "Classic: the game's letters. Compact: more words per line.");
  EXPECT_STREQ(kestrin_display_text_explanation(14, 0), "");
  EXPECT_STREQ(kestrin_display_text_explanation(19, 1), "");
}

TEST(DisplayTextTest, PreviewNumbersAndSizeNotes) {
  struct preview_case {
    int32_t profile, view, window, box, size, w, h, scaling;
    int32_t surface_w, box_w, text_w, shown, num, den;
    const char *note;
  };
  // At a band scale of 1 or more, the enlarged box must fit the surface: 144 x 2 = 288 fits 480
  // but not 256, where 144 x 6 / 4 = 216 does. Large is one and a half times the band scale,
  // rounded up to a whole number: a scale of 3 gives 4.5, then 5, so 5/3. The text is 16 narrower
  // than its box.
  const preview_case cases[] = {
      // Faithful: the game's box at 1/1 whatever is chosen
      {0, 2, 2, 1, 2, 1920, 1080, 0, 160, 144, 128, 0, 1, 1, ""},
      // Very large on the Far surface
      {1, 2, 2, 0, 2, 1920, 1080, 0, 480, 144, 128, 2, 2, 1, ""},
      // Very large on Near with the Standard box: 256 < 288, Large at 4x is 6/4
      {1, 0, 2, 0, 2, 1920, 1080, 0, 256, 144, 128, 1, 6, 4, "Large in this view: no room for Very large."},
      // Large at a band scale of 2: 3/2; at 3: 5/3
      {1, 2, 0, 0, 1, 1920, 1080, 0, 480, 144, 128, 1, 3, 2, ""},
      {1, 2, 1, 1, 1, 1920, 1080, 0, 480, 208, 192, 1, 5, 3, ""},
      // a band scale below 1: Large would be 2/1 and does not fit
      {1, 2, 3, 0, 1, 1, 1, 1, 480, 144, 128, 0, 1, 1, "Normal in this view: no room for Large."},
      {1, 2, 3, 1, 2, 1, 1, 1, 480, 208, 192, 2, 2, 1, ""},  // 480 is twice the Wide box and more
      {1, 0, 3, 0, 2, 1, 1, 1, 213, 144, 128, 0, 1, 1, "Normal in this view: no room for Very large."},
      // Normal chosen, or a negative size
      {1, 2, 2, 1, 0, 1920, 1080, 0, 480, 208, 192, 0, 1, 1, ""},
      {1, 2, 2, 1, -4, 1920, 1080, 0, 480, 208, 192, 0, 1, 1, ""},
      // Very large above the list counts as Very large
      {1, 2, 2, 0, 9, 1920, 1080, 0, 480, 144, 128, 2, 2, 1, ""},
  };
  for (const preview_case &c : cases) {
    auto home = text_home();
    home->display.profile = c.profile;
    home->display.view = c.view;
    home->display.window = c.window;
    home->display.text_box = c.box;
    home->display.text_size = c.size;
    home->display.screen_width = c.w;
    home->display.screen_height = c.h;
    home->display.scaling = c.scaling;
    home->display.far = 1;
    auto preview = std::make_unique<kestrin_text_preview>();
    preview_of(home.get(), preview.get());
    const std::string at =
        "view " + std::to_string(c.view) + " window " + std::to_string(c.window) + " size " + std::to_string(c.size);
    EXPECT_EQ(preview->profile, c.profile) << at;
    EXPECT_EQ(preview->surface_width, c.surface_w) << at;
    EXPECT_EQ(preview->box_width, c.box_w) << at;
    EXPECT_EQ(preview->box_height, 40) << at;
    EXPECT_EQ(preview->text_width, c.text_w) << at;
    EXPECT_EQ(preview->size_shown, c.shown) << at;
    EXPECT_EQ(preview->scale_numerator, c.num) << at;
    EXPECT_EQ(preview->scale_denominator, c.den) << at;
    EXPECT_STREQ(preview->caption, "");
    // Under Faithful, row 17 carries the note "Enhanced only.", not a note about the size, so the
    // comparison is left to the Enhanced cases.
    if (c.profile == 1) {
      EXPECT_STREQ(kestrin_display_text_note(home.get(), 17), c.note) << at;
    }
  }
  // A fan game: the Standard box at Normal size whatever is chosen.
  auto home = text_home();
  home->hero = 2;
  home->fan_game = 5;  // Temple of Seasons
  home->display.text = 1;
  home->display.text_box = 1;
  home->display.text_size = 2;
  auto preview = std::make_unique<kestrin_text_preview>();
  preview_of(home.get(), preview.get());
  // Box and size fall back because the game refuses them; the Compact letters are not refused and
  // stay.
  EXPECT_EQ(preview->box_width, 144);
  EXPECT_EQ(preview->size_shown, 0);
  EXPECT_EQ(preview->compact, 1);
}

}  // namespace
}  // namespace ui_page_text_test
