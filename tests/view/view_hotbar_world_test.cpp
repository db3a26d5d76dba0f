// The wide status bar and the hotbar on mGBA over the fixture world with its items: the item hotkeys' four
// slots (the item on B, the item on A, an item in storage, an item the inventory lacks) handed to the view as the
// session hands them, the view composing 480 x 270 frames with the wide bar and running its neighbours
// synchronously. The bar's parts sit where the placement puts them, the hotbar is what the drawing gives for the
// slots this test builds from the game's own icons and inventory, the icons match the bar's sprites, and the game
// runs exactly as it does without the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "guest/guest.h"
#include "guest/guest_inventory.h"
#include "session/item_hotkeys.h"
#include "support/fixture_world.h"
#include "support/view_world.h"
#include "view/hotbar.h"
#include "view/view.h"
#include "view/view_hotbar.h"

namespace view_hotbar_world_test {
namespace {

using kestrin::test::WorldStart;

constexpr uint32_t width = 480, height = 270;
constexpr uint32_t bar_rows = 16, core_width = 160;
constexpr int frames = 40;
constexpr uint8_t lacking_item = kestrin::test::icon_unlisted;

WorldStart with_items() {
  WorldStart start;
  start.status_bar = true;
  start.items = true;
  return start;
}

using Slots = std::array<kestrin_hotkey_slot, 4>;

// The hotkeys' four slots: the item on B, the item on A, the stored one (an item above 31, without an icon),
// and one the inventory lacks.
constexpr Slots hotkey_slots = {{{1, kestrin::test::world_item_b, 0xFF, 0},
                                 {1, kestrin::test::world_item_a, 0xFF, 1},
                                 {1, kestrin::test::world_item_stored, 0xFF, 0},
                                 {1, lacking_item, 0xFF, 1}}};
// The same items with B's and A's items bound to the other button: the first key exchanges them.
constexpr Slots exchange_slots = {{{1, kestrin::test::world_item_b, 0xFF, 1},
                                   {1, kestrin::test::world_item_a, 0xFF, 0},
                                   {1, kestrin::test::world_item_stored, 0xFF, 0},
                                   {1, lacking_item, 0xFF, 1}}};
constexpr const char *key_names[4] = {"1", "2", "Q", "E"};

using Words = std::array<uint16_t, 24 * 16>;

// The icon's sprites as the game's bar draws them (the first at column 0, the second at column 8) in capture
// words: bit 15 | palette x 4 + colour number.
Words sprite_capture(const kestrin_item_icon &icon) {
  Words capture{};
  for (uint32_t s = 0; s < icon.count; ++s) {
    const uint8_t attributes = icon.attributes[s];
    for (uint32_t r = 0; r < 16; ++r) {
      const uint32_t t = (attributes & 0x40) ? 15 - r : r;
      const uint8_t low = icon.tiles[s][16 * (t / 8) + 2 * (t % 8)],
                    high = icon.tiles[s][16 * (t / 8) + 2 * (t % 8) + 1];
      for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t bit = (attributes & 0x20) ? i : 7 - i;
        const uint32_t colour = (low >> bit & 1u) | (high >> bit & 1u) << 1;
        if (colour != 0) capture[r * 24 + 8 * s + i] = static_cast<uint16_t>(0x8000 | ((attributes & 7) * 4 + colour));
      }
    }
  }
  return capture;
}

// A capture word in the live object palettes: RGB555 with bit 15, 0 where nothing is drawn.
uint16_t live_word(const uint8_t *palettes, uint16_t word) {
  if (!(word & 0x8000)) return 0;
  const uint32_t index = word & 31u;
  return static_cast<uint16_t>(0x8000 | ((palettes[2 * index] | palettes[2 * index + 1] << 8) & 0x7FFF));
}

// What the slot shows of an item: its icon (the capture's drawn box centred in 16 x 16) and its game-style
// picture (the capture at its place, moved right by the icon's shift), both in the live palettes.
struct ItemLook {
  std::array<uint16_t, 256> icon{};
  Words picture{};
};

ItemLook look_of(const kestrin_item_icon &icon, const uint8_t *palettes) {
  const Words capture = sprite_capture(icon);
  int32_t x0 = 24, x1 = -1, y0 = 16, y1 = -1;
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 24; ++x) {
      if (!(capture[static_cast<size_t>(y * 24 + x)] & 0x8000)) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  ItemLook look;
  const int32_t left = (15 - (x1 - x0)) / 2, top = (15 - (y1 - y0)) / 2;
  for (int32_t y = y0; y <= y1; ++y) {
    for (int32_t x = x0; x <= x1; ++x) {
      const uint16_t word = live_word(palettes, capture[static_cast<size_t>(y * 24 + x)]);
      look.icon[static_cast<size_t>((y - y0 + top) * 16 + x - x0 + left)] = word;
      if (x + icon.shift < 24) look.picture[static_cast<size_t>(y * 24 + x + icon.shift)] = word;
    }
  }
  return look;
}

struct HotbarWorld : kestrin::test::ViewWorld {
  explicit HotbarWorld(bool with_view, const Slots &bound = hotkey_slots)
      : ViewWorld(with_items()), slots(bound) {
    if (!ViewWorld::ok()) return;
    hotkeys = kestrin_item_hotkeys_start(live.guest, 2);
    for (uint32_t i = 0; i < 4; ++i) kestrin_item_hotkeys_set_slot(hotkeys, i, &slots[i]);
    kestrin_hotbar_model(hotkeys, key_names, 0, &description);
    if (!with_view || !start_view()) return;
    kestrin_enhanced_view_set_size(view, uint64_t{width} | uint64_t{height} << 32);
    kestrin_enhanced_view_set_sync_budget(view, 400);
    kestrin_enhanced_view_set_hud(view, 2);
    kestrin_enhanced_view_set_hotbar(view, &description);
    kestrin_enhanced_view_hotbar_verify(view, 1);
  }
  ~HotbarWorld() {
    kestrin_enhanced_view_stop(view);  // before the hotkeys and the description it was given
    view = nullptr;
    kestrin_item_hotkeys_stop(hotkeys);
  }
  bool ok() const { return ViewWorld::ok() && hotkeys; }
  // Frames of the run with the joypad the hotkeys give, each composed when there is a view; the description
  // handed over after each, as the session does.
  void play(int count = frames) {
    for (int i = 0; i < count; ++i) {
      live.frame(kestrin_item_hotkeys_filter_keys(hotkeys, live.frame_number, 0));
      kestrin_hotbar_model(hotkeys, key_names, 0, &description);
      if (!view) continue;
      int32_t mode = -1;
      kestrin_enhanced_view_compose(view, &mode, nullptr, nullptr);
      EXPECT_EQ(mode, 0) << "frame " << i;
      kestrin_enhanced_view_set_hotbar(view, &description);
    }
  }
  // A hotkey pressed for one frame.
  void press(uint32_t slot) {
    kestrin_item_hotkeys_key(hotkeys, slot, 1, 0);
    play(1);
    kestrin_item_hotkeys_key(hotkeys, slot, 0, 0);
  }
  // The game's items on B and A.
  std::array<uint8_t, 2> equipped() {
    return {live.byte(kestrin::test::synthetic_inventory), live.byte(kestrin::test::synthetic_inventory + 1)};
  }
  // The game's memory and video state.
  std::vector<uint8_t> state() {
    std::vector<uint8_t> bytes;
    for (auto region : {kestrin_core_region_wram, kestrin_core_region_vram, kestrin_core_region_oam,
                        kestrin_core_region_hram, kestrin_core_region_io}) {
      uint64_t size = 0;
      uint16_t bank = 0;
      const uint8_t *memory = kestrin_core_memory(live.core, region, &size, &bank);
      if (memory) bytes.insert(bytes.end(), memory, memory + size);
    }
    return bytes;
  }

