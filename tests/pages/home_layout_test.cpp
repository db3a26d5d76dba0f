/*
 * Checks the home page's style tables, its metrics and the layout functions that turn texts into
 * positioned boxes, for design 0 (16:9) and design 1 (4:3). The table tests compare stored numbers
 * and pointers and need no fonts; the layout tests run on a fixture that loads the faces first,
 * because text widths and heights come from them. Most expectations are relations between
 * neighbouring boxes and the metrics, with fixed numbers only where a design prescribes one. Some
 * layouts feed others: the version line must be laid out before the update pill and the version
 * link, which are placed from it.
 */
#include "pages/home_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/version.h"

namespace home_layout_test {
namespace {

// Allowance for positions reached by different sums than the layout used. EXPECT_FLOAT_EQ accepts
// four float steps; between 1024 and 2048 a step is about 0.00012, so that is roughly 0.0005, and
// tighter still for smaller values. Centres and differences of large coordinates can miss by more,
// so they use EXPECT_NEAR with this value.
constexpr float tolerance = 0.001f;

// The overloads let lines and boxes be compared alike. Edges are the origin plus the size, with y
// growing downwards, so a larger bottom is lower on the scene.
float right(const kestrin_ui_line &line) { return line.x + line.width; }
float right(const kestrin_ui_box &box) { return box.x + box.width; }
float bottom(const kestrin_ui_line &line) { return line.y + line.height; }
float bottom(const kestrin_ui_box &box) { return box.y + box.height; }
float middle(const kestrin_ui_line &line) { return line.y + line.height / 2.0f; }
float middle(const kestrin_ui_box &box) { return box.y + box.height / 2.0f; }

// Dereferences the result unchecked, so the lookup must return a record for whatever design is
// passed; the tests call it with 0 and 1.
const kestrin_ui_home_metrics &metrics(int design) { return *kestrin_ui_home_metrics_of(design); }
// The index goes straight into the design's table without a range check, and the entry may be
// null, as the tab slot of design 0 is.
const kestrin_ui_style *slot(int design, int index) { return kestrin_ui_home_styles(design)[index]; }

// ---- Tables ----

TEST(UiHomeLayoutTablesTest, StylesBySlot) {
  struct row {
    int design, slot, face;
    float size, tracking;
    int caps;
  };
  // Design 0 has twelve rows and design 1 thirteen: slot 9 is listed for design 1 only. A row for
  // an entry that is null would stop the test at the assertion below.
  const row rows[] = {
      {0, 0, 0, 48, 0, 0},  {0, 1, 0, 120, 0.01f, 0}, {0, 2, 1, 24, 0.16f, 1},  {0, 3, 1, 24, 0, 0},
      {0, 4, 0, 54, 0, 0},  {0, 5, 4, 19, 0, 0},      {0, 6, 1, 23, 0, 0},      {0, 7, 0, 22, 0, 0},
      {0, 8, 1, 24, 0, 0},  {0, 10, 0, 22, 0.14f, 1}, {0, 11, 1, 24, 0, 0},     {0, 12, 1, 22, 0, 0},
      {1, 0, 0, 40, 0, 0},  {1, 1, 0, 120, 0, 0},     {1, 2, 1, 30, 0.14f, 1},  {1, 3, 1, 30, 0, 0},
      {1, 4, 0, 58, 0, 0},  {1, 5, 4, 27, 0, 0},      {1, 6, 1, 30, 0, 0},      {1, 7, 0, 27, 0, 0},
      {1, 8, 1, 30, 0, 0},  {1, 9, 0, 36, 0, 0},      {1, 10, 0, 27, 0.14f, 1}, {1, 11, 1, 36, 0, 0},
      {1, 12, 1, 30, 0, 0},
  };
  for (const row &r : rows) {
    const kestrin_ui_style *style = slot(r.design, r.slot);
    // Fatal on purpose: the lines after it read through the pointer.
    ASSERT_NE(style, nullptr) << r.design << " slot " << r.slot;
    EXPECT_EQ(style->face, r.face) << r.design << " slot " << r.slot;
    EXPECT_FLOAT_EQ(style->size, r.size) << r.design << " slot " << r.slot;
    EXPECT_FLOAT_EQ(style->tracking, r.tracking) << r.design << " slot " << r.slot;
    EXPECT_EQ(style->caps, r.caps) << r.design << " slot " << r.slot;
  }
  EXPECT_EQ(slot(0, kestrin_ui_home_slot_tab), nullptr);  // 16:9 has no tabs
  // The 16:9 pad toast and notice share the toast's record; anything but 1 is 16:9.
  EXPECT_EQ(slot(0, kestrin_ui_home_slot_pad_toast), &kestrin_ui_toast);
  // Compares the addresses of the tables, not their contents, so an unknown design must yield the
  // very same table as design 0 and not a copy.
  EXPECT_EQ(kestrin_ui_home_styles(7), kestrin_ui_home_styles(0));
  EXPECT_EQ(slot(1, kestrin_ui_home_slot_tab), &kestrin_ui_tab_4_3);
  EXPECT_FLOAT_EQ(kestrin_ui_other_over.size, 36.0f);
  EXPECT_FLOAT_EQ(kestrin_ui_other_title.size, 72.0f);
  EXPECT_EQ(kestrin_ui_other_state.face, 1);
  EXPECT_FLOAT_EQ(kestrin_ui_other_state.size, 22.0f);
  EXPECT_FLOAT_EQ(kestrin_ui_other_state.tracking, 0.16f);
  EXPECT_EQ(kestrin_ui_other_state.caps, 1);
}

TEST(UiHomeLayoutTablesTest, MetricsOfBothDesigns) {
  const kestrin_ui_home_metrics &w = metrics(0), &n = metrics(1);
  // Here wide holds the value read from the metrics and narrow the number expected of it. Rows
  // come in pairs of one name, first design 0, then design 1, so a failure message is told apart
  // by its two values.
  struct row {
    const char *name;
    float wide, narrow;
  };
  const row rows[] = {
      {"scene width", w.scene_width, 1920},
      {"scene width", n.scene_width, 1440},
      {"hero y", w.hero_y, 88},
      {"hero y", n.hero_y, 124},
      {"hero y paused", w.hero_y_paused, 88},
      {"hero y paused", n.hero_y_paused, 96},
      {"hero right", w.hero_right, 1824},
      {"hero right", n.hero_right, 1376},
      {"menu right", w.menu_right, 1888},
      {"menu right", n.menu_right, 1404},
      {"menu bottom", w.menu_bottom, 1004},
      {"menu bottom", n.menu_bottom, 970},
      {"item label pitch", w.item_label_pitch, 0},
      {"item label pitch", n.item_label_pitch, 63.8f},
      {"hints bottom", w.hints_bottom, 1062},
      {"hints bottom", n.hints_bottom, 1072},
      {"version bottom", w.version_bottom, 1060},
      {"version bottom", n.version_bottom, 1042},
      {"toast bottom", w.toast_bottom, 1002},
      {"toast bottom", n.toast_bottom, 960},
      {"slow line pitch", w.slow_line_pitch, 32.4f},
      {"slow line pitch", n.slow_line_pitch, 39},
      {"notice width", w.notice_width, 1200},
      {"notice width", n.notice_width, 1240},
  };
  for (const row &r : rows) EXPECT_FLOAT_EQ(r.wide, r.narrow) << r.name;
  EXPECT_EQ(w.update_position, 0);
  EXPECT_EQ(n.update_position, 1);
  // An unknown design must fall back to the record of design 0, just as the style tables do.
  EXPECT_EQ(kestrin_ui_home_metrics_of(3), kestrin_ui_home_metrics_of(0));
}

// ---- Layouts (measured with the bundled faces) ----

class UiHomeLayoutTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no layout is measured without its
  // faces.
  void SetUp() override { ASSERT_EQ(kestrin_ui_fonts_load(), 1); }
};

TEST_F(UiHomeLayoutTest, HeroStartsAtItsDesignsYAndEveryLineEndsAtHeroRight) {
  struct row {
    int design, paused;
    float y;
  };
  // Only the 4:3 hero moves with the pause state, from 124 to 96; the 16:9 hero stays at 88 in
  // both, and both states are listed to hold that.
  const row rows[] = {{1, 1, 96}, {1, 0, 124}, {0, 1, 88}, {0, 0, 88}};
  for (const row &r : rows) {
    const kestrin_ui_home_metrics &m = metrics(r.design);
    kestrin_ui_hero_layout hero;
    // Fills the struct with a pattern so that a field the layout leaves unwritten shows up: four
    // bytes of 0x7F read as a float are about 3.4e38, which no expected position equals. It
    // matters most for the over line of 4:3, which has to be written as zero.
    std::memset(&hero, 0x7F, sizeof hero);
    kestrin_ui_layout_hero(r.design, r.paused, "Oracle of", "Seasons", "Ready to play", &hero);
    SCOPED_TRACE(testing::Message() << "design " << r.design << " paused " << r.paused);
    EXPECT_FLOAT_EQ(hero.box.y, r.y);
    EXPECT_FLOAT_EQ(hero.over.y, r.y);
    if (r.design == 1) {  // no over line: the title starts the block
      EXPECT_FLOAT_EQ(hero.over.height, 0.0f);
      EXPECT_FLOAT_EQ(hero.over.width, 0.0f);
      // The same rule as in the other branch: with an over line of height 0 its bottom is r.y, so
      // the gap still counts. A paused 4:3 title therefore starts at 96 plus over_gap.
      EXPECT_FLOAT_EQ(hero.title.y, r.y + m.over_gap);
    } else {
      EXPECT_GT(hero.over.width, 0.0f);
      EXPECT_FLOAT_EQ(hero.title.y, bottom(hero.over) + m.over_gap);
    }
    EXPECT_FLOAT_EQ(hero.title.height, 120.0f);
    EXPECT_FLOAT_EQ(hero.state.y, hero.title.y + 120.0f + m.state_gap);
    // The lines differ in width, so a shared right edge means each x is hero_right minus that
    // line's own width.
    for (const kestrin_ui_line &line : {hero.over, hero.title, hero.state}) EXPECT_FLOAT_EQ(right(line), m.hero_right);
    EXPECT_FLOAT_EQ(right(hero.box), m.hero_right);
    // With all three lines ending at one edge, the widest alone decides the box: its x is
    // hero_right minus that width.
    EXPECT_FLOAT_EQ(hero.box.width, std::max({hero.over.width, hero.title.width, hero.state.width}));
    EXPECT_FLOAT_EQ(bottom(hero.box), bottom(hero.state));
  }
}

TEST_F(UiHomeLayoutTest, HeroWithEmptyTextsStillPlacesItsLines) {
  kestrin_ui_hero_layout hero;
  // Null and "" must both measure as width 0 yet keep the line's height, so the lines below do not
  // move up when a text is absent. A right-aligned line without width then starts on the edge
  // itself, x = 1824 in 16:9.
  kestrin_ui_layout_hero(0, 0, nullptr, "", nullptr, &hero);
  for (const kestrin_ui_line &line : {hero.over, hero.title, hero.state}) {
    EXPECT_FLOAT_EQ(line.width, 0.0f);
    EXPECT_GT(line.height, 0.0f);
    EXPECT_FLOAT_EQ(line.x, metrics(0).hero_right);
  }
  EXPECT_FLOAT_EQ(hero.box.width, 0.0f);
}

TEST_F(UiHomeLayoutTest, OtherGamesAreTwoBlocks48Apart) {
  const char *const overs[2] = {"Oracle of", "Oracle of"};
  const char *const titles[2] = {"Ages", "Seasons"};
  const char *const states[2] = {"No ROM", "Ready"};
  // These blocks use the same struct as the hero but run the other way: lines start at a fixed x
  // of 96 instead of ending at a common right edge, and the call takes no design.
  kestrin_ui_hero_layout others[2];
  kestrin_ui_layout_others(overs, titles, states, others);
  EXPECT_FLOAT_EQ(others[0].box.y, 88.0f);
  // The second block is placed from the measured bottom of the first, so a taller first block
  // pushes it down and the distance of 48 holds.
  EXPECT_FLOAT_EQ(others[1].box.y, bottom(others[0].box) + 48.0f);
  for (const kestrin_ui_hero_layout &block : others) {
    for (const kestrin_ui_line &line : {block.over, block.title, block.state}) EXPECT_FLOAT_EQ(line.x, 96.0f);
    EXPECT_FLOAT_EQ(block.box.x, 96.0f);
    EXPECT_FLOAT_EQ(block.over.y, block.box.y);
    EXPECT_FLOAT_EQ(block.title.y, bottom(block.over));
    // The height may miss 75.6 by 1/64, about 0.0156, which is wider than the tolerance used for
    // plain position sums.
    EXPECT_NEAR(block.title.height, 75.6f, 1.0f / 64.0f);
    EXPECT_FLOAT_EQ(block.state.y, bottom(block.title) + 10.0f);
    EXPECT_FLOAT_EQ(bottom(block.box), bottom(block.state));
    EXPECT_FLOAT_EQ(block.box.width, std::max({block.over.width, block.title.width, block.state.width}));
  }
}

TEST_F(UiHomeLayoutTest, TabsAreTheirTextPlus48From64And12Apart) {
  // The empty label in the middle shows that a tab without text still takes its place: it is 48
  // wide, so the third tab starts 48 + 12 = 60 to the right of the second.
  const char *const labels[3] = {"Oracle of Ages", "", "Fan games"};
  kestrin_ui_tab_layout tabs[3];
  kestrin_ui_layout_tabs(labels, tabs);
  EXPECT_FLOAT_EQ(tabs[0].box.x, 64.0f);
  EXPECT_FLOAT_EQ(tabs[1].box.width, 48.0f);  // an empty text
  for (int i = 0; i < 3; ++i) {
    const kestrin_ui_tab_layout &tab = tabs[i];
    if (i > 0) {
      EXPECT_FLOAT_EQ(tab.box.x, right(tabs[i - 1].box) + 12.0f);
    }
    EXPECT_FLOAT_EQ(tab.box.width, tab.text.width + 48.0f);
    EXPECT_FLOAT_EQ(tab.box.y, 28.0f);
    EXPECT_FLOAT_EQ(tab.box.height, 90.0f);
    EXPECT_FLOAT_EQ(tab.underline.x, tab.box.x);
    EXPECT_FLOAT_EQ(tab.underline.width, tab.box.width);
    // The underline lies inside the tab at its lower edge: 28 + 90 - 3 = 115.
    EXPECT_FLOAT_EQ(tab.underline.y, 115.0f);
    EXPECT_FLOAT_EQ(tab.underline.height, 3.0f);
    EXPECT_FLOAT_EQ(tab.text.x, tab.box.x + 24.0f);
    // The text is centred in the part above the underline, 90 - 3 = 87 high, so its middle is at
    // 28 + 43.5 = 71.5 and not at the tab's own middle of 73.
    EXPECT_FLOAT_EQ(middle(tab.text), 28.0f + 87.0f / 2.0f);
  }
}

// ---- Menu ----

const char *const menu_labels[3] = {"Start game", "Cartridge", "Display"};
// The last note is empty so that the menu tests also cover an item without one; the arrays run
// parallel to the labels by index.
const char *const menu_notes[3] = {"Choose a ROM in Cartridge first", "Oracle of Seasons", ""};

TEST_F(UiHomeLayoutTest, ItemsEndAtMenuRightAndStackUpFromMenuBottom) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "design " << design);
    const kestrin_ui_home_metrics &m = metrics(design);
    kestrin_ui_menu_item_layout items[3];
    // The first null means that no item has a pill flag, the second that there is no hotkeys line,
    // so the last item itself ends at menu_bottom.
    kestrin_ui_layout_menu(design, menu_labels, nullptr, menu_notes, 3, nullptr, items);
    EXPECT_FLOAT_EQ(bottom(items[2].box), m.menu_bottom);
    for (int i = 0; i < 3; ++i) {
      const kestrin_ui_menu_item_layout &item = items[i];
      if (i > 0) {
        EXPECT_FLOAT_EQ(item.box.y, bottom(items[i - 1].box) + m.item_gap);
      }
      EXPECT_FLOAT_EQ(right(item.box), m.menu_right);
      // The contents are placed from right to left: marker, label, then note, each ending one
      // inner gap before the start of the one to its right. A longer note therefore grows to the
      // left and leaves label and marker where they are.
      EXPECT_FLOAT_EQ(right(item.marker), m.menu_right - m.item_right_inset);
      EXPECT_FLOAT_EQ(right(item.label), item.marker.x - m.item_inner_gap);
      EXPECT_FLOAT_EQ(right(item.note), item.label.x - m.item_inner_gap);
      EXPECT_GE(item.box.width, m.item_min_width);
      // An item is as wide as its contents and insets or its minimum, whichever is larger, so only
      // lower bounds hold for all three items. The tolerance covers the rounding of this long sum.
      EXPECT_GE(item.box.width, m.item_left_inset + item.note.width + item.label.width + item.marker.width +
                                    2.0f * m.item_inner_gap + m.item_right_inset - tolerance);
      EXPECT_GE(item.box.height, m.item_min_height);
      for (const kestrin_ui_line &line : {item.label, item.marker})
        EXPECT_NEAR(middle(line), middle(item.box), tolerance);
    }
    EXPECT_NEAR(middle(items[0].note), middle(items[0].box), tolerance);
    // An empty note has height 0 and sits on the middle.
    EXPECT_FLOAT_EQ(items[2].note.height, 0.0f);
    // The layout puts y on the middle because half of a zero height is nothing; the note's
    // position stays usable even though it shows no text.
    EXPECT_FLOAT_EQ(items[2].note.y, middle(items[2].box));
  }
  // The 4:3 label sits in its line box of 63.8 within the 90-unit item.
  kestrin_ui_menu_item_layout items[3];
  kestrin_ui_layout_menu(1, menu_labels, nullptr, menu_notes, 3, nullptr, items);
  EXPECT_NEAR(items[0].label.height, 63.8f, 1.0f / 64.0f);
  EXPECT_FLOAT_EQ(items[0].box.height, 90.0f);
  // A long note widens the item past its minimum, still ending at menu right.
  const char *const long_notes[1] = {"A note long enough to make this item wider than the smallest width of all"};
  // Only one item is laid out here, so items[0] is the only entry to read afterwards. It also sits
  // at the bottom of the menu, being the last.
  kestrin_ui_layout_menu(0, menu_labels, nullptr, long_notes, 1, nullptr, items);
  EXPECT_GT(items[0].box.width, metrics(0).item_min_width);
  // Once the contents exceed the minimum there is no slack left, and the distance from the box's
  // edge to the note is exactly the left inset.
  EXPECT_NEAR(items[0].box.x, items[0].note.x - metrics(0).item_left_inset, tolerance);
}

