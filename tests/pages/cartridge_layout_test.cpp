/*
 * Checks the Cartridge page's layout, hit testing and drawing in both designs: 0 is 16:9 on a
 * scene 1920 wide, 1 is 4:3 on one 1440 wide, both 1080 high. Each test builds a home state from a
 * fake host's files, derives the texts and then the boxes from it, and compares those boxes with
 * each other, with what a point hits or with drawn pixels. Boxes are a snapshot, so a test that
 * changes the state lays the page out again where the change can move them. The import dialog has
 * a layout of its own, and its buttons take over the hits while it is open. The last tests sweep
 * many states through a shared invariant checker.
 */
#include "pages/cartridge_layout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pages/home.h"
#include "launcher/home_scene.h"
#include "pages/cartridge.h"
#include "support/fake_games_host.h"
#include "support/page_invariants.h"
#include "support/ui_canvas.h"

namespace cartridge_layout_test {
namespace {

using kestrin::test::checked_box;
using kestrin::test::expected_hit;
using kestrin::test::games_case;

class CartridgeLayoutTest : public ::testing::Test {
 protected:
  // The layout measures text, so without the fonts no width below would mean anything; a failure
  // here skips the test body.
  void SetUp() override { ASSERT_EQ(kestrin_ui_fonts_load(), 1); }
};

// The Cartridge page of a game (0 Ages, 1 Seasons, 2..4 a fan game) as the fake host finds the files.
std::unique_ptr<kestrin_home> cartridge(int design, games_case files, int32_t game) {
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  const kestrin_home_host host = kestrin::test::fake_games_host(&files);
  // The host reads files through a pointer to this function's parameter, so it is used only here
  // and not kept.
  host.refresh(host.context, home.get(), nullptr);
  home->design = design;
  // Game 3, for example, becomes hero 2 with the second entry of kestrin_home_fan_games, since 3 -
  // 2 is index 1. Games 0 and 1 are their own hero number.
  if (game >= 2) {
    home->hero = 2;
    home->fan_game = kestrin_home_fan_games[game - 2].hero;
  } else {
    home->hero = game;
  }
  home->state = 1;
  home->focus_row = kestrin_cartridge_row_rom;
  return home;
}

// The texts and the boxes computed from them, kept together because the tests compare one with the
// other.
struct laid {
  kestrin_ui_game_texts texts;
  kestrin_ui_game_layout layout;
};

// The texts come first because the layout is computed from them. The result does not follow later
// changes to home; call this again after one.
std::unique_ptr<laid> lay_out(const kestrin_home *home) {
  auto out = std::make_unique<laid>();
  kestrin_ui_game_texts_of(home, &out->texts);
  kestrin_ui_layout_game(home->design, &out->texts, &out->layout);
  return out;
}

// Gives the row under the point or -1, and in choice the button or chip within that row or -1.
// Tests preset choice to another value to see that it is overwritten.
int32_t hit(const kestrin_home *home, float x, float y, int32_t *choice) {
  return kestrin_ui_page_hit(home, x, y, choice);
}

float centre_x(const kestrin_ui_box &b) { return b.x + b.width / 2; }
float centre_y(const kestrin_ui_box &b) { return b.y + b.height / 2; }

TEST_F(CartridgeLayoutTest, TheLabelColumnHitsNothingButPlayIn16By9) {
  auto home = cartridge(0, games_case::european, 0);
  auto l = lay_out(home.get());
  for (int row = 0; row < 5; ++row) {
    if (row == 1) continue;  // no Patch row for Ages
    SCOPED_TRACE(row);
    const kestrin_ui_box &box = l->layout.rows[row];
    ASSERT_GT(box.width, 0.0f);
    // The value column starts at 949, so 700 lies in the label column and 950 just inside the row.
    // Play alone starts further left, at 689, which is why 700 hits it below and 688 does not.
    EXPECT_EQ(box.x, 949.0f);
    int32_t choice = 5;
    EXPECT_EQ(hit(home.get(), 700.0f, box.y + 10.0f, &choice), -1);
    EXPECT_EQ(choice, -1);
    EXPECT_EQ(hit(home.get(), 950.0f, box.y + 2.0f, &choice), row);
  }
  const kestrin_ui_box &play = l->layout.rows[kestrin_cartridge_row_play];
  EXPECT_EQ(play.x, 689.0f);
  int32_t choice = 5;
  // 5 is Play's row number here; choice was preset to 5 too, and it must come back as -1 because
  // Play has no buttons inside it.
  EXPECT_EQ(hit(home.get(), 700.0f, play.y + 2.0f, &choice), 5);
  EXPECT_EQ(choice, -1);
  EXPECT_EQ(hit(home.get(), 688.0f, play.y + 2.0f, &choice), -1);
  EXPECT_EQ(l->layout.rows[kestrin_cartridge_row_rom].y, 81.0f);
  EXPECT_FLOAT_EQ(l->layout.panel.y + l->layout.panel.height, play.y + play.height + 25.0f);
}

TEST_F(CartridgeLayoutTest, AFanGameShowsItsBaseRomAndThePatchFolderBelowItsRow) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(design);
    auto home = cartridge(design, games_case::fan_games, 3);
    auto l = lay_out(home.get());
    EXPECT_EQ(l->texts.fan, 1);
    EXPECT_EQ(l->layout.rom_folder.height, 0.0f);  // no folder line under the base ROM
    EXPECT_GT(l->layout.labels[kestrin_cartridge_row_rom].width, 0.0f);
    const kestrin_ui_box &patch = l->layout.rows[kestrin_cartridge_row_patch];
    ASSERT_GT(patch.width, 0.0f);
    // From here on the order down the page is checked: the patch row, its folder, the image status
    // and then the save row, none overlapping the one before.
    EXPECT_GE(l->layout.patch_folder.y, patch.y + patch.height);
    EXPECT_GE(l->layout.image_status.y, l->layout.patch_folder.y + l->layout.patch_folder.height);
    EXPECT_GE(l->layout.image_dot.y, patch.y + patch.height);
    EXPECT_GE(l->layout.rows[kestrin_cartridge_row_save].y, l->layout.image_status.y + l->layout.image_status.height);
    // A point on the patch folder hits no row.
    int32_t choice = 0;
    EXPECT_EQ(hit(home.get(), l->layout.patch_folder.x + 4, l->layout.patch_folder.y + 4, &choice), -1);
  }
}

