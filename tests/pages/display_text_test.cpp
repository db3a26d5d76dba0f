/*
 * Checks the Text section of the Display page, from the rows a player can change to the pixels of
 * the preview box. Most tests build a fresh page with text_home, set the few fields their case is
 * about, then compare what the page functions return with literal values. The first tests cover
 * live rows, notes, summaries and clicks. The later ones follow the same choices into a
 * kestrin_text_preview: its sizes and scale, its 192×32 sample bitmap, the coloured picture made
 * from that, and the picture's place in a frame. Tests share no state, so they can run in any
 * order.
 */
#include "pages/display_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pages/home.h"
#include "pages/display.h"
#include "support/page_font.h"

namespace display_text_test {
namespace {

// The Display page's Text section over Ages with an original ROM, Enhanced, on a 1920x1080 screen.
std::unique_ptr<kestrin_home> text_home() {
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  for (int g = 0; g < kestrin_home_game_count; ++g) {
    home->games[g].ready = 1;
    home->games[g].rom_state = 1;
    home->games[g].fan = kestrin_home_fan_game(g);
    // A null fan record marks a game that is not a fan game. Only the others need a patch and a
    // patched image, so only they get those states; a later case sets image_state to 2 for an
    // image that is not recognized.
    if (home->games[g].fan != nullptr) {
      home->games[g].patch_state = home->games[g].image_state = 1;
      home->games[g].refusals = 1 | 2;  // the fan games refuse the wide box and the text size
    }
  }
  home->state = 2;
  home->text_open = 1;
  home->focus_row = kestrin_display_row_text;
  home->display.accurate_offered = 1;
  return home;
}

std::string summary(const kestrin_home *home) {
  char text[128];
  // The size passed bounds the write to the local buffer, and the return copies the text into a
  // std::string before the buffer goes away. Returning a string also lets EXPECT_EQ compare
  // contents, where two char pointers would be compared by address.
  kestrin_display_text_summary(home, text, sizeof text);
  return text;
}

// One page state and what the section must show for it. Entry i of live and notes belongs to row
// 15 + i. The two are independent: a live row can carry a note, as the savestate warnings do, and
// a locked row keeps its usual one. first_focus is the first live row, or 15 when none is live:
// {0, 0, 1, 1} gives 17.
struct live_case {
  const char *name;
  int32_t live[4];       // rows 15..18
  const char *notes[4];  // rows 15..18
  int32_t link;          // the Text link applies
  const char *summary;
  int32_t first_focus;  // opening the section
};

// Reads the rows, link and summary first, because the second half changes the page: it closes the
// section, puts the focus on the link and opens it again. The home is left with its focus moved,
// so callers build a new one for the next case.
void expect_rows(kestrin_home *home, const live_case &c) {
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(kestrin_display_text_row_live(home, 15 + i), c.live[i]) << c.name << " row " << 15 + i;
    EXPECT_STREQ(kestrin_display_text_note(home, 15 + i), c.notes[i]) << c.name << " row " << 15 + i;
  }
  EXPECT_EQ(kestrin_display_text_link_applies(home), c.link) << c.name;
  EXPECT_EQ(summary(home), c.summary) << c.name;
  home->text_open = 0;
  home->focus_row = kestrin_display_row_text_link;
  // Action 4 on the link returns 0 although it opens the section, so the result has to be read
  // from text_open and focus_row. The section is expected to open even in the case where the link
  // does not apply.
  EXPECT_EQ(kestrin_display_act(home, 4), 0);
  EXPECT_EQ(home->text_open, 1) << c.name;
  EXPECT_EQ(home->focus_row, c.first_focus) << c.name;
}

TEST(DisplayTextTest, RowsNotesAndSummaries) {
  const char *compact_note = "Savestates taken with Compact need Compact.";
  const char *wide_note = "Savestates taken with Wide need Wide.";
  const char *paused = "Change it from the home screen.";
  const char *enhanced = "Enhanced only.";
  const char *fan = "Ages and Seasons only for now.";
  const char *original = "Needs an original ROM.";

  // With all four settings at 1 the summary names four choices. The next case, with the defaults,
  // names three: the speed is added only when it is Instant.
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

  // Faithful turns off letters, box and size together, so the summary replaces those three with
  // "As the game" and the focus skips to row 18, the only live one.
  home = text_home();
  home->display.profile = 0;
  home->display.text_speed = 1;
  expect_rows(home.get(),
              {"Faithful", {0, 0, 0, 1}, {enhanced, enhanced, enhanced, ""}, 1, "As the game · Instant", 18});

  // The speed is set to Instant as in the case before, but row 18 is no longer live, so the
  // summary leaves it out. With no live row at all the focus falls back to 15.
  home = text_home();
  home->display.profile = 0;
  home->games[0].rom_state = 2;  // unrecognized: nothing applies
  home->display.text_speed = 1;
  expect_rows(home.get(),
              {"unrecognized", {0, 0, 0, 0}, {enhanced, enhanced, enhanced, original}, 0, "As the game", 15});

  // Wide and size 2 are chosen here but refused by fan games, so the summary keeps only "Compact"
  // instead of listing choices that have no effect.
  home = text_home();
  home->hero = 2;
  home->fan_game = 3;  // Gifts of Kinomi
  home->display.text = 1;
  home->display.text_box = 1;
  home->display.text_size = 2;
  expect_rows(home.get(), {"fan game", {1, 0, 0, 1}, {compact_note, fan, fan, ""}, 1, "Compact", 15});

  // An unrecognized patched image stops only the speed. The letters row stays live, which also
  // keeps the link applying and the focus at 15.
  home = text_home();
  home->hero = 2;
  home->fan_game = 3;
  home->games[2].image_state = 2;  // its patched image unrecognized
  home->display.text_speed = 1;
  expect_rows(home.get(),
              {"fan game unrecognized", {1, 0, 0, 0}, {compact_note, fan, fan, original}, 1, "Classic", 15});

  // A lock makes a row dead without changing its note or its place in the summary, unlike a
  // refusal by a fan game. Rows 15 and 16 are out, so the focus lands on 17.
  home = text_home();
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
  kestrin_home_pause(home.get(), 0, 1, 0);
  // State 2 is set again after the pause, so the checks run in the same state as the other cases
  // whatever the pause call left there.
  home->state = 2;
  home->display.text_speed = 1;
  expect_rows(home.get(),
              {"paused", {0, 0, 1, 1}, {paused, paused, "", ""}, 1, "Classic · Standard · Normal · Instant", 17});

  home = text_home();
  kestrin_home_pause(home.get(), 0, 1, 0);
  home->state = 2;
  home->text_speed_locked = 1;  // the paused game cannot change its text speed
  home->display.text_speed = 1;
  expect_rows(
      home.get(),
      {"paused, speed refused", {0, 0, 1, 0}, {paused, paused, "", original}, 1, "Classic · Standard · Normal", 17});

  // Two reasons meet here. Letters and box are dead because a game is paused, and the size is dead
  // because that game runs Faithful, so its note is the Enhanced one. The summary still follows
  // the chosen profile and lists all three.
  home = text_home();
  kestrin_home_pause(home.get(), 0, 0, 0);  // a Faithful game paused, Enhanced chosen
  home->state = 2;
  expect_rows(home.get(),
              {"paused Faithful", {0, 0, 0, 1}, {paused, paused, enhanced, ""}, 1, "Classic · Standard · Normal", 18});
}

// While a game is paused, letters and box may not change, but size and speed may. A refused click
// returns 0 and an accepted one returns 15. The fields are read afterwards as well, so a click
// that reports a refusal but still stores the value fails the test.
TEST(DisplayTextTest, PausedRules) {
  auto home = text_home();
  kestrin_home_pause(home.get(), 0, 1, 0);
  home->state = 2;
  home->text_open = 1;
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_text, 1), 0);
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_text_box, 1), 0);
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_text_size, 2), 15);
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_text_speed, 1), 15);
  EXPECT_EQ(home->display.text, 0);
  EXPECT_EQ(home->display.text_box, 0);
  EXPECT_EQ(home->display.text_size, 2);
  EXPECT_EQ(home->display.text_speed, 1);
  // This lock sits on the home, not on its display settings, and belongs to the paused game. The
  // click back to 0 must be refused, so the speed stays at the 1 stored above.
  home->text_speed_locked = 1;
  EXPECT_EQ(kestrin_display_click(home.get(), kestrin_display_row_text_speed, 0), 0);
  EXPECT_EQ(home->display.text_speed, 1);
}