TEST_F(UiHomeLayoutTest, HotkeysLineLiftsTheItemsByOneItemGapPlusItsBox) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "design " << design);
    const kestrin_ui_home_metrics &m = metrics(design);
    kestrin_ui_menu_item_layout without[3], with[3];
    kestrin_ui_hotkeys_line_layout line;
    // The same menu is laid out without and with the line, so the shift is measured directly and
    // does not depend on the heights of the items.
    kestrin_ui_layout_menu(design, menu_labels, nullptr, menu_notes, 3, nullptr, without);
    kestrin_ui_layout_menu(design, menu_labels, nullptr, menu_notes, 3, &line, with);
    for (int i = 0; i < 3; ++i) {
      // The line takes over the place at menu_bottom, and each item rises by the same amount: the
      // line's box height plus the gap between it and the last item. Nothing moves sideways.
      EXPECT_FLOAT_EQ(with[i].box.y, without[i].box.y - (line.box.height + m.item_gap));
      EXPECT_FLOAT_EQ(with[i].box.x, without[i].box.x);
    }
    EXPECT_FLOAT_EQ(bottom(with[2].box) + m.item_gap, line.box.y);
    EXPECT_FLOAT_EQ(bottom(line.box), m.menu_bottom);
    EXPECT_FLOAT_EQ(right(line.box), m.menu_right);
    EXPECT_FLOAT_EQ(right(line.path), m.menu_right - m.item_right_inset);
    // Lead and path touch without a gap, as the blank between them is the last character of the
    // lead text. Dropping that blank would run the two together.
    EXPECT_FLOAT_EQ(right(line.lead), line.path.x);
    EXPECT_FLOAT_EQ(line.box.x, line.lead.x);
    // The inset is added above the text only, so the text's lower edge is the box's lower edge, at
    // menu_bottom.
    EXPECT_FLOAT_EQ(line.box.height, line.path.height + m.hotkeys_inset);
    EXPECT_FLOAT_EQ(line.lead.y, line.box.y + m.hotkeys_inset);
    EXPECT_FLOAT_EQ(line.path.baseline, line.lead.baseline);
    EXPECT_NEAR(line.lead.width,
                kestrin_ui_text_width(slot(design, kestrin_ui_home_slot_menu_line), "Item hotkeys are off \xC2\xB7 "),
                tolerance);
  }
}

