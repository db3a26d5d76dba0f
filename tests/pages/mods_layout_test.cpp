/*
 * Lays out the Mods page from a prepared home in both designs and checks the boxes, texts, hits
 * and drawn colours. Tests take a home from mods_home, change a few fields and call
 * kestrin_ui_layout_mods, which fills a layout owned by the test; that layout is a snapshot and
 * does not follow later changes to the home. Drawing takes the home and not the layout, so the
 * pixel checks use a layout of the same home to find where to look. Design 0 is drawn on a canvas
 * 1920 wide and design 1 on one 1440 wide, both 1080 high.
 */
#include "pages/mods_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pages/home.h"
#include "launcher/home_scene.h"
#include "pages/cartridge.h"
#include "pages/mods.h"
#include "support/page_invariants.h"
#include "support/ui_canvas.h"

namespace mods_layout_test {
namespace {

using kestrin::test::checked_box;
using kestrin::test::expected_hit;

// Loads the fonts before each test body, because the layouts depend on measured text. A failed
// ASSERT in SetUp makes the framework skip the body, so no test measures without fonts.
class ModsLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kestrin_ui_fonts_load(), 1); }
};

// The Mods page of Ages (or Seasons) in a design, the games ready on original ROMs, with `count` mods all off.
std::unique_ptr<kestrin_home> mods_home(int design, int32_t game, uint32_t count) {
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  home->design = design;
  // The same number serves as hero and as index into mods, which holds for 0 and 1 alone; hero 2
  // would be the fan games list.
  home->hero = game;
  home->state = 4;
  home->focus_row = kestrin_mods_row_folder;
  for (auto &g : home->games) {
    g.ready = 1;
    // 1 marks an original ROM; the test of the dimmed Play row sets 2 instead.
    g.rom_state = 1;
  }
  std::snprintf(home->mods_folder, sizeof home->mods_folder, "%s", "/home/player/.local/share/kestrin/mods");
  home->mods[game].count = count;
  // The loop has no bound of its own, so the count must fit the rows array. The largest count the
  // tests pass is 10.
  for (uint32_t i = 0; i < count; ++i) {
    kestrin_home_mod &mod = home->mods[game].rows[i];
    std::snprintf(mod.name, sizeof mod.name, "mod-%02u", i);
    std::snprintf(mod.text, sizeof mod.text, "What mod %u does to the game.", i);
  }
  return home;
}

// Gives the mod indexes of the rows laid out, from top to bottom. They need not start at 0: with
// ten mods and a scrolled window they can be 2 to 7.
std::vector<uint32_t> placed(const kestrin_ui_mods_layout &layout) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < layout.placed; ++i) out.push_back(layout.rows[i].index);
  return out;
}

// Both ends are included, so run(2, 7) gives six numbers.
std::vector<uint32_t> run(uint32_t from, uint32_t to) {
  std::vector<uint32_t> out;
  for (uint32_t i = from; i <= to; ++i) out.push_back(i);
  return out;
}

TEST_F(ModsLayoutTest, TheWindowAlwaysHoldsTheFocusedMod) {
  struct row {
    int design;
    uint32_t count;
    int32_t mobile;
    // A row of the page, not a mod index: row 0 is the folder and mod i is row i + 1.
    int32_t focus;
    std::vector<uint32_t> indexes;
  };
  // Design 0 shows six mods and design 1 three, each one fewer on mobile. Focus 8 is mod 7, so six
  // rows ending there are 2 to 7, and five on mobile are 3 to 7. Focus 11 of ten mods lies past
  // the last mod and keeps the end of the list, 4 to 9, in view. With focus 3, mod 2 is already
  // visible and the window stays at 0.
  const row cases[] = {
      {0, 10, 0, 8, run(2, 7)}, {0, 10, 0, 11, run(4, 9)}, {0, 10, 0, 0, run(0, 5)},  {0, 10, 0, 3, run(0, 5)},
      {1, 5, 0, 3, run(0, 2)},  {1, 5, 0, 5, run(2, 4)},   {1, 5, 0, 6, run(2, 4)},   {0, 10, 1, 8, run(3, 7)},
      {1, 5, 1, 5, run(3, 4)},  {0, 4, 0, 5, run(0, 3)},   {1, 2, 0, 3, run(0, 1)},
  };
  for (const row &c : cases) {
    SCOPED_TRACE(std::to_string(c.design) + " " + std::to_string(c.count) + " " + std::to_string(c.focus));
    auto home = mods_home(c.design, 0, c.count);
    home->mobile = c.mobile;
    home->focus_row = c.focus;
    kestrin_ui_mods_layout layout;
    kestrin_ui_layout_mods(c.design, home.get(), &layout);
    EXPECT_EQ(placed(layout), c.indexes);
  }
}

