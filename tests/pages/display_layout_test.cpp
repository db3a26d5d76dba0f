/*
 * Checks where the Display page puts its rows, chips, notes, diagram and preview, and which row
 * and choice a point on it hits, in the 16:9 design (0) and the 4:3 design (1). The tests take a
 * home from display_home, change its fields, then have its texts and layout made from it as it
 * stands; a later change to the home shows only after another build. The hit function is given the
 * home and not the built layout, so a box and its hit can be compared only while the home stays
 * the same between the two calls. Positions are in the design's own units, 1920 or 1440 wide,
 * whatever the screen's size. The fixture loads the fonts before each test.
 */
#include "pages/display_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pages/home.h"
#include "pages/display.h"
#include "pages/display_layout.h"
#include "display_page_kit.h"
#include "support/page_invariants.h"

namespace display_layout_test {
namespace {

using kestrin::test::build;
using kestrin::test::display_home;

using kestrin::test::checked_box;
using kestrin::test::expected_hit;

// The open section, as told by three flags of the home: main stands for none of them set. The
// values 0 to 3 appear as numbers in the trace of a failed case.
enum class section { main, advanced, picture, text };

// Writes all three flags each time, so opening one section closes the one that was open before.
// With main no comparison holds and all three become 0.
void open(kestrin_home *home, section s) {
  home->advanced_open = s == section::advanced;
  home->picture_open = s == section::picture;
  home->text_open = s == section::text;
}

// Tells a box that was given a place from one left at zero size. Both sides must be positive, so
// an item kept only as a height with no width does not count.
bool laid(const kestrin_ui_box &box) { return box.width > 0.0f && box.height > 0.0f; }

// The left and top edges belong to the box, the right and bottom ones do not: a box at x 10, 5
// wide, takes 10 but not 15. A point on the edge shared by two touching boxes is therefore in one
// of them only.
bool inside(const kestrin_ui_box &b, float x, float y) {
  return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
}

// Puts the answer of the hit function into the same form that page_boxes uses for what it expects,
// with 4 first for a hit and 0 for a miss; the two must change together. The choice starts at -7,
// a value page_boxes never expects, so a hit function that leaves it unwritten is told apart from
// one that answers -1.
expected_hit page_hit(const kestrin_home *home, float x, float y) {
  int32_t choice = -7;
  const int32_t row = kestrin_ui_display_hit(home, x, y, &choice);
  if (row < 0) return {0, 0, choice, 0};
  return {4, row, choice, 0};
}

// Every row box (section 0, with the diagram, the Advanced link and the preview) and every chip (section 1) of
// the open section; a row box's centre hits its row and the chip under that centre, if any.
std::vector<checked_box> page_boxes(const kestrin_display_layout &l) {
  std::vector<checked_box> boxes;
  for (int32_t row = 0; row < kestrin_display_row_count; ++row) {
    const kestrin_display_row_layout &r = l.rows[row];
    // Rows without a place are passed over, which lets the same loop serve every section without a
    // list of the rows that belong to each.
    if (!laid(r.box)) continue;
    // The centre of the row box may lie on a chip, and then the chip's choice is the right answer
    // for the row's own entry. If no chip covers it, under stays -1, the choice of a hit beside
    // the chips.
    const float cx = r.box.x + r.box.width / 2, cy = r.box.y + r.box.height / 2;
    int32_t under = -1;
    // In row 1, Quality, the search ends before index 4: that is the Custom card, which hits the
    // row with choice -1. A Quality row of five chips is searched from 0 to 3; in the other rows
    // the second bound repeats the first.
    for (int32_t c = 0; c < r.chip_count && c < (row == 1 ? 4 : r.chip_count); ++c)
      if (inside(r.chips[c].box, cx, cy)) under = c;
    const std::string name = std::string("row ") + kestrin_display_labels[row];
    boxes.push_back({name, 0, r.box, true, {4, row, under, 0}});
    // Each chip expects its own index as the choice, except the Custom card, index 4 of row 1,
    // which expects -1. The row number stays in the answer in both cases.
    for (int32_t c = 0; c < r.chip_count; ++c)
      boxes.push_back(
          {name + " chip " + std::to_string(c), 1, r.chips[c].box, true, {4, row, row == 1 && c == 4 ? -1 : c, 0}});
  }
  // The diagram and the preview take no hits, so both expect the form page_hit gives a miss: row
  // 0, and the -1 that the hit function has to write as the choice.
  if (laid(l.diagram_outer)) boxes.push_back({"diagram", 0, l.diagram_outer, true, {0, 0, -1, 0}});
  if (laid(l.preview.block)) boxes.push_back({"preview", 0, l.preview.block, true, {0, 0, -1, 0}});
  return boxes;
}

// The tests measure laid out text, so they need the fonts. The assertion in SetUp is fatal: when
// loading fails, the test's body does not run and no misleading size failures follow. The second
// name below is the same fixture and only groups the hit tests apart.
class DisplayLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kestrin_ui_fonts_load(), 1); }
};
using DisplayHitTest = DisplayLayoutTest;