TEST_F(UiHomeLayoutTest, APillOnlyWithItsFlagAndANote) {
  struct row {
    const char *name;
    const int *flags;
    const char *note;
    bool pill;
  };
  // Flags are passed as an array with one entry per item; each array has one entry because the
  // menu below has one item.
  const int on[1] = {1}, off[1] = {0};
  const row rows[] = {
      {"no flags", nullptr, "Choose a ROM in Cartridge first", false},
      {"flag off", off, "Choose a ROM in Cartridge first", false},
      {"empty note", on, "", false},
      {"absent note", on, nullptr, false},
      {"flag and note", on, "Choose a ROM in Cartridge first", true},
  };
  for (int design : {0, 1}) {
    const kestrin_ui_home_metrics &m = metrics(design);
    for (const row &r : rows) {
      SCOPED_TRACE(testing::Message() << "design " << design << ": " << r.name);
      const char *const labels[1] = {"Start game"};
      const char *const notes[1] = {r.note};
      kestrin_ui_menu_item_layout item;
      // Without this fill a pill that was never written could be zero by chance; now the layout
      // has to clear it itself.
      std::memset(&item, 0x7F, sizeof item);
      kestrin_ui_layout_menu(design, labels, r.flags, notes, 1, nullptr, &item);
      if (!r.pill) {
        const kestrin_ui_box zero = {};
        // Compares bytes, so all the fields must be plain zero at once; the renderer-side values
        // x, y, width and height cannot hide a leftover.
        EXPECT_EQ(std::memcmp(&item.pill, &zero, sizeof zero), 0);
        EXPECT_FLOAT_EQ(right(item.note), item.label.x - m.item_inner_gap);
        continue;
      }
      // The pill reaches 10 beyond the note on both sides. Moving the note 10 further left puts
      // the pill's right edge, not the note's, one inner gap before the label: note.x - 10 + width
      // + 20 equals the note's right edge plus 10.
      EXPECT_FLOAT_EQ(right(item.note), item.label.x - m.item_inner_gap - 10.0f);
      EXPECT_FLOAT_EQ(item.pill.x, item.note.x - 10.0f);
      EXPECT_FLOAT_EQ(item.pill.width, item.note.width + 20.0f);
      EXPECT_FLOAT_EQ(item.pill.height, item.note.height + 4.0f);
      EXPECT_NEAR(middle(item.pill), middle(item.box), tolerance);
      // The item must count the pill's extra width when it sizes itself, or the pill would stick
      // out on the left.
      EXPECT_GE(item.pill.x, item.box.x);
    }
  }
}