TEST_F(CartridgeLayoutTest, ALongFileNameIsCutInItsMiddleAndTheButtonStays) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(design);
    auto home = cartridge(design, games_case::ready, 0);
    auto short_name = lay_out(home.get());
    std::string name = "Oracle of Ages ";
    // The name comes to 15 + 8 * 24 + 7 = 214 bytes. The check for end.gbc below also shows that
    // the copy into rom_name did not cut it.
    for (int i = 0; i < 8; ++i) name += "(a very long dump name) ";
    name += "end.gbc";
    std::snprintf(home->games[0].rom_name, sizeof home->games[0].rom_name, "%s", name.c_str());
    auto long_name = lay_out(home.get());
    const std::string shown = long_name->texts.rom_file;
    // These three bytes are the ellipsis in UTF-8. The start and the extension must survive on
    // either side of it.
    EXPECT_NE(shown.find("\xE2\x80\xA6"), std::string::npos);
    EXPECT_EQ(shown.rfind("Oracle of Ages", 0), 0u);
    EXPECT_EQ(shown.substr(shown.size() - 7), "end.gbc");
    EXPECT_LT(long_name->layout.rom_file.x + long_name->layout.rom_file.width, long_name->layout.rom_button.x);
    // The button and the marker keep their places whatever the name's length; the text has to give
    // way.
    EXPECT_EQ(long_name->layout.rom_button.x, short_name->layout.rom_button.x);
    EXPECT_EQ(long_name->layout.rom_marker.x, short_name->layout.rom_marker.x);
  }
}

// The brightest red byte in a box of a canvas as large as the scene.
int brightest(ui_test::canvas &c, const kestrin_ui_box &box) {
  int most = 0;
  // Red is in bits 16 to 23, so a pixel of the accent 0x6BCBF7 counts as 0x6B. The casts cut the
  // box to whole pixels.
  for (uint32_t p : c.region(static_cast<int>(box.x), static_cast<int>(box.y), static_cast<int>(box.width),
                             static_cast<int>(box.height)))
    most = std::max(most, static_cast<int>(p >> 16 & 0xFF));
  return most;
}

