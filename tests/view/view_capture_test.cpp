// The live capture, the source area and the large room on a view over a fake core whose memory the tests write:
// the game's state bytes, its register copy, VRAM, OAM, palettes and the sprite tagger's passes.
#include "view/view_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/core.h"
#include "support/fake_guest.h"
#include "support/fixture_world.h"
#include "support/sprite_pass.h"
#include "support/view_world.h"
#include "view/view.h"
#include "view/view_cache.h"

namespace view_capture_test {
namespace {

using kestrin::test::FakeGuest;
using kestrin::test::PassSprite;
using kestrin::test::SpritePass;
using kestrin::test::ViewWorld;
using kestrin::test::WorldRun;
using kestrin::test::WorldStart;

constexpr uint16_t game_state_at = 0xC050, submode_at = 0xC051, scroll_mode_at = 0xC052, transition_at = 0xC053;
constexpr uint16_t text_at = 0xC054, registers_at = 0xC0F0;
constexpr SpritePass pass{0xC0E0, 0xC0D0, 0xCC00};
constexpr uint8_t lcdc = 0x93;  // display, unsigned tiles, objects, background; no window

constexpr uint32_t bank0(uint16_t address) { return kestrin_guest_address(address, 0); }

// Object pages: an enemy in slot 1, an interaction in slot 2, a part in slot 3, Link.
constexpr uint16_t enemy = 0xD180, interaction = 0xD240, part = 0xD3C0, link = 0xD000;

struct CaptureView {
  CaptureView() {
    auto &t = g.game.tables;
    t.game_state = bank0(game_state_at);
    t.play_submode = bank0(submode_at);
    t.scroll_mode = bank0(scroll_mode_at);
    t.transition_state = bank0(transition_at);
    t.text_state = bank0(text_at);
    t.oam_fill = bank0(pass.fill_at);
    t.sprite_buffer = bank0(pass.shadow_at);
    t.lcdc_copy = bank0(registers_at);
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    view->live_sprites = kestrin_sprites_create(g.guest);
    view->neighbour_objects = 1;
    // A game playing at rest in room 0x12 of group 0, its register copy LCDC, SCY 0x20, SCX 0x10, WY, WX.
    *g.at(game_state_at) = 2;
    *g.at(submode_at) = 1;
    *g.at(scroll_mode_at) = 1;
    *g.at(transition_at) = 2;
    const uint8_t registers[6] = {lcdc, 0x20, 0x10, 0x90, 0xA7, 0};
    std::memcpy(g.at(registers_at), registers, sizeof registers);
    view->observer.started = 1;
    view->observer.group = 0;
    view->observer.room = 0x12;
    kestrin_enhanced_observation &o = view->observation;
    o.playing = 1;
    o.small_rooms = 1;
    o.group = 0;
    o.room = 0x12;
    o.epoch = 8;
    o.scroll_x = 2 * 160;
    o.scroll_y = 1 * 128;
    std::mt19937 random(7);
    for (uint8_t &b : g.fake->vram) b = static_cast<uint8_t>(random());
    for (uint8_t &b : g.fake->bg_palette) b = static_cast<uint8_t>(random());
    for (uint8_t &b : g.fake->obj_palette) b = static_cast<uint8_t>(random());
    for (uint16_t page : {enemy, interaction, part}) object_byte(page, 1);
  }
  ~CaptureView() { kestrin_enhanced_view_stop(view); }
  CaptureView(const CaptureView &) = delete;
  CaptureView &operator=(const CaptureView &) = delete;

  void object_byte(uint16_t page, uint8_t value) { *g.at(page) = value; }
  // Link's two sprites, the enemy's two, the interaction's and the part's, in that OAM order.
  void draw_room() {
    pass.draw(g, view->live_sprites,
              {{link, 0x50, 0x40, 2},
               {link, 0x50, 0x48, 4},
               {enemy, 0x30, 0x20, 6},
               {enemy, 0x30, 0x28, 8},
               {interaction, 0x60, 0x70, 10},
               {part, 0x70, 0x80, 12}});
  }
  kestrin_enhanced_view_capture &capture() { return view->capture; }