// ---- Hints ----

TEST_F(UiHomeLayoutTest, HintsAreCentredOnTheSceneWithTheirLowerEdgesAtHintsBottom) {
  const kestrin_home_hint hints[3] = {
      {"Enter / A", "Select", 0, 0}, {"Esc / B", "Back", 1, 0}, {"F1", "Controls", 0, 0}};
  for (int design : {0, 1}) {
    const kestrin_ui_home_metrics &m = metrics(design);
    // One hint and three hints are both tried, since centring depends on the total width of the
    // row.
    for (int count : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "design " << design << ", " << count << " hints");
      kestrin_ui_hint_layout out[3];
      kestrin_ui_layout_hints(design, hints, count, out);
      // Equal margins on both sides: in a scene 1920 wide, a row 500 wide runs from 710 to 1210,
      // and 1920 - 1210 is 710 again.
      EXPECT_NEAR(out[0].box.x, m.scene_width - right(out[count - 1].box), tolerance);  // the row is centred
      for (int i = 0; i < count; ++i) {
        const kestrin_ui_hint_layout &hint = out[i];
        if (i > 0) {
          EXPECT_FLOAT_EQ(hint.box.x, right(out[i - 1].box) + m.hint_gap);
        }
        // The lower edge is fixed and the height is only bounded from below, so a hint taller than
        // the minimum grows upwards.
        EXPECT_FLOAT_EQ(bottom(hint.box), m.hints_bottom);
        EXPECT_GE(hint.box.height, m.hint_min_height);
        EXPECT_FLOAT_EQ(hint.cap.x, hint.box.x + m.hint_inset);
        EXPECT_NEAR(middle(hint.cap), middle(hint.box), tolerance);
        EXPECT_NEAR(hint.key.x + hint.key.width / 2.0f, hint.cap.x + hint.cap.width / 2.0f, tolerance);
        // The 1 added to the inset is the cap's border, which lies between its outer edge and the
        // inset; the cap's width and height below count it on both sides.
        EXPECT_FLOAT_EQ(hint.key.y, hint.cap.y + 1.0f + m.key_cap_vertical_inset);
        EXPECT_FLOAT_EQ(hint.label.x, right(hint.cap) + m.key_label_gap);
        EXPECT_NEAR(middle(hint.label), middle(hint.box), tolerance);
        EXPECT_NEAR(right(hint.box), right(hint.label) + m.hint_inset, tolerance);
        EXPECT_FLOAT_EQ(hint.cap.width, hint.key.width + 2.0f * (m.key_cap_inset + 1.0f));
        EXPECT_FLOAT_EQ(hint.cap.height, hint.key.height + 2.0f * (m.key_cap_vertical_inset + 1.0f));
      }
      if (count == 1) {
        EXPECT_NEAR(out[0].box.x + out[0].box.width / 2.0f, m.scene_width / 2.0f, tolerance);
      }
    }
  }
}