void draw_page(ui_test::canvas &c, const kestrin_home *home) {
  // The design has to be set on the draw object before the page is drawn. The dialog comes after
  // the page so that it lies on top.
  kestrin_ui_draw_layout(c.draw, home->design);
  c.begin();
  kestrin_ui_page_draw(c.draw, home, kestrin_ui_rgb(0x6BCBF7));
  kestrin_ui_page_dialog_draw(c.draw, home, kestrin_ui_rgb(0x6BCBF7));
  kestrin_ui_draw_end(c.draw);
}

kestrin_ui_box line_box(const kestrin_ui_line &line) { return {line.x, line.y, line.width, line.height}; }

TEST_F(CartridgeLayoutTest, WithEnglishOnlyTheLanguageRowIsDimmedAndItsOtherChipsAbsent) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(design);
    // Index 0 holds the values with English only and index 1 those with the European file; they
    // can be compared only after both passes.
    int label[2] = {}, highlight[2] = {};
    for (int european = 0; european < 2; ++european) {
      auto home = cartridge(design, european ? games_case::european : games_case::ready, 0);
      home->focus_row = kestrin_cartridge_row_language;
      auto l = lay_out(home.get());
      const kestrin_ui_box &row = l->layout.rows[kestrin_cartridge_row_language];
      ASSERT_GT(row.width, 0.0f);
      // The canvas has the scene's size, so layout units serve directly as pixel positions.
      ui_test::canvas c(design == 1 ? 1440 : 1920, 1080);
      REQUIRE_CANVAS(c);
      draw_page(c, home.get());
      label[european] = brightest(c, line_box(l->layout.labels[kestrin_cartridge_row_language]));
      // Between the chips' grid and the row's right edge nothing but the highlight.
      highlight[european] = static_cast<int>(c.at(static_cast<int>(row.x + row.width - 6),
                                                   static_cast<int>(row.y + row.height / 2)) >>
                                                 16 &
                                             0xFF);
      const kestrin_ui_box &french = l->layout.languages[2].box;
      int32_t choice = 9;
      const int32_t got = hit(home.get(), centre_x(french), centre_y(french), &choice);
      // The row is hit either way. Only the choice tells a live chip, 2 for French, from the empty
      // place where it would be.
      EXPECT_EQ(got, 4);
      EXPECT_EQ(choice, european ? 2 : -1);
      if (!european) {
        // No outline where French would be: its upper edge's middle shows the highlight only.
        EXPECT_EQ(c.at(static_cast<int>(centre_x(french)), static_cast<int>(french.y + 1)),
                  c.at(static_cast<int>(centre_x(french)), static_cast<int>(french.y - 3)));
      }
    }
    EXPECT_NEAR(label[1], 0xA1, 10);
    // With the lit label at 0xA1, which is 161, the limit is 161 * 6 / 10 = 96, so the dimmed one
    // must be clearly darker and not just a shade off.
    EXPECT_LT(label[0], label[1] * 6 / 10);
    EXPECT_LT(highlight[0], highlight[1]);
  }
}

TEST_F(CartridgeLayoutTest, TheFourThreeLanguageRowShowsTheNoteOverTheExplanation) {
  auto home = cartridge(1, games_case::european, 0);
  auto l = lay_out(home.get());
  // In 4:3 the note and the explanation share one place: while there is a note the explanation's
  // text is empty and its box has no height, and the other way round.
  ASSERT_NE(l->texts.language_note[0], '\0');
  EXPECT_STREQ(l->texts.language_explanation, "");
  EXPECT_GT(l->layout.note.width, 0.0f);
  EXPECT_EQ(l->layout.explanation.height, 0.0f);
  home->games[0].language = 0;
  l = lay_out(home.get());
  EXPECT_STREQ(l->texts.language_note, "");
  EXPECT_GT(l->layout.explanation.width, 0.0f);
  EXPECT_EQ(l->layout.note.height, 0.0f);
  // 16:9 shows both.
  home->design = 0;
  home->games[0].language = 2;
  l = lay_out(home.get());
  EXPECT_GT(l->layout.note.width, 0.0f);
  EXPECT_GT(l->layout.explanation.width, 0.0f);
}