// Runs the shared page checks on 40 pages: five variants, two designs and four sections. Each page
// gets a new home, so nothing set for one variant reaches the next.
TEST_F(DisplayLayoutTest, TheSharedInvariantsHoldInEverySectionOfBothDesigns) {
  struct variant {
    const char *name;
    int32_t width, height, paused, quality_custom, one_size;
  };
  const variant variants[] = {
      {"1920x1080", 1920, 1080, 0, 0, 0},      {"1280x960", 1280, 960, 0, 0, 0},  {"paused", 1920, 1080, 1, 0, 0},
      {"custom quality", 1920, 1080, 0, 1, 0}, {"one size", 1920, 1080, 0, 0, 1},
  };
  for (const variant &v : variants)
    for (const int design : {0, 1})
      for (const section s : {section::main, section::advanced, section::picture, section::text}) {
        // The checks report from inside a shared helper, so without this trace a failure would not
        // tell which of the pages it belongs to.
        SCOPED_TRACE(std::string(v.name) + (design ? " 4:3 " : " 16:9 ") + std::to_string(static_cast<int>(s)));
        auto home = display_home(design, v.width, v.height);
        if (v.paused) {
          home->paused = 1;
          home->display.profile = 1;
        }
        if (v.quality_custom) home->display.core = 0;
        home->display.fullscreen_only = v.one_size;
        open(home.get(), s);
        const auto b = build(home.get());
        const std::vector<checked_box> boxes = page_boxes(b->layout);
        // Keeps the test from passing on an empty page: were no row placed, page_boxes would
        // return next to nothing and the checks below would have nothing to look at.
        EXPECT_GE(boxes.size(), 5u);
        // The width is the design's and not the screen's, so the 1280x960 variant is still checked
        // against 1920 in the 16:9 design. The callback asks the same home the boxes were built
        // from, which nothing has changed since.
        kestrin::test::check_page_invariants(design == 1 ? 1440.0f : 1920.0f, boxes,
                                             [&](float x, float y) { return page_hit(home.get(), x, y); });
      }
}

// The height belongs to the design and the width follows the screen: 243 high gives 324 for 4:3
// and 432 for 16:9. The 4:3 design halves this to 162 and 216, which go with a height of 121.5,
// laid out as 122.
TEST_F(DisplayLayoutTest, TheDiagramFollowsTheScreensShape) {
  struct diagram_case {
    int32_t width, height;
    float wide, narrow;
  };
  for (const diagram_case &c : {diagram_case{1280, 960, 324, 162}, diagram_case{1920, 1080, 432, 216}}) {
    for (const int design : {0, 1}) {
      auto home = display_home(design, c.width, c.height);
      const auto b = build(home.get());
      EXPECT_FLOAT_EQ(b->layout.diagram_outer.width, design ? c.narrow : c.wide) << c.width;
      EXPECT_FLOAT_EQ(b->layout.diagram_outer.height, design ? 122.0f : 243.0f);
    }
  }
}

// When only one window size is possible, the 4:3 design drops the chips and puts a note at x 408,
// where its chips would begin. The 16:9 design keeps all four chips, leaves the note without a
// height, and gives its words in window_fit.
TEST_F(DisplayLayoutTest, AOneSizeWindowRowShowsItsNoteIn43AndKeepsItsChipsIn169) {
  for (const int design : {0, 1}) {
    auto home = display_home(design);
    home->display.fullscreen_only = 1;
    const auto b = build(home.get());
    // Checked first, and fatally, because the layout is made from the texts: without this flag the
    // differences below would not be down to the one size case.
    ASSERT_EQ(b->texts.one_size, 1);
    const kestrin_display_row_layout &window = b->layout.rows[kestrin_display_row_window];
    EXPECT_TRUE(laid(window.box));
    if (design == 1) {
      EXPECT_EQ(window.chip_count, 0);
      EXPECT_GT(window.note.height, 0.0f);
      EXPECT_FLOAT_EQ(window.note.x, 408.0f);
    } else {
      EXPECT_EQ(window.chip_count, 4);
      EXPECT_EQ(window.note.height, 0.0f);
      EXPECT_GT(b->layout.window_fit.count, 0u);
    }
  }
}

