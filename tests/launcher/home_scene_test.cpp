/*
 * Checks how the launcher's home is drawn and hit, by rendering frames to a canvas and reading
 * back pixels, tween values and layout boxes. The kestrin_home model holds what is shown;
 * kestrin_ui_home_start settles a scene on it, and after a change kestrin_ui_home_follow sends the
 * scene's tweens towards the new state. Time is a parameter in milliseconds, so the tests step
 * through an animation without waiting. For hits, home_boxes lays out the same model again with
 * the layout functions and says what each box should answer, and a shared check compares that with
 * kestrin_ui_home_hit.
 */
#include "launcher/home_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pages/home_layout.h"
#include "launcher/home_nav.h"
#include "core/version.h"
#include "pages/controls.h"
#include "support/page_invariants.h"
#include "support/ui_canvas.h"

namespace home_scene_test {

using kestrin::test::checked_box;
using kestrin::test::expected_hit;

// The home comes from calloc, so it has to go back through free; the default deleter's delete
// would be undefined for it.
struct free_home {
  void operator()(kestrin_home *home) const { std::free(home); }
};
using home_ptr = std::unique_ptr<kestrin_home, free_home>;

// Design 0 is the 16:9 scene, 1920 wide, and design 1 the 4:3 scene, 1440 wide; both are 1080
// high. The design is written after the init so that the init cannot undo it.
home_ptr new_home(int design = 0) {
  home_ptr home(static_cast<kestrin_home *>(std::calloc(1, sizeof(kestrin_home))));
  kestrin_home_init(home.get());
  home->design = design;
  kestrin_ui_fonts_load();  // the layouts measure with the faces
  return home;
}

using ui_test::canvas;
using ui_test::kClear;
using ui_test::kSceneFill;

// One frame of the home at the time; the draw's answer.
int frame(canvas &c, kestrin_home_scene *scene, const kestrin_home *home, double now) {
  kestrin_ui_draw_layout(c.draw, kestrin_ui_home_scene(home));
  kestrin_ui_draw_begin(c.draw, c.width(), c.height(), now);
  // The answer is 1 while a tween still runs and another frame is wanted, and 0 once the picture
  // is settled.
  const int animating = kestrin_ui_home_draw(c.draw, scene, home, now);
  kestrin_ui_draw_end(c.draw);
  return animating;
}

// Adds up red, green and blue, so the result runs from 0 to 765; the top byte of the pixel is left
// out. Shifts bind tighter than &, so p >> 16 & 0xFF is the red channel without further
// parentheses.
int brightness(canvas &c, int x, int y) {
  const uint32_t p = c.at(x, y);
  return static_cast<int>((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF));
}

float value(const kestrin_ui_tween &tween, double now) { return kestrin_ui_tween_value(&tween, now); }

TEST(HomeSceneTest, OpeningAPageDimsAndSlidesTheBackground) {
  struct page_case {
    int state;
    float dim;
  };
  // Page 3, the controls, dims the background further than the others. State 6 is not among them,
  // since it still shows the menu, as home_boxes has it.
  for (const page_case c : {page_case{1, 0.5f}, {2, 0.5f}, {3, 0.35f}, {4, 0.5f}, {5, 0.5f}, {7, 0.5f}}) {
    SCOPED_TRACE(c.state);
    home_ptr home = new_home();
    kestrin_home_scene scene;
    kestrin_ui_home_start(&scene, home.get());
    EXPECT_EQ(value(scene.dim, 0), 1.0f);
    EXPECT_EQ(value(scene.page_slide, 0), 0.0f);
    if (c.state == 3)
      kestrin_controls_open(home.get());
    else
      home->state = c.state;
    // Both tweens start here at 1000. The dim takes 400 ms and the slide 550, so 1200 lies inside
    // the dim, whose value must be strictly between its ends, and 1400 and 1550 are the moments
    // they arrive.
    kestrin_ui_home_follow(&scene, home.get(), 1000.0);
    const float dim_mid = value(scene.dim, 1200.0);
    EXPECT_LT(dim_mid, 1.0f);
    EXPECT_GT(dim_mid, c.dim);
    EXPECT_FLOAT_EQ(value(scene.dim, 1400.0), c.dim);
    EXPECT_GT(value(scene.page_slide, 1400.0), -860.0f);  // the slide takes longer than the dim
    EXPECT_FLOAT_EQ(value(scene.page_slide, 1550.0), -860.0f);
    // Back home: both return.
    home->state = 0;
    kestrin_ui_home_follow(&scene, home.get(), 2000.0);
    EXPECT_FLOAT_EQ(value(scene.dim, 2400.0), 1.0f);
    EXPECT_FLOAT_EQ(value(scene.page_slide, 2550.0), 0.0f);
  }
}

TEST(HomeSceneTest, RightThenLeftMidWayRetargetsWithoutAJump) {
  home_ptr home = new_home();
  kestrin_home_scene scene;
  kestrin_ui_home_start(&scene, home.get());
  ASSERT_EQ(kestrin_home_hero(home.get()), 0);
  // Action 3 is right and 2 is left; other tests use 1 for down and 4 to open the focused item.
  kestrin_home_act(home.get(), 3);
  const int32_t next = kestrin_home_hero(home.get());
  ASSERT_NE(next, 0);
  kestrin_ui_home_follow(&scene, home.get(), 0.0);
  // Taken 200 ms into the change, while the first hero is still on its way out, for comparison
  // after the turn back.
  const float presence = value(scene.hero_presence[0], 200.0);
  const float offset = value(scene.hero_offset[0], 200.0);
  const float motif = value(scene.motif_presence[0], 200.0);
  EXPECT_GT(presence, 0.0f);
  EXPECT_LT(presence, 1.0f);
  EXPECT_GT(offset, 0.0f);
  kestrin_home_act(home.get(), 2);
  ASSERT_EQ(kestrin_home_hero(home.get()), 0);
  // Turns round at the same 200. The new tweens have to begin at the values just reached; starting
  // from either end of the old ones would show as a jump, and the three comparisons at 200 would
  // fail.
  kestrin_ui_home_follow(&scene, home.get(), 200.0);
  EXPECT_FLOAT_EQ(value(scene.hero_presence[0], 200.0), presence);
  EXPECT_FLOAT_EQ(value(scene.hero_offset[0], 200.0), offset);
  EXPECT_FLOAT_EQ(value(scene.motif_presence[0], 200.0), motif);
  EXPECT_GT(value(scene.hero_presence[0], 210.0), presence);  // heading back
  // Counted from the turn at 200, the presence needs 400 ms and the offset 500, so they arrive at
  // 600 and 700. The hero that was coming in goes back out of sight, to presence 0 and an offset
  // of 48.
  EXPECT_FLOAT_EQ(value(scene.hero_presence[0], 600.0), 1.0f);
  EXPECT_FLOAT_EQ(value(scene.hero_offset[0], 700.0), 0.0f);
  EXPECT_FLOAT_EQ(value(scene.hero_presence[next], 600.0), 0.0f);
  EXPECT_FLOAT_EQ(value(scene.hero_offset[next], 700.0), 48.0f);
}

TEST(HomeSceneTest, ASecondToastReplacesTheTextAndEndsFourSecondsAfterIt) {
  home_ptr home = new_home();
  kestrin_home_scene scene;
  kestrin_ui_home_start(&scene, home.get());
  // -1 means that nothing is due, so the caller has no moment to wake up for.
  EXPECT_EQ(kestrin_ui_home_due_ms(&scene), -1.0);
  kestrin_ui_home_toast(&scene, "Saved", 100.0);
  // Four seconds after it was set: 100 + 4000 = 4100. The second toast counts from its own start,
  // 1000 + 4000 = 5000, and drops the first one's end.
  EXPECT_EQ(kestrin_ui_home_due_ms(&scene), 4100.0);
  kestrin_ui_home_toast(&scene, "Eight mods at most play together", 1000.0);
  EXPECT_STREQ(scene.toast_text, "Eight mods at most play together");
  EXPECT_EQ(kestrin_ui_home_due_ms(&scene), 5000.0);
  EXPECT_FLOAT_EQ(value(scene.toast_presence, 1000.0), 1.0f);  // already shown: no fade anew
  // Drawn after its end: it fades out and nothing is due.
  canvas c(480, 270);
  ASSERT_NE(c.draw, nullptr);
  // It is the draw that acts on the end, not a timer. The frame at 5000 starts the fade and clears
  // the due time, and by 5300 the fade is over, so that frame asks for no other.
  EXPECT_EQ(frame(c, &scene, home.get(), 5000.0), 1);
  EXPECT_EQ(kestrin_ui_home_due_ms(&scene), -1.0);
  EXPECT_EQ(frame(c, &scene, home.get(), 5300.0), 0);
  // A text longer than the toast keeps gives up its middle at character starts, marked: its start and its end
  // (a refusal's way out) stay.
  const std::string long_text = std::string(126, 'a') + "\xC2\xB7" + std::string(130, 'b');
  // 126 + 2 + 130 = 258 bytes, while the text of 255 at the end of this test is kept whole. The
  // two-byte character sits close to the middle, where the cut falls.
  kestrin_ui_home_toast(&scene, long_text.c_str(), 6000.0);
  const std::string kept = scene.toast_text;
  EXPECT_TRUE(kept.starts_with("aaaa") && kept.ends_with("bbbb")) << kept;
  EXPECT_NE(kept.find("\xE2\x80\xA6"), std::string::npos) << kept;
  EXPECT_LT(kept.size(), long_text.size());
  // If the character is still in the text, its first byte must have its second one behind it. If
  // the cut took it out whole, the loop has nothing to do, which is right as well.
  for (size_t i = kept.find('\xC2'); i != std::string::npos; i = kept.find('\xC2', i + 1))
    EXPECT_EQ(kept[i + 1], '\xB7') << kept;  // no character cut in two
  // The longest text this test shows to be kept unchanged, without a mark.
  const std::string fits = std::string(255, 'a');
  kestrin_ui_home_toast(&scene, fits.c_str(), 6000.0);
  EXPECT_EQ(std::string(scene.toast_text), fits);
}

// A toast too long for its box is drawn with its path shortened in the middle: the reason and the file's name stay
// whole, and the box stays within the scene.
TEST(HomeSceneTest, ALongToastShortensItsPathAndKeepsTheReasonAndTheName) {
  home_ptr home = new_home();
  kestrin_home_scene scene;
  kestrin_ui_home_start(&scene, home.get());
  const std::string folder = "/home/player/" + std::string(187, 'f');  // a 200-character folder
  const std::string text = "cannot write " + folder + "/r.route: the record of an earlier end to it cannot be read";
  // The text has 13 + 200 + 59 = 272 bytes, more than the 255 above, so it is shortened when it is
  // set and may be shortened again to fit its box. The file's name and the reason have to come
  // through both.
  kestrin_ui_home_toast(&scene, text.c_str(), 0.0);
  // Takes the fade to its end at once, so the frame draws the toast at full strength without
  // stepping through time.
  kestrin_ui_tween_jump(&scene.toast_presence, 1.0f);
  canvas c(1920, 1080);
  ASSERT_NE(c.draw, nullptr);
  frame(c, &scene, home.get(), 100.0);
  const std::string shown = scene.toast_shown;
  EXPECT_EQ(shown.rfind("cannot write /home/", 0), 0u) << shown;
  EXPECT_NE(shown.find("\xE2\x80\xA6/r.route: the record of an earlier end to it cannot be read"), std::string::npos)
      << shown;
  EXPECT_TRUE(shown.ends_with("cannot be read")) << shown;
  kestrin_ui_notice_layout toast;
  // Laid out from the text as shown, not as given, so that the box is the one that belongs to the
  // shortened text.
  kestrin_ui_layout_toast(kestrin_ui_home_scene(home.get()), scene.toast_shown, &toast);
  EXPECT_GE(toast.box.x, 0.0f);
  EXPECT_LE(toast.box.x + toast.box.width, 1920.0f);
}

// The three refusals a start meets with a ROM named as players' images are, drawn at the launcher's default and
// minimum sizes (and a 4:3 window) in both designs: the toast wraps, each line drawn whole inside the window, and
// the text the lines make ends with the refusal's last words, its way out.
TEST(HomeSceneTest, ARefusalsToastKeepsItsWayOutAtEverySizeInBothDesigns) {
  const std::string save = "/home/player/Games/Game Boy Color/Legend of Zelda, The - Oracle of Ages (USA, Australia).sav";
  struct refusal {
    std::string text, way;
  };
  // Each way is the end of its text that the player needs in order to act, and it must still be
  // there after any wrapping or shortening.
  const refusal refusals[] = {
      {"The game did not start: the battery save " + save +
           " is being played by another run of the program; end that game first.",
       "; end that game first."},
      {"The game did not start: the battery save cannot be stored in /media/player/CARD/Games/Game Boy Color/Legend "
       "of Zelda, The - Oracle of Ages (USA, Australia).sav: Read-only file system; copy the ROM to a folder you can "
       "write.",
       "Read-only file system; copy the ROM to a folder you can write."},
      {"The game did not start: " + save +
           " is not a raw SRAM image of the right size: 32768 bytes, where a save has 8192 bytes; move it away to "
           "start without it.",
       "32768 bytes, where a save has 8192 bytes; move it away to start without it."},
  };
  struct size {
    int width, height;
  };
  for (const refusal &r : refusals) {
    for (const size window : {size{1280, 720}, size{960, 540}, size{1024, 768}}) {
      for (const int design : {0, 1}) {
        SCOPED_TRACE(testing::Message() << r.way << " " << window.width << "x" << window.height << " design "
                                        << design);
        home_ptr home = new_home(design);
        kestrin_home_scene scene;
        kestrin_ui_home_start(&scene, home.get());
        kestrin_ui_home_toast(&scene, r.text.c_str(), 0.0);
        kestrin_ui_tween_jump(&scene.toast_presence, 1.0f);
        canvas c(window.width, window.height);
        ASSERT_NE(c.draw, nullptr);
        std::vector<kestrin_ui_drawn> drawn(4096);
        int count = 0;
        // From here on each drawn item is noted in the array, together with its place in the
        // output. The count is held against the array's size further down, so nothing is read past
        // its end.
        kestrin_ui_draw_seam_record(drawn.data(), static_cast<int>(drawn.size()), &count);
        frame(c, &scene, home.get(), 100.0);
        // Stopped right after the frame: the array belongs to this round of the loop, and a
        // recorder left on would keep a pointer into it.
        kestrin_ui_draw_seam_record(nullptr, 0, nullptr);
        kestrin_ui_notice_layout toast;
        // Wraps the shown text again to get the lines and their boxes, which the record of the
        // frame is then searched for.
        kestrin_ui_layout_toast(design, scene.toast_shown, &toast);
        ASSERT_GE(toast.count, 1u);
        std::string joined;
        for (uint32_t i = 0; i < toast.count; ++i) {
          joined += std::string(i > 0 ? " " : "") + toast.lines[i];
          EXPECT_GE(toast.boxes[i].x, toast.box.x);
          EXPECT_LE(toast.boxes[i].x + toast.boxes[i].width, toast.box.x + toast.box.width);
          // Drawn whole inside the window: the text run that begins the line lies within the output.
          const std::string head = std::string(toast.lines[i]).substr(0, sizeof drawn[0].text - 1);
          bool seen = false;
          for (int k = 0; k < std::min(count, static_cast<int>(drawn.size())); ++k) {
            const kestrin_ui_drawn &d = drawn[k];
            // A record has room for only the start of a long text, so the line was cut to the same
            // length before this comparison.
            if (d.kind != kestrin_ui_drawn_text || head != d.text) continue;
            seen = true;
            EXPECT_GE(d.left, 0.0f) << toast.lines[i];
            EXPECT_LE(d.right, static_cast<float>(window.width)) << toast.lines[i];
          }
          // Without this, a line that was never drawn would pass, because the loop above would
          // have found nothing to check.
          EXPECT_TRUE(seen) << toast.lines[i];
        }
        EXPECT_EQ(joined.rfind("The game did not start: ", 0), 0u) << joined;
        EXPECT_TRUE(joined.ends_with(r.way)) << joined;
        // Three lines hold each of them whole: nothing is cut (the lines break at blanks or after a "-").
        std::string whole = r.text, shown = joined;
        // Joining put a blank between lines even where one broke after a "-", and there the text
        // had none. Taking the blanks out of both leaves just the characters that must all be
        // present.
        std::erase(whole, ' ');
        std::erase(shown, ' ');
        EXPECT_EQ(shown, whole);
        EXPECT_GE(toast.box.x, 0.0f);
        EXPECT_LE(toast.box.x + toast.box.width, design == 1 ? 1440.0f : 1920.0f);
      }
    }
  }
}

TEST(HomeSceneTest, AStillHomeAsksForNoRedraw) {
  canvas c(480, 270);
  ASSERT_NE(c.draw, nullptr);
  home_ptr home = new_home();
  kestrin_home_scene scene;
  kestrin_ui_home_start(&scene, home.get());
  EXPECT_EQ(frame(c, &scene, home.get(), 0.0), 0);
  kestrin_home_act(home.get(), 1);  // down: the marks move
  kestrin_ui_home_follow(&scene, home.get(), 10.0);
  EXPECT_EQ(frame(c, &scene, home.get(), 20.0), 1);
  // The marks were sent off at 10, so they have settled after at most 160 ms.
  EXPECT_EQ(frame(c, &scene, home.get(), 170.0), 0);
  kestrin_home_act(home.get(), 3);  // right: heroes and motifs
  kestrin_ui_home_follow(&scene, home.get(), 200.0);
  EXPECT_EQ(frame(c, &scene, home.get(), 600.0), 1);  // the offset's 500 ms still run
  // 200 + 500 = 700: at the very moment the longest tween ends the answer is already 0, so no
  // extra frame is drawn for a picture that no longer changes.
  EXPECT_EQ(frame(c, &scene, home.get(), 700.0), 0);
}

TEST(HomeSceneTest, TheBackgroundIsCopiedWhileOnlyTheMenuMoves) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(design);
    const int width = design == 1 ? 1440 : 1920;
    canvas c(width, 1080);
    ASSERT_NE(c.draw, nullptr);
    home_ptr home = new_home(design);
    kestrin_home_scene scene;
    kestrin_ui_home_start(&scene, home.get());
    // The first frame draws the background straight to the output. Its pixels are the measure for
    // the next three, which take it from the texture and must look no different.
    frame(c, &scene, home.get(), 0.0);
    const std::vector<uint32_t> still = c.pixels();
    for (int again = 0; again < 3; ++again) {
      frame(c, &scene, home.get(), 0.0);
      EXPECT_TRUE(c.pixels() == still) << again;
    }
    // Four frames so far and three copies, since each one after the first takes its background
    // from the texture.
    EXPECT_EQ(c.draw->counts.backdrop_copies, 3u);  // the second frame drew it into the texture
    // The highlight moves down; the motifs and the panel under it are copied on every frame of its tween.
    kestrin_home_act(home.get(), 1);
    kestrin_ui_home_follow(&scene, home.get(), 10.0);
    for (double now : {20.0, 80.0, 170.0}) frame(c, &scene, home.get(), now);
    // Three more frames at 20, 80 and 170 give 3 + 3 = 6 copies: the moving highlight did not
    // cause the background to be drawn anew.
    EXPECT_EQ(c.draw->counts.backdrop_copies, 6u);
    // The same picture as one drawn straight.
    canvas fresh(width, 1080);
    // A scene started after the move has no tween to run, so it shows the end state at once. The
    // other scene got there by animation and by copies, and both pictures must match in each
    // pixel.
    kestrin_home_scene settled;
    kestrin_ui_home_start(&settled, home.get());
    frame(fresh, &settled, home.get(), 0.0);
    // A new canvas has no background stored yet, so its first frame copies none. That makes it a
    // fair picture to compare with.
    EXPECT_EQ(fresh.draw->counts.backdrop_copies, 0u);
    EXPECT_TRUE(c.pixels() == fresh.pixels());
  }
}