// Puts the page into the open dialog state directly, with the confirm button chosen, so that a
// test can pick the case and the folder itself. An empty folder leaves the folder line out.
void open_dialog(kestrin_home *home, int32_t kind, const char *folder) {
  home->dialog_state = 1;
  home->dialog_choice = kestrin_home_dialog_choice_confirm;
  home->dialog_case = kind;
  std::snprintf(home->dialog_name, sizeof home->dialog_name, "%s", "Oracle of Ages (USA).sav");
  std::snprintf(home->dialog_folder, sizeof home->dialog_folder, "%s", folder);
}

TEST_F(CartridgeLayoutTest, WhileTheDialogIsOpenOnlyItsButtonsHit) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(design);
    auto home = cartridge(design, games_case::ready, 0);
    // Laid out before the dialog opens, so these are the places where the rows and the save
    // buttons would otherwise be hit.
    auto l = lay_out(home.get());
    open_dialog(home.get(), 1, "/home/player/Downloads");
    int32_t choice = 0;
    for (int row = 0; row < 6; ++row) {
      const kestrin_ui_box &box = l->layout.rows[row];
      // A row that is not shown has width 0 and offers no point to try.
      if (box.width > 0.0f) {
        EXPECT_EQ(hit(home.get(), box.x + 3, box.y + 3, &choice), -1) << row;
      }
    }
    EXPECT_EQ(hit(home.get(), centre_x(l->layout.save.buttons[1]), centre_y(l->layout.save.buttons[1]), &choice), -1);
    kestrin_ui_import_layout d;
    kestrin_ui_layout_import(design, home->dialog_name, home->dialog_folder, 1, &d);
    // The dialog reports its buttons as row 2, the save row, with choices 2 and 3. Choices 0 and 1
    // are that row's own two buttons, so a click can tell the four apart.
    EXPECT_EQ(hit(home.get(), centre_x(d.buttons[0]), centre_y(d.buttons[0]), &choice), 2);
    EXPECT_EQ(choice, 2);
    EXPECT_EQ(hit(home.get(), centre_x(d.buttons[1]), centre_y(d.buttons[1]), &choice), 2);
    EXPECT_EQ(choice, 3);
    // A point on the dialog itself, near its upper edge and away from the buttons, hits nothing.
    EXPECT_EQ(hit(home.get(), centre_x(d.dialog), d.dialog.y + 4, &choice), -1);
    // Through the home scene and the page's click, Cancel closes it.
    const kestrin_home_hit scene_hit = kestrin_ui_home_hit(home.get(), centre_x(d.buttons[1]), centre_y(d.buttons[1]));
    EXPECT_EQ(scene_hit.kind, 4);
    // The hit's position and choice are passed on as they are, so this covers the whole way from a
    // point to the closed dialog.
    EXPECT_EQ(kestrin_page_click(home.get(), scene_hit.position, scene_hit.choice), 0);
    EXPECT_EQ(home->dialog_state, 0);
  }
}