TEST_F(ModsLayoutTest, RowsStackSixApartAndTheSwitchShowsTheState) {
  for (int design : {0, 1}) {
    auto home = mods_home(design, 1, 3);
    home->mods[1].rows[1].on = 1;
    kestrin_ui_mods_layout layout;
    kestrin_ui_layout_mods(design, home.get(), &layout);
    ASSERT_EQ(layout.placed, 3u);
    EXPECT_FLOAT_EQ(layout.rows[0].box.y, layout.folder_row.y + layout.folder_row.height + (design == 1 ? 8 : 10));
    for (int i = 1; i < 3; ++i)
      EXPECT_FLOAT_EQ(layout.rows[i].box.y, layout.rows[i - 1].box.y + layout.rows[i - 1].box.height + 6.0f);
    const kestrin_ui_mod_row &off = layout.rows[0], &on = layout.rows[1];
    EXPECT_FLOAT_EQ(off.knob.x, off.switch_box.x + 4.0f);
    // Switching on moves the knob right by 42 or 30 from its off position, and the next check
    // keeps its right edge inside the switch.
    EXPECT_FLOAT_EQ(on.knob.x, on.switch_box.x + 4.0f + (design == 1 ? 42.0f : 30.0f));
    EXPECT_LE(on.knob.x + on.knob.width, on.switch_box.x + on.switch_box.width);
    EXPECT_FLOAT_EQ(on.switch_box.y + on.switch_box.height / 2, on.box.y + on.box.height / 2);
    EXPECT_FLOAT_EQ(layout.count_line.y, layout.rows[2].box.y + layout.rows[2].box.height + 10.0f);
    // The 8 is not the number of mods listed, which is 3 here. The two escaped bytes are a middle
    // dot in UTF-8.
    EXPECT_EQ(std::string(layout.count_text), "1 of 8 active \xC2\xB7 they play in the order of their names");
  }
}

TEST_F(ModsLayoutTest, AnEmptyListShowsItsMessageAndTheCountFollows) {
  for (int design : {0, 1}) {
    auto home = mods_home(design, 0, 0);
    kestrin_ui_mods_layout layout;
    kestrin_ui_layout_mods(design, home.get(), &layout);
    EXPECT_EQ(layout.placed, 0u);
    ASSERT_GT(layout.empty.count, 1u);
    // The list of a folder's characters stays whole on one of its lines.
    size_t holding = 0;
    for (uint32_t i = 0; i < layout.empty.count; ++i)
      if (std::string(layout.empty.lines[i]).find("a\u2013z, 0\u20139, - and _,") != std::string::npos) ++holding;
    // Exactly one line may hold the whole list of characters; a break inside it would leave none.
    EXPECT_EQ(holding, 1u) << design;
    EXPECT_FLOAT_EQ(layout.count_line.y, layout.empty.boxes[0].y + layout.empty.height + 24.0f);
    EXPECT_STREQ(layout.count_text, "0 of 8 active");
    // With no mods, Play follows the folder's row 0 directly and so is row 1. The offset of 2 puts
    // the point inside the box and off its edge.
    EXPECT_EQ(kestrin_ui_mods_hit(home.get(), layout.play_row.x + 2, layout.play_row.y + 2), 1);
  }
}

// The brightest pixel (by its red byte) of a box on a canvas of the scene's size.
uint32_t brightest(ui_test::canvas &c, const kestrin_ui_box &box) {
  // Starting from 0 gives 0 for a box with no red at all, and among equal reds the first pixel
  // stays. Glyph edges blend into the dark background, so the brightest pixel stands for the
  // text's full colour. The top byte is masked off at the end, which lets callers compare plain
  // RGB values.
  uint32_t most = 0;
  for (uint32_t p : c.region(static_cast<int>(box.x), static_cast<int>(box.y), static_cast<int>(box.width),
                             static_cast<int>(box.height)))
    if ((p >> 16 & 0xFF) > (most >> 16 & 0xFF)) most = p;
  return most & 0xFFFFFF;
}