TEST_F(UiHomeLayoutTest, AKeyCapIsAtLeastItsMinimumCharactersWide) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "design " << design);
    const kestrin_ui_home_metrics &m = metrics(design);
    const kestrin_ui_style *key = slot(design, kestrin_ui_home_slot_hint_key);
    const float border = 2.0f * (m.key_cap_inset + 1.0f);
    // The fourth value of a hint is the least number of characters its cap has room for; 0, as in
    // the hints of the previous test, leaves the cap at the key's own width.
    const kestrin_home_hint hints[2] = {{"F1", "Controls", 0, 9}, {"Esc / B", "Back", 1, 2}};
    kestrin_ui_hint_layout out[2];
    kestrin_ui_layout_hints(design, hints, 2, out);
    // "F1" gets the room of nine digits; "Esc / B" is wider than two and keeps its own width.
    EXPECT_FLOAT_EQ(out[0].cap.width, 9.0f * kestrin_ui_text_width(key, "0") + border);
    // Shows that the minimum really applied: if "F1" were as wide as nine digits, the check above
    // would prove nothing. The check on out[1].key does the same for the other case.
    EXPECT_GT(out[0].cap.width, out[0].key.width + border);
    EXPECT_FLOAT_EQ(out[1].cap.width, out[1].key.width + border);
    EXPECT_GT(out[1].key.width, 2.0f * kestrin_ui_text_width(key, "0"));
    // The spare room is split evenly, so a short key stays in the middle of its widened cap.
    EXPECT_NEAR(out[0].key.x + out[0].key.width / 2.0f, out[0].cap.x + out[0].cap.width / 2.0f, tolerance);
  }
}

// ---- Version, update and link ----

TEST_F(UiHomeLayoutTest, VersionLineSitsOnVersionBottom) {
  struct row {
    int design;
    float x;
  };
  for (const row &r : {row{0, 24.0f}, row{1, 28.0f}}) {
    kestrin_ui_line version;
    kestrin_ui_layout_version(r.design, kestrin_version_text, &version);
    EXPECT_FLOAT_EQ(version.x, r.x);
    EXPECT_FLOAT_EQ(bottom(version), metrics(r.design).version_bottom);
    // The width is compared with that of a literal, so a new kestrin_version_text of another width
    // needs this text changed too.
    EXPECT_NEAR(version.width, kestrin_ui_text_width(slot(r.design, kestrin_ui_home_slot_version), "v1.4.0"),
                tolerance);
  }
}

TEST_F(UiHomeLayoutTest, UpdatePillRightOfTheVersionIn16By9AndAboveItIn4By3) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "design " << design);
    const kestrin_ui_home_metrics &m = metrics(design);
    kestrin_ui_line version;
    kestrin_ui_layout_version(design, kestrin_version_text, &version);
    kestrin_ui_update_layout update;
    std::memset(&update, 0x7F, sizeof update);
    kestrin_ui_layout_update(design, &version, "v1.5.0", &update);
    // In 16:9 the pill follows the version on one line, so its text opens with a middle dot (UTF-8
    // C2 B7) as a separator; above the version in 4:3 it needs none.
    EXPECT_STREQ(update.text, design == 0 ? "\xC2\xB7 v1.5.0 available" : "v1.5.0 available");
    EXPECT_FLOAT_EQ(update.border, m.pill_border);
    // The text lies inside both border and inset, so each side of the box adds their sum.
    const float inner_x = m.pill_border + m.pill_inset, inner_y = m.pill_border + m.pill_vertical_inset;
    EXPECT_FLOAT_EQ(update.box.width, update.line.width + 2.0f * inner_x);
    EXPECT_FLOAT_EQ(update.box.height, update.line.height + 2.0f * inner_y);
    EXPECT_FLOAT_EQ(update.line.x, update.box.x + inner_x);
    EXPECT_FLOAT_EQ(update.line.y, update.box.y + inner_y);
    if (design == 0) {
      EXPECT_FLOAT_EQ(update.box.x, right(version) + m.update_gap);
      // The pill is hung from the version's baseline, not centred on it: line.y follows from the
      // baseline, and box.y lies inner_y above that.
      EXPECT_FLOAT_EQ(update.line.baseline, version.baseline);
    } else {
      // Only the inset is taken off, not the border, so the pill's text starts one border width to
      // the right of the version: version.x - pill_inset + pill_border + pill_inset.
      EXPECT_FLOAT_EQ(update.box.x, version.x - m.pill_inset);
      EXPECT_FLOAT_EQ(bottom(update.box), version.y - m.update_gap);
    }
  }
}