TEST_F(CartridgeLayoutTest, TheDialogsQuestionsAndButtons) {
  struct row {
    int32_t kind;
    const char *confirm;
    const char *question;
  };
  const row cases[] = {
      {0, "Import", "Use this file as this game's save?"},
      {1, "Replace", "Replace this game's save? The current one is kept as a backup."},
      {2, "Replace", "Replace this game's save, with mods too? What it replaces is kept as a backup."},
      {7, "Replace", "Replace this game's save? The current one is kept as a backup."},
  };
  for (int design : {0, 1}) {
    const float scene = design == 1 ? 1440.0f : 1920.0f;
    for (const row &c : cases) {
      SCOPED_TRACE(std::to_string(design) + " " + std::to_string(c.kind));
      kestrin_ui_import_layout d;
      kestrin_ui_layout_import(design, "Oracle of Ages (USA).sav", "/home/player/Downloads", c.kind, &d);
      EXPECT_STREQ(d.labels[kestrin_home_dialog_choice_confirm], c.confirm);
      EXPECT_STREQ(d.labels[kestrin_home_dialog_choice_cancel], "Cancel");
      EXPECT_STREQ(d.question_text, c.question);
      // The buttons may not touch: Cancel has to begin beyond the right edge of the confirm
      // button.
      EXPECT_GT(d.buttons[1].x, d.buttons[0].x + d.buttons[0].width);  // Cancel rightmost
      for (const kestrin_ui_box &b : d.buttons) {
        EXPECT_GE(b.width, design == 1 ? 200.0f : 150.0f);
        if (design == 1) {
          EXPECT_GE(b.height, 90.0f);
        }
      }
      EXPECT_FLOAT_EQ(d.dialog.y + d.dialog.height / 2, 540.0f);
      EXPECT_FLOAT_EQ(d.dialog.x + d.dialog.width / 2, scene / 2);
      EXPECT_EQ(d.backdrop.width, scene);
      EXPECT_EQ(d.backdrop.height, 1080.0f);
      // Keeps the dialog's inner margin on the right, 45 units in 4:3 and 41 in 16:9, even with
      // the widest confirm label.
      EXPECT_LE(d.buttons[1].x + d.buttons[1].width, d.dialog.x + d.dialog.width - (design == 1 ? 45 : 41));
    }
    // The long question wraps into more lines and the dialog grows, still centred.
    kestrin_ui_import_layout one, two;
    kestrin_ui_layout_import(design, "a.sav", "/f", 0, &one);
    kestrin_ui_layout_import(design, "a.sav", "/f", 2, &two);
    EXPECT_EQ(one.question.count, 1u);
    // The third question is wider than the 4:3 dialog's content (950 units) and fits the 16:9 one (798).
    const float wide = kestrin_ui_text_width(kestrin_ui_import_style(design, 1), two.question_text);
    // Confirms the premise of the next check: measured in each design's own style, the text passes
    // 950 in 4:3 but stays within 798 in 16:9. If a font or wording change breaks this, the line
    // count below has to change too.
    EXPECT_EQ(wide > (design == 1 ? 950.0f : 798.0f), design == 1) << wide;
    ASSERT_EQ(two.question.count, design == 1 ? 2u : 1u);
    // Both dialogs have the same name and folder, so the extra question height is the only thing
    // that may make one taller.
    EXPECT_NEAR(two.dialog.height - one.dialog.height, two.question.height - one.question.height, 0.01f);
    EXPECT_FLOAT_EQ(two.dialog.y + two.dialog.height / 2, 540.0f);
  }
}

TEST_F(CartridgeLayoutTest, WithoutAFolderTheQuestionMovesUp) {
  for (int design : {0, 1}) {
    kestrin_ui_import_layout with, without;
    kestrin_ui_layout_import(design, "a.sav", "/home/player", 1, &with);
    kestrin_ui_layout_import(design, "a.sav", "", 1, &without);
    EXPECT_EQ(without.folder.height, 0.0f);
    const float gap = design == 1 ? 18.0f : 16.0f;
    // Measured from the dialog's top, the question moves up by the folder line and one gap.
    EXPECT_FLOAT_EQ((with.question.boxes[0].y - with.dialog.y) - (without.question.boxes[0].y - without.dialog.y),
                    with.folder.height + gap);
    EXPECT_FLOAT_EQ(with.dialog.height - without.dialog.height, with.folder.height + gap);
  }
}