TEST(DisplayTextTest, ChoicesAndExplanations) {
  struct choice_case {
    int32_t row, count;
    const char *first, *last;
  };
  // The last two cases are rows outside the section, one of them negative. They get the speed's
  // list, so a caller receives a usable list and count for them too.
  const choice_case cases[] = {
      {15, 2, "Classic", "Compact"}, {16, 2, "Standard", "Wide"},  {17, 3, "Normal", "Very large"},
      {18, 2, "Classic", "Instant"}, {3, 2, "Classic", "Instant"}, {-1, 2, "Classic", "Instant"},
  };
  for (const choice_case &c : cases) {
    int32_t count = 0;
    const char *const *list = kestrin_display_text_row_choices(c.row, &count);
    // Has to be an ASSERT: the last entry is read through count below, and a count of 0 would
    // index before the list.
    ASSERT_EQ(count, c.count);
    EXPECT_STREQ(list[0], c.first);
    EXPECT_STREQ(list[count - 1], c.last);
  }
  // The second argument picks the length: 0 gives the long explanation and 1 the short one, as the
  // two calls for the box row show.
  EXPECT_STREQ(
      kestrin_display_text_explanation(kestrin_display_row_text_box, 0),
      "Wide: a longer box with longer lines, about a third fewer boxes with Compact. Standard: the game's box.");
  EXPECT_STREQ(kestrin_display_text_explanation(kestrin_display_row_text_box, 1), "Wide: longer lines, fewer boxes.");
  EXPECT_STREQ(kestrin_display_text_explanation(kestrin_display_row_text_size, 1),
               "Large: a bigger box. Very large: twice as big.");
  EXPECT_STREQ(kestrin_display_text_explanation(kestrin_display_row_text_link, 1),
               "Letters, box, size and speed, with a preview.");
  EXPECT_STREQ(kestrin_display_text_explanation(kestrin_display_row_text, 1),
               "Classic: the game's letters. Compact: more words per line.");
  EXPECT_STREQ(kestrin_display_text_explanation(kestrin_display_row_margin, 0), "");
  EXPECT_STREQ(kestrin_display_text_explanation(kestrin_display_row_picture, 1), "");
}