// Where Fill shows the picture at a scale that is not whole (7.5 for Faithful here) the note under the diagram (16:9)
// and the Window row's help (4:3) say what Fill does instead of promising whole multiples; Fill in a window, which
// shows whole steps, and Fill that comes to a whole scale (Enhanced's 480×270 at 4) keep the promise.
TEST_F(DisplayLayoutTest, UnderFillTheWindowNoteSaysWhatFillDoes) {
  constexpr const char *whole = "Each step is a whole multiple of the game's picture, so pixels stay sharp.";
  constexpr const char *whole_help = "Whole multiples of the picture: pixels stay sharp.";
  constexpr const char *fill = "Fill: the whole screen, pixels slightly softer.";
  struct fill_case {
    int32_t profile, scaling, window, fullscreen_only;
    const char *caption, *note, *help;
  };
  // Faithful's 160×144 on a 1080 high screen comes to 7.5, so Fill gives 1200×1080 and Sharp, at
  // 7, 1120×1008. The second case picks window choice 1 but has fullscreen_only set, and so must
  // read like fullscreen. The fourth is that choice as a real window at 3×, 480×432, where Fill
  // changes nothing.
  const fill_case cases[] = {
      {0, 1, kestrin_display_window_fullscreen, 0, "1200×1080 on a 1920×1080 screen", fill, fill},
      {0, 1, 1, 1, "1200×1080 on a 1920×1080 screen", fill, fill},
      {0, 0, kestrin_display_window_fullscreen, 0, "1120×1008 on a 1920×1080 screen", whole, whole_help},
      {0, 1, 1, 0, "480×432 on a 1920×1080 screen", whole, whole_help},
      {1, 1, kestrin_display_window_fullscreen, 0, "1920×1080 on a 1920×1080 screen", whole, whole_help},
  };
  for (const fill_case &c : cases) {
    for (const int design : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.caption << " scaling " << c.scaling << " design " << design);
      // The focus is put on the Window row because the 4:3 design shows the help of the focused
      // row only. The note read in the 16:9 design stands under the diagram.
      auto home = display_home(design, 1920, 1080, kestrin_display_row_window);
      home->display.profile = c.profile;
      home->display.scaling = c.scaling;
      home->display.window = c.window;
      home->display.fullscreen_only = c.fullscreen_only;
      const auto b = build(home.get());
      EXPECT_STREQ(b->texts.diagram_caption, c.caption);
      // In the 4:3 design the caption's words are expected again as the help's second line, with a
      // full stop added.
      if (design == 1) {
        EXPECT_STREQ(b->texts.help, c.help);
        EXPECT_EQ(std::string(b->texts.help_detail), std::string(c.caption) + ".");
        continue;
      }
      // The note is wrapped to the column, so its lines are joined with single spaces before they
      // are compared. This checks the words without fixing where the lines break.
      std::string note;
      for (uint32_t i = 0; i < b->layout.window_note.count; ++i)
        note += (i > 0 ? " " : "") + std::string(b->layout.window_note.lines[i]);
      EXPECT_EQ(note, c.note);
    }
  }
}

// The help depends on the focused row and also on the profile and the pause. The two cases of row
// 8 differ in the pause alone: the first line stays and the detail changes from the word on save
// states to the pointer to the home screen.
TEST_F(DisplayLayoutTest, TheFocusedRowsHelp) {
  struct help_case {
    int32_t focus, profile, paused;
    const char *help, *detail;
  };
  const help_case cases[] = {
      {30, 1, 0, "The wide world, drawn back.", ""},
      {23, 0, 0, "The game as it was, 160×144.", ""},
      {8, 1, 0, "Accurate: the reference. Fast: lighter.", "Save states keep their core."},
      {8, 1, 1, "Accurate: the reference. Fast: lighter.", "Change it from the home screen."},
      {9, 1, 0, "Rooms scroll into one another, swimming too.", "Savestates with it on need it on."},
      {12, 1, 0, "Sharp: exact pixels. Fill: the whole screen.", "Fill applies in fullscreen."},
      {5, 1, 0, "Letters, box, size and speed, with a preview.", "Classic · Standard · Normal."},
      {16, 1, 0, "Wide: longer lines, fewer boxes.", "Savestates taken with Wide need Wide."},
      {14, 1, 0, "Keeps the picture clear of hidden screen edges.", ""},
  };
  for (const help_case &c : cases) {
    auto home = display_home(1);
    home->focus_row = c.focus;
    home->display.profile = c.profile;
    home->paused = c.paused;
    const auto b = build(home.get());
    EXPECT_STREQ(b->texts.help, c.help) << c.focus;
    EXPECT_STREQ(b->texts.help_detail, c.detail) << c.focus;
    // The help has a place in each case, also in those whose detail is empty. Its x of 64 is the
    // left edge of the 4:3 design's rows.
    EXPECT_GT(b->layout.help.height, 0.0f);
    EXPECT_FLOAT_EQ(b->layout.help.x, 64.0f);
  }
  // The 16:9 design places no help.
  auto home = display_home(0);
  // The built page is a temporary here and lives until the end of this statement, which is long
  // enough to read one number from it.
  EXPECT_EQ(build(home.get())->layout.help.height, 0.0f);
}