  FakeGuest g;
  kestrin_enhanced_view *view = nullptr;
};

// The colour of background code `code` under the fake's live palettes, through the view's colour table.
uint32_t background_colour(const kestrin_enhanced_view *view, const uint8_t *palettes, uint8_t code) {
  const uint32_t index = code & 0x1F;
  const auto rgb = static_cast<uint16_t>((palettes[2 * index] | palettes[2 * index + 1] << 8) & 0x7FFF);
  return view->colours[rgb];
}

kestrin_ppu_vram_parts parts_of(const uint8_t *vram) { return {vram, vram + 0x2000, vram + 0x1800, vram + 0x3800}; }

TEST(CaptureTest, TheRoomObjectsSpritesAreThoseOfItsInteractionsEnemiesAndPartsInUse) {
  CaptureView m;
  m.object_byte(interaction, 3);  // both low bits: on its way out
  m.object_byte(part, 0);         // not in use
  m.draw_room();
  uint8_t oam[160];
  kestrin_sprite_tag tags[kestrin_capture_objects];
  uint32_t count = 99;
  ASSERT_EQ(ev_live_room_objects_oam(m.view, oam, tags, &count), 1);
  ASSERT_EQ(count, 2u) << "the enemy's two sprites, one drawing each";
  EXPECT_EQ(tags[0].object_class, 2);
  EXPECT_EQ(tags[0].slot, 1);
  EXPECT_EQ(tags[1].first, 3);
  uint8_t expected[160] = {};
  std::memcpy(expected + 8, m.g.fake->oam + 8, 8);  // entries 2 and 3, at their own places
  EXPECT_EQ(std::memcmp(oam, expected, 160), 0);
  const int room_object[] = {0, 0, 1, 1, 0, 0, 0};
  for (uint32_t entry = 0; entry < 7; ++entry)
    EXPECT_EQ(ev_live_entry_is_room_object(m.view, entry), room_object[entry]) << entry;

  m.object_byte(interaction, 1);
  m.object_byte(part, 2);
  EXPECT_EQ(ev_live_room_objects_oam(m.view, oam, tags, &count), 1);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(ev_live_entry_is_room_object(m.view, 4), 1);
  EXPECT_EQ(ev_live_entry_is_room_object(m.view, 5), 1);

  m.g.fake->oam[0] ^= 1;  // an OAM the tagger never saw: no tags
  EXPECT_EQ(ev_live_room_objects_oam(m.view, oam, tags, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ev_live_entry_is_room_object(m.view, 2), 0);
  m.g.fake->oam[0] ^= 1;
  m.view->neighbour_objects = 0;
  EXPECT_EQ(ev_live_room_objects_oam(m.view, oam, tags, &count), 0);
  EXPECT_EQ(ev_live_entry_is_room_object(m.view, 2), 0);
}

TEST(CaptureTest, AnEntryPastTheOamBelongsToNoRoomObject) {
  CaptureView m;
  // Forty sprites of the enemy fill the OAM.
  std::vector<PassSprite> many(40, PassSprite{enemy, 0x30, 0x20, 6});
  pass.draw(m.g, m.view->live_sprites, many);
  uint8_t oam[160];
  kestrin_sprite_tag tags[kestrin_capture_objects];
  uint32_t count = 0;
  EXPECT_EQ(ev_live_room_objects_oam(m.view, oam, tags, &count), 1);
  EXPECT_EQ(ev_live_entry_is_room_object(m.view, 39), 1);
  EXPECT_EQ(ev_live_entry_is_room_object(m.view, 40), 0);
  EXPECT_EQ(ev_live_entry_is_room_object(m.view, 1000), 0);
}

TEST(CaptureTest, ACaptureAtRestKeepsTheRoomItsPlaceAndItsVideoState) {
  CaptureView m;
  m.draw_room();
  ev_capture_source_terrain(m.view);
  const kestrin_enhanced_view_capture &c = m.capture();
  ASSERT_EQ(c.valid, 1u);
  EXPECT_EQ(c.render_pending, 1u);
  EXPECT_EQ(c.group, 0);
  EXPECT_EQ(c.room, 0x12);
  EXPECT_EQ(c.x, 320);
  EXPECT_EQ(c.y, 128);
  EXPECT_EQ(c.epoch, 8u);
  EXPECT_EQ(c.colours, m.view->colours_built_for);
  EXPECT_EQ(c.registers.lcdc, lcdc | 0x82);
  EXPECT_EQ(c.registers.scy, 0x20);
  EXPECT_EQ(c.registers.scx, 0x10);
  EXPECT_EQ(c.tag_count, 4u);
  EXPECT_EQ(c.oam[0], 0) << "Link's entries are left out";
  EXPECT_EQ(c.oam[4], 0);
  EXPECT_EQ(std::memcmp(c.oam + 8, m.g.fake->oam + 8, 16), 0);
  EXPECT_EQ(std::memcmp(c.obj_palettes, m.g.fake->obj_palette, 64), 0);
  const kestrin_scroll_kept_capture &k = m.view->scroll.kept;
  EXPECT_EQ(k.kept, 1u);
  EXPECT_EQ(std::memcmp(k.vram, m.g.fake->vram, sizeof k.vram), 0);
  EXPECT_EQ(std::memcmp(k.palettes, m.g.fake->bg_palette, 64), 0);
  EXPECT_EQ(k.registers.lcdc, (lcdc & ~0x02) | 0x80) << "the kept capture redraws the background alone";
  EXPECT_EQ(k.registers.scx, 0x10);
}

TEST(CaptureTest, WithNeighbourObjectsOffTheCaptureDrawsNoSprites) {
  CaptureView m;
  m.draw_room();
  m.view->neighbour_objects = 0;
  // An opaque sprite of the enemy over the middle of the world band.
  m.g.fake->oam[8] = 16 + 16 + 64;
  m.g.fake->oam[9] = 8 + 80;
  ev_capture_source_terrain(m.view);
  const kestrin_enhanced_view_capture &c = m.capture();
  ASSERT_EQ(c.valid, 1u);
  EXPECT_EQ(c.registers.lcdc & 0x02, 0);
  EXPECT_EQ(c.tag_count, 0u);
  EXPECT_EQ(c.object_count, 0u);
  EXPECT_EQ(std::memcmp(c.oam, m.g.fake->oam, 160), 0) << "the whole live OAM, not drawn";
  const kestrin_rgb555_rows area = ev_source_area(m.view);
  ASSERT_EQ(area.width, 160u);
  ASSERT_EQ(area.height, 128u);
  const kestrin_ppu_vram_parts parts = parts_of(m.g.fake->vram);
  const kestrin_ppu_line line = c.registers;
  uint32_t differ = 0;
  for (uint32_t y = 0; y < 128; ++y) {
    for (uint32_t x = 0; x < 160; ++x) {
      const uint8_t code =
          kestrin_ppu_background_at(&parts, line, static_cast<int32_t>(x), static_cast<int32_t>(y + 16));
      const uint32_t index = code & 0x1F;
      const uint32_t rgb = (m.g.fake->bg_palette[2 * index] | m.g.fake->bg_palette[2 * index + 1] << 8) & 0x7FFF;
      differ += area.words[y * 160 + x] != rgb;
    }
  }
  EXPECT_EQ(differ, 0u) << "the background alone, as RGB555";
}

TEST(CaptureTest, TheSourceAreaDrawsTheRoomObjectsSpritesAndIsRenderedOncePerCapture) {
  CaptureView m;
  m.draw_room();
  ev_capture_source_terrain(m.view);
  kestrin_rgb555_rows area = ev_source_area(m.view);
  EXPECT_EQ(m.capture().render_pending, 0u);
  // The enemy's first sprite (OAM y 0x30, x 0x20) covers picture rows 0x30 - 16 - 16 and columns 0x20 - 8.
  std::vector<uint32_t> first(area.words, area.words + 160 * 128);
  uint32_t sprite_pixels = 0;
  const kestrin_ppu_vram_parts parts = parts_of(m.g.fake->vram);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      const uint32_t py = 0x30 - 32 + y, px = 0x20 - 8 + x;
      const uint8_t code = kestrin_ppu_background_at(&parts, m.capture().registers, static_cast<int32_t>(px),
                                                     static_cast<int32_t>(py + 16));
      const uint32_t index = code & 0x1F;
      const uint32_t rgb = (m.g.fake->bg_palette[2 * index] | m.g.fake->bg_palette[2 * index + 1] << 8) & 0x7FFF;
      sprite_pixels += first[py * 160 + px] != rgb;
    }
  }
  EXPECT_GT(sprite_pixels, 0u) << "the enemy's sprite is drawn over the background";
  // Live VRAM changing after the capture does not reach the picture until the next capture.
  std::memset(m.g.fake->vram, 0, 0x1800);
  area = ev_source_area(m.view);
  EXPECT_EQ(std::memcmp(area.words, first.data(), first.size() * 4), 0);
}

// Cases in which no capture is taken: the previous one is invalid afterwards.
struct NoCapture {
  const char *name;
  void (*change)(CaptureView &);
};

TEST(CaptureTest, NoCaptureDuringACutsceneOrWhenTheGameCannotBePrimed) {
  const NoCapture cases[] = {
      {"a cutscene", [](CaptureView &m) { m.view->observation.sub_state = 1; }},
      {"not playing", [](CaptureView &m) { m.view->observation.playing = 0; }},
      {"a room loading", [](CaptureView &m) { *m.g.at(submode_at) = 0; }},
      {"a text shown", [](CaptureView &m) { *m.g.at(text_at) = 1; }},
      {"a transition state", [](CaptureView &m) { *m.g.at(transition_at) = 3; }},
      {"off the map", [](CaptureView &m) { m.view->observation.small_rooms = 0; }},
      {"no register copy", [](CaptureView &m) { m.g.game.tables.lcdc_copy = kestrin_guest_absent; }},
  };
  for (const NoCapture &c : cases) {
    SCOPED_TRACE(c.name);
    CaptureView m;
    ev_capture_source_terrain(m.view);
    ASSERT_EQ(m.capture().valid, 1u);
    c.change(m);
    ev_capture_source_terrain(m.view);
    EXPECT_EQ(m.capture().valid, 0u);
  }
  // Busy or following the game's scroll: nothing happens, the capture stays.
  for (const bool busy : {true, false}) {
    CaptureView m;
    ev_capture_source_terrain(m.view);
    m.view->observation.room = 0x13;
    m.view->observer.room = 0x13;
    m.view->observation.sub_state = 1;
    if (busy) {
      m.view->observation.not_at_rest = 1;
    } else {
      m.view->observation.follows_scroll = 1;
    }
    ev_capture_source_terrain(m.view);
    EXPECT_EQ(m.capture().valid, 1u);
    EXPECT_EQ(m.capture().room, 0x12);
  }
}

TEST(CaptureTest, TheRoomLeftKeepsItsCaptureWhileItsNeighbourCacheHasNoPicture) {
  CaptureView m;
  ev_capture_source_terrain(m.view);
  // Link walked into room 0x13: the room left is 0x12, which the cache does not hold.
  m.view->observer.room = 0x13;
  m.view->observation.room = 0x13;
  m.view->observation.epoch = 16;
  m.view->map.left_hold = 1;
  m.view->map.left_room = 0x12;
  ev_capture_source_terrain(m.view);
  EXPECT_EQ(m.capture().valid, 1u);
  EXPECT_EQ(m.capture().room, 0x12) << "the capture is the room left's only picture";
  EXPECT_EQ(m.capture().epoch, 8u);
  EXPECT_EQ(ev_source_is_scroll_source(m.view), 0) << "taken in another room serial";
  // Once the cache has a picture of it, the live room is captured again.
  kestrin_enhanced_entry &e = m.view->cache.entries[3];
  e.in_use = 1;
  e.group = 0;
  e.room = 0x12;
  e.has_picture = 1;
  ev_capture_source_terrain(m.view);
  EXPECT_EQ(m.capture().valid, 1u);
  EXPECT_EQ(m.capture().room, 0x13);
}

TEST(CaptureTest, ACaptureBeforeAColourCorrectionOrRoomChangeIsNotAScrollSource) {
  CaptureView m;
  ev_capture_source_terrain(m.view);
  kestrin_enhanced_observation &o = m.view->observation;
  o.not_at_rest = 1;
  o.in_transition = 1;
  EXPECT_EQ(ev_source_is_scroll_source(m.view), 1) << "the room the scroll leaves";
  o.in_transition = 0;
  EXPECT_EQ(ev_source_is_scroll_source(m.view), 0) << "no transition and no room left";
  m.view->map.left_hold = 1;
  m.view->map.left_room = 0x12;
  EXPECT_EQ(ev_source_is_scroll_source(m.view), 1) << "the room just left";
  m.view->map.left_room = 0x11;
  EXPECT_EQ(ev_source_is_scroll_source(m.view), 0);
  o.in_transition = 1;
  m.view->observer.room = 0x22;
  EXPECT_EQ(ev_source_is_scroll_source(m.view), 0) << "another room";
  m.view->observer.room = 0x12;
  m.view->observer.group = 1;
  EXPECT_EQ(ev_source_is_scroll_source(m.view), 0) << "another group";
  m.view->observer.group = 0;
  o.epoch = 16;
  EXPECT_EQ(ev_source_is_scroll_source(m.view), 0) << "another room serial";
  o.epoch = 8;
  ASSERT_EQ(ev_source_is_scroll_source(m.view), 1);
  kestrin_core_set_colour_correction(m.g.core, m.view->colours_built_for ? 0 : 1);
  ev_refresh_colours(m.view);
  EXPECT_EQ(ev_source_is_scroll_source(m.view), 0) << "another colour correction";
  m.capture().valid = 0;
  EXPECT_EQ(ev_source_is_scroll_source(m.view), 0);
}

TEST(CaptureTest, TheLargeRoomShowsRows128To175FromTheSecondPass) {
  CaptureView m;
  // Sprites would show over the room if the rendering drew them.
  m.draw_room();
  std::memset(m.g.fake->vram, 0xFF, 32 * 16);
  m.view->observation.camera_x = 0x0105;  // the game's camera: the register copy less it starts at the room
  m.view->observation.camera_y = 0x0013;
  ASSERT_EQ(ev_render_large_room(m.view), 1);
  ASSERT_EQ(m.capture().large_ready, 1u);
  const kestrin_ppu_vram_parts parts = parts_of(m.g.fake->vram);
  const kestrin_ppu_line first{static_cast<uint8_t>((lcdc & ~0x02) | 0x80), static_cast<uint8_t>(0x20 - 0x13),
                               static_cast<uint8_t>(0x10 - 0x05), 0x90, 0xA7};
  kestrin_ppu_line second = first;
  second.scy = static_cast<uint8_t>(first.scy - 128);
  uint32_t differ = 0, second_pass_rows_differ = 0;
  for (uint32_t row = 0; row < 176; ++row) {
    const bool lower = row >= 128;
    const int32_t screen_line = static_cast<int32_t>(lower ? row - 128 + 16 : row + 16);
    uint32_t row_differs = 0;
    for (uint32_t x = 0; x < 240; ++x) {
      const uint8_t code =
          kestrin_ppu_background_at(&parts, lower ? second : first, static_cast<int32_t>(x), screen_line);
      const uint32_t want = background_colour(m.view, m.g.fake->bg_palette, code);
      differ += m.capture().large_argb[row * 240 + x] != want;
      // The same screen line under the first pass's registers shows map rows 128 lines away.
      if (lower) {
        const uint8_t other = kestrin_ppu_background_at(&parts, first, static_cast<int32_t>(x), screen_line);
        row_differs += background_colour(m.view, m.g.fake->bg_palette, other) != want;
      }
    }
    second_pass_rows_differ += row_differs != 0;
  }
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(second_pass_rows_differ, 48u) << "rows 128-175 are not a repeat of rows 0-47";
  m.g.game.tables.lcdc_copy = kestrin_guest_absent;
  EXPECT_EQ(ev_render_large_room(m.view), 0);
  EXPECT_EQ(m.capture().large_ready, 0u);
}

// A view in a dungeon group at rest in room 0x24, its large room rendered from the live state.
struct DungeonView : CaptureView {
  DungeonView() {
    view->observer.group = 4;
    view->observer.room = 0x24;
    kestrin_enhanced_observation &o = view->observation;
    o.group = 4;
    o.room = 0x24;
    o.small_rooms = 0;
    o.large_rooms = 1;
    o.room_x = 4 * 240;
    o.room_y = 2 * 176;
    o.epoch = 40;
  }
  uint32_t place() {
    view->composed.area_count = 0;
    ev_place_large_room(view);
    return view->composed.area_count;
  }
  const kestrin_enhanced_area &area(uint32_t i) const { return view->composed.areas[i]; }
};

TEST(CaptureTest, ADungeonRoomIsDrawnWholeHeldAtRestAndKeptAsTheRoomLeft) {
  DungeonView m;
  kestrin_enhanced_view_capture &c = m.capture();
  kestrin_enhanced_observation &o = m.view->observation;
  ASSERT_EQ(m.place(), 1u);
  EXPECT_EQ(m.area(0).pixels, c.large_argb);
  EXPECT_EQ(m.area(0).x, 960);
  EXPECT_EQ(m.area(0).y, 352);
  EXPECT_EQ(m.area(0).width, 240u);
  EXPECT_EQ(m.area(0).height, 176u);
  EXPECT_EQ(m.area(0).ready, 1u);
  ASSERT_EQ(c.held.present, 1u);
  EXPECT_EQ(std::memcmp(c.held.pixels, c.large_argb, sizeof c.held.pixels), 0);

  // The transition begins: the held picture stands for the room, nothing is rendered.
  o.not_at_rest = 1;
  o.in_transition = 1;
  c.large_ready = 7;
  ASSERT_EQ(m.place(), 1u);
  EXPECT_EQ(m.area(0).pixels, c.held.pixels);
  EXPECT_EQ(c.large_ready, 7u) << "not rendered";
  EXPECT_EQ(c.transition_last, 1u);

  // The observer is in room 0x25 still in the transition: the held picture is stored as the room left.
  m.view->observer.room = 0x25;
  ASSERT_EQ(m.place(), 1u);
  EXPECT_EQ(c.held.present, 0u);
  EXPECT_EQ(c.stored.present, 1u);
  EXPECT_EQ(m.area(0).pixels, c.stored.pixels);
  EXPECT_EQ(m.area(0).x, 960);

  // At rest in the new room serial: the new room rendered (busy: not held), the stored one no longer matches.
  o.in_transition = 0;
  o.epoch = 48;
  o.room_x = 5 * 240;
  ASSERT_EQ(m.place(), 1u);
  EXPECT_EQ(m.area(0).pixels, c.large_argb);
  EXPECT_EQ(m.area(0).x, 1200);
  EXPECT_EQ(c.held.present, 0u) << "Link is busy";
  o.not_at_rest = 0;
  m.place();
  EXPECT_EQ(c.held.present, 1u);
  EXPECT_EQ(c.held.room, 0x25);

  // A framed frame lets the held picture go; a colour correction change keeps a stored picture from showing.
  ev_large_room_framed(m.view);
  EXPECT_EQ(c.held.present, 0u);
  o.in_transition = 1;
  EXPECT_EQ(m.place(), 0u) << "no held picture in a transition: nothing";
}

TEST(CaptureTest, AfterATransitionFrameInTheSameSerialTheRoomsOwnEntryIsDrawn) {
  DungeonView m;
  kestrin_enhanced_observation &o = m.view->observation;
  kestrin_enhanced_entry &e = m.view->cache.entries[0];
  e.in_use = 1;
  e.group = 4;
  e.room = 0x24;
  e.has_picture = 1;
  e.large = 1;
  o.not_at_rest = 1;
  o.in_transition = 1;
  m.place();  // a transition frame without a held picture: nothing
  EXPECT_EQ(m.view->composed.area_count, 0u);
  o.in_transition = 0;
  ASSERT_EQ(m.place(), 1u);
  EXPECT_NE(m.area(0).pixels, m.capture().large_argb) << "the entry's own picture";
  EXPECT_EQ(m.capture().held.present, 0u);
  EXPECT_EQ(m.place(), 1u);
  EXPECT_EQ(m.area(0).pixels, m.capture().large_argb) << "the frame before was no transition frame";
}

TEST(CaptureTest, OutsideDungeonGroupsNoLargeRoomIsPlacedAndASavestateLoadForgetsTheCapture) {
  CaptureView m;
  m.view->composed.area_count = 0;
  m.view->observation.in_transition = 1;
  ev_place_large_room(m.view);
  EXPECT_EQ(m.view->composed.area_count, 0u);
  EXPECT_EQ(m.capture().transition_last, 0u) << "not a dungeon frame";
  ev_capture_source_terrain(m.view);
  m.view->observation.in_transition = 0;
  ev_capture_source_terrain(m.view);
  ASSERT_EQ(m.capture().valid, 1u);
  ev_capture_forget(m.view);
  EXPECT_EQ(m.capture().valid, 0u);
  EXPECT_EQ(m.view->scroll.kept.kept, 0u);
}

// Link walks right out of room (1, 1) with neighbour objects on: every composition at rest captures the room,
// whose source area is the room the core shows but for Link's sprites; the busy period begins with that
// capture as its scroll source (remembered by the bookkeeping), which stays the scroll source while the game
// scrolls.
TEST(CaptureOnTheFixtureWorld, ACrossingLeavesTheCapturedRoomAsTheScrollSource) {
  const WorldStart start = kestrin::test::crossing_start();
  ViewWorld w(start);
  ASSERT_TRUE(w.ready_to_cross()) << w.error;
  kestrin_enhanced_view *view = w.view;
  WorldRun &run = w.live;
  const kestrin_enhanced_view_capture &c = view->capture;
  ASSERT_EQ(c.valid, 1u);
  EXPECT_EQ(c.room, start.room);
  EXPECT_EQ(ev_source_is_scroll_source(view), 0) << "at rest";

  // The source area against the core's picture: only Link's 16x16 pixels may differ.
  const uint32_t *core = kestrin_core_pixels(run.core);
  const kestrin_rgb555_rows area = ev_source_area(view);
  const int32_t link_x = (run.link_x() >> 8) - 8, link_y = (run.link_y() >> 8) - 16;  // a box around his pose
  uint32_t outside_link = 0, inside_link = 0;
  for (int32_t y = 0; y < 128; ++y) {
    for (int32_t x = 0; x < 160; ++x) {
      const bool differs = view->colours[area.words[y * 160 + x] & 0x7FFF] != core[(y + 16) * 160 + x];
      const bool on_link = x >= link_x && x < link_x + 16 && y >= link_y && y < link_y + 32;
      (on_link ? inside_link : outside_link) += differs ? 1 : 0;
    }
  }
  EXPECT_EQ(outside_link, 0u);
  EXPECT_GT(inside_link, 0u) << "Link is not one of the room's objects";

  bool began = false;
  uint32_t scroll_frames = 0, source_frames = 0;
  for (int frame = 0; frame < 120; ++frame) {
    w.frame(kestrin_key_right);
    const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(view);
    if (o->not_at_rest && !began) {
      began = true;
      EXPECT_EQ(view->composed.source_at_start, 1u);
      EXPECT_EQ(view->composed.noted_room, start.room);
    }
    if (o->not_at_rest) {
      EXPECT_EQ(c.room, start.room) << "no capture while busy";
    }
    if (o->not_at_rest && o->in_transition) {
      ++scroll_frames;
      source_frames += static_cast<uint32_t>(ev_source_is_scroll_source(view));
    }
    if (began && !o->not_at_rest) break;
  }
  EXPECT_NE(run.room(), start.room);
  EXPECT_TRUE(began);
  EXPECT_GT(scroll_frames, 0u);
  EXPECT_EQ(source_frames, scroll_frames);
}

}  // namespace
}  // namespace view_capture_test
