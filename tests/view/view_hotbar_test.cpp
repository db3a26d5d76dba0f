// The hotbar in the view: icons taken from the status bar's sprites, the watches, the events, the slot records
// built from the item hotkeys' description and the inventory, and the style.
#include "view/view_hotbar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/colour.h"
#include "guest/guest.h"
#include "guest/guest_inventory.h"
#include "view_hotbar_fixture.h"
#include "support/fake_guest.h"
#include "view/view.h"

namespace view_hotbar_test {
namespace {

using kestrin::test::FakeGuest;
using kestrin::test::HotbarView;

// The first drawing only starts the watch at 0, and each unchanged one after it adds 1. Twelve
// drawings therefore leave the count at 11, and the thirteenth takes the icon.
TEST(ViewHotbar, IconTakenOnTheThirteenthStableFrame) {
  HotbarView v;
  ASSERT_NE(v.view, nullptr);
  for (uint32_t frame = 1; frame <= 12; ++frame) {
    ev_draw_hotbar(v.view);
    EXPECT_EQ(v.from_bar(), 0u) << frame;
  }
  EXPECT_EQ(v.view->hotbar.watches[0].stable, 11u);
  ev_draw_hotbar(v.view);
  EXPECT_EQ(v.from_bar(), 1u);
  const uint32_t slot = kestrin_enhanced_variant_slot(0xFF);
  ASSERT_TRUE(v.view->hotbar.present[HotbarView::item][slot]);
  EXPECT_EQ(v.view->hotbar.extras[HotbarView::item][slot][1], 0xFF) << "no extras from the bar";
  // Columns 3 and 8 of the capture (the line and entry 1's column 0), rows 0-15: 6 wide, 16 high, so the
  // icon starts 5 columns in; palette 2, colours 1 and 3.
  const uint16_t *icon =
      v.view->hotbar.icons.get() + (size_t{HotbarView::item} * kestrin_enhanced_hotbar_variants + slot) * 256;
  // An icon word is bit 15 for a drawn pixel, then palette * 4 + colour. The sprites' attribute
  // 0x02 selects palette 2, so the line's colour 1 gives 0x8009, at row 2, column 5.
  EXPECT_EQ(icon[2 * 16 + 5], 0x8000 | (2 * 4 + 1));
  EXPECT_EQ(icon[0 * 16 + 10], 0x8000 | (2 * 4 + 3));
  EXPECT_EQ(icon[0 * 16 + 5], 0) << "the line starts on row 2";
  // The place is the capture's column less the icon's: the box starts at column 3 and its 6
  // columns are centred in 16 from column 5, so 3 - 5 = -2. The full height of 16 needs no shift.
  EXPECT_EQ(v.view->hotbar.place[HotbarView::item][slot][0], -2);
  EXPECT_EQ(v.view->hotbar.place[HotbarView::item][slot][1], 0);
}

// Five drawings bring the count to 4 and the sixth, with the menu open, sets it to 0. Frames 7 to
// 17 raise it to 11 and the eighteenth takes the icon, so nothing counted before the menu is
// carried over.
TEST(ViewHotbar, ADisallowedFrameStartsTheCountAgain) {
  HotbarView v;
  ASSERT_NE(v.view, nullptr);
  for (uint32_t frame = 1; frame <= 5; ++frame) ev_draw_hotbar(v.view);
  *v.g.at(kestrin::test::synthetic_menu) = 1;  // a menu open: the watch is not allowed
  ev_draw_hotbar(v.view);
  EXPECT_EQ(v.view->hotbar.watches[0].stable, 0u);
  *v.g.at(kestrin::test::synthetic_menu) = 0;
  for (uint32_t frame = 7; frame <= 17; ++frame) ev_draw_hotbar(v.view);
  EXPECT_EQ(v.from_bar(), 0u);
  ev_draw_hotbar(v.view);
  EXPECT_EQ(v.from_bar(), 1u) << "twelve stable frames after the disallowed one";

  // Another item on B starts a new watch; the bar's sprites off its rows give no icon.
  *v.g.at(kestrin::test::synthetic_inventory) = 6;
  // OAM holds y plus 16, so 40 puts the first sprite on screen row 24, below the rows 0-15 where
  // it was. Twenty drawings are more than the thirteen an icon needs, so the unchanged count is
  // due to the sprite's place and not to too short a wait.
  v.g.fake->oam[0] = 40;
  for (uint32_t frame = 0; frame < 20; ++frame) ev_draw_hotbar(v.view);
  EXPECT_EQ(v.view->hotbar.watches[0].item, 6);
  EXPECT_EQ(v.from_bar(), 1u);
}

TEST(ViewHotbar, EventsRestartTheWatchesAndResetOnlyAfterRomIcons) {
  HotbarView v;
  ASSERT_NE(v.view, nullptr);
  kestrin_enhanced_view_hotbar &h = v.view->hotbar;
  // Set by hand, since only the return to 0 matters here and not how the counts were reached.
  h.watches[0].stable = 7;
  h.watches[1].stable = 3;
  kestrin_guest_event event{};
  event.type = kestrin_enhanced_event_inventory_change;
  ev_hotbar_event(v.view, &event);
  EXPECT_EQ(h.watches[0].stable, 0u);
  EXPECT_EQ(h.watches[1].stable, 0u);
  EXPECT_EQ(h.reset_requested, 0u) << "no icon from the ROM yet";
  h.decoded = 1;
  ev_hotbar_event(v.view, &event);
  EXPECT_EQ(h.reset_requested, 1u);
  // Both fields are cleared so that the request seen next can only come from the treasure event,
  // which makes it even with decoded at 0.
  h.reset_requested = 0;
  h.decoded = 0;
  event.type = kestrin_guest_event_treasure;
  ev_hotbar_event(v.view, &event);
  EXPECT_EQ(h.reset_requested, 1u);
  // The reset clears the icons' flags at the next drawing.
  h.present[3][0] = h.tried[3][0] = 1;
  // The events only set reset_requested. The drawing does the clearing and then drops the request,
  // so one request clears the flags once.
  ev_draw_hotbar(v.view);
  EXPECT_EQ(h.present[3][0], 0);
  EXPECT_EQ(h.tried[3][0], 0);
  EXPECT_EQ(h.reset_requested, 0u);
}

TEST(ViewHotbar, KeepIconCentresTheDrawnBox) {
  struct Case {
    const char *name;
    int32_t x0, y0, x1, y1;  // the drawn box in the capture (x1 < 0: nothing drawn)
    uint8_t item;
    int kept;
    int8_t place_x, place_y;
  };
  // The place is the box's corner less half the free space, rounded down. A box 6 x 10 at (3, 2)
  // gives 3 - (16 - 6) / 2 = -2 and 2 - (16 - 10) / 2 = -1; one pixel at (20, 9) gives 20 - 7 = 13
  // and 9 - 7 = 2. A box wider than 16, an empty capture and item 32 are refused.
  const Case cases[] = {
      {"6 x 10 at (3, 2)", 3, 2, 8, 11, 4, 1, -2, -1},
      {"16 wide at column 8", 8, 0, 23, 15, 4, 1, 8, 0},
      {"one pixel", 20, 9, 20, 9, 4, 1, 13, 2},
      {"17 wide", 0, 0, 16, 3, 4, 0, 0, 0},
      {"empty", 0, 0, -1, -1, 4, 0, 0, 0},
      {"item 32", 0, 0, 3, 3, 32, 0, 0, 0},
  };
  for (const Case &c : cases) {
    HotbarView v;
    uint16_t capture[kestrin_enhanced_capture_words] = {};
    if (c.x1 >= 0) {
      // Two opposite corners are enough to set the box. The far one is written first, so when both
      // are the same pixel 0x8001 remains, as the checks below expect.
      capture[c.y1 * 24 + c.x1] = 0x8002;
      capture[c.y0 * 24 + c.x0] = 0x8001;
    }
    EXPECT_EQ(keep_icon(v.view, capture, c.item, 2), c.kept) << c.name;
    if (!c.kept) {
      // Item 32 is one past the items the flags are read for, so only its refusal is checked.
      if (c.item < 32) {
        EXPECT_EQ(v.view->hotbar.present[c.item][3], 0) << c.name;
      }
      continue;
    }
    EXPECT_EQ(v.view->hotbar.present[c.item][3], 1) << c.name;
    EXPECT_EQ(v.view->hotbar.place[c.item][3][0], c.place_x) << c.name;
    EXPECT_EQ(v.view->hotbar.place[c.item][3][1], c.place_y) << c.name;
    // Variant 2 is kept in slot 3, and each icon is 256 words: item 4 starts at word (4 * 8 + 3) *
    // 256 = 8960.
    const uint16_t *icon = v.view->hotbar.icons.get() + (size_t{c.item} * 8 + 3) * 256;
    // Taking the place away again turns a capture column into an icon column: 3 - (-2) = 5 for the
    // first case.
    const int32_t left = c.x0 - c.place_x, upper = c.y0 - c.place_y;
    EXPECT_EQ(icon[upper * 16 + left], 0x8001) << c.name;
    EXPECT_EQ(icon[(c.y1 - c.place_y) * 16 + c.x1 - c.place_x], c.x1 == c.x0 ? 0x8001 : 0x8002) << c.name;
    // The count shows that nothing beyond the corner pixels was written to the icon.
    EXPECT_EQ(std::count_if(icon, icon + 256, [](uint16_t w) { return w != 0; }), c.x1 == c.x0 ? 1 : 2) << c.name;
  }
  // Slot 0 is shared by 0xFF and by variants too large for a slot of their own, such as 7; a
  // smaller variant goes to the slot one above its number.
  EXPECT_EQ(kestrin_enhanced_variant_slot(0), 1u);
  EXPECT_EQ(kestrin_enhanced_variant_slot(6), 7u);
  EXPECT_EQ(kestrin_enhanced_variant_slot(7), 0u);
  EXPECT_EQ(kestrin_enhanced_variant_slot(0xFF), 0u);
}

// A snapshot with the satchel (0x19, seed 2 loaded) on B, item 5 on A and item 9 stored.
kestrin_inventory_state inventory() {
  // The cells not set below stay 0, which the case of item 0 relies on: an empty cell must not
  // count as owning that item.
  kestrin_inventory_state s{};
  s.slots[0] = 0x19;
  s.slots[1] = 5;
  s.slots[4] = 9;
  s.variant_item_1 = 0x19;
  s.variant_1 = 2;
  return s;
}

TEST(ViewHotbar, SlotRecordsFromTheDescriptionAndTheInventory) {
  struct Case {
    const char *name;
    kestrin_hotbar_entry entry;
    uint32_t state;
    uint8_t letter;
    uint32_t dimmed;
    const char *text;
  };
  // State 1 is an unassigned slot, 2 an item on a button and 0 any other. The satchel with variant
  // 1 asked for while 2 is loaded loses its letter but is not dimmed, because the item itself is
  // owned. The text is the item in two hex digits, so item 40 reads 28.
  const Case cases[] = {
      {"unassigned", {0, 0x19, 0xFF, "", 0, 0}, 1, 0, 0, nullptr},
      {"on B, any variant", {1, 0x19, 0xFF, "1", 0, 0}, 2, 'B', 0, "19"},
      {"on B, its variant", {1, 0x19, 2, "1", 0, 0}, 2, 'B', 0, "19"},
      {"on B with another variant", {1, 0x19, 1, "1", 0, 0}, 0, 0, 0, "19"},
      {"on A", {1, 5, 0xFF, "1", 0, 0}, 2, 'A', 0, "05"},
      {"stored", {1, 9, 0xFF, "1", 0, 0}, 0, 0, 0, "09"},
      {"not in the inventory", {1, 7, 0xFF, "1", 0, 0}, 0, 0, 1, "07"},
      {"item 0 never matches an empty cell", {1, 0, 0xFF, "1", 0, 0}, 0, 0, 1, "00"},
      {"item 40", {1, 40, 0xFF, "1", 0, 0}, 0, 0, 1, "28"},
  };
  for (const Case &c : cases) {
    HotbarView v;
    v.view->hotbar.description.slots[1] = c.entry;
    kestrin_hotbar_slot slot;
    char text[5] = {};
    ev_hotbar_slot(v.view, 1, inventory(), 0, slot, text);
    EXPECT_EQ(slot.state, c.state) << c.name;
    EXPECT_EQ(slot.letter, c.letter) << c.name;
    EXPECT_EQ(slot.dimmed, c.dimmed) << c.name;
    // A fresh view has kept no icon, so an assigned slot shows its number as text instead.
    EXPECT_EQ(slot.icon, nullptr) << c.name;
    EXPECT_EQ(slot.text ? std::string(slot.text) : std::string("none"), c.text ? c.text : "none") << c.name;
    EXPECT_EQ(slot.label ? std::string(slot.label) : std::string("none"), c.entry.label[0] ? c.entry.label : "none")
        << c.name;
  }
  // An unreadable inventory (all 0xFF) never matches item 0xFF.
  HotbarView v;
  v.view->hotbar.description.slots[1] = {1, 0xFF, 0xFF, "", 0, 0};
  kestrin_inventory_state unreadable{};
  // Each cell now equals the item asked for, so a plain comparison would put it on B; the slot
  // must come out dimmed and without a letter.
  std::memset(unreadable.slots, 0xFF, sizeof unreadable.slots);
  kestrin_hotbar_slot slot;
  char text[5] = {};
  ev_hotbar_slot(v.view, 1, unreadable, 0, slot, text);
  EXPECT_EQ(slot.dimmed, 1u);
  EXPECT_EQ(slot.letter, 0);
}

TEST(ViewHotbar, PendingBlinksAndAUseFlashesTwelveFrames) {
  HotbarView v;
  // A reference into the view's own description, so each change to entry below is seen by the next
  // slot record.
  kestrin_hotbar_entry &entry = v.view->hotbar.description.slots[2];
  entry = {1, 9, 0xFF, "", 1, 0};
  kestrin_hotbar_slot slot;
  char text[5];
  const auto at = [&](uint32_t frame) {
    v.view->frame = frame;
    ev_hotbar_slot(v.view, 2, inventory(), 1, slot, text);
  };
  for (uint32_t frame = 0; frame < 32; ++frame) {
    at(frame);
    // Bit 3 of the frame counter gives eight frames off and eight on: 0-7 off, 8-15 on, and so on.
    const bool on = (frame & 8) != 0;
    EXPECT_EQ(slot.pending, on ? 1u : 0u) << frame;
    EXPECT_EQ(slot.state, on ? 2u : 0u) << frame;
  }
  // The blink must end first, as it also sets the state and would hide the flash.
  entry.pending = 0;
  entry.drops = 1;
  // The flash starts when drops is seen to differ from the count before, here at frame 100, and
  // lasts through frame 111. The count then stays at 1, which does not start it again.
  for (uint32_t frame = 100; frame < 115; ++frame) {
    at(frame);
    EXPECT_EQ(slot.state, frame < 112 ? 3u : 0u) << frame;
  }
  entry.drops = 2;
  // The age of the flash is an unsigned difference, so the wrap does no harm: from 0xFFFFFFFA to 5
  // is 11 frames, still within the twelve, and to 6 is 12, where it ends.
  at(0xFFFFFFFAu);  // across the frame counter's wrap
  at(5);
  EXPECT_EQ(slot.state, 3u);
  at(6);
  EXPECT_EQ(slot.state, 0u);
}

TEST(ViewHotbar, StyleColoursFollowTheFade) {
  HotbarView v;
  const auto colour = [](uint32_t r, uint32_t g, uint32_t b) {
    return kestrin_colour_convert(static_cast<uint16_t>(r | g << 5 | b << 10), 0);
  };
  std::vector<uint32_t> picture(160 * 144, 0xFF000001u);
  // The background is the commonest of twenty samples, one every 8 pixels along the row. The
  // pixels between keep the first colour, so counting the whole row would give another answer.
  for (uint32_t k = 10; k < 20; ++k) picture[8 * k] = 0xFF000002u;  // ten and ten: the first wins
  // This takes one sample from the first colour, leaving it nine against the second's ten.
  picture[8 * 3] = 0xFF000003u;
  v.view->bar.placement_active = 1;
  struct Case {
    int32_t fade;
    uint32_t ink, dim, badge, badge_letter, flash;
  };
  // The fade is added to each 5-bit channel and held to 0-31. For the badge (25, 5, 5), a fade of
  // 10 gives (31, 15, 15) and one of -10 gives (15, 0, 0).
  const Case cases[] = {
      {0, colour(3, 3, 3), colour(19, 16, 11), colour(25, 5, 5), colour(31, 30, 27), colour(29, 5, 5)},
      {10, colour(13, 13, 13), colour(29, 26, 21), colour(31, 15, 15), colour(31, 31, 31), colour(31, 15, 15)},
      {-10, colour(0, 0, 0), colour(9, 6, 1), colour(15, 0, 0), colour(21, 20, 17), colour(19, 0, 0)},
  };
  for (const Case &c : cases) {
    v.view->fade = c.fade;
    const kestrin_hotbar_style s = ev_hotbar_style(v.view, picture.data());
    EXPECT_EQ(s.background, 0xFF000002u) << c.fade << ": eleven of the twenty";
    EXPECT_EQ(s.ink, c.ink) << c.fade;
    EXPECT_EQ(s.dim, c.dim) << c.fade;
    EXPECT_EQ(s.badge, c.badge) << c.fade;
    EXPECT_EQ(s.badge_letter, c.badge_letter) << c.fade;
    EXPECT_EQ(s.flash, c.flash) << c.fade;
    // 0x7C1F is red 31 and blue 31. The result is the same at each fade, so this conversion does
    // not apply it: a fade of 10 would have raised green to 10.
    EXPECT_EQ(s.colour(s.user, 0x7C1F), colour(31, 0, 31));
  }
  // Back to ten samples each, where the colour met first along the row wins.
  picture[8 * 3] = 0xFF000001u;
  EXPECT_EQ(ev_hotbar_style(v.view, picture.data()).background, 0xFF000001u) << "ten and ten: the first";
  // Without the wide placement: the surface's centred bar at the hotbar's row.
  v.view->bar.placement_active = 0;
  uint32_t *surface = kestrin_enhanced_view_surface(v.view);
  std::fill(surface, surface + 256 * 16, 0xFF0000AAu);
  // A bar 160 wide centred in 256 columns starts at (256 - 160) / 2 = 48. Eleven samples against
  // nine decide it without a tie.
  for (uint32_t k = 0; k < 20; ++k) surface[48 + 8 * k] = k < 11 ? 0xFF0000BBu : 0xFF0000CCu;
  EXPECT_EQ(ev_hotbar_style(v.view, picture.data()).background, 0xFF0000BBu);
}

TEST(ViewHotbar, SetHotbarArmsTheInventoryHookOnce) {
  FakeGuest g(true);
  kestrin::test::synthetic_add_aids(g.game);
  kestrin_enhanced_view *view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
  ASSERT_NE(view, nullptr);
  kestrin_hotbar_description d{};
  char text[256];
  const auto hotbar_degraded = [&] {
    const char *words = kestrin_enhanced_view_degraded(view, text, sizeof text);
    return words &&
           std::string(words).find("the hotbar's icons not told when the bar reloads its own") != std::string::npos;
  };
  EXPECT_EQ(kestrin_enhanced_view_set_hotbar(view, &d), 1);
  EXPECT_EQ(view->hotbar.on, 1u);
  EXPECT_EQ(view->hotbar.hook_armed, 1u);
  EXPECT_FALSE(hotbar_degraded());
  EXPECT_EQ(kestrin_enhanced_view_set_hotbar(view, nullptr), 0);
  EXPECT_EQ(view->hotbar.on, 0u);
  kestrin_enhanced_view_stop(view);

  // The view is started again after this change, because the one before had already armed its
  // hook.
  g.game.tables.inventory_change_routine = kestrin_guest_absent;
  view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
  EXPECT_FALSE(hotbar_degraded()) << "no hotbar yet";
  EXPECT_EQ(kestrin_enhanced_view_set_hotbar(view, &d), 0) << "no routine to hook";
  EXPECT_TRUE(hotbar_degraded());
  // The failed attempt is remembered: a second call gives the same answer.
  EXPECT_EQ(kestrin_enhanced_view_set_hotbar(view, &d), 0) << "asked once";
  kestrin_enhanced_view_stop(view);

  view = kestrin_enhanced_view_start(g.core, nullptr, nullptr, 0);
  // A start without a guest may give no view, so the check runs only when there is one. The answer
  // is 1 although the routine is still absent, since there is no guest to hook yet.
  if (view) {
    EXPECT_EQ(kestrin_enhanced_view_set_hotbar(view, &d), 1) << "no guest yet";
    kestrin_enhanced_view_stop(view);
  }
}

}  // namespace

namespace {

TEST(ViewHotbar, EachCompositionPlacesTheHotbarsRowAndWatchesTheButtons) {
  HotbarView v;
  ASSERT_NE(v.view, nullptr);
  // The height is in the upper 32 bits and the width in the lower, so the shift has to be done in
  // 64 bits. With a height of 270 the framed picture starts at row (270 - 144) / 2 = 63.
  kestrin_enhanced_view_set_size(v.view, uint64_t{270} << 32 | 480);
  for (uint32_t frame = 1; frame <= 13; ++frame) {
    int32_t mode = -1;
    kestrin_enhanced_view_compose(v.view, &mode, nullptr, nullptr);
    ASSERT_EQ(mode, 1) << "the fake game shows the framed picture";
    EXPECT_EQ(v.view->hotbar.row, (270u - 144) / 2);
    EXPECT_EQ(v.view->hotbar.frame_centred, 1u);
  }
  // One composition counts as one drawing for the watch, so the icon arrives after the same
  // thirteen as with direct calls. It is taken even though no hotbar is drawn.
  EXPECT_EQ(v.from_bar(), 1u) << "the thirteenth composition took the icon";
  EXPECT_EQ(kestrin_enhanced_view_hotbar_drawn(v.view), 0u) << "no status bar on the screen";
}

}  // namespace
}  // namespace view_hotbar_test