// The kinds met here are 0 for nothing, 1 for a menu item or one of the lines counted after it, 2
// for a hero's tab or block, 3 for a hint, 4 for a row of an open page and 6 for the slow notice.
expected_hit hit_at(const kestrin_home *home, float x, float y) {
  const kestrin_home_hit hit = kestrin_ui_home_hit(home, x, y);
  return {hit.kind, hit.position, hit.choice, hit.hero_kind};
}

// The home's hit-testable boxes as the layouts give them, in hit order.
std::vector<checked_box> home_boxes(const kestrin_home *home) {
  // Each entry holds a name, a section, the box, whether it is hit-tested and the hit expected
  // there. The sections are 0 for the menu, 1 for the update line, 2 for the hints, 3 for tabs or
  // blocks and 4 for the version.
  const int design = home->design;
  std::vector<checked_box> boxes;
  kestrin_home_item items[kestrin_home_items_max];
  const int count = kestrin_home_items(home, items);
  const char *labels[kestrin_home_items_max];
  const char *notes[kestrin_home_items_max];
  int pills[kestrin_home_items_max];
  const int32_t focus = kestrin_home_focus(home);
  for (int i = 0; i < count; ++i) {
    labels[i] = items[i].label;
    // The pill with the note belongs to the focused item alone, and only when it is disabled and
    // has no value to show; any other item shows its value or an empty text. This choice has to
    // follow the home's own, or the layout would give boxes other than those being hit.
    const bool note = i == focus && items[i].disabled && items[i].value == nullptr && items[i].note != nullptr;
    notes[i] = note ? items[i].note : items[i].value != nullptr ? items[i].value : "";
    pills[i] = note;
  }
  kestrin_ui_menu_item_layout menu[kestrin_home_items_max];
  kestrin_ui_layout_menu(design, labels, pills, notes, count, nullptr, menu);
  // State 0 is the home itself, and state 6 shows the menu too. The version, the update line and
  // the heroes belong to state 0 alone.
  if (home->state == 0 || home->state == 6)
    for (int i = 0; i < count; ++i) boxes.push_back({labels[i], 0, menu[i].box, true, {1, i, -1, 0}});
  if (home->state == 0) {
    kestrin_ui_line version;
    kestrin_ui_layout_version(design, kestrin_version_text, &version);
    // The positions go on after the menu. With five items, say, the update line is 5 and the
    // version 6; without an update, shown is 0 and the version moves up to 5.
    const int shown = kestrin_home_update_shown(home);
    if (shown) {
      kestrin_ui_update_layout update;
      kestrin_ui_layout_update(design, &version, home->newer_version, &update);
      boxes.push_back({"update", 1, update.box, true, {1, count, -1, 0}});
    }
    kestrin_ui_box link;
    float border = 0;
    kestrin_ui_layout_version_link(design, &version, &link, &border);
    // The 16:9 update pill begins 10 after the version's text, inside the link box's inset of 12: the two may
    // touch, and the update line is hit first there, so each is a section of its own.
    boxes.push_back({"version", 4, link, true, {1, count + shown, -1, 0}});
  }
  kestrin_home_hint hints[kestrin_home_hints_max];
  const int hint_count = kestrin_home_hints(home, hints);
  kestrin_ui_hint_layout hint_layouts[kestrin_home_hints_max];
  kestrin_ui_layout_hints(design, hints, hint_count, hint_layouts);
  // Only a hint with back set is hit-tested. The others are still listed, as boxes that are drawn
  // but not expected to answer.
  for (int i = 0; i < hint_count; ++i)
    boxes.push_back({hints[i].label, 2, hint_layouts[i].box, hints[i].back != 0, {3, 0, -1, 0}});
  if (home->state != 0) return boxes;
  if (design == 1) {
    const char *const tab_labels[3] = {"Oracle of Ages", "Oracle of Seasons", "Fan games"};
    kestrin_ui_tab_layout tabs[3];
    kestrin_ui_layout_tabs(tab_labels, tabs);
    for (int i = 0; i < 3; ++i) boxes.push_back({tab_labels[i], 3, tabs[i].box, true, {2, 0, -1, i}});
  } else {
    int32_t kinds[2];
    // The hit expected at a block carries the kind given here, not the block's place 0 or 1,
    // because which two are shown depends on the current hero.
    kestrin_home_others(home, kinds);
    const char *overs[2], *titles[2], *states[2];
    // Each state gets a buffer of its own, since the layout reads both texts in one call and one
    // shared buffer would hold only the second.
    char state_texts[2][64];
    for (int i = 0; i < 2; ++i) {
      const int32_t hero = kestrin_home_entry_hero(kinds[i]);
      overs[i] = kestrin_home_over(hero);
      titles[i] = kestrin_home_title(hero);
      kestrin_home_state(home, hero, state_texts[i]);
      states[i] = state_texts[i];
    }
    kestrin_ui_hero_layout blocks[2];
    kestrin_ui_layout_others(overs, titles, states, blocks);
    // Both blocks are hit over the width of the wider one, so the narrower answers beyond its own
    // text as well.
    const float wider = std::max(blocks[0].box.width, blocks[1].box.width);
    for (int i = 0; i < 2; ++i) {
      kestrin_ui_box box = blocks[i].box;
      box.width = wider;
      boxes.push_back({titles[i], 3, box, true, {2, 0, -1, kinds[i]}});
    }
  }
  return boxes;
}