// The 4:3 head's lines keep 24 units from the Advanced button and the diagram beside them: a line that would come
// nearer goes below the box, and the rows start 6 below the head when it grows past 208.
TEST_F(DisplayLayoutTest, The4To3HeadKeepsClearOfTheAdvancedButtonAndTheDiagram) {
  // Three lines of growing length stand in for the page's own help, so that the head is tried both
  // where it fits beside the boxes and where it has to give way.
  const char *helps[] = {"The wide world, drawn back.", "Enhanced needs an original ROM: this game plays in Faithful.",
                         "Enhanced needs an original ROM: this game plays in Faithful. A sentence longer still."};
  // The text section is left out because it shows the preview and has no diagram to keep clear of.
  for (const section s : {section::main, section::advanced, section::picture})
    for (const int32_t paused : {0, 1})
      for (const char *help : helps) {
        SCOPED_TRACE(std::string(help) + (paused ? " paused" : "") + " section " + std::to_string(static_cast<int>(s)));
        auto home = display_home(1);
        open(home.get(), s);
        home->paused = paused;
        // The two steps of build are made by hand here, because the help has to be exchanged after
        // the texts are written and before they are laid out.
        auto t = std::make_unique<kestrin_display_texts>();
        kestrin_ui_display_texts(home.get(), t.get());
        t->help = help;
        auto l = std::make_unique<kestrin_display_layout>();
        kestrin_ui_layout_display(1, t.get(), l.get());
        // The boxes the lines must keep clear of. The Advanced button is added in the main section
        // only, where the page offers it.
        std::vector<kestrin_ui_box> block = {l->diagram_outer};
        if (s == section::main) block.push_back(l->rows[kestrin_display_row_advanced].box);
        // The help, its detail and each wrapped line of the notice are brought into one list of
        // boxes. The notice goes in line by line, since a line lower down may use the width that a
        // line beside the diagram may not.
        std::vector<kestrin_ui_box> lines = {{l->help.x, l->help.y, l->help.width, l->help.height},
                                             {l->help_detail.x, l->help_detail.y, l->help_detail.width,
                                              l->help_detail.height}};
        for (uint32_t i = 0; i < l->notice.count; ++i)
          lines.push_back({l->notice.boxes[i].x, l->notice.boxes[i].y, l->notice.boxes[i].width,
                           l->notice.boxes[i].height});
        float bottom = 0.0f;
        for (const kestrin_ui_box &line : lines) {
          if (line.height > 0.0f) bottom = std::max(bottom, line.y + line.height);  // placed, even when empty
          // A line without width has no words that could come near a box, so it is passed over
          // here, but only after its height has counted towards the bottom of the head.
          if (line.width <= 0.0f) continue;
          for (const kestrin_ui_box &b : block) {
            // Only a line that shares some height with the box has to keep the 24 units. The
            // comparison is strict: a line that starts at y 140 under a box that ends at 140 is
            // already below it and may use the full width.
            if (line.y < b.y + b.height && b.y < line.y + line.height) {
              EXPECT_LE(line.x + line.width, b.x - 24.0f);
            }
          }
        }
        float first_row = 1080.0f;
        // Finds the highest placed row. The Advanced button is left out because it stands in the
        // head, above the rows; it is recognised by its address, so r has to be a reference into
        // the layout and not a copy.
        for (const kestrin_display_row_layout &r : l->rows)
          if (laid(r.box) && &r != &l->rows[kestrin_display_row_advanced]) first_row = std::min(first_row, r.box.y);
        // With a head that ends at 190 the rows keep their usual 208, since 196 is less; with one
        // that ends at 210 they start at 216.
        EXPECT_FLOAT_EQ(first_row, std::max(208.0f, bottom + 6.0f));
      }
}