TEST(DisplayTextTest, PreviewNumbersAndSizeNotes) {
  // The first line of fields is what the player chose and the screen it is for; the second is the
  // preview expected from it. num over den is the size of a box pixel measured in surface pixels.
  struct preview_case {
    int32_t profile, view, window, box, size, w, h, scaling;
    int32_t surface_w, box_w, text_w, shown, num, den;
    const char *note;
  };
  // A size must fit the surface width, otherwise the next smaller one is tried. Very large doubles
  // the box: 144 becomes 288, which fits 480 but not 256. Large is then 6/4, and 144 × 6/4 = 216
  // fits. Large aims at 1.5 in whole screen pixels: a band scale of 2 gives 3/2, and 3 gives 5/3
  // because 4.5 goes up to 5.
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
    // In Faithful the size row carries the "Enhanced only." note whatever the size, so the table's
    // note is compared only for Enhanced.
    if (c.profile == 1) {
      EXPECT_STREQ(kestrin_display_text_note(home.get(), kestrin_display_row_text_size), c.note) << at;
    }
  }
  // A fan game: the Standard box at Normal size whatever is chosen.
  auto home = text_home();
  // Box and size fall back to what fan games accept, but the letters do not: compact stays 1.
  home->hero = 2;
  home->fan_game = 5;  // Temple of Seasons
  home->display.text = 1;
  home->display.text_box = 1;
  home->display.text_size = 2;
  auto preview = std::make_unique<kestrin_text_preview>();
  preview_of(home.get(), preview.get());
  EXPECT_EQ(preview->box_width, 144);
  EXPECT_EQ(preview->size_shown, 0);
  EXPECT_EQ(preview->compact, 1);
}

using bitmap = uint8_t[32][192];

// Coordinates are not checked, so callers must stay within 192 by 32. An empty rectangle holds no
// ink, which makes the check for blank space to the right of a full-width text pass by itself.
bool any_ink(const bitmap &b, int x0, int y0, int x1, int y1) {  // [x0, x1) x [y0, y1)
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (b[y][x] != 0) return true;
  return false;
}