TEST(HomeSceneTest, TheHomesBoxesKeepThePageInvariantsInBothDesigns) {
  for (int design : {0, 1}) {
    for (int update : {0, 1}) {
      for (int hero_moves : {0, 1, 2}) {
        // The number tells the round apart in a failure: 112 is design 1 with an update after two
        // moves to the right.
        SCOPED_TRACE(design * 100 + update * 10 + hero_moves);
        home_ptr home = new_home(design);
        // Moving the hero changes the blocks that are shown and their texts, and the update line
        // below shifts the version's position by one.
        for (int i = 0; i < hero_moves; ++i) kestrin_home_act(home.get(), 3);
        if (update) std::strcpy(home->newer_version, "v1.5.0");
        const float width = design == 1 ? 1440.0f : 1920.0f;
        kestrin::test::check_page_invariants(width, home_boxes(home.get()),
                                             [&](float x, float y) { return hit_at(home.get(), x, y); });
      }
    }
  }
}

TEST(HomeSceneTest, AnOpenPageHitsItsBackHintAndNoMenu) {
  for (int design : {0, 1}) {
    home_ptr home = new_home(design);
    // One step down and an accept open the second menu item, whose page is state 1.
    kestrin_home_act(home.get(), 1);
    kestrin_home_act(home.get(), 4);  // Cartridge
    ASSERT_EQ(home->state, 1);
    const std::vector<checked_box> boxes = home_boxes(home.get());
    bool back = false;
    // Looks for the hint that leads back; without it a pointer alone could not leave the page.
    for (const checked_box &b : boxes) back = back || (b.section == 2 && b.hit_tested);
    EXPECT_TRUE(back);
    kestrin::test::check_page_invariants(design == 1 ? 1440.0f : 1920.0f, boxes,
                                         [&](float x, float y) { return hit_at(home.get(), x, y); });
    // Where the menu was, no menu item: the page's own rows, or nothing.
    home_ptr fresh = new_home(design);
    // The place comes from a second home that is not on a page, because home_boxes lists no menu
    // for an open one.
    const checked_box start = home_boxes(fresh.get())[0];
    const int kind = hit_at(home.get(), start.box.x + start.box.width / 2, start.box.y + start.box.height / 2).kind;
    EXPECT_TRUE(kind == 0 || kind == 4) << kind;
  }
}