// Sets the design before the frame begins, then draws the page between begin and end. The colour
// passed is the accent, which the export test expects on the focused save button. Tests call this
// again on the same canvas after changing the home.
void draw_page(ui_test::canvas &c, const kestrin_home *home) {
  kestrin_ui_draw_layout(c.draw, home->design);
  c.begin();
  kestrin_ui_mods_draw(c.draw, home, kestrin_ui_rgb(0x6BCBF7));
  kestrin_ui_draw_end(c.draw);
}

kestrin_ui_box line_box(const kestrin_ui_line &line) { return {line.x, line.y, line.width, line.height}; }

TEST_F(ModsLayoutTest, ARefusedModIsDimmedWithARedDotAndItsRefusal) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(design);
    auto home = mods_home(design, 0, 2);
    kestrin_home_mod &mod = home->mods[0].rows[1];
    mod.refused = 1;
    // The refusal goes into the same field as the description, so the layout returns it among the
    // description's lines.
    std::snprintf(mod.text, sizeof mod.text, "%s", "Refused: main.lua is missing");
    ui_test::canvas c(design == 1 ? 1440 : 1920, 1080);
    REQUIRE_CANVAS(c);
    draw_page(c, home.get());
    kestrin_ui_mods_layout layout;
    kestrin_ui_layout_mods(design, home.get(), &layout);
    const kestrin_ui_mod_row &row = layout.rows[1];
    EXPECT_STREQ(row.description.lines[0], "Refused: main.lua is missing");
    const kestrin_ui_box &dot = row.dot;
    EXPECT_EQ(c.at(static_cast<int>(dot.x + dot.width / 2), static_cast<int>(dot.y + dot.height / 2)) & 0xFFFFFF,
              0xF97770u);
    // The knob at 0.4: 0x8A8793 faded over the switch, darker than the other row's knob.
    const kestrin_ui_box &k = row.knob, &k0 = layout.rows[0].knob;
    const uint32_t dim = c.at(static_cast<int>(k.x + k.width / 2), static_cast<int>(k.y + k.height / 2));
    const uint32_t full = c.at(static_cast<int>(k0.x + k0.width / 2), static_cast<int>(k0.y + k0.height / 2));
    EXPECT_EQ(full & 0xFFFFFF, 0x8A8793u);
    // The full knob has a red of 0x8A, so staying below 0x60 proves that the refused one is faded
    // without fixing the exact blend.
    EXPECT_LT(dim >> 16 & 0xFF, 0x60u);
    // Its text in the refused tone: reddish.
    const uint32_t text = brightest(c, line_box(row.description.boxes[0]));
    // Red must exceed blue by more than 40. A neutral tone such as 0x8A8793 fails this, as its
    // blue is the larger.
    EXPECT_GT(text >> 16 & 0xFF, (text & 0xFF) + 40);
  }
}