// Over a game that plays Faithful (its ROM unrecognized, Enhanced chosen), on the home and in the pause, in both
// designs: no word of the Enhanced view's window sizes, no pointer to the home for what the home cannot change for
// it, Continuous transitions shown as played, and the Fullscreen chip giving the size the caption gives. The same
// page over an original ROM keeps those words.
TEST_F(DisplayLayoutTest, OverAGameThatPlaysFaithfulThePageSaysOnlyWhatApplies) {
  constexpr const char *follows = "Window sizes follow the view: a farther view makes a larger window.";
  constexpr const char *home_pointer = "Change it from the home screen.";
  constexpr const char *faithful_note = "Enhanced needs an original ROM: this game plays in Faithful.";
  struct faithful_case {
    int32_t rom_state, paused, scaling;
  };
  // State 2 is the unrecognized ROM and is tried in all four mixes of pause and scaling. State 1,
  // the original ROM, is the counterpart that shows the same words do appear where they apply.
  const faithful_case cases[] = {{2, 0, 0}, {2, 0, 1}, {2, 1, 0}, {2, 1, 1}, {1, 0, 0}, {1, 1, 1}};
  for (const faithful_case &c : cases) {
    for (const int design : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "rom " << c.rom_state << " paused " << c.paused << " scaling " << c.scaling
                                      << " design " << design);
      const bool faithful = c.rom_state == 2;
      auto home = display_home(design);
      home->games[0].rom_state = c.rom_state;
      home->display.profile = 1;
      home->display.transitions = 1;
      home->display.window = kestrin_display_window_fullscreen;
      home->display.scaling = c.scaling;
      if (c.paused != 0) {
        // The third argument is the profile the paused game runs in, 0 for Faithful, in keeping
        // with the ROM's state. The state is then set to 2 again, the one display_home opens the
        // page with.
        kestrin_home_pause(home.get(), 0, faithful ? 0 : 1, 0);
        home->state = 2;
      }
      // Gathers the page's words as copies, because each built page is gone at the end of its
      // turn. The help belongs to the focused row, so reading all of it takes one build for each
      // row.
      std::vector<std::string> said;
      for (int32_t focus = 0; focus < kestrin_display_row_count; ++focus) {
        home->focus_row = focus;
        const auto b = build(home.get());
        said.insert(said.end(), {b->texts.help, b->texts.help_detail});
        // The notes are taken once, at the first row, while the help is taken at every row. The
        // counts further down rest on this: gathering the notes at each focus would multiply them.
        if (focus != 0) continue;
        said.insert(said.end(), {b->texts.window_fit, b->texts.profile_note, b->texts.quality_note,
                                 b->texts.view_note, b->texts.transitions_note, b->texts.workers_note});
        for (const char *note : b->texts.text_notes) said.push_back(note);
        // The Fullscreen chip's size is the caption's.
        const std::string caption = b->texts.diagram_caption;
        // Takes the part before " on a ": from "1120×1008 on a 1920×1080 screen" this leaves
        // "1120×1008".
        const std::string size = caption.substr(0, caption.find(" on a "));
        const std::string chip = b->texts.window_sizes[kestrin_display_window_fullscreen];
        // The chip has the scale or the word Fill in front of its size, as in "7× · 1120×1008", so
        // only its end is compared, over as many bytes as the caption's size has.
        EXPECT_EQ(chip.substr(chip.size() - size.size()), size) << chip << " / " << caption;
        EXPECT_EQ(std::string(b->texts.profile_note) == faithful_note, faithful);
      }
      // Counts texts that are equal as a whole; a phrase inside a longer sentence is not found.
      const auto says = [&](const char *text) { return std::count(said.begin(), said.end(), text); };
      EXPECT_EQ(says(follows) > 0, !faithful);
      const auto savestates =
          says("A savestate taken with this on is refused with it off.") + says("Savestates with it on need it on.");
      // Two stands for one showing of each wording: one is the transitions row's help detail,
      // gathered while that row has the focus, the other its longer form. Both must be gone in
      // Faithful and in the pause.
      EXPECT_EQ(savestates, faithful || c.paused != 0 ? 0 : 2);
      if (c.paused != 0) {
        const auto b = build(home.get());
        std::string notice;
        for (uint32_t i = 0; i < b->layout.notice.count; ++i)
          notice += (i > 0 ? " " : "") + std::string(b->layout.notice.lines[i]);
        EXPECT_EQ(notice, faithful ? "Greyed rows do not change for this game here; the rest applies at once."
                                   : "Greyed rows change from the home screen; the rest applies at once.");
        // In Faithful the Core row's alone; over an original ROM every locked row's.
        if (faithful)
          EXPECT_EQ(says(home_pointer), 1);
        else
          EXPECT_GT(says(home_pointer), 9);
      }
      home->advanced_open = 1;
      home->display.hud = 1;
      home->display.subpixel_camera = 1;
      // The value shown and the value stored are different things. With all three switched on, the
      // page shows 0 for a game that plays Faithful, while the stored choice stays 1 and is there
      // again for a game that can use it.
      for (const int32_t row : {kestrin_display_row_transitions, kestrin_display_row_hud, kestrin_display_row_camera})
        EXPECT_EQ(kestrin_display_shown_value(home.get(), row), faithful ? 0 : 1) << row;
      EXPECT_EQ(home->display.transitions, 1);
    }
  }
}

// The same home is built before and after the pause, so the notice can only come from that flag.
// The 4:3 design has it on one line, 4 below the help's detail; the 16:9 design wraps it within
// 520.
TEST_F(DisplayLayoutTest, ThePausedNoticeInBothDesigns) {
  for (const int design : {0, 1}) {
    auto home = display_home(design);
    EXPECT_EQ(build(home.get())->layout.notice.count, 0u);
    home->paused = 1;
    const auto b = build(home.get());
    ASSERT_GE(b->layout.notice.count, 1u);
    const kestrin_ui_wrapped &n = b->layout.notice;
    if (design == 1) {
      EXPECT_EQ(n.count, 1u);
      EXPECT_STREQ(n.lines[0], "Greyed rows change from the home screen; the rest applies at once.");
      EXPECT_FLOAT_EQ(n.boxes[0].height, 33.0f);
      EXPECT_FLOAT_EQ(n.boxes[0].y, b->layout.help_detail.y + b->layout.help_detail.height + 4.0f);
    } else {
      EXPECT_LE(n.width, 520.0f);
      EXPECT_FLOAT_EQ(n.boxes[0].x, 96.0f);
      EXPECT_FLOAT_EQ(n.boxes[0].height, 29.0f);
      // The left column moves down by the notice: the diagram starts 56 below it.
      EXPECT_FLOAT_EQ(b->layout.diagram_outer.y, n.boxes[0].y + n.height + 56.0f);
    }
  }
}