TEST(HomeSceneTest, ThePausedModelTestsNoTabsOrBlocks) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(design);
    home_ptr home = new_home(design);
    // Taken before the pause, since home_boxes lists no tabs or blocks afterwards. The loop then
    // tries the very places where they used to be.
    const std::vector<checked_box> open = home_boxes(home.get());
    kestrin_home_pause(home.get(), 0, 1, 0);
    // Written once more after the pause, so the test does not rest on whether pausing keeps the
    // design.
    home->design = design;
    for (const checked_box &b : open)
      if (b.section == 3) {
        EXPECT_EQ(hit_at(home.get(), b.box.x + 2, b.box.y + 2).kind, 0) << b.name;
      }
    kestrin::test::check_page_invariants(design == 1 ? 1440.0f : 1920.0f, home_boxes(home.get()),
                                         [&](float x, float y) { return hit_at(home.get(), x, y); });
  }
}

TEST(HomeSceneTest, TheSlowNoticeIsHitBeforeTheMenu) {
  home_ptr home = new_home();
  home->slow_notice = 1;
  char sentence[256];
  const char *link = "";
  ASSERT_EQ(kestrin_home_slow_text(home.get(), sentence, sizeof sentence, &link), 1);
  kestrin_ui_slow_layout slow;
  kestrin_ui_layout_slow(0, sentence, link, &slow);
  // The centre of the notice answers for the notice while it is shown. The same point is tried
  // again with it off, which shows that the answer came from the notice and not from what lies
  // there.
  EXPECT_EQ(hit_at(home.get(), slow.box.x + slow.box.width / 2, slow.box.y + slow.box.height / 2).kind, 6);
  home->slow_notice = 0;
  EXPECT_NE(hit_at(home.get(), slow.box.x + slow.box.width / 2, slow.box.y + slow.box.height / 2).kind, 6);
}