// Runs the whole preview, with caption, note and sample letters, where the test above asks
// preview_of for the numbers.
std::unique_ptr<kestrin_text_preview> full_preview(const kestrin_home *home) {
  auto preview = std::make_unique<kestrin_text_preview>();
  kestrin_display_text_preview(home, preview.get());
  return preview;
}

TEST(DisplayTextPreviewTest, FaithfulShowsTheGamesBoxInClassicLetters) {
  auto home = text_home();
  kestrin::test::page_font(&home->games[0]);
  home->display.profile = 0;
  home->display.text = 1;
  home->display.text_box = 1;
  home->display.text_size = 2;
  const auto p = full_preview(home.get());
  EXPECT_STREQ(p->caption, "Faithful: the game's box, 144×40");
  EXPECT_STREQ(p->note, "");
  EXPECT_EQ(p->compact, 0);
  // Classic cells of 8: "Link," "the" "Maku" on line 0 ("Tree" would end at 152), "Tree" "has" "been" on line 1
  // ("waiting" would end at 168 and is dropped with the rest).
  EXPECT_EQ(p->sample[3][1], 1);   // 'L' from ink column 1, capitals from row 3
  EXPECT_EQ(p->sample[6][9], 1);   // 'i' in the next cell, lower case from row 6
  // Row 3 is above the lower-case letters, so the 'i' leaves blank the very spot where the 'L' one
  // cell earlier has ink.
  EXPECT_EQ(p->sample[3][9], 0);
  EXPECT_TRUE(any_ink(p->sample, 80, 0, 112, 16));    // "Maku"
  EXPECT_FALSE(any_ink(p->sample, 112, 0, 192, 16));  // "Tree" went down
  EXPECT_EQ(p->sample[16 + 3][1], 1);                 // 'T' of "Tree"
  EXPECT_TRUE(any_ink(p->sample, 72, 16, 104, 32));   // "been"
  // "been" ends at 104 and "waiting" would start at 112, so ink here would mean a word was cut off
  // at the edge instead of dropped whole.
  EXPECT_FALSE(any_ink(p->sample, 104, 16, 192, 32));
}

TEST(DisplayTextPreviewTest, CompactLettersTakeTheirInkAndAdvance) {
  auto home = text_home();
  kestrin::test::page_font(&home->games[0]);
  home->display.text = 1;
  home->display.text_box = 1;
  home->display.view = 2;
  const auto p = full_preview(home.get());
  EXPECT_EQ(p->compact, 1);
  EXPECT_EQ(p->text_width, 192);
  // 'L' inks columns 0..4 from the pen (its blank column 0 is not drawn) and advances 6; 'i' follows at 6.
  EXPECT_EQ(p->sample[3][0], 1);
  EXPECT_EQ(p->sample[3][4], 1);
  // Column 5 is the gap between letters: five columns of ink plus one blank make the advance of 6.
  EXPECT_EQ(p->sample[3][5], 0);
  EXPECT_EQ(p->sample[6][6], 1);
  EXPECT_EQ(p->sample[6][9], 1);
  EXPECT_EQ(p->sample[6][10], 0);
  EXPECT_TRUE(any_ink(p->sample, 0, 16, 192, 32));
}

TEST(DisplayTextPreviewTest, WithoutAFontEachWordIsABar) {
  // The second pass gives a font to Seasons only. The result must be the same bars, since the
  // preview of Ages may not borrow another game's letters.
  for (const int32_t present : {0, 1}) {
    auto home = text_home();
    if (present) kestrin::test::page_font(&home->games[1]);  // Seasons' font; Ages has none
    home->display.profile = 0;
    const auto p = full_preview(home.get());
    // "Link," is 40 pixels: a bar from 0 to 38 on rows 6..11; "the" from 48.
    for (int y = 0; y < 16; ++y) {
      const uint8_t want = y >= 6 && y <= 11 ? 1 : 0;
      EXPECT_EQ(p->sample[y][0], want) << y;
      EXPECT_EQ(p->sample[y][38], want) << y;
      EXPECT_EQ(p->sample[y][39], 0) << y;
      EXPECT_EQ(p->sample[y][48], want) << y;
    }
    // Bars wrap and drop like letters: "been" ends at 104 on the second line and "waiting" finds
    // no room.
    EXPECT_FALSE(any_ink(p->sample, 104, 16, 192, 32));
  }
  // Compact bars: 6 pixels a character, words 5 apart.
  uint8_t b[32][192];
  // A null game means no font. At 6 pixels a character "Link," takes 30, its bar stops one pixel
  // short at 28, and 30 + 5 puts "the" at 35. The array is not initialized, so the zeros expected
  // below also require the function to clear it.
  kestrin_display_text_sample(nullptr, 1, 192, b);
  EXPECT_EQ(b[6][28], 1);  // "Link," is 30 wide
  EXPECT_EQ(b[6][29], 0);
  EXPECT_EQ(b[6][35], 1);  // "the" at 35
  EXPECT_EQ(b[6][34], 0);
}