// On 1280x960 the Far view is 426×320 when fitted and 480×360 when fixed, so there is a choice to
// offer and the row is shown. Forcing 16:9 takes the fitted size away and the row with it.
TEST_F(DisplayLayoutTest, AHiddenFarSizeRowHasNoBoxAndTheRowsCloseUp) {
  for (const int design : {0, 1}) {
    auto shown = display_home(design, 1280, 960);
    open(shown.get(), section::picture);
    ASSERT_EQ(kestrin_display_far_size_shown(shown.get()), 1);
    auto hidden = display_home(design, 1280, 960);
    open(hidden.get(), section::picture);
    hidden->display.aspect = 1;  // forced 16:9: no fitted far view
    ASSERT_EQ(kestrin_display_far_size_shown(hidden.get()), 0);
    // Two homes are kept side by side, because the place of the row in one page is needed to ask
    // what the other page has there.
    const auto with = build(shown.get()), without = build(hidden.get());
    EXPECT_TRUE(laid(with->layout.rows[kestrin_display_row_far_size].box));
    EXPECT_FALSE(laid(without->layout.rows[kestrin_display_row_far_size].box));
    EXPECT_EQ(without->layout.rows[kestrin_display_row_far_size].chip_count, 0);
    // Far size comes first of the size rows in 16:9 and between Color correction and Menus & scenes in 4:3:
    // without it, Menus & scenes takes its place.
    EXPECT_FLOAT_EQ(without->layout.rows[kestrin_display_row_menus].box.y,
                    with->layout.rows[kestrin_display_row_far_size].box.y);
    EXPECT_LT(without->layout.rows[kestrin_display_row_unvisited].box.y,
              with->layout.rows[kestrin_display_row_unvisited].box.y);
    // Nothing hits where Far size was but Menus & scenes, which moved there.
    const kestrin_ui_box &far = with->layout.rows[kestrin_display_row_far_size].box;
    int32_t choice = 0;
    // The point lies one unit inside the corner of the box that Far size has on the other page, so
    // the answer must be the row that moved up into it.
    EXPECT_EQ(kestrin_ui_display_hit(hidden.get(), far.x + 1, far.y + 1, &choice), kestrin_display_row_menus);
  }
}

TEST_F(DisplayLayoutTest, TheLinksAndThePanel) {
  auto home = display_home(0);
  auto b = build(home.get());
  EXPECT_EQ(b->layout.link_row, kestrin_display_row_advanced);
  EXPECT_FLOAT_EQ(b->layout.rows[kestrin_display_row_advanced].box.x, 84.0f);
  EXPECT_FLOAT_EQ(b->layout.panel.x, 656.0f);
  EXPECT_FLOAT_EQ(b->layout.panel.y, 56.0f);
  EXPECT_FLOAT_EQ(b->layout.panel.width, 1208.0f);
  // The panel is not of a fixed height: it ends 25 below the Picture row, the last one it holds in
  // the main section.
  EXPECT_FLOAT_EQ(
      b->layout.panel.y + b->layout.panel.height,
      b->layout.rows[kestrin_display_row_picture].box.y + b->layout.rows[kestrin_display_row_picture].box.height + 25);
  // The link value boxes end 20 inside the rows and the marks sit 14 after the value.
  for (const int32_t row : {5, 19}) {
    // The rows run from 909 to 1831, so a value box that ends at 1811 leaves 20. The mark follows
    // the width of the value's text, not that of its box.
    const kestrin_display_row_layout &r = b->layout.rows[row];
    EXPECT_FLOAT_EQ(r.value_box.x + r.value_box.width, 1811.0f);
    EXPECT_FLOAT_EQ(r.mark.x, r.value_box.x + r.value.width + 14.0f);
    EXPECT_FLOAT_EQ(r.mark.width, 9.0f);
  }
  // With the Advanced section open there is no link left to it. The page is built again, since the
  // earlier layout does not follow the flag.
  home->advanced_open = 1;
  b = build(home.get());
  EXPECT_EQ(b->layout.link_row, kestrin_display_link_none);
  EXPECT_FALSE(laid(b->layout.rows[kestrin_display_row_advanced].box));
  // 4:3: the Advanced button left of the diagram, 24 apart.
  home = display_home(1);
  b = build(home.get());
  EXPECT_EQ(b->layout.link_row, kestrin_display_row_advanced);
  EXPECT_FLOAT_EQ(b->layout.rows[kestrin_display_row_advanced].box.x +
                      b->layout.rows[kestrin_display_row_advanced].box.width + 24.0f,
                  b->layout.diagram_outer.x);
  EXPECT_FLOAT_EQ(b->layout.rows[kestrin_display_row_advanced].box.height, 90.0f);
  EXPECT_EQ(b->layout.panel.width, 0.0f);
  EXPECT_FLOAT_EQ(b->layout.rows[kestrin_display_row_profile].box.y, 208.0f);
}