TEST(HomeSceneTest, PictureProbes) {
  // The 4:3 design on a wide output: the clear colour beside the scene.
  {
    canvas c(1920, 1080);
    ASSERT_NE(c.draw, nullptr);
    home_ptr home = new_home(1);
    kestrin_home_scene scene;
    kestrin_ui_home_start(&scene, home.get());
    frame(c, &scene, home.get(), 0);
    // The 4:3 scene is 1440 wide on an output of 1920, which leaves (1920 - 1440) / 2 = 240 pixels
    // on each side. So x = 100 and x = 1820 lie beside the scene, and x = 300 lies in it.
    EXPECT_EQ(c.at(100, 540), kClear);
    EXPECT_EQ(c.at(1820, 20), kClear);
    EXPECT_NE(c.at(300, 540), kClear);
  }
  // The paused model draws no motif: the scene fill where nothing else is.
  {
    canvas c(1920, 1080);
    home_ptr home = new_home();
    kestrin_home_pause(home.get(), 0, 1, 0);
    kestrin_home_scene scene;
    kestrin_ui_home_start(&scene, home.get());
    frame(c, &scene, home.get(), 0);
    EXPECT_EQ(c.at(960, 540), kSceneFill);
    EXPECT_EQ(c.at(300, 300), kSceneFill);
  }
  // The motifs' background hues: Ages' blue, Seasons' warm.
  for (int hero : {0, 1}) {
    canvas c(1920, 1080);
    home_ptr home = new_home();
    if (hero == 1) kestrin_home_act(home.get(), 3);
    kestrin_home_scene scene;
    kestrin_ui_home_start(&scene, home.get());
    frame(c, &scene, home.get(), 0);
    // A point near the top edge. Only the order of red and blue is compared, which holds for any
    // blue and any warm shade of the motif.
    const uint32_t p = c.at(1500, 20);
    const int red = static_cast<int>(p >> 16 & 0xFF), blue = static_cast<int>(p & 0xFF);
    EXPECT_NE(p, kSceneFill);
    if (hero == 0) {
      EXPECT_GT(blue, red);
    } else {
      EXPECT_GT(red, blue);
    }
  }
}