TEST_F(CartridgeLayoutTest, ALongSaveNoteIsOneCutLineIn4By3AndWrapsIn16By9) {
  std::string note;
  for (int i = 0; i < 12; ++i) note += "This note goes on for quite a while. ";
  auto home = cartridge(1, games_case::ready, 0);
  kestrin_ui_game_texts texts;
  kestrin_ui_game_texts_of(home.get(), &texts);
  // save_note is only a pointer into note, so note has to stay alive and unchanged while texts is
  // in use.
  texts.save_note = note.c_str();
  kestrin_ui_save_row_layout row{};
  kestrin_ui_box box;
  // The row functions are called directly because the long note is put into the texts by hand;
  // going through home would replace it.
  pl_save_row_4_3(&box, &texts, 400.0f, &row);
  ASSERT_EQ(row.note.count, 1u);
  EXPECT_NE(std::string(row.note.lines[0]).find("\xE2\x80\xA6"), std::string::npos);
  // A note of 444 characters has to be cut to the 938 units that the line may take.
  EXPECT_LE(row.note.boxes[0].width, 938.0f);
  EXPECT_GE(box.height, 100.0f);
  EXPECT_EQ(box.x, 64.0f);
  // Cleared so that nothing of the 4:3 result can pass for a 16:9 one; the texts are filled again
  // for the same reason.
  row = {};
  kestrin_ui_game_texts_of(home.get(), &texts);
  texts.save_note = note.c_str();
  pl_save_row_16_9(&box, &texts, 949.0f, 882.0f, 400.0f, &row);
  EXPECT_GT(row.note.count, 1u);
  // Wrapped lines are 29 units apart, and the row ends 12 units under the last of them, so its
  // height follows the note.
  EXPECT_FLOAT_EQ(row.note.boxes[1].y - row.note.boxes[0].y, 29.0f);
  EXPECT_EQ(std::string(row.note.lines[0]).find("\xE2\x80\xA6"), std::string::npos);
  EXPECT_FLOAT_EQ(box.y + box.height, row.note.boxes[0].y + row.note.height + 12.0f);
}

TEST_F(CartridgeLayoutTest, TheResultLinesTakeTheNotesPlace) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(design);
    auto home = cartridge(design, games_case::ready, 0);
    home->dialog_state = 2;
    // Writes both result lines into home; the layout takes them from there once dialog_state is 2.
    kestrin_page_import_done(3, 0, 0, home->result_line, home->result_second);
    auto l = lay_out(home.get());
    const kestrin_ui_save_row_layout &s = l->layout.save;
    EXPECT_EQ(s.note.count, 0u);
    ASSERT_EQ(s.result.count, 1u);
    EXPECT_STREQ(s.result.lines[0], "Save imported.");
    EXPECT_GT(s.second.count, 0u);
    EXPECT_GT(s.result_dot.width, 0.0f);
    EXPECT_EQ(s.save_line.height > 0.0f, design == 0);  // 4:3 leaves the save line out
    const kestrin_ui_box &row = l->layout.rows[kestrin_cartridge_row_save];
    // The row has to grow with the second line, or its text would run out of the highlight.
    EXPECT_GE(row.y + row.height, s.second.boxes[0].y + s.second.height);
    ui_test::canvas c(design == 1 ? 1440 : 1920, 1080);
    REQUIRE_CANVAS(c);
    draw_page(c, home.get());
    const kestrin_ui_box &dot = s.result_dot;
    // The mask drops the top byte, so only the dot's colour is compared.
    EXPECT_EQ(c.at(static_cast<int>(centre_x(dot)), static_cast<int>(centre_y(dot))) & 0xFFFFFF, 0x76CF8Au);
  }
}

TEST_F(CartridgeLayoutTest, TheSaveButtonsColours) {
  auto home = cartridge(0, games_case::ready, 0);
  home->focus_row = kestrin_cartridge_row_save;
  home->save_button = kestrin_home_save_button_import;
  // Laid out once for all three drawings; pausing and moving the focus are expected to change
  // colours and not places.
  auto l = lay_out(home.get());
  ui_test::canvas c(1920, 1080);
  REQUIRE_CANVAS(c);
  draw_page(c, home.get());
  const kestrin_ui_box open = line_box(l->layout.save.labels[0]), import = line_box(l->layout.save.labels[1]);
  // The brightest pixel stands for the label's full colour, since the softened edges of the
  // letters are darker.
  EXPECT_EQ(brightest(c, open), 0xDC);  // live, not chosen
  EXPECT_EQ(brightest(c, import), 0x6B);  // chosen and live: the accent
  home->paused = 1;  // import is not live while paused
  draw_page(c, home.get());
  EXPECT_EQ(brightest(c, import), 0x77);
  home->focus_row = kestrin_cartridge_row_rom;
  draw_page(c, home.get());
  // With the focus on another row the import button is neither chosen nor live, and it must be
  // dimmer than the 0x77 of a chosen one.
  EXPECT_EQ(brightest(c, import), 0x58);
}

// Puts a hit of the whole home scene into the form that the invariant checker compares.
expected_hit scene_hit(const kestrin_home *home, float x, float y) {
  const kestrin_home_hit h = kestrin_ui_home_hit(home, x, y);
  return {h.kind, h.position, h.choice, h.hero_kind};
}