// A refusal longer than a row's line wraps whole: its words in order, no line wider than the row's text, the
// last words drawn in the refused tone. With every mod refused so, the window holds the rows that fit above the
// scene's bottom margin, the focused one among them.
TEST_F(ModsLayoutTest, ALongRefusalWrapsWhole) {
  const std::string refusal =
      "Refused: mod long-loader: the mod's load takes longer than its budget's work (50000000) takes here (over "
      "852.3 ms of processor time)";
  for (int design : {0, 1}) {
    SCOPED_TRACE(design);
    auto home = mods_home(design, 0, 8);
    for (uint32_t i = 0; i < 8; ++i) {
      kestrin_home_mod &mod = home->mods[0].rows[i];
      mod.refused = 1;
      std::snprintf(mod.text, sizeof mod.text, "%s", refusal.c_str());
    }
    // Focusing the last mod forces the window to the end of the list, so the last row placed must
    // be mod 7 however few of these tall rows fit.
    home->focus_row = kestrin_mods_row_first_mod + 7;
    kestrin_ui_mods_layout layout;
    kestrin_ui_layout_mods(design, home.get(), &layout);
    ASSERT_GT(layout.placed, 0u);
    EXPECT_EQ(layout.rows[layout.placed - 1].index, 7u);
    const float width = design == 1 ? 902.0f : 816.0f;
    for (uint32_t r = 0; r < layout.placed; ++r) {
      const kestrin_ui_wrapped &text = layout.rows[r].description;
      ASSERT_GE(text.count, 2u);
      std::string joined;
      for (uint32_t i = 0; i < text.count; ++i) {
        // Joining the lines with single blanks undoes the wrapping, so equality with the refusal
        // shows that no word was lost, cut or moved.
        joined += (i > 0 ? " " : "") + std::string(text.lines[i]);
        EXPECT_LE(text.boxes[i].width, width) << text.lines[i];
      }
      EXPECT_EQ(joined, refusal);
      EXPECT_LE(pl_bottom(text), pl_bottom(layout.rows[r].box));
    }
    // 1024 leaves 56 of the scene's 1080 as the bottom margin. Design 1 is measured at its Play
    // row, design 0 at the panel around the page.
    EXPECT_LE(pl_bottom(design == 1 ? layout.play_row : layout.panel), 1024.0f);
    ui_test::canvas c(design == 1 ? 1440 : 1920, 1080);
    REQUIRE_CANVAS(c);
    draw_page(c, home.get());
    const kestrin_ui_wrapped &first = layout.rows[0].description;
    // Takes the last line of the first row, to show that the refused tone carries on past the
    // first line.
    const uint32_t last = brightest(c, line_box(first.boxes[first.count - 1]));
    EXPECT_GT(last >> 16 & 0xFF, (last & 0xFF) + 40);
  }
}

TEST_F(ModsLayoutTest, PlayOnAnUnrecognizedRomIsDimmed) {
  for (int design : {0, 1}) {
    auto home = mods_home(design, 0, 1);
    home->games[0].rom_state = 2;
    kestrin_ui_mods_layout layout;
    kestrin_ui_layout_mods(design, home.get(), &layout);
    EXPECT_STREQ(layout.play_note, "Mods play on the original ROMs");
    ui_test::canvas c(design == 1 ? 1440 : 1920, 1080);
    REQUIRE_CANVAS(c);
    draw_page(c, home.get());
    EXPECT_EQ(brightest(c, line_box(layout.play_line)), 0x58555Fu);
    home->games[0].rom_state = 1;
    // Only the drawing is repeated. The box from the first layout is used again, which relies on
    // the Play line keeping its place when the ROM state changes.
    draw_page(c, home.get());
    EXPECT_EQ(brightest(c, line_box(layout.play_line)), 0xDCD9E1u);
  }
}

TEST_F(ModsLayoutTest, TheMobileSaveRowGivesWayToTheExportResult) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(design);
    auto home = mods_home(design, 0, 2);
    home->mobile = 1;
    home->games[0].has_mods_save = 1;
    ASSERT_EQ(kestrin_mods_save_live(home.get()), 1);
    kestrin_ui_mods_layout layout;
    kestrin_ui_layout_mods(design, home.get(), &layout);
    ASSERT_GT(layout.save_row.width, 0.0f);
    EXPECT_GT(layout.save_note_wrapped.count, 0u);
    EXPECT_EQ(layout.status, nullptr);
    // A width of 0 means the dot is absent; it appears together with the export result.
    EXPECT_EQ(layout.save_dot.width, 0.0f);
    ui_test::canvas c(design == 1 ? 1440 : 1920, 1080);
    REQUIRE_CANVAS(c);
    draw_page(c, home.get());
    // The focus is still on the folder row, so the button has the plain live tone. Once row 3 is
    // focused, the same button is drawn in the accent.
    EXPECT_EQ(brightest(c, line_box(layout.save_button)), 0xDCD9E1u);
    const kestrin_ui_box &save = layout.save_row;
    // The save row comes after the folder at 0 and the two mods at 1 and 2, so its row is 3.
    EXPECT_EQ(kestrin_ui_mods_hit(home.get(), save.x + save.width / 2, save.y + save.height / 2), 3);
    home->focus_row = 3;
    EXPECT_EQ(kestrin_mods_act(home.get(), 4), 20);
    // After the export the result with its dot takes the note's place.
    home->dialog_state = 2;
    std::snprintf(home->result_line, sizeof home->result_line, "%s", "Exported to Download.");
    // The layout must be made again, since the first one still holds the note and no status.
    kestrin_ui_layout_mods(design, home.get(), &layout);
    ASSERT_NE(layout.status, nullptr);
    EXPECT_STREQ(layout.status, "Exported to Download.");
    EXPECT_EQ(layout.save_note_wrapped.count, 0u);
    EXPECT_GT(layout.status_wrapped.count, 0u);
    ASSERT_GT(layout.save_dot.width, 0.0f);
    draw_page(c, home.get());
    const kestrin_ui_box &dot = layout.save_dot;
    EXPECT_EQ(c.at(static_cast<int>(dot.x + dot.width / 2), static_cast<int>(dot.y + dot.height / 2)) & 0xFFFFFF,
              0x76CF8Au);
    EXPECT_EQ(brightest(c, line_box(layout.save_button)), 0x6BCBF7u);  // focused and live: the accent
  }
}