  Slots slots;
  kestrin_item_hotkeys *hotkeys = nullptr;
  kestrin_hotbar_description description{};
};

// Layout 1 in a view 480 wide: the hearts in one row at 8, money at 120, items at 392, the hotbar at 236; the
// parts (the items: the bar's first 80 columns; the money: 24 after them; the hearts' two rows: its last 56
// columns, side by side on rows 4-11) are the game's picture as it stands.
void expect_parts_where_placed(HotbarWorld &w) {
  const kestrin_enhanced_view_bar &bar = w.view->bar;
  ASSERT_EQ(bar.cached_layout, 1);
  ASSERT_EQ(bar.placement_active, 1u);
  const kestrin_enhanced_bar_placement &p = bar.placement;
  EXPECT_EQ(p.fold, 1u);
  EXPECT_EQ(p.right_x, 8u);
  EXPECT_EQ(p.middle_x, 120u);
  EXPECT_EQ(p.left_x, 392u);
  EXPECT_EQ(p.hotbar_fits, 1u);
  EXPECT_EQ(p.hotbar_x, 236u);
  EXPECT_EQ(w.view->hotbar.look, 1u);
  EXPECT_EQ(w.view->hotbar.row, 0u);
  EXPECT_EQ(kestrin_enhanced_view_hotbar_drawn(w.view), 1u);

  const uint32_t *picture = kestrin_core_pixels(w.live.core);
  const uint32_t *surface = kestrin_enhanced_view_surface(w.view);
  const auto at = [&](uint32_t x, uint32_t y) { return surface[y * width + x]; };
  const auto game = [&](uint32_t x, uint32_t y) { return picture[y * core_width + x]; };
  for (uint32_t y = 0; y < bar_rows; ++y) {
    for (uint32_t x = 0; x < 80; ++x) ASSERT_EQ(at(392 + x, y), game(x, y)) << x << ", " << y;
    for (uint32_t x = 0; x < 24; ++x) ASSERT_EQ(at(120 + x, y), game(80 + x, y)) << x << ", " << y;
  }
  for (uint32_t y = 4; y < 12; ++y) {
    for (uint32_t x = 0; x < 56; ++x) {
      ASSERT_EQ(at(8 + x, y), game(104 + x, y - 4)) << x << ", " << y;
      ASSERT_EQ(at(64 + x, y), game(104 + x, y + 4)) << x << ", " << y;
    }
  }
}

// The hotbar: the slots built here from the game's icons, its inventory as it is now and the hotkeys'
// description, drawn at the placement's x over the rows as composed, equal the view's rows; three slots have
// an icon (the harp, above 31, shows its number).
void expect_hotbar_drawn(HotbarWorld &w) {
  const uint8_t *palettes = kestrin_guest_obj_palettes(w.live.guest);
  ASSERT_NE(palettes, nullptr);
  const std::array<uint8_t, 2> equipped = w.equipped();
  std::array<ItemLook, 4> looks{};
  std::array<kestrin_hotbar_slot, 4> slots{};
  for (uint32_t i = 0; i < 4; ++i) {
    kestrin_hotbar_slot &s = slots[i];
    const uint8_t item = w.slots[i].item;
    kestrin_item_icon icon{};
    ASSERT_EQ(kestrin_guest_item_sprites(w.live.guest, item, 0xFF, &icon), 1) << i;
    if (item < 32) {
      looks[i] = look_of(icon, palettes);
      s.icon = looks[i].icon.data();
      s.picture = looks[i].picture.data();
    } else {
      s.text = "25";  // items from 32 on have no icon: their number
      ASSERT_EQ(item, 0x25);
    }
    s.label = w.description.slots[i].label;
    s.letter = item == equipped[0] ? 'B' : item == equipped[1] ? 'A' : 0;
    s.state = s.letter ? 2 : 0;
    s.dimmed = item == lacking_item;
  }
  const uint32_t *picture = kestrin_core_pixels(w.live.core);
  const uint32_t *surface = kestrin_enhanced_view_surface(w.view);
  std::vector<uint32_t> expected(surface, surface + size_t{bar_rows} * width);
  const kestrin_hotbar_style style = ev_hotbar_style(w.view, picture);
  kestrin_hotbar_draw_at(expected.data(), width, 236, 1, slots.data(), &style);
  for (uint32_t y = 0; y < bar_rows; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      ASSERT_EQ(surface[y * width + x], expected[y * width + x]) << x << ", " << y;
    }
  }
  uint32_t with_icon = 0;
  kestrin_enhanced_view_hotbar_counts(w.view, nullptr, &with_icon);
  EXPECT_EQ(with_icon, 3u);
}