TEST_F(CartridgeLayoutTest, InvariantsOverTheFakeHostsCases) {
  const games_case cases[] = {games_case::none,      games_case::ready,       games_case::unrecognized,
                              games_case::refused,   games_case::fan_games,   games_case::fan_refused,
                              games_case::european,  games_case::mods_saves};
  // Two designs, eight file cases, three games and two dialog states make 96 pages, and the trace
  // names the one that fails.
  for (int design : {0, 1}) {
    for (games_case files : cases) {
      for (int32_t game : {0, 1, 3}) {
        for (int32_t dialog : {0, 2}) {
          SCOPED_TRACE(std::to_string(design) + " case " + std::to_string(static_cast<int>(files)) + " game " +
                       std::to_string(game) + " dialog " + std::to_string(dialog));
          auto home = cartridge(design, files, game);
          home->fan_languages = game == 3 ? 1 : 0;
          // State 2 is the finished import with its result lines, not an open dialog, so the rows
          // must still be hit as usual.
          if (dialog == 2) {
            home->dialog_state = 2;
            kestrin_page_import_done(31, game >= 2, 1, home->result_line, home->result_second);
          }
          auto l = lay_out(home.get());
          std::vector<checked_box> boxes;
          for (int row = 0; row < 6; ++row)
            if (kestrin_page_row_shown(home.get(), row) != 0) {
              boxes.push_back({"row " + std::to_string(row), 0, l->layout.rows[row], false, {}});
              const kestrin_ui_box &box = l->layout.rows[row];
              // Three units in from the corner lies on the row but on none of its buttons, hence
              // the choice of -1.
              EXPECT_EQ(scene_hit(home.get(), box.x + 3, box.y + 3), (expected_hit{4, row, -1, 0})) << row;
            } else {
              EXPECT_EQ(l->layout.rows[row].width, 0.0f) << row;
            }
          for (int i = 0; i < 2; ++i)
            boxes.push_back({"save " + std::to_string(i), 1, l->layout.save.buttons[i], true, {4, 2, i, 0}});
          if (l->texts.eu_shown)
            for (int i = 0; i < (l->texts.eu_count == 2 ? 2 : 1); ++i)
              boxes.push_back({"eu " + std::to_string(i), 1, l->layout.eu_buttons[i], true, {4, 3, i, 0}});
          if (l->texts.language_shown)
            for (int n = 0; n < kestrin_page_language_count; ++n)
              if (kestrin_page_language_available(kestrin_page_game_const(home.get()), n) != 0)
                boxes.push_back({"language " + std::to_string(n), 1, l->layout.languages[n].box, true, {4, 4, n, 0}});
          // The panel is checked in 16:9 only.
          if (design == 0) boxes.push_back({"panel", 2, l->layout.panel, false, {}});
          kestrin::test::check_page_invariants(design == 1 ? 1440.0f : 1920.0f, boxes,
                                               [&](float x, float y) { return scene_hit(home.get(), x, y); });
        }
      }
    }
  }
}

TEST_F(CartridgeLayoutTest, TheDialogsInvariants) {
  for (int design : {0, 1}) {
    for (int32_t kind : {0, 1, 2}) {
      auto home = cartridge(design, games_case::ready, 0);
      // Case 1 gets an empty folder, so the dialog without its folder line is swept too.
      open_dialog(home.get(), kind, kind == 1 ? "" : "/home/player/Downloads");
      kestrin_ui_import_layout d;
      // Uses the same name, folder and case as home holds, so these boxes agree with the ones the
      // hit test works from.
      kestrin_ui_layout_import(design, home->dialog_name, home->dialog_folder, kind, &d);
      const std::vector<checked_box> boxes = {
          {"confirm", 0, d.buttons[0], true, {4, 2, 2, 0}},
          {"cancel", 0, d.buttons[1], true, {4, 2, 3, 0}},
          {"dialog", 1, d.dialog, false, {}},
      };
      kestrin::test::check_page_invariants(design == 1 ? 1440.0f : 1920.0f, boxes,
                                           [&](float x, float y) { return scene_hit(home.get(), x, y); });
    }
  }
}

}  // namespace
}  // namespace cartridge_layout_test