TEST_F(UiHomeLayoutTest, UpdateTextFromAReleaseIsCutAtACharacterStart) {
  const std::string tag = std::string(36, 'v') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  kestrin_ui_line version;
  kestrin_ui_layout_version(1, kestrin_version_text, &version);
  kestrin_ui_update_layout update;
  kestrin_ui_layout_update(1, &version, tag.c_str(), &update);
  // 36 letters and five two-byte letters, then " available": the 47 bytes end after the blank.
  EXPECT_EQ(std::string(update.text), tag + " ");
  // With 38 letters byte 47 is the middle of the fifth "é", which goes whole.
  kestrin_ui_layout_update(1, &version, (std::string(38, 'v') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9").c_str(),
                           &update);
  // 38 + 8 = 46 bytes remain: one byte is left unused, because half of a two-byte character would
  // be invalid UTF-8.
  EXPECT_EQ(std::string(update.text), std::string(38, 'v') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
  // A null tag counts as an empty one, which leaves the blank before it and the blank after it
  // side by side. The version line is the one laid out for 4:3; that does not matter, as only the
  // text is looked at.
  kestrin_ui_layout_update(0, &version, nullptr, &update);
  EXPECT_STREQ(update.text, "\xC2\xB7  available");
}

TEST_F(UiHomeLayoutTest, VersionLinkBoxAroundTheVersionOnItsBaseline) {
  struct row {
    int design;
    float pitch;
  };
  for (const row &r : {row{0, 28.0f}, row{1, 34.0f}}) {
    SCOPED_TRACE(testing::Message() << "design " << r.design);
    const kestrin_ui_home_metrics &m = metrics(r.design);
    kestrin_ui_line version;
    kestrin_ui_layout_version(r.design, kestrin_version_text, &version);
    kestrin_ui_box link;
    // Starts at a value no border has, so the check fails if the layout does not write it.
    float border = -1.0f;
    kestrin_ui_layout_version_link(r.design, &version, &link, &border);
    EXPECT_FLOAT_EQ(border, m.pill_border);
    EXPECT_FLOAT_EQ(link.x, version.x - m.pill_inset);
    EXPECT_FLOAT_EQ(link.width, version.width + 2.0f * m.pill_inset);
    // The height comes from the design's line pitch and not from the version line's own height, so
    // the link can be taller than the text it surrounds: 28 or 34 plus the vertical inset twice.
    EXPECT_FLOAT_EQ(link.height, r.pitch + 2.0f * m.pill_vertical_inset);
    // The line box of the pitch shares the version's baseline.
    kestrin_ui_line boxed;
    // The empty text is enough here, since only the baseline is compared, and that depends on the
    // style, the top edge and the pitch.
    pl_line_at(&boxed, slot(r.design, kestrin_ui_home_slot_version), "", 0.0f, link.y + m.pill_vertical_inset, r.pitch);
    EXPECT_FLOAT_EQ(boxed.baseline, version.baseline);
  }
}

// ---- Toasts and notices ----

TEST_F(UiHomeLayoutTest, ToastIsCentredWithItsLowerEdgeAtToastBottom) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "design " << design);
    const kestrin_ui_home_metrics &m = metrics(design);
    kestrin_ui_notice_layout toast;
    kestrin_ui_layout_toast(design, "Settings saved", &toast);
    ASSERT_EQ(toast.count, 1u);
    const kestrin_ui_line &text = toast.boxes[0];
    EXPECT_STREQ(toast.lines[0], "Settings saved");
    EXPECT_NEAR(toast.box.x + toast.box.width / 2.0f, m.scene_width / 2.0f, tolerance);
    EXPECT_FLOAT_EQ(bottom(toast.box), m.toast_bottom);
    // As in the key caps, 1 is added to the inset on each side for the border.
    EXPECT_FLOAT_EQ(toast.box.width, text.width + 2.0f * (m.toast_inset + 1.0f));
    EXPECT_FLOAT_EQ(toast.box.height, text.height + 2.0f * (m.toast_vertical_inset + 1.0f));
    EXPECT_NEAR(text.x, toast.box.x + m.toast_inset + 1.0f, tolerance);
    EXPECT_FLOAT_EQ(text.y, toast.box.y + m.toast_vertical_inset + 1.0f);
    // A text wider than the toast wraps, each line centred, the box rising from toast bottom around them all.
    std::string text_long;
    // Thirty times five bytes plus eight make 158 bytes, too wide for one line of a toast but
    // short enough to pass kestrin_ui_toast_text unchanged.
    for (int i = 0; i < 30; ++i) text_long += "word ";
    text_long += "the end.";
    char fitted[kestrin_ui_notice_line_bytes];
    kestrin_ui_toast_text(design, text_long.c_str(), fitted, sizeof fitted);
    // The text must come back whole; if it were shortened here, the wrapping below would be tested
    // on something else.
    EXPECT_EQ(text_long, fitted);
    kestrin_ui_layout_toast(design, fitted, &toast);
    ASSERT_GE(toast.count, 2u);
    // The last line carries the end of the text, so the wrapping has dropped nothing from the end.
    EXPECT_TRUE(std::string(toast.lines[toast.count - 1]).ends_with("the end.")) << toast.lines[toast.count - 1];
    EXPECT_FLOAT_EQ(bottom(toast.box), m.toast_bottom);
    // The height spans from the top of the first line to the bottom of the last, so it holds for
    // any number of lines.
    EXPECT_FLOAT_EQ(toast.box.height, bottom(toast.boxes[toast.count - 1]) - toast.boxes[0].y +
                                          2.0f * (m.toast_vertical_inset + 1.0f));
    for (uint32_t i = 0; i < toast.count; ++i) {
      EXPECT_NEAR(toast.boxes[i].x + toast.boxes[i].width / 2.0f, m.scene_width / 2.0f, tolerance);
      EXPECT_GE(toast.boxes[i].x, toast.box.x);
    }
  }
}