// The verification mode's counts: icons compared with the bar's sprites and pictures, none differing, the
// drawing writing only its slots, the game not faded.
void expect_verified(HotbarWorld &w, uint32_t icons) {
  uint32_t verified = 0, mismatched = 0, changed = 0, checked = 0, pictures_mismatched = 0;
  kestrin_enhanced_view_hotbar_proof(w.view, &verified, &mismatched, &changed);
  kestrin_enhanced_view_hotbar_pictures(w.view, &checked, &pictures_mismatched);
  EXPECT_EQ(w.view->fade, 0);
  EXPECT_EQ(verified, icons);
  EXPECT_EQ(mismatched, 0u);
  EXPECT_EQ(changed, 0u);
  EXPECT_EQ(checked, icons);
  EXPECT_EQ(pictures_mismatched, 0u);
}

TEST(HotbarOnTheFixtureWorld, TheWideBarsPartsAndTheHotbarAreWhereThePlacementPutsThem) {
  HotbarWorld w(true);
  ASSERT_TRUE(w.ok()) << w.error;
  ASSERT_NE(w.view, nullptr);
  ASSERT_TRUE(w.settle());
  w.play();

  expect_parts_where_placed(w);
  EXPECT_STREQ(w.description.slots[2].label, "Q");
  expect_hotbar_drawn(w);
  EXPECT_EQ(kestrin_enhanced_view_hotbar_decoded(w.view), 4u);
  // The ROM's icons of B and A are what the bar's sprites show, pictures too.
  expect_verified(w, 2);
}