TEST_F(ModsLayoutTest, TheFourThreeFolderPathBreaksAfterItsLastDashOrBlank) {
  const float room = 500.0f;
  kestrin_ui_wrapped out;
  // A dash: the first line ends just after the last one that fits.
  kestrin_ui_mods_path_4_3("/home/player/games-and-more/kestrin/mods", room, 308.0f, 0.0f, &out);
  ASSERT_EQ(out.count, 2u);
  // The dash stays at the end of the first line, so the two lines joined give back the path
  // unchanged.
  EXPECT_STREQ(out.lines[0], "/home/player/games-and-");
  EXPECT_STREQ(out.lines[1], "more/kestrin/mods");
  // The second line starts exactly one line height below the first, with no gap added.
  EXPECT_FLOAT_EQ(out.boxes[1].y - out.boxes[0].y, out.boxes[0].height);
  // A blank does the same.
  kestrin_ui_mods_path_4_3("/home/player/games and more/kestrin/mods", room, 308.0f, 0.0f, &out);
  ASSERT_EQ(out.count, 2u);
  EXPECT_STREQ(out.lines[0], "/home/player/games and ");
  // No dash and no blank: the first line takes every whole character that fits, the path cut in its middle.
  const std::string plain(120, 'a');
  kestrin_ui_mods_path_4_3(plain.c_str(), room, 308.0f, 0.0f, &out);
  ASSERT_EQ(out.count, 2u);
  const std::string first = out.lines[0];
  // These two checks together pin the break: the first line fits, and one more letter would not.
  // The width must be measured in the same text style the path is laid out with.
  EXPECT_LE(kestrin_ui_text_width(&kestrin_ui_row_path_4_3, first.c_str()), room);
  EXPECT_GT(kestrin_ui_text_width(&kestrin_ui_row_path_4_3, (first + "a").c_str()), room);
  // The escaped bytes are an ellipsis in UTF-8. It may stand in either line, so both are searched
  // as one string.
  EXPECT_NE((first + out.lines[1]).find("\xE2\x80\xA6"), std::string::npos);
  // Many short words: shrinking tries bring it to two lines.
  std::string words;
  // This makes 120 characters with a possible break after every third one, so the limit of two
  // lines is tested with breaks in plenty.
  for (int i = 0; i < 40; ++i) words += "ab-";
  kestrin_ui_mods_path_4_3(words.c_str(), room, 308.0f, 0.0f, &out);
  EXPECT_LE(out.count, 2u);
  kestrin_ui_mods_path_4_3("", room, 308.0f, 0.0f, &out);
  EXPECT_EQ(out.count, 0u);
}