TEST_F(UiHomeLayoutTest, PadToastIsCentredBelowTheGivenY) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "design " << design);
    const kestrin_ui_home_metrics &m = metrics(design);
    kestrin_ui_toast_layout toast;
    kestrin_ui_layout_pad_toast(design, "Gamepad connected", 200.0f, &toast);
    EXPECT_FLOAT_EQ(toast.box.y, 200.0f + m.pad_toast_offset);
    EXPECT_NEAR(toast.box.x + toast.box.width / 2.0f, m.scene_width / 2.0f, tolerance);
    EXPECT_FLOAT_EQ(toast.box.width, toast.text.width + 2.0f * (m.pad_toast_inset + 1.0f));
    // The minimum wins over a short text; the text is then centred in the taller box, which is why
    // its y is checked by its middle and not by the inset.
    EXPECT_FLOAT_EQ(toast.box.height,
                    std::max(m.pad_toast_min_height, toast.text.height + 2.0f * (m.pad_toast_vertical_inset + 1.0f)));
    EXPECT_FLOAT_EQ(toast.text.x, toast.box.x + m.pad_toast_inset + 1.0f);
    EXPECT_NEAR(middle(toast.text), middle(toast.box), tolerance);
  }
  kestrin_ui_toast_layout toast;
  kestrin_ui_layout_pad_toast(1, "Gamepad connected", 0.0f, &toast);
  EXPECT_FLOAT_EQ(toast.box.height, 90.0f);  // the 4:3 minimum
}

// A notice naming a path longer than a wrapped line holds keeps the path's name and what follows it: the path gives
// up its middle, marked, and every line stays within the notice.
TEST_F(UiHomeLayoutTest, ANoticeWithALongPathKeepsItsNameAndReason) {
  const std::string text = "The battery save could not be stored (cannot write /home/player/" + std::string(190, 'f') +
                           "/ages.sav: No space left on device); the game goes on.";
  for (int design : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "design " << design);
    const kestrin_ui_home_metrics &m = metrics(design);
    kestrin_ui_notice_layout notice;
    kestrin_ui_layout_notice(design, text.c_str(), 300.0f, &notice);
    std::string joined;
    for (uint32_t i = 0; i < notice.count; ++i) {
      // A blank is put back after each line, because the phrases searched for below may be split
      // between two lines by the wrapping.
      joined += std::string(notice.lines[i]) + " ";
      EXPECT_LE(notice.boxes[i].width, m.notice_width - 2.0f * (m.pad_toast_inset + 1.0f)) << notice.lines[i];
    }
    EXPECT_NE(joined.find("cannot write /home/player/f"), std::string::npos) << joined;
    // The mark is the ellipsis character, E2 80 A6 in UTF-8. It stands right before the slash of
    // the file's name, so what was cut is the middle of the directory part.
    EXPECT_NE(joined.find("\xE2\x80\xA6/ages.sav: No space left on device); the game goes on."), std::string::npos)
        << joined;
  }
  char out[64];
  kestrin_ui_shorten_paths("a short /tmp/x.sav stays", 40, out, sizeof out);
  EXPECT_STREQ(out, "a short /tmp/x.sav stays");
  // The word with the path has 37 bytes and may have 20. Its end, "/name.ext:", takes 10 and the
  // mark 3, which leaves 7 for the start, "/abcdef". The colon counts as part of the word.
  kestrin_ui_shorten_paths("at /abcdefghijklmnopqrstuvwxyz/name.ext: why", 20, out, sizeof out);
  EXPECT_STREQ(out, "at /abcdef\xE2\x80\xA6/name.ext: why");
  // Without a slash the word is no path, so the limit of 20 does not touch it. Only the buffer
  // does: 60 letters, 3 bytes of mark and the terminator fill its 64 bytes.
  kestrin_ui_shorten_paths(std::string(100, 'w').c_str(), 20, out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(60, 'w') + "\xE2\x80\xA6");
}