// Equip mode: the key of the item on B bound to A exchanges the two at the game's write point; the game's
// inventory change routine moves their sprites to the other button's place, and the bar's parts, the hotbar's
// letters and the verified icons follow.
TEST(HotbarOnTheFixtureWorld, TheBarAndTheHotbarFollowAnExchange) {
  HotbarWorld w(true, exchange_slots);
  ASSERT_TRUE(w.ok()) << w.error;
  ASSERT_TRUE(w.settle());
  w.play();
  expect_verified(w, 2);
  const kestrin::test::WorldOam before = w.live.oam();  // entries 0-3: B's two sprites, then A's

  w.press(0);
  w.play();
  const std::array<uint8_t, 2> equipped = w.equipped();
  EXPECT_EQ(equipped[0], kestrin::test::world_item_a);
  EXPECT_EQ(equipped[1], kestrin::test::world_item_b);
  EXPECT_EQ(w.live.byte(kestrin::test::synthetic_refresh) & 1, 0) << "the game took the refresh";
  kestrin_item_hotkeys_stats stats{};
  kestrin_item_hotkeys_live_stats(w.hotkeys, &stats);
  EXPECT_EQ(stats.exchanges, 1u);
  // Each button's sprites keep their place and take the other button's tiles and attributes.
  const kestrin::test::WorldOam after = w.live.oam();
  for (size_t k = 0; k < 4; ++k) {
    const size_t other = (k + 2) % 4;
    EXPECT_EQ(after[4 * k], before[4 * k]) << k;
    EXPECT_EQ(after[4 * k + 1], before[4 * k + 1]) << k;
    EXPECT_EQ(after[4 * k + 2], before[4 * other + 2]) << k;
    EXPECT_EQ(after[4 * k + 3], before[4 * other + 3]) << k;
  }
  EXPECT_NE(after, before);

  expect_parts_where_placed(w);
  expect_hotbar_drawn(w);
  // B's and A's icons compared again on their new buttons.
  expect_verified(w, 4);
}

TEST(HotbarOnTheFixtureWorld, TheGameRunsAsWithoutTheView) {
  for (const bool exchange : {false, true}) {
    SCOPED_TRACE(exchange ? "with an exchange" : "without an exchange");
    const Slots &slots = exchange ? exchange_slots : hotkey_slots;
    HotbarWorld with(true, slots), without(false, slots);
    ASSERT_TRUE(with.ok() && without.ok()) << with.error << without.error;
    ASSERT_TRUE(with.settle());
    ASSERT_TRUE(without.settle());
    for (HotbarWorld *w : {&with, &without}) {
      w->play();
      if (exchange) w->press(0);
      w->play();
    }
    EXPECT_EQ(with.equipped(), without.equipped());
    EXPECT_TRUE(with.state() == without.state());
  }
}

}  // namespace
}  // namespace view_hotbar_world_test