TEST_F(DisplayLayoutTest, TheTextSectionsPreviewPlace) {
  for (const int design : {0, 1}) {
    auto home = display_home(design);
    open(home.get(), section::text);
    home->display.view = 2;
    const auto b = build(home.get());
    const kestrin_display_preview_layout &pv = b->layout.preview;
    const kestrin_text_preview &p = b->texts.preview;
    // The expected scale is worked out by dividing by the surface's size, so a preview without one
    // has to stop the test first.
    ASSERT_GT(p.surface_width, 0);
    const double sw = p.surface_width, sh = p.surface_height;
    // The preview is shown at the largest scale that keeps it within 314 by 236 in the 4:3 design
    // and 520 by 293 in the 16:9 one. A 480×270 surface in 16:9 gives the smaller of 1.085 and
    // 1.083, so there the width decides.
    const double o = design ? std::min(236.0 / sh, 314.0 / sw) : std::min(293.0 / sh, 520.0 / sw);
    EXPECT_FLOAT_EQ(pv.frame.x, design ? 84.0f : 96.0f);
    EXPECT_NEAR(pv.frame.width, sw * o, 0.01);
    EXPECT_NEAR(pv.box_scale, o, 1e-5);
    EXPECT_NEAR(pv.box.width, 144 * o, 0.01);
    // The text box ends 8 of the surface's pixels above the bottom of the picture, and so the 8
    // grows with the scale, while the 1 is a unit of the page and does not.
    EXPECT_NEAR(pv.box.y + pv.box.height, pv.frame.y + 1 + pv.frame.height - 8 * o, 0.01);
    EXPECT_GT(pv.caption.height, 0.0f);
    EXPECT_EQ(b->layout.link_row, kestrin_display_link_none);
    EXPECT_FALSE(laid(b->layout.diagram_outer));
    for (const int32_t row : {15, 16, 17, 18}) EXPECT_TRUE(laid(b->layout.rows[row].box)) << row;
    // The 4:3 design sets the caption 28 to the right of the frame and the rows below it. The 16:9
    // design sets the caption 12 under the frame and starts the rows at their usual 81, since they
    // stand in the other column.
    if (design == 1) {
      EXPECT_FLOAT_EQ(pv.caption.x, 84.0f + pv.frame.width + 28.0f);
      EXPECT_GT(b->layout.rows[kestrin_display_row_text].box.y, pv.frame.y + pv.frame.height);
    } else {
      EXPECT_FLOAT_EQ(pv.caption.y, pv.frame.y + pv.frame.height + 12.0f);
      EXPECT_FLOAT_EQ(b->layout.rows[kestrin_display_row_text].box.y, 81.0f);
    }
  }
}

TEST_F(DisplayLayoutTest, RowsAndChipsOfBothDesigns) {
  auto home = display_home(1);
  auto b = build(home.get());
  // This refers into the page that b owns and ends with it: once b is given a new page below, the
  // layout has to be read through b again.
  const kestrin_display_layout &l = b->layout;
  // 4:3 option rows: chips from x 408, 12 apart, at least 110 by 90; the Quality cards 10 apart.
  for (const int32_t row : {0, 1, 2, 3, 4}) {
    const kestrin_display_row_layout &r = l.rows[row];
    SCOPED_TRACE(row);
    ASSERT_GT(r.chip_count, 1);
    EXPECT_FLOAT_EQ(r.box.x, 64.0f);
    EXPECT_FLOAT_EQ(r.box.width, 1312.0f);
    EXPECT_FLOAT_EQ(r.chips[0].box.x, 408.0f);
    const float gap = row == 1 ? 10.0f : 12.0f;
    for (int32_t c = 0; c < r.chip_count; ++c) {
      EXPECT_GE(r.chips[c].box.width, 110.0f);
      EXPECT_GE(r.chips[c].box.height, 90.0f);
      // The row ends at 1376, 64 and 1312, and the chips have to stay 20 inside it.
      EXPECT_LE(r.chips[c].box.x + r.chips[c].box.width, 1356.0f);
      // Chips that do not fit go on to a second line, so the gap is asked for only between
      // neighbours at the same height.
      if (c > 0 && r.chips[c].box.y == r.chips[c - 1].box.y) {
        EXPECT_FLOAT_EQ(r.chips[c].box.x, r.chips[c - 1].box.x + r.chips[c - 1].box.width + gap);
      }
    }
    // Row 4 is the last of the rows listed, so the distance to the one after it is not asked.
    if (row < 4) {
      EXPECT_FLOAT_EQ(l.rows[row + 1].box.y, r.box.y + r.box.height + 6.0f);
    }
  }
  // 16:9: rows at x 909, 922 wide, 14 apart; choice chips end at 1811, framed options start at 929.
  home = display_home(0);
  home->advanced_open = 1;
  b = build(home.get());
  float y = 81.0f;
  for (const int32_t row : {8, 9, 10, 11, 13}) {
    const kestrin_display_row_layout &r = b->layout.rows[row];
    SCOPED_TRACE(row);
    EXPECT_FLOAT_EQ(r.box.x, 909.0f);
    EXPECT_FLOAT_EQ(r.box.width, 922.0f);
    EXPECT_FLOAT_EQ(r.box.y, y);
    EXPECT_FLOAT_EQ(r.chips[r.chip_count - 1].box.x + r.chips[r.chip_count - 1].box.width, 1811.0f);
    EXPECT_FLOAT_EQ(r.explanation.boxes[0].x, 929.0f);
    // The explanation starts at 929 and must end 24 before the first chip: with chips from 1500 it
    // may be 547 wide.
    EXPECT_LE(r.explanation.width, r.chips[0].box.x - 24.0f - 929.0f);
    // The next row starts 14 below the taller of the row's box and its label with 18 added. A
    // label 100 high beside a box of 90 therefore puts the next row 132 further down.
    y = r.box.y + std::max(r.box.height, r.label.height + 18.0f) + 14.0f;
  }
  home->advanced_open = 0;
  b = build(home.get());
  EXPECT_FLOAT_EQ(b->layout.rows[kestrin_display_row_window].chips[0].box.x, 929.0f);
  EXPECT_FLOAT_EQ(b->layout.rows[kestrin_display_row_profile].chips[0].box.x, 929.0f);
  EXPECT_FLOAT_EQ(b->layout.rows[kestrin_display_row_quality].chips[0].box.x, 929.0f);
}