// A notice of five lines or more keeps three: its start and its last words (the way out), its middle cut and marked.
TEST_F(UiHomeLayoutTest, AFiveLineNoticeKeepsThreeLinesAndItsEnd) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "abcdefghijklmnop ";
  text += "end that game first.";
  for (int design : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "design " << design);
    const kestrin_ui_home_metrics &m = metrics(design);
    kestrin_ui_notice_layout notice;
    std::memset(&notice, 0x7F, sizeof notice);
    kestrin_ui_layout_notice(design, text.c_str(), 300.0f, &notice);
    // Five lines or more at its width: the fourth line of the wrap holds more than a line's room.
    const kestrin_ui_style *style = slot(design, kestrin_ui_home_slot_pad_toast);
    const float room = m.notice_width - 2.0f * (m.pad_toast_inset + 1.0f);  // narrower than the text
    kestrin_ui_wrapped wrapped;
    // Wraps the uncut text at the same width, to show that it really is too long. Four lines with
    // the last one wider than the room mean that the wrap stopped there and left the rest in it.
    kestrin_ui_wrap_pretty(style, text.c_str(), room, 0.0f, 0.0f, &wrapped);
    ASSERT_EQ(wrapped.count, 4u);
    EXPECT_GT(wrapped.boxes[3].width, room);
    EXPECT_EQ(notice.wrapped, 3u);
    ASSERT_EQ(notice.count, 3u);
    // The cut falls after the first line, which must read just as in the uncut wrap.
    EXPECT_STREQ(notice.lines[0], wrapped.lines[0]);
    std::string joined;
    // Blanks go between the lines only; one at the end would make the ends_with check below fail.
    for (uint32_t i = 0; i < notice.count; ++i) joined += std::string(i > 0 ? " " : "") + notice.lines[i];
    EXPECT_NE(joined.find("\xE2\x80\xA6"), std::string::npos) << joined;  // nothing cut without a mark
    EXPECT_TRUE(joined.ends_with("abcdefghijklmnop end that game first.")) << joined;
    EXPECT_LE(notice.box.width, m.notice_width);
    EXPECT_FLOAT_EQ(notice.box.y, 300.0f + m.pad_toast_offset);
    EXPECT_NEAR(notice.box.x + notice.box.width / 2.0f, m.scene_width / 2.0f, tolerance);
    float widest = 0.0f;
    for (uint32_t i = 0; i < notice.count; ++i) {
      EXPECT_LE(notice.boxes[i].width, room);
      EXPECT_NEAR(notice.boxes[i].x + notice.boxes[i].width / 2.0f, m.scene_width / 2.0f, tolerance);
      if (i > 0) {
        EXPECT_FLOAT_EQ(notice.boxes[i].y, bottom(notice.boxes[i - 1]));
      }
      widest = std::max(widest, notice.boxes[i].width);
    }
    // The box fits the widest line and does not take the full notice_width when the lines are
    // shorter.
    EXPECT_FLOAT_EQ(notice.box.width, widest + 2.0f * (m.pad_toast_inset + 1.0f));
    // The block of lines is centred vertically in the box.
    EXPECT_NEAR(notice.boxes[0].y - notice.box.y, bottom(notice.box) - bottom(notice.boxes[2]), tolerance);
  }
}

TEST_F(UiHomeLayoutTest, AShortNoticeIsOneLineAsWideAsItsText) {
  kestrin_ui_notice_layout notice;
  kestrin_ui_layout_notice(0, "Saved", 0.0f, &notice);
  EXPECT_EQ(notice.count, 1u);
  EXPECT_EQ(notice.wrapped, 1u);
  EXPECT_STREQ(notice.lines[0], "Saved");
  EXPECT_NEAR(notice.boxes[0].width, kestrin_ui_text_width(&kestrin_ui_toast, "Saved"), tolerance);
  // The struct was not filled beforehand, so the layout must itself clear the entry after the last
  // line in use.
  EXPECT_FLOAT_EQ(notice.boxes[1].height, 0.0f);
  kestrin_ui_layout_notice(1, "", 0.0f, &notice);
  // An empty text gives no lines at all, not one empty line, while the box keeps the minimum
  // height of 4:3.
  EXPECT_EQ(notice.count, 0u);
  EXPECT_FLOAT_EQ(notice.box.height, 90.0f);
}

TEST_F(UiHomeLayoutTest, SlowNoticePathLineSitsBelowItsText) {
  const char *text =
      "This game runs slowly on this computer. A lower quality keeps it at full speed, and fewer "
      "ghost cores help too when the view is wide, so try both before you play for long";
  for (int design : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "design " << design);
    const kestrin_ui_home_metrics &m = metrics(design);
    kestrin_ui_slow_layout slow;
    // The baseline of the path line is also the return value, so a caller can place something
    // beside the path without reading the struct.
    const float path_baseline = kestrin_ui_layout_slow(design, text, "Display \xE2\x80\xBA Quality", &slow);
    ASSERT_GE(slow.count, 2u);
    ASSERT_LE(slow.count, 3u);
    EXPECT_FLOAT_EQ(path_baseline, slow.path.baseline);
    const kestrin_ui_line &last = slow.boxes[slow.count - 1];
    // The path is placed by the number of lines times the pitch, not by the bottom of the last
    // line: two lines in 16:9 put it 2 * 32.4 = 64.8 plus slow_path_gap below the first line's
    // top.
    EXPECT_NEAR(slow.path.y, slow.boxes[0].y + static_cast<float>(slow.count) * m.slow_line_pitch + m.slow_path_gap,
                tolerance);
    EXPECT_GT(slow.path.y, last.y);
    EXPECT_FLOAT_EQ(slow.path.x, slow.boxes[0].x);
    for (uint32_t i = 0; i < slow.count; ++i) {
      EXPECT_FLOAT_EQ(slow.boxes[i].x, m.slow_x + m.slow_inset + 1.0f);
      EXPECT_NEAR(slow.boxes[i].y, slow.boxes[0].y + static_cast<float>(i) * m.slow_line_pitch, tolerance);
      EXPECT_LE(right(slow.boxes[i]), right(slow.box) - m.slow_inset - 1.0f + tolerance);
    }
    EXPECT_FLOAT_EQ(slow.box.x, m.slow_x);
    EXPECT_FLOAT_EQ(slow.box.width, m.slow_width);  // a long text takes the whole width
    // The lower edge is fixed, so another line of text raises the top of the box and moves the
    // first line up with it.
    EXPECT_FLOAT_EQ(bottom(slow.box), m.slow_bottom);
    EXPECT_FLOAT_EQ(slow.boxes[0].y, slow.box.y + m.slow_vertical_inset + 1.0f);
    EXPECT_NEAR(bottom(slow.path) + m.slow_vertical_inset + 1.0f, m.slow_bottom, tolerance);
  }
  // A short text's box is as wide as the wider of the text and the path.
  kestrin_ui_slow_layout slow;
  kestrin_ui_layout_slow(0, "Slow", "Display \xE2\x80\xBA View", &slow);
  EXPECT_EQ(slow.count, 1u);
  // The path is the wider of the two here, so it sets the width, with inset and border added on
  // both sides.
  EXPECT_FLOAT_EQ(slow.box.width, slow.path.width + 2.0f * (metrics(0).slow_inset + 1.0f));
}

}  // namespace
}  // namespace home_layout_test