TEST(DisplayTextPreviewTest, CaptionsAndNotesOfTheSizes) {
  struct caption_case {
    int32_t view, box, size, window, screen;  // screen 0: 1920x1080, 1: 1x1 with Fill
    const char *caption, *note;
  };
  // The factor is printed with at most two decimals and no trailing zeros: 3/2 is ×1.5, 5/3 is
  // ×1.67 and 2/1 is ×2. It is left out at Normal, also when Normal is only what a larger choice
  // fell back to.
  const caption_case cases[] = {
      {0, 0, 2, 0, 0, "Near view, 256×144 · box 144×40, large (×1.5)", "Large in this view: no room for Very large."},
      {2, 0, 2, 0, 0, "Far view, 480×270 · box 144×40, very large (×2)", ""},
      {2, 0, 0, 0, 0, "Far view, 480×270 · box 144×40", ""},
      {2, 1, 1, 0, 0, "Far view, 480×270 · box 208×40, large (×1.5)", ""},
      {2, 1, 1, 1, 0, "Far view, 480×270 · box 208×40, large (×1.67)", ""},
      {2, 0, 1, 3, 1, "Far view, 480×360 · box 144×40", "Normal in this view: no room for Large."},
  };
  for (const caption_case &c : cases) {
    auto home = text_home();
    home->display.view = c.view;
    home->display.text_box = c.box;
    home->display.text_size = c.size;
    home->display.window = c.window;
    home->display.far = 1;
    home->display.scaling = c.screen;
    home->display.screen_width = c.screen ? 1 : 1920;
    home->display.screen_height = c.screen ? 1 : 1080;
    const auto p = full_preview(home.get());
    EXPECT_STREQ(p->caption, c.caption);
    EXPECT_STREQ(p->note, c.note) << c.caption;
  }
}

TEST(DisplayTextPreviewTest, LargeBelowABandScaleOfOneIsTwice) {
  auto home = text_home();
  home->display.view = 2;
  home->display.text_size = 1;
  home->display.far = 1;
  home->display.window = 3;
  home->display.scaling = 1;
  home->display.screen_width = 432;
  home->display.screen_height = 243;
  home->display.usable_width = 432;
  home->display.usable_height = 243;
  // 432×243 is nine tenths of the 480×270 surface. If the band scale were ever 1 or more here, the
  // 2/1 below would no longer test the case in the name, so the test stops.
  ASSERT_LT(kestrin_display_band_scale(home.get()), 1.0);
  const auto p = full_preview(home.get());
  EXPECT_EQ(p->size_shown, 1);
  EXPECT_EQ(p->scale_numerator, 2);
  EXPECT_EQ(p->scale_denominator, 1);
  EXPECT_STREQ(p->caption, "Far view, 480×270 · box 144×40, large (×2)");
}

TEST(DisplayTextPreviewTest, TheFanGamesTakeTheStandardBoxAtNormalSize) {
  auto home = text_home();
  kestrin::test::page_font(&home->games[1]);
  home->hero = 2;
  home->fan_game = 5;  // Temple of Seasons, whose record holds no font of its own
  home->display.view = 2;
  home->display.text_box = 1;
  home->display.text_size = 2;
  const auto p = full_preview(home.get());
  EXPECT_STREQ(p->caption, "Far view, 480×270 · box 144×40");
  EXPECT_STREQ(p->note, "");
  // The Standard box has 128 pixels of text. Wide is chosen, so ink from column 128 on would show
  // that the fan game's limit was not applied to the letters.
  EXPECT_FALSE(any_ink(p->sample, 128, 0, 192, 32));
}

