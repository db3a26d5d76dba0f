// The hotbar's tests' fake game: in play with the aids' inventory, an item on B whose two 8x16 sprites the bar
// shows at OAM entries 0 and 1, and the view with the hotbar on; and the same game with the status bar on its
// screen, rendered by the program's own renderer with the sprites over it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bar_scene.h"
#include "guest/guest.h"
#include "support/fake_guest.h"
#include "support/item_icons.h"
#include "view/view.h"
#include "view/view_hotbar.h"

namespace kestrin::test {

// Sprites at rows 0-15, x 40 and 48 of the screen.
struct HotbarView {
  static constexpr uint8_t item = 5;

  HotbarView() {
    synthetic_add_aids(g.game);
    set(g.game.tables.game_state, 2);
    set(g.game.tables.play_state, synthetic_play_value);
    set(g.game.tables.global_flags, 1);  // the intro is done
    *g.at(synthetic_inventory) = item;
    *g.at(synthetic_inventory + 1) = 0;
    g.fake->io[0x40] = 0x86;  // objects on, 8x16
    const uint8_t oam[8] = {16, 48, 0x10, 0x02, 16, 56, 0x12, 0x02};
    std::memcpy(g.fake->oam, oam, sizeof oam);
    // Tile 0x10: a vertical line in column 3 (colour 1) over rows 2-15 of the sprite; tile 0x12: colour 3 in
    // column 0 of rows 0-3.
    for (uint32_t r = 2; r < 16; ++r) g.fake->vram[0x100 + 2 * r] = 0x10;
    for (uint32_t r = 0; r < 4; ++r) g.fake->vram[0x120 + 2 * r] = g.fake->vram[0x121 + 2 * r] = 0x80;
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    description.slots[0] = {1, item, 0xFF, "Q", 0, 0};
    kestrin_enhanced_view_set_hotbar(view, &description);
  }
  ~HotbarView() { kestrin_enhanced_view_stop(view); }
  HotbarView(const HotbarView &) = delete;
  HotbarView &operator=(const HotbarView &) = delete;

  void set(uint32_t entry, uint8_t value) { *kestrin_guest_ptr(g.guest, entry, 1) = value; }
  uint32_t from_bar() const {
    uint32_t taken = 0;
    kestrin_enhanced_view_hotbar_counts(view, &taken, nullptr);
    return taken;
  }
  // The ROM's item icon tables (item_icons.h) and the aids' treasure table in the fake core's image.
  void use_rom_icons() {
    TestRom rom(Game::ages, 8 * 0x4000);
    ASSERT_TRUE(synthetic_place_aid_tables(rom));
    place_item_icons(rom);
    ASSERT_TRUE(rom.error.empty()) << rom.error;
    g.fake->rom = rom.image;
    name_item_icons(g.game.tables);
  }

  FakeGuest g;
  kestrin_enhanced_view *view = nullptr;
  kestrin_hotbar_description description{};
};

// The status bar of layout 1 on the screen (the bar's buffers in WRAM bank 4, the LCDC copy at C060) with the
// background's priority on; the item's sprites moved to x 88 and 96, the first over column 11 whose cells hide
// objects where their colour is not 0. The scene holds the video state: change it, then show().
struct HotbarOnBar : HotbarView {
  static constexpr uint16_t tiles_at = 0xD240, attributes_at = 0xD640, lcdc_at = 0xC060;
  static constexpr uint8_t lcdc = 0x97;  // LCD on, unsigned tile numbers, 8x16 objects, background priority

  explicit HotbarOnBar(uint32_t seed = 7) : bar(seed) {
    kestrin_guest_table_set &t = g.game.tables;
    t.bar_tiles = kestrin_guest_address(tiles_at, 4);
    t.bar_attributes = kestrin_guest_address(attributes_at, 4);
    t.lcdc_copy = kestrin_guest_address(lcdc_at, 0);
    bar.source.lcdc = lcdc;
    bar.scene.lines({lcdc, 0, 0, 0, 0});
    bar.sign(1);
    bar.attributes[11] |= 0x80;
    bar.attributes[32 + 11] |= 0x80;
    std::copy(g.fake->vram + 0x100, g.fake->vram + 0x140, bar.scene.vram.begin() + 0x100);
    bar.scene.object(0, 16, 96, 0x10, 0x02);
    bar.scene.object(1, 16, 104, 0x12, 0x02);
    g.fake->io[0x40] = lcdc;
    show();
  }
  // The scene rendered and put into the fake game: the bar's buffers, VRAM, OAM, palettes and the picture.
  void show() {
    bar.render();
    std::copy(bar.tiles.begin(), bar.tiles.end(), g.at(tiles_at, 4));
    std::copy(bar.attributes.begin(), bar.attributes.end(), g.at(attributes_at, 4));
    *g.at(lcdc_at) = lcdc;
    std::copy(bar.scene.vram.begin(), bar.scene.vram.end(), g.fake->vram);
    std::copy(bar.scene.oam.begin(), bar.scene.oam.end(), g.fake->oam);
    std::copy(bar.scene.bg_palettes.begin(), bar.scene.bg_palettes.end(), g.fake->bg_palette);
    std::copy(bar.scene.obj_palettes.begin(), bar.scene.obj_palettes.end(), g.fake->obj_palette);
    std::copy(bar.picture.begin(), bar.picture.end(), g.core->pixels);
  }
  uint32_t *picture() { return g.core->pixels; }

  BarScene bar;
};

}  // namespace kestrin::test