TEST(HomeSceneTest, TheFocusedItemIsBrighterAndADisabledOneShowsItsNoteInAPill) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(design);
    const int width = design == 1 ? 1440 : 1920;
    home_ptr home = new_home(design);
    const std::vector<checked_box> boxes = home_boxes(home.get());
    kestrin_home_item items[kestrin_home_items_max];
    kestrin_home_items(home.get(), items);
    ASSERT_TRUE(items[0].disabled);  // no ROM: Start game cannot start
    ASSERT_STREQ(items[0].note, "Choose a ROM in Cartridge first");
    // The note's pill, as the layout places it for the focused item.
    const char *labels[1] = {items[0].label};
    const char *notes[1] = {items[0].note};
    const int pills[1] = {1};
    kestrin_ui_menu_item_layout alone;
    kestrin_ui_layout_menu(design, labels, pills, notes, 1, nullptr, &alone);
    ASSERT_GT(alone.pill.width, 0.0f);
    // The points sit 3 and 4 pixels inside an edge, so that they read the fill of the pill or the
    // box and not the letters in it.
    const int pill_x = static_cast<int>(alone.pill.x + alone.pill.width - 3);
    const int box_x = static_cast<int>(boxes[0].box.x + 4);
    const int start_y = static_cast<int>(boxes[0].box.y + boxes[0].box.height / 2);
    const int second_y = static_cast<int>(boxes[1].box.y + 4);
    // The output is as large as the scene, so the scale is 1 and layout coordinates can be used as
    // pixels.
    canvas c(width, 1080);
    kestrin_home_scene scene;
    kestrin_ui_home_start(&scene, home.get());
    frame(c, &scene, home.get(), 0);
    const int focused_box = brightness(c, box_x, start_y);
    const int focused_pill = brightness(c, pill_x, start_y);
    const int second_x = static_cast<int>(boxes[1].box.x + 4);
    const int other_item = brightness(c, second_x, second_y);
    kestrin_home_act(home.get(), 1);
    // Started again instead of followed: the highlight is at the second item at once, and the
    // frame at the same time 0 shows it settled.
    kestrin_ui_home_start(&scene, home.get());
    frame(c, &scene, home.get(), 0);
    EXPECT_GT(focused_box, brightness(c, box_x, start_y));     // the highlight left with the focus
    EXPECT_GT(brightness(c, second_x, second_y), other_item);  // and came to the second item
    EXPECT_GT(focused_pill, focused_box);                      // the pill over the highlight
  }
}