// A chip lies within its row's box, so a point on it is in both and the chip has to win. The
// choice starts at a wrong value before the first calls, which shows that it is written for a chip
// and for the bare row alike.
TEST_F(DisplayHitTest, ChipsBeforeRowBoxes) {
  for (const int design : {0, 1}) {
    SCOPED_TRACE(design);
    auto home = display_home(design);
    open(home.get(), section::text);
    auto b = build(home.get());
    const kestrin_display_row_layout &size = b->layout.rows[kestrin_display_row_text_size];
    ASSERT_EQ(size.chip_count, 3);
    for (int32_t c = 0; c < 3; ++c) {
      const kestrin_ui_box &chip = size.chips[c].box;
      int32_t choice = -1;
      EXPECT_EQ(kestrin_ui_display_hit(home.get(), chip.x + 2, chip.y + 2, &choice), kestrin_display_row_text_size);
      EXPECT_EQ(choice, c);
    }
    // Beside the chips, in the same row.
    const float beside_x = design ? size.chips[2].box.x + size.chips[2].box.width + 30 : size.box.x + 25;
    int32_t choice = 5;
    EXPECT_EQ(kestrin_ui_display_hit(home.get(), beside_x, size.box.y + size.box.height / 2, &choice),
              kestrin_display_row_text_size);
    EXPECT_EQ(choice, -1);
    // Outside every box.
    EXPECT_EQ(kestrin_ui_display_hit(home.get(), 5, 5, &choice), -1);
    EXPECT_EQ(choice, -1);
  }
}

// The Custom card answers with the Quality row and choice -1, as a point beside the chips does.
// The first card of the same row is asked afterwards, to show that the other cards keep their own
// index.
TEST_F(DisplayHitTest, TheCustomCardHitsTheQualityRowNeverAChip) {
  for (const int design : {0, 1}) {
    auto home = display_home(design);
    home->display.view = 0;
    home->display.core = 0;  // Near on the Accurate core: Custom
    // The settings must really come to quality 4, Custom; otherwise the card looked up below would
    // not be on the page.
    ASSERT_EQ(kestrin_display_quality(home.get()), 4);
    const auto b = build(home.get());
    const kestrin_ui_box &custom =
        b->layout.rows[kestrin_display_row_quality].chips[kestrin_display_quality_custom].box;
    ASSERT_TRUE(laid(custom));
    int32_t choice = 3;
    EXPECT_EQ(kestrin_ui_display_hit(home.get(), custom.x + custom.width / 2, custom.y + custom.height / 2, &choice),
              kestrin_display_row_quality);
    EXPECT_EQ(choice, -1);
    const kestrin_ui_box &low = b->layout.rows[kestrin_display_row_quality].chips[0].box;
    EXPECT_EQ(kestrin_ui_display_hit(home.get(), low.x + 3, low.y + 3, &choice), kestrin_display_row_quality);
    EXPECT_EQ(choice, 0);
  }
}

// The 16:9 design sets its labels at x 689, outside the row boxes that start at 909, so a point on
// a label hits nothing. In the 4:3 design the row's box starts at 64 and takes in its label, which
// hits row 10 without a choice.
TEST_F(DisplayHitTest, ALabelIn169IsNotARowButIn43ItIs) {
  for (const int design : {0, 1}) {
    auto home = display_home(design);
    open(home.get(), section::advanced);
    const auto b = build(home.get());
    const kestrin_ui_wrapped &label = b->layout.rows[kestrin_display_row_vsync].label;
    ASSERT_GT(label.count, 0u);
    const kestrin_ui_line &line = label.boxes[0];
    int32_t choice = 9;
    const int32_t row = kestrin_ui_display_hit(home.get(), line.x + 3, line.y + line.height / 2, &choice);
    EXPECT_EQ(row, design ? 10 : -1);
    EXPECT_EQ(choice, -1);
    if (design == 0) {
      EXPECT_FLOAT_EQ(line.x, 689.0f);
    }
  }
}

}  // namespace
}  // namespace display_layout_test
