// The hotbar's verification mode (icons and pictures compared with the bar the game shows, the surface outside
// the slots hashed around the drawing), the watch's busy buttons, and icons from the ROM's tables through the
// hotbar's slots.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "guest/guest_inventory.h"
#include "view_hotbar_fixture.h"
#include "view/view_hotbar.h"
#include "view/view_hud.h"

namespace view_hotbar_verify_test {
namespace {

using kestrin::test::HotbarOnBar;
using kestrin::test::HotbarView;
using kestrin::test::PpuScene;

struct Proof {
  uint32_t verified = 0, mismatched = 0, changed = 0, pictures = 0, pictures_mismatched = 0, fade = 0;
  bool operator==(const Proof &) const = default;
};
Proof proof_of(const kestrin_enhanced_view *view) {
  Proof p;
  kestrin_enhanced_view_hotbar_proof(view, &p.verified, &p.mismatched, &p.changed);
  kestrin_enhanced_view_hotbar_pictures(view, &p.pictures, &p.pictures_mismatched);
  p.fade = kestrin_enhanced_view_hotbar_fade_checked(view);
  return p;
}
std::ostream &operator<<(std::ostream &out, const Proof &p) {
  return out << "{verified " << p.verified << ", mismatched " << p.mismatched << ", changed " << p.changed
             << ", pictures " << p.pictures << "/" << p.pictures_mismatched << ", fade " << p.fade << "}";
}

// The colour the core shows for object colour (palette, colour) of the scene.
uint32_t object_colour(const HotbarOnBar &v, uint32_t palette, uint32_t colour) {
  return core_colour(v.view, static_cast<uint16_t>(0x100 + palette * 4 + colour));
}

TEST(ViewHotbarVerify, AWatchedIconIsComparedWithTheBarAfterSixteenFrames) {
  HotbarOnBar v;
  ASSERT_NE(v.view, nullptr);
  EXPECT_EQ(kestrin_enhanced_view_hotbar_verify(v.view, 5), 1);
  // The line of tile 0x10 stands at screen x 91, rows 2-15, over the cells that hide objects: some rows hidden.
  const uint32_t line = object_colour(v, 2, 1);
  uint32_t shown_rows = 0, shown_row = 0;
  for (uint32_t y = 2; y < 16; ++y) {
    if (v.picture()[y * 160 + 91] == line) {
      ++shown_rows;
      shown_row = y;
    }
  }
  ASSERT_GT(shown_rows, 0u);
  ASSERT_LT(shown_rows, 14u) << "the bar's priority hides a part of the line";

  for (uint32_t frame = 1; frame <= 16; ++frame) ev_draw_hotbar(v.view);
  EXPECT_EQ(v.from_bar(), 1u);
  EXPECT_EQ(proof_of(v.view), Proof{}) << "fifteen stable frames since the icon";
  ev_draw_hotbar(v.view);
  EXPECT_EQ(proof_of(v.view), (Proof{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(v.view->hotbar.watches[0].verified, 1u);
  ev_draw_hotbar(v.view);
  EXPECT_EQ(proof_of(v.view), (Proof{1, 0, 0, 1, 0, 0})) << "once per watch";

  // While the game is faded the icon is compared each frame; the picture is not compared again.
  v.view->fade = -4;
  ev_draw_hotbar(v.view);
  EXPECT_EQ(proof_of(v.view), (Proof{2, 0, 0, 1, 0, 1}));
  v.picture()[shown_row * 160 + 91] = 0xFF00FF00u;
  ev_draw_hotbar(v.view);
  EXPECT_EQ(proof_of(v.view), (Proof{3, 1, 0, 1, 0, 2})) << "a pixel of the icon shown otherwise";
  v.view->fade = 0;
  ev_draw_hotbar(v.view);
  EXPECT_EQ(proof_of(v.view).verified, 3u);

  // A new watch compares its picture again; the mode off compares nothing.
  *v.g.at(kestrin::test::synthetic_inventory) = 0;
  ev_draw_hotbar(v.view);
  *v.g.at(kestrin::test::synthetic_inventory) = HotbarView::item;
  v.picture()[shown_row * 160 + 91] = line;
  for (uint32_t frame = 1; frame <= 17; ++frame) ev_draw_hotbar(v.view);
  EXPECT_EQ(proof_of(v.view), (Proof{4, 1, 0, 2, 0, 2}));
  EXPECT_EQ(kestrin_enhanced_view_hotbar_verify(v.view, 0), 0);
  *v.g.at(kestrin::test::synthetic_inventory) = 0;
  ev_draw_hotbar(v.view);
  *v.g.at(kestrin::test::synthetic_inventory) = HotbarView::item;
  for (uint32_t frame = 1; frame <= 17; ++frame) ev_draw_hotbar(v.view);
  EXPECT_EQ(proof_of(v.view).verified, 4u);
  EXPECT_EQ(kestrin_enhanced_view_hotbar_verify(nullptr, 1), 0);
}

TEST(ViewHotbarVerify, VerifyIconAgainstThePicture) {
  struct Case {
    const char *name;
    std::function<void(HotbarOnBar &)> change;
    int result;
  };
  const Case cases[] = {
      {"as the game shows it", [](HotbarOnBar &) {}, 1},
      {"a pixel of the icon shown otherwise",
       [](HotbarOnBar &v) { v.picture()[160 * 2 + 96] = 0xFF00FF00u; },  // entry 1's column 0, row 2
       0},
      {"the bar's own pixel beside the icon shown otherwise",
       [](HotbarOnBar &v) { v.picture()[160 * 5 + 93] = 0xFF00FF00u; }, 0},
      {"the sprites at OAM x 4 and 12: the line falls off the screen",
       [](HotbarOnBar &v) {
         v.bar.scene.object(0, 16, 4, 0x10, 0x02);
         v.bar.scene.object(1, 16, 12, 0x12, 0x02);
         v.show();
       },
       0},
      {"the sprites below the bar's rows",
       [](HotbarOnBar &v) {
         v.bar.scene.object(0, 40, 96, 0x10, 0x02);
         v.bar.scene.object(1, 40, 104, 0x12, 0x02);
         v.show();
       },
       -1},
      {"no bar buffers", [](HotbarOnBar &v) { v.g.game.tables.bar_tiles = kestrin_guest_absent; }, -1},
  };
  for (const Case &c : cases) {
    HotbarOnBar v;
    for (uint32_t frame = 1; frame <= 13; ++frame) ev_draw_hotbar(v.view);
    ASSERT_EQ(v.from_bar(), 1u) << c.name;
    c.change(v);
    EXPECT_EQ(verify_icon(v.view, 0, HotbarView::item, 0xFF), c.result) << c.name;
    const Proof p = proof_of(v.view);
    EXPECT_EQ(p.verified, c.result < 0 ? 0u : 1u) << c.name;
    EXPECT_EQ(p.mismatched, c.result == 0 ? 1u : 0u) << c.name;
    EXPECT_EQ(p.pictures, c.result < 0 ? 0u : 1u) << c.name;
  }
  HotbarOnBar v;
  EXPECT_EQ(verify_icon(v.view, 0, HotbarView::item, 0xFF), -1) << "no icon yet";
  EXPECT_EQ(verify_icon(v.view, 2, HotbarView::item, 0xFF), -1) << "no third button";
}

// The drawing in each placement changes pixels only inside the columns its slots take, and the hash sees any
// pixel outside them.
TEST(ViewHotbarVerify, TheDrawingWritesNothingOutsideItsSlots) {
  struct Case {
    uint32_t width, height, mode;
    std::vector<std::pair<int32_t, int32_t>> spans;  // the columns the hotbar takes on its rows
  };
  const Case cases[] = {
      {480, 270, 2, {{236, 392}}},           // wide: the game-style block at the placement's x
      {320, 240, 0, {{4, 80}, {240, 320}}},  // beside the game's own bar: the 4 columns right of it filled
      {320, 240, 1, {{4, 80}, {244, 320}}},
      {256, 144, 0, {{0, 48}, {208, 256}}},  // compact
  };
  for (const Case &c : cases) {
    HotbarOnBar v;
    const std::string name = std::to_string(c.width) + " mode " + std::to_string(c.mode);
    kestrin_enhanced_view_set_size(v.view, uint64_t{c.height} << 32 | c.width);
    ASSERT_EQ(v.view->width, c.width) << name;
    kestrin_enhanced_view_set_hud(v.view, c.mode);
    kestrin_enhanced_view_hotbar_verify(v.view, 1);
    uint32_t *surface = kestrin_enhanced_view_surface(v.view);
    std::fill(surface, surface + size_t{c.width} * c.height, 0xFF123456u);
    if (c.mode == 2) {
      ASSERT_NE(ev_hud_place(v.view, 0, 0), nullptr) << name;
    }
    ev_draw_hotbar(v.view);
    ASSERT_EQ(kestrin_enhanced_view_hotbar_drawn(v.view), 1u) << name;
    EXPECT_EQ(proof_of(v.view).changed, 0u) << name;
    for (const auto &[begin, end] : c.spans) {
      uint32_t changed = 0;
      for (uint32_t y = 0; y < 16; ++y) {
        const uint32_t *row = surface + size_t{c.width} * y;
        changed +=
            static_cast<uint32_t>(std::count_if(row + begin, row + end, [](uint32_t p) { return p != 0xFF123456u; }));
      }
      EXPECT_GT(changed, 0u) << name << " " << begin;
    }
    const uint64_t drawn = hash_outside_slots(v.view);
    for (const auto &[begin, end] : c.spans) {
      for (const int32_t x : {begin - 1, begin, end - 1, end}) {
        if (x < 0 || x >= static_cast<int32_t>(c.width)) continue;
        uint32_t &pixel = surface[size_t{c.width} * 15 + static_cast<uint32_t>(x)];
        const uint32_t kept = pixel;
        pixel ^= 1;
        EXPECT_EQ(hash_outside_slots(v.view) != drawn, x == begin - 1 || x == end) << name << " x " << x;
        pixel = kept;
      }
    }
    surface[size_t{c.width} * 16 + static_cast<uint32_t>(c.spans[0].first)] ^= 1;
    EXPECT_NE(hash_outside_slots(v.view), drawn) << name << ": below the hotbar's rows";
  }
}

TEST(ViewHotbarVerify, BusyItemButtonsHoldTheWatch) {
  struct Case {
    const char *name;
    bool named;
    uint16_t bits;
    uint32_t stable;
  };
  const Case cases[] = {
      {"a game without busy bits", false, 0xFFFF, 4},
      {"none set", true, 0x0000, 4},
      {"bit 0", true, 0x0001, 0},
      {"bit 8", true, 0x0100, 0},
      {"bits 9-15 only", true, 0xFE00, 4},
  };
  for (const Case &c : cases) {
    HotbarView v;
    constexpr uint16_t busy_at = 0xC070;
    *v.g.at(busy_at) = static_cast<uint8_t>(c.bits);
    *v.g.at(busy_at + 1) = static_cast<uint8_t>(c.bits >> 8);
    if (c.named) v.g.game.tables.item_busy_bits = kestrin_guest_address(busy_at, 0);
    for (uint32_t frame = 0; frame < 5; ++frame) ev_draw_hotbar(v.view);
    EXPECT_EQ(v.view->hotbar.watches[0].stable, c.stable) << c.name;
  }
  const kestrin_guest_table_set tables{};
  EXPECT_EQ(tables.item_busy_bits, kestrin_guest_absent);
}

// ---- Icons from the ROM's tables

// The capture word of sprite pixel (column, row) of 32 bytes of tile data drawn with these attributes.
uint16_t sprite_word(const uint8_t *tiles, uint8_t attributes, uint32_t column, uint32_t row) {
  const uint32_t colour = (tiles[2 * row] >> (7 - column) & 1u) | (tiles[2 * row + 1] >> (7 - column) & 1u) << 1;
  return colour ? static_cast<uint16_t>(0x8000 | ((attributes & 7u) * 4 + colour)) : 0;
}

// The capture (24 x 16) of the sword at level 1: its first sprite (0x44A0, palette 2) at column 0, the second
// (0x4080, palette 6) at column 8.
std::vector<uint16_t> sword_capture() {
  const std::vector<uint8_t> tiles = kestrin::test::item_tile_bytes();
  std::vector<uint16_t> capture(24 * 16);
  for (uint32_t r = 0; r < 16; ++r) {
    for (uint32_t c = 0; c < 8; ++c) {
      capture[r * 24 + c] = sprite_word(tiles.data() + 0x04A0, 0x02, c, r);
      capture[r * 24 + 8 + c] = sprite_word(tiles.data() + 0x0080, 0x06, c, r);
    }
  }
  return capture;
}

// A word in the scene's object palettes (colour index i is 0x100 + i).
uint16_t live(uint16_t word) { return word ? static_cast<uint16_t>(0x8000 | (0x100 + (word & 31))) : 0; }

struct RomIcons : HotbarOnBar {
  RomIcons() {
    use_rom_icons();
    *g.at(kestrin::test::icon_sword_level) = 1;
    *g.at(kestrin::test::synthetic_obtained) = 0x08;  // treasure 3, counted beside the sword
    *g.at(0xC6D3) = 0x42;
  }
  kestrin_hotbar_slot slot(uint32_t i, char *text) {
    kestrin_inventory_state snapshot;
    kestrin_guest_inventory_state(g.guest, &snapshot);
    kestrin_hotbar_slot out;
    ev_hotbar_slot(view, i, snapshot, 1, out, text);
    return out;
  }
};

TEST(ViewHotbarRomIcons, SlotsTakeTheRomsIconsDecodedOnceAndFoundAgainAfterAReset) {
  RomIcons v;
  ASSERT_NE(v.view, nullptr);
  kestrin_hotbar_description &d = v.view->hotbar.description;
  d.slots[0] = {1, kestrin::test::icon_sword, 0xFF, "1", 0, 0};
  d.slots[1] = {1, kestrin::test::icon_shooter, 1, "2", 0, 0};
  d.slots[2] = {1, 0x30, 0xFF, "3", 0, 0};  // no icon of its own: the end record's picture
  // The harp's place in this game's shifted pictures taken by an item with an icon (items 0-31).
  v.g.game.tables.variant_items[2] = kestrin::test::icon_unlisted;
  d.slots[3] = {1, kestrin::test::icon_unlisted, 0, "4", 0, 0};
  char texts[4][5] = {};
  kestrin_hotbar_slot slots[4];
  for (uint32_t i = 0; i < 4; ++i) slots[i] = v.slot(i, texts[i]);
  for (const uint32_t i : {0u, 1u, 3u}) EXPECT_NE(slots[i].icon, nullptr) << i;
  EXPECT_EQ(slots[2].icon, nullptr) << "items 32 and over have no icon";
  EXPECT_STREQ(slots[2].text, "30");
  EXPECT_EQ(kestrin_enhanced_view_hotbar_decoded(v.view), 3u);
  EXPECT_EQ(kestrin_enhanced_view_hotbar_refound(v.view), 0u);

  // The sword: both sprites, 16 wide, in the live object palettes at the capture's place.
  const uint32_t any = kestrin_enhanced_variant_slot(0xFF);
  const int8_t *place = v.view->hotbar.place[kestrin::test::icon_sword][any];
  const std::vector<uint16_t> capture = sword_capture();
  for (int32_t r = 0; r < 16; ++r) {
    for (int32_t c = 0; c < 16; ++c) {
      const int32_t x = c + place[0], y = r + place[1];
      const uint16_t expected = x >= 0 && x < 24 && y >= 0 && y < 16 ? live(capture[y * 24 + x]) : 0;
      ASSERT_EQ(slots[0].icon[r * 16 + c], expected) << c << "," << r;
    }
  }
  // Its picture: the icon at its place with the counted treasure's tiles 0x1A and 0x12 beside it (row 1,
  // columns 2 and 3) drawn from the bar's tiles in background palette 0.
  ASSERT_NE(slots[0].picture, nullptr);
  uint32_t extra_pixels = 0;
  for (uint32_t k = 0; k < 2; ++k) {
    const uint8_t tile = k == 0 ? 0x1A : 0x12;
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        const uint8_t *row = v.bar.scene.vram.data() + tile * 16 + 2 * y;
        const uint32_t colour = (row[0] >> (7 - x) & 1u) | (row[1] >> (7 - x) & 1u) << 1;
        if (colour == 0) continue;
        const uint8_t *p = v.bar.scene.bg_palettes.data() + 2 * colour;
        const uint16_t rgb = static_cast<uint16_t>((p[0] | p[1] << 8) & 0x7FFF);
        ASSERT_EQ(slots[0].picture[(8 + y) * 24 + 8 + 8 * k + x], 0x8000 | rgb) << k << ":" << x << "," << y;
        ++extra_pixels;
      }
    }
  }
  EXPECT_GT(extra_pixels, 0u);
  // The harp's picture is shifted 8 columns right in this game.
  constexpr uint8_t harp_item = kestrin::test::icon_unlisted;
  const uint32_t harp = kestrin_enhanced_variant_slot(0);
  const int32_t hx = v.view->hotbar.place[harp_item][harp][0];
  EXPECT_EQ(v.view->hotbar.extras[harp_item][harp][0], 8);
  for (int32_t r = 0; r < 16; ++r) {
    for (int32_t c = 0; c < 16; ++c) {
      const int32_t x = hx + 8 + c, y = v.view->hotbar.place[harp_item][harp][1] + r;
      if (x < 0 || x >= 24 || y < 0 || y >= 16) continue;
      ASSERT_EQ(slots[3].picture[y * 24 + x], slots[3].icon[r * 16 + c]) << c << "," << r;
    }
  }

  // Asked again: kept. A treasure given resets the icons: found again at the next drawing, not decoded anew.
  v.slot(0, texts[0]);
  EXPECT_EQ(kestrin_enhanced_view_hotbar_decoded(v.view), 3u);
  kestrin_guest_event event{};
  event.type = kestrin_guest_event_treasure;
  ev_hotbar_event(v.view, &event);
  ev_draw_hotbar(v.view);
  for (uint32_t i = 0; i < 4; ++i) v.slot(i, texts[i]);
  EXPECT_EQ(kestrin_enhanced_view_hotbar_decoded(v.view), 3u);
  EXPECT_EQ(kestrin_enhanced_view_hotbar_refound(v.view), 3u);
  // After ROM icons were decoded, an inventory change resets them too.
  event.type = kestrin_enhanced_event_inventory_change;
  ev_hotbar_event(v.view, &event);
  EXPECT_EQ(v.view->hotbar.reset_requested, 1u);
}

// The sword equipped on B with the bar showing its two sprites from the same tiles: the ROM's icon is taken
// before the bar's sprites, and the verification finds it and its picture as the game shows them.
TEST(ViewHotbarRomIcons, TheRomsIconMatchesTheBarsSprites) {
  struct Case {
    const char *name;
    uint8_t counted_tile;  // the bar's cell right of the sword's second sprite, row 1
    uint32_t pictures_mismatched;
  };
  const Case cases[] = {{"the count's tiles on the bar", 0x1A, 0}, {"other tiles on the bar", 0x1B, 1}};
  for (const Case &c : cases) {
    RomIcons v;
    v.view->hotbar.description = {};  // no slot asks for an icon of its own
    *v.g.at(kestrin::test::synthetic_inventory) = kestrin::test::icon_sword;
    const std::vector<uint8_t> tiles = kestrin::test::item_tile_bytes();
    std::copy_n(tiles.begin() + 0x04A0, 32, v.bar.scene.vram.begin() + 0x200);  // tiles 0x20, 0x21
    std::copy_n(tiles.begin() + 0x0080, 32, v.bar.scene.vram.begin() + 0x220);  // tiles 0x22, 0x23
    v.bar.scene.object(0, 16, 96, 0x20, 0x02);
    v.bar.scene.object(1, 16, 104, 0x22, 0x06);
    v.bar.tiles[32 + 12] = c.counted_tile;
    v.bar.attributes[32 + 12] = 0x80;
    v.bar.tiles[32 + 13] = 0x12;
    v.bar.attributes[32 + 13] = 0x80;
    v.show();
    kestrin_enhanced_view_hotbar_verify(v.view, 1);
    for (uint32_t frame = 1; frame <= 17; ++frame) ev_draw_hotbar(v.view);
    EXPECT_EQ(v.from_bar(), 0u) << c.name;
    EXPECT_EQ(kestrin_enhanced_view_hotbar_decoded(v.view), 1u) << c.name;
    EXPECT_EQ(proof_of(v.view), (Proof{1, 0, 0, 1, c.pictures_mismatched, 0})) << c.name;
  }
}

}  // namespace
}  // namespace view_hotbar_verify_test