TEST(HomeSceneTest, OnANarrowOutputTheVersionGivesWayToTheHints) {
  // Text of the version's colour at the lower left, where the version line is drawn.
  const auto version_ink = [](canvas &c) {
    // Counts the pixels brighter than 300 out of 765 in a field of 40 by 34 at the lower left.
    int ink = 0;
    for (int y = 1030; y < 1064; ++y)
      for (int x = 20; x < 60; ++x) ink += brightness(c, x, y) > 300;
    return ink;
  };
  home_ptr home = new_home();
  kestrin_home_scene scene;
  kestrin_ui_home_start(&scene, home.get());
  canvas wide(1920, 1080);
  ASSERT_NE(wide.draw, nullptr);
  frame(wide, &scene, home.get(), 0);
  EXPECT_GT(version_ink(wide), 20);
  // 800 pixels drawn at scale 1: the scene overflows, the hints centred on the output reach the version.
  canvas narrow(800, 1080);
  kestrin_ui_draw_layout(narrow.draw, 0);
  // The helper frame will not do here: it opens with kestrin_ui_draw_begin, which takes no scale,
  // while this case needs the scene kept at full size on an output too narrow for it.
  kestrin_ui_draw_begin_over(narrow.draw, 800, 1080, 1.0f, 0.0);
  ASSERT_TRUE(kestrin_ui_draw_overflows(narrow.draw));
  kestrin_ui_home_draw(narrow.draw, &scene, home.get(), 0.0);
  kestrin_ui_draw_end(narrow.draw);
  // SDL queues drawing commands, and the flush carries them out before the pixels are counted.
  SDL_FlushRenderer(narrow.renderer);
  EXPECT_EQ(version_ink(narrow), 0);
}