TEST(DisplayTextPreviewTest, TheBoxPicture) {
  auto home = text_home();
  kestrin::test::page_font(&home->games[0]);
  const uint32_t colours[3] = {0xFF000000u, 0xFFFFFFFFu, 0xFFE0302Au};
  for (const int32_t wide : {0, 1}) {
    home->display.text_box = wide;
    home->display.view = 2;
    const auto p = full_preview(home.get());
    // The buffer has room for the Wide box and starts with a colour the picture never uses, so
    // unwritten pixels can be told apart. Rows are packed at the returned width, not at 208, hence
    // the index y * w + x.
    std::vector<uint32_t> pixels(208 * 40, 0x12345678u);
    const int32_t w = kestrin_ui_text_preview_picture(p.get(), colours, pixels.data());
    EXPECT_EQ(w, wide ? 208 : 144);
    EXPECT_EQ(p->text_width, wide ? 192 : 128);
    int ink = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t c = pixels[static_cast<size_t>(y) * w + x];
        // The arrow is three rows of 6, 4 and 2 pixels. It must be tested before the ink: at width
        // 144 it starts at x = 135, y = 35, which is also the last pixel of the text area (8 +
        // 127, 4 + 31), and there the arrow's colour wins.
        const bool arrow = (y == 35 && x >= w - 9 && x <= w - 4) || (y == 36 && x >= w - 8 && x <= w - 5) ||
                           (y == 37 && x >= w - 7 && x <= w - 6);
        if (arrow) {
          EXPECT_EQ(c, colours[2]) << x << "," << y;
        } else if (c == colours[1]) {
          ++ink;
          EXPECT_GE(x, 8);
          EXPECT_LT(x, 8 + p->text_width);
          EXPECT_GE(y, 4);
          EXPECT_LE(y, 35);
          EXPECT_EQ(p->sample[y - 4][x - 8], 1);
        } else {
          EXPECT_EQ(c, colours[0]) << x << "," << y;
        }
      }
    // Without a minimum of ink, a picture of plain background would pass all the checks above.
    EXPECT_GT(ink, 100);
    if (!wide) {
      // The Standard picture ends after 144 × 40 pixels, so the next one must still hold the fill
      // colour.
      EXPECT_EQ(pixels[144 * 40], 0x12345678u);
    }
  }
}

TEST(DisplayTextPreviewTest, AHostileFontRecordDrawsInsideTheBitmap) {
  // The bitmap lies between two filled guards, so a write up to 64 bytes before or after it
  // changes a byte that is checked.
  struct guarded {
    uint8_t before[64];
    uint8_t bitmap[32][192];
    uint8_t after[64];
  };
  auto game = std::make_unique<kestrin_home_game_state>();
  game->font_present = 1;
  std::memset(game->glyphs, 0xFF, sizeof game->glyphs);
  // Glyphs have 8 columns, so a left edge of 250 and widths and advances of 255 all point far
  // outside them. The drawing has to clip by itself and may not rely on the record being sensible.
  std::memset(game->ink_left, 250, sizeof game->ink_left);
  std::memset(game->ink_width, 255, sizeof game->ink_width);
  std::memset(game->advance, 255, sizeof game->advance);
  game->ink_left[1] = 5;  // '!' from column 5 for 255 columns
  for (const int32_t compact : {0, 1})
    for (const int32_t width : {-5, 0, 7, 128, 192, 100000}) {
      auto g = std::make_unique<guarded>();
      std::memset(g->before, 0xAB, sizeof g->before);
      std::memset(g->after, 0xAB, sizeof g->after);
      kestrin_display_text_sample(game.get(), compact, width, g->bitmap);
      for (const uint8_t byte : g->before) EXPECT_EQ(byte, 0xAB);
      for (const uint8_t byte : g->after) EXPECT_EQ(byte, 0xAB);
      // The usable width is the one asked for, held to 0..192: -5 draws nothing and 100000 draws
      // no further than 192. A width of 7 is less than one Classic cell, so ink is demanded only
      // from 8 on.
      const int limit = std::clamp(width, 0, 192);
      EXPECT_FALSE(any_ink(g->bitmap, limit, 0, 192, 32)) << width;
      if (compact == 0 && limit >= 8) {
        EXPECT_TRUE(any_ink(g->bitmap, 0, 0, 8, 16));  // the first word, clipped
      }
    }
  // A glyph read from column 5 takes only its columns 5..7.
  game->ink_left[1] = 5;
  game->advance[1] = 200;
  game->advance[0] = 0;
  uint8_t b[32][192];
  kestrin_display_text_sample(game.get(), 1, 192, b);
  EXPECT_EQ(b[0][0], 0);  // 'L' reads from column 250: nothing
}