TEST_F(ModsLayoutTest, ALongFolderStaysInItsRowInBothDesigns) {
  for (int design : {0, 1}) {
    auto home = mods_home(design, 0, 1);
    std::string path = "/home/player/";
    // The path comes to 13 + 30 * 22 = 673 characters, and snprintf cuts it if the field is
    // shorter. Either way it is far too long for the row.
    for (int i = 0; i < 30; ++i) path += "very-long-folder-name/";
    std::snprintf(home->mods_folder, sizeof home->mods_folder, "%s", path.c_str());
    kestrin_ui_mods_layout layout;
    kestrin_ui_layout_mods(design, home.get(), &layout);
    const float right = design == 1 ? 1356.0f : 1811.0f;
    EXPECT_LT(layout.folder_path.x + layout.folder_path.width, layout.open_label.x);
    // This covers a path broken over several lines. With a count of 0 the loop checks nothing, and
    // the check of folder_path above stands alone.
    for (uint32_t i = 0; i < layout.folder_wrapped.count; ++i)
      EXPECT_LT(layout.folder_wrapped.boxes[i].x + layout.folder_wrapped.boxes[i].width, layout.open_label.x);
    EXPECT_FLOAT_EQ(layout.open_dot.x + layout.open_dot.width, right);
    EXPECT_LE(layout.folder_line.y + layout.folder_line.height, layout.folder_row.y + layout.folder_row.height);
  }
}

// Asks the hit test of the whole home rather than that of the Mods page, so the invariants also
// cover the way from the home's state to this page. The result is copied field by field into the
// type the shared checker compares.
expected_hit hit_at(const kestrin_home *home, float x, float y) {
  const kestrin_home_hit hit = kestrin_ui_home_hit(home, x, y);
  return {hit.kind, hit.position, hit.choice, hit.hero_kind};
}

TEST_F(ModsLayoutTest, InvariantsInBothDesigns) {
  for (int design : {0, 1}) {
    for (int32_t mobile : {0, 1}) {
      for (uint32_t count : {0u, 3u, 10u}) {
        // Focus 9 is mod 8 of ten, but with 0 or 3 mods it lies past the last row, so a focus out
        // of range is laid out too. The four loops make 2 * 2 * 3 * 3 = 36 pages.
        for (int32_t focus : {0, 2, 9}) {
          SCOPED_TRACE(std::to_string(design) + " " + std::to_string(mobile) + " " + std::to_string(count) + " " +
                       std::to_string(focus));
          auto home = mods_home(design, 1, count);
          home->mobile = mobile;
          home->focus_row = focus;
          if (count > 2) home->mods[1].rows[2].refused = 1;
          kestrin_ui_mods_layout layout;
          kestrin_ui_layout_mods(design, home.get(), &layout);
          std::vector<checked_box> boxes;
          // The expected hit lists kind, position, choice and hero kind: kind 4, the row as
          // position, then -1 and 0 for the two that play no part here.
          boxes.push_back({"folder", 0, layout.folder_row, true, {4, 0, -1, 0}});
          for (uint32_t i = 0; i < layout.placed; ++i) {
            const int32_t row = static_cast<int32_t>(layout.rows[i].index) + 1;
            boxes.push_back({"mod " + std::to_string(row), 0, layout.rows[i].box, true, {4, row, -1, 0}});
            // A switch lies within its row's box, so it gets a number of its own from 1 up instead
            // of the rows' shared 0. The panel's 20 stays clear of these, as there are at most ten
            // mods.
            boxes.push_back({"switch " + std::to_string(row), 1 + static_cast<int>(i), layout.rows[i].switch_box, false,
                             {}});
          }
          if (mobile) boxes.push_back({"save", 0, layout.save_row, true, {4, kestrin_mods_row_save(home.get()), -1, 0}});
          // The rows of Save and Play move with the number of mods, so the home is asked for them
          // instead of writing them out.
          boxes.push_back({"play", 0, layout.play_row, true, {4, kestrin_mods_row_play(home.get()), -1, 0}});
          if (design == 0) boxes.push_back({"panel", 20, layout.panel, false, {}});
          kestrin::test::check_page_invariants(design == 1 ? 1440.0f : 1920.0f, boxes,
                                               [&](float x, float y) { return hit_at(home.get(), x, y); });
          // The switch inside its row.
          for (uint32_t i = 0; i < layout.placed; ++i) {
            const kestrin_ui_box &s = layout.rows[i].switch_box, &r = layout.rows[i].box;
            EXPECT_GE(s.x, r.x);
            EXPECT_LE(s.y + s.height, r.y + r.height);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace mods_layout_test