TEST(HomeSceneTest, ThePadToastAndTheNoticeDrawTheirBoxesAtTheirOpacity) {
  const char *notice_text =
      "The item hotkeys could not attach to this ROM, so the slots stay empty until you choose another ROM in "
      "Cartridge or turn them off in Controls";
  for (int design : {0, 1}) {
    SCOPED_TRACE(design);
    // No home is made in this test, so the faces the layouts measure with are loaded by hand;
    // elsewhere new_home does it.
    kestrin_ui_fonts_load();
    kestrin_ui_toast_layout toast;
    kestrin_ui_layout_pad_toast(design, "Guide or Start + Back opens the menu", 100.0f, &toast);
    kestrin_ui_notice_layout notice;
    kestrin_ui_layout_notice(design, notice_text, 400.0f, &notice);
    // At least two lines, so that the loop over the kept lines also covers one that the wrapping
    // made.
    ASSERT_GE(notice.count, 2u);
    for (float opacity : {0.0f, 1.0f}) {
      canvas c(design == 1 ? 1440 : 1920, 1080);
      REQUIRE_CANVAS(c);
      kestrin_ui_draw_layout(c.draw, design);
      c.begin();
      kestrin_ui_home_pad_toast(c.draw, design, "Guide or Start + Back opens the menu", 100.0f, opacity);
      kestrin_ui_home_notice(c.draw, design, notice_text, 400.0f, opacity);
      kestrin_ui_draw_end(c.draw);
      // At opacity 0 both calls have to leave the scene's fill as it was. At 1 the box covers it
      // fully, so its colour can be compared exactly, with no blending in it.
      const uint32_t inside = opacity > 0 ? 0xFF1C1B22u : kSceneFill;
      EXPECT_EQ(c.at(static_cast<int>(toast.box.x + 4), static_cast<int>(toast.box.y + toast.box.height / 2)), inside);
      EXPECT_EQ(c.at(static_cast<int>(notice.box.x + 4), static_cast<int>(notice.box.y + notice.box.height / 2)),
                inside);
      // Text in every kept line of the notice.
      for (uint32_t i = 0; i < notice.count; ++i) {
        const kestrin_ui_line &l = notice.boxes[i];
        // Ink is asked for over the whole box of each line: some must be there at full opacity and
        // none at 0, so text that ignored the opacity would show.
        const int ink =
            c.ink(static_cast<int>(l.x), static_cast<int>(l.y), static_cast<int>(l.width), static_cast<int>(l.height));
        if (opacity > 0) {
          EXPECT_GT(ink, 0) << i;
        } else {
          EXPECT_EQ(ink, 0) << i;
        }
      }
    }
  }
}

// The pause menu over Ages with item hotkeys off shows the item hotkeys line below its items, and the items are
// hit where the menu laid out with that line places them.
TEST(HomeSceneTest, ThePauseMenusItemHotkeysLineMovesTheItemsItIsHitWith) {
  for (int design : {0, 1}) {
    SCOPED_TRACE(design);
    home_ptr home = new_home(design);
    kestrin_home_pause(home.get(), 0, 1, 0);
    kestrin_controls_tips_opened(home.get(), 1);
    ASSERT_EQ(kestrin_controls_hotkeys_line(home.get()), 1);
    kestrin_home_item items[kestrin_home_items_max];
    const int count = kestrin_home_items(home.get(), items);
    const char *labels[kestrin_home_items_max];
    const char *notes[kestrin_home_items_max];
    int pills[kestrin_home_items_max] = {};
    for (int i = 0; i < count; ++i) {
      labels[i] = items[i].label;
      notes[i] = items[i].value != nullptr ? items[i].value : "";
    }
    kestrin_ui_menu_item_layout with_line[kestrin_home_items_max], without[kestrin_home_items_max];
    kestrin_ui_hotkeys_line_layout line{};
    // Handing over a layout for the line makes room for it in the menu; the null in the next call,
    // as in home_boxes, lays the menu out without it.
    kestrin_ui_layout_menu(design, labels, pills, notes, count, &line, with_line);
    kestrin_ui_layout_menu(design, labels, pills, notes, count, nullptr, without);
    // The hits below prove something only if the line moves the items, so the first box must lie
    // at another height in the two layouts.
    ASSERT_NE(with_line[0].box.y, without[0].box.y);
    for (int i = 0; i < count; ++i) {
      const kestrin_ui_box &b = with_line[i].box;
      const expected_hit hit = hit_at(home.get(), b.x + b.width / 2, b.y + b.height / 2);
      EXPECT_EQ(hit.kind, 1) << i;
      EXPECT_EQ(hit.position, i);
    }
    // The line's path is drawn in 0xD6D3DC.
    canvas c(design == 1 ? 1440 : 1920, 1080);
    REQUIRE_CANVAS(c);
    kestrin_home_scene scene;
    kestrin_ui_home_start(&scene, home.get());
    frame(c, &scene, home.get(), 0.0);
    int bright = 0;
    // The red of 0xD6D3DC is 0xD6, which is 214, so a limit of 150 counts the strokes of the text
    // and passes over darker pixels.
    for (uint32_t px : c.region(static_cast<int>(line.path.x), static_cast<int>(line.path.y),
                                static_cast<int>(line.path.width), static_cast<int>(line.path.height)))
      bright += (px >> 16 & 0xFF) > 150 ? 1 : 0;
    EXPECT_GT(bright, 20);
    // Item hotkeys switched on: no line.
    home->games[0].item_hotkeys = 1;
    EXPECT_EQ(kestrin_controls_hotkeys_line(home.get()), 0);
    // With the line gone the items are back where the menu without it puts them, so the centre of
    // that first box has to answer with position 0.
    const kestrin_ui_box &b = without[0].box;
    EXPECT_EQ(hit_at(home.get(), b.x + b.width / 2, b.y + b.height / 2).position, 0);
  }
}

}  // namespace home_scene_test