TEST(DisplayTextPreviewTest, PixelExactPreview) {
  auto p = std::make_unique<kestrin_text_preview>();
  p->surface_width = 480;
  p->surface_height = 270;
  p->box_width = 144;
  p->text_width = 128;
  p->scale_numerator = p->scale_denominator = 1;
  kestrin_text_preview_pixels out;
  using rect = kestrin_ui_pixel_rect;
  auto same = [](const rect &a, const rect &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  // b >= 1: the surface fills the frame, whose corners round to whole pixels.
  const float big[4] = {99.6f, 50.2f, 960.0f, 540.0f};
  // The surface is 480 wide in a frame of 960, so one surface pixel covers 2 screen pixels. The
  // box becomes 288×80, centred at 100 + (960 - 288) / 2 = 436, and its lower edge at 574 leaves 8
  // surface pixels, or 16 on screen, above the bottom at 590.
  kestrin_ui_text_preview_pixels(p.get(), big, 2.0f, &out);
  EXPECT_TRUE(same(out.frame, rect{100, 50, 960, 540}));
  EXPECT_TRUE(same(out.surface, out.frame));
  EXPECT_TRUE(same(out.band, rect{100, 50, 960, 32}));
  EXPECT_TRUE(same(out.box, rect{436, 494, 288, 80}));
  EXPECT_EQ(out.uncovered, 0);
  // Large at 3/2: k = 2/3 surface pixels per box pixel.
  p->scale_numerator = 3;
  p->scale_denominator = 2;
  // The box grows to 144 × 3/2 × 2 = 432 by 120, while the band keeps its 32. The lower edge stays
  // at 574, so a larger box grows upwards and to both sides.
  kestrin_ui_text_preview_pixels(p.get(), big, 3.0f, &out);
  EXPECT_TRUE(same(out.band, rect{100, 50, 960, 32}));
  EXPECT_TRUE(same(out.box, rect{364, 454, 432, 120}));
  // b < 1: the picture 1:1 and the surface around it, centred in a larger frame.
  p->scale_numerator = p->scale_denominator = 1;
  const float large[4] = {0.0f, 0.0f, 600.0f, 400.0f};
  // At 1:1 the margins are (600 - 480) / 2 = 60 and (400 - 270) / 2 = 65. The surface no longer
  // reaches the frame's edges, which is what uncovered reports.
  kestrin_ui_text_preview_pixels(p.get(), large, 0.5f, &out);
  EXPECT_TRUE(same(out.surface, rect{60, 65, 480, 270}));
  EXPECT_TRUE(same(out.band, rect{60, 65, 480, 16}));
  EXPECT_TRUE(same(out.box, rect{228, 287, 144, 40}));
  EXPECT_EQ(out.uncovered, 1);
  // A frame lower than the surface: its bottom meets the frame's.
  const float low[4] = {10.0f, 20.0f, 300.0f, 150.0f};
  // The surface is centred across, 10 + (300 - 480) / 2 = -80, but its bottom is held at 170, so
  // the box at the bottom stays visible and the top is cut. The frame is fully covered, hence
  // uncovered 0.
  kestrin_ui_text_preview_pixels(p.get(), low, 0.5f, &out);
  EXPECT_TRUE(same(out.surface, rect{-80, -100, 480, 270}));
  EXPECT_TRUE(same(out.box, rect{88, 122, 144, 40}));
  EXPECT_EQ(out.uncovered, 0);
  // A frame narrower than the text: the box starts at the frame's left edge.
  const float narrow[4] = {10.0f, 20.0f, 100.0f, 300.0f};
  // Centring would put the surface at -180 and the box at -12, hiding the start of the text. It
  // moves right by 22 instead, to -158, so the box starts at 10. The frame is 300 high against
  // 270, so part of it stays uncovered.
  kestrin_ui_text_preview_pixels(p.get(), narrow, 0.5f, &out);
  EXPECT_TRUE(same(out.surface, rect{-158, 35, 480, 270}));
  EXPECT_EQ(out.box.x, 10);
  EXPECT_EQ(out.uncovered, 1);
}

}  // namespace
}  // namespace display_text_test
