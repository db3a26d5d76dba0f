// Edge overlays on a fake game: sprites beyond the playfield, Link's column and his missing half, the large
// room's objects from the frame routine's events, the area blurb and the warp curtain.
#include "view/view_overlays.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "guest/guest.h"
#include "render/ppu.h"
#include "support/fake_guest.h"
#include "support/sprite_pass.h"
#include "view/view.h"
#include "view/view_subpixel.h"
#include "world/sprites.h"

namespace view_overlays_test {
namespace {

using kestrin::test::FakeGuest;

constexpr uint16_t swim_at = 0xC0A0, area_flags_at = 0xC0A1, large_at = 0xC0A2, fill_at = 0xC0A3, group_at = 0xC0A4,
                   room_at = 0xC0A5, states_at = 0xC0A6, columns_at = 0xC0A8, scroll_mode_at = 0xC0AA;
constexpr uint16_t camera_x_at = 0xFFC0, camera_y_at = 0xFFC2;
constexpr uint16_t pose_at = 0x4100, enemy_pose_at = 0x4200;
constexpr uint32_t marker = 0xFF123456u;
// Object palette 0: colour 1 red, 2 green, 3 blue; background colour 0 grey.
constexpr uint16_t red = 0x001F, green = 0x03E0, blue = 0x7C00, grey = 0x4210;

uint32_t rgb(uint16_t c) { return kestrin_ppu_rgb555(c); }

struct OverlayTest : ::testing::Test {
  void SetUp() override {
    ASSERT_NE(g.guest, nullptr);
    std::memset(g.fake->wram, 0, sizeof g.fake->wram);
    std::memset(g.fake->hram, 0, sizeof g.fake->hram);
    std::memset(g.fake->oam, 0, sizeof g.fake->oam);
    auto &t = g.game.tables;
    const auto at = [](uint16_t a) { return kestrin_guest_address(a, 0); };
    t.swim_mode = at(swim_at);
    t.link_flags = at(area_flags_at);
    t.large_room = at(large_at);
    t.oam_fill = at(fill_at);
    t.active_group = at(group_at);
    t.active_room = at(room_at);
    t.screen_states[0] = at(states_at);
    t.screen_states[1] = at(states_at + 1);
    t.curtain_columns[0] = at(columns_at);
    t.curtain_columns[1] = at(columns_at + 1);
    t.scroll_mode = at(scroll_mode_at);
    t.view_x = at(camera_x_at);
    t.view_y = at(camera_y_at);
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    ASSERT_NE(view, nullptr);
    rom_copy(rom);

    kestrin_fake_core &f = *g.fake;
    f.io[0x40] = 0x87;  // display, tall objects, objects, priority
    colour(f.obj_palette, 1, red);
    colour(f.obj_palette, 2, green);
    colour(f.obj_palette, 3, blue);
    colour(f.bg_palette, 0, grey);
    tile(0, 0x10, 0xFF, 0x00);  // all colour 1
    tile(0, 0x11, 0xFF, 0x00);
    tile(1, 0x70, 0xFF, 0x0F);  // colour 1 on the left four pixels, 3 on the right four
    tile(1, 0x71, 0xFF, 0x0F);
    tile(1, 0x72, 0xFF, 0xFF);  // all colour 3
    tile(1, 0x73, 0xFF, 0xFF);
    tile(1, 0x6E, 0x00, 0xFF);  // all colour 2
    tile(1, 0x6F, 0x00, 0xFF);

    // The live screen at world (160, 128); the band shows it from view column 64 and band row 32.
    place(160, 128, 96, 96);
    kestrin_enhanced_observation &o = view->observation;
    o.playing = 1;
    o.small_rooms = 1;
    std::fill(view->surface.get(), view->surface.get() + view->width * view->height, marker);
  }
  void TearDown() override {
    kestrin_enhanced_view_stop(view);
    view = nullptr;
  }
  // A fresh view and game memory for one case of a table.
  void fresh() {
    TearDown();
    SetUp();
  }

  void rom_copy(const std::vector<uint8_t> &image) {
    view->rom.reset(new uint8_t[image.size()]);
    std::memcpy(view->rom.get(), image.data(), image.size());
    view->rom_size = image.size();
  }
  void place(int32_t scroll_x, int32_t scroll_y, int32_t camera_x, int32_t camera_y) {
    view->observation.scroll_x = view->observation.room_x = scroll_x;
    view->observation.scroll_y = view->observation.room_y = scroll_y;
    cx = camera_x;
    cy = camera_y;
    view->composed.edge_area_count = 1;
    view->composed.edge_areas[0] =
        kestrin_enhanced_edge_area{scroll_x, scroll_y, 160, 128, 0, 1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0};
  }
  static void colour(uint8_t *palettes, uint32_t index, uint16_t c) {
    palettes[2 * index] = static_cast<uint8_t>(c);
    palettes[2 * index + 1] = static_cast<uint8_t>(c >> 8);
  }
  void tile(uint32_t bank, uint8_t number, uint8_t low, uint8_t high) {
    uint8_t *data = g.fake->vram + bank * 0x2000 + number * 16u;
    for (uint32_t r = 0; r < 8; ++r) {
      data[2 * r] = low;
      data[2 * r + 1] = high;
    }
  }
  void oam(uint32_t index, uint8_t y, uint8_t x, uint8_t tile_number, uint8_t attributes) {
    uint8_t *e = g.fake->oam + 4 * index;
    e[0] = y;
    e[1] = x;
    e[2] = tile_number;
    e[3] = attributes;
  }
  // Link's object at playfield (x, y) with the game's camera at 0.
  uint8_t *link(uint8_t x, uint8_t y) {
    uint8_t *l = g.object(0, 0);
    l[0] = 1;
    l[4] = 1;
    l[11] = y;
    l[13] = x;
    return l;
  }
  // The surface pixel at playfield (x, y) of the live screen's place.
  uint32_t &at(int32_t x, int32_t y) {
    const kestrin_enhanced_observation &o = view->observation;
    const int32_t column = x + o.scroll_x - cx, row = y + o.scroll_y - cy;
    return view->surface[size_t(row + 16) * view->width + size_t(column)];
  }
  uint32_t &surface(int32_t column, int32_t band_row) {
    return view->surface[size_t(band_row + 16) * view->width + size_t(column)];
  }
  void edges() { ev_overlay_edge_sprites(view, cx, cy); }
  // Pose list (dy, dx, tile, attributes) entries in the ROM.
  void pose(uint16_t address, std::vector<std::array<uint8_t, 4>> entries) {
    rom[address] = static_cast<uint8_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) std::memcpy(&rom[address + 1 + 4 * i], entries[i].data(), 4);
    rom_copy(rom);
  }
  void event(uint32_t type) {
    kestrin_guest_event e{};
    e.type = type;
    ev_large_objects_event(view, &e);
    ev_blurb_event(view, &e);
  }
  // One run of the game's frame routine that drew an object.
  void frame_routine() {
    event(kestrin_guest_event_transition);
    event(9);
    event(kestrin_guest_event_transition_return);
  }

  FakeGuest g;
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000);
  kestrin_enhanced_view *view = nullptr;
  int32_t cx = 0, cy = 0;
};

TEST_F(OverlayTest, SpritesBeyondThePlayfield) {
  struct Case {
    const char *name;
    uint8_t y, x, tile, attributes;
    bool link;
    std::vector<std::array<int32_t, 2>> drawn, not_drawn;  // playfield points
  };
  const std::vector<Case> cases = {
      {"OAM x 4: only its four columns left of the screen",
       72,
       4,
       0x10,
       0,
       false,
       {{-4, 40}, {-1, 40}, {-1, 55}},
       {{0, 40}, {3, 40}, {-5, 40}}},
      {"OAM x 208 lies at -56, wholly outside",
       72,
       208,
       0x10,
       0,
       false,
       {{-56, 40}, {-49, 55}},
       {{-57, 40}, {-48, 40}}},
      {"a non-Link sprite above the playfield is not drawn", 8, 80, 0x10, 0, false, {}, {{72, -24}, {75, -9}}},
      {"Link's sprite above the playfield is", 8, 80, 0x70, 0x08, true, {{72, -24}, {75, -9}}, {{72, 0}}},
      {"a sprite inside the playfield is the game's", 72, 80, 0x10, 0, false, {}, {{72, 40}, {80, 40}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    if (c.link) link(80, 240);  // expected at y -16: OAM y 8
    oam(0, c.y, c.x, c.tile, c.attributes);
    edges();
    for (const auto &p : c.drawn) EXPECT_EQ(at(p[0], p[1]), rgb(red)) << p[0] << "," << p[1];
    for (const auto &p : c.not_drawn) EXPECT_EQ(at(p[0], p[1]), marker) << p[0] << "," << p[1];
  }
}

// While the game moves between rooms with neighbour objects on, the neighbour pictures draw the live room's
// objects: their live sprites beyond the edge are left out; Link's and an object's on its way out are not. The OAM
// shown is a frame behind the game, so the rule holds one frame into the rest.
TEST_F(OverlayTest, ARoomObjectsSpriteIsLeftToTheNeighbourPicturesWhileBusy) {
  struct Case {
    const char *name;
    uint32_t objects, busy, busy_before;
    uint8_t in_use;
    bool drawn;
  };
  const Case cases[] = {
      {"busy with neighbour objects", 1, 1, 0, 1, false},
      {"busy since a frame", 1, 1, 1, 1, false},
      {"the first frame at rest shows the last busy frame's OAM", 1, 0, 1, 1, false},
      {"at rest", 1, 0, 0, 1, true},
      {"neighbour objects off", 0, 1, 1, 1, true},
      {"the first frame at rest with neighbour objects off", 0, 0, 1, 1, true},
      {"the object on its way out", 1, 1, 1, 3, true},
      {"the object on its way out, first frame at rest", 1, 0, 1, 3, true},
  };
  constexpr kestrin::test::SpritePass pass{fill_at, 0xC0B0, 0xCC00};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    g.game.tables.sprite_buffer = kestrin_guest_address(pass.shadow_at, 0);
    view->live_sprites = kestrin_sprites_create(g.guest);
    view->neighbour_objects = c.objects;
    view->observation.not_at_rest = static_cast<int32_t>(c.busy);
    view->composed.busy_before = c.busy_before;
    g.object(2, 1)[0] = c.in_use;
    pass.draw(g, view->live_sprites, {{0xD180, 72, 4, 0x10}});  // the enemy in slot 1, four columns beyond
    edges();
    EXPECT_EQ(at(-4, 40), c.drawn ? rgb(red) : marker);
  }
}

TEST_F(OverlayTest, ABackgroundHidesASpriteByPriority) {
  // The room left of the live screen: every background pixel colour 1 of tile 0.
  std::vector<uint8_t> tiles(12288), maps(2048), attributes(2048);
  for (uint32_t r = 0; r < 8; ++r) tiles[2 * r] = 0xFF;
  struct Case {
    const char *name;
    uint8_t background_attributes, sprite_attributes, tile_low, lcdc;
    bool hidden;
  };
  const Case cases[] = {
      {"the tile's priority bit", 0x80, 0x00, 0xFF, 0x91, true},
      {"the sprite's own priority bit", 0x00, 0x80, 0xFF, 0x91, true},
      {"neither bit", 0x00, 0x00, 0xFF, 0x91, false},
      {"background colour 0 never hides", 0x80, 0x80, 0x00, 0x91, false},
      {"LCDC bit 0 clear: sprites over everything", 0x80, 0x80, 0xFF, 0x90, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(attributes.begin(), attributes.end(), c.background_attributes);
    for (uint32_t r = 0; r < 8; ++r) tiles[2 * r] = c.tile_low;
    kestrin_enhanced_edge_area &left = view->composed.edge_areas[1];
    left = kestrin_enhanced_edge_area{0,      128, 160, 128, 0, 1, tiles.data(), maps.data(), attributes.data(),
                                      c.lcdc, 0,   0,   0,   0};
    view->composed.edge_area_count = 2;
    at(-1, 40) = marker;
    oam(0, 72, 4, 0x10, c.sprite_attributes);
    const uint32_t before = view->overlays.hidden_pixels;
    edges();
    EXPECT_EQ(at(-1, 40), c.hidden ? marker : rgb(red));
    EXPECT_EQ(view->overlays.hidden_pixels - before, c.hidden ? 64u : 0u);
    // A dark area gives no priority.
    left.dark = 1;
    at(-1, 40) = marker;
    edges();
    EXPECT_EQ(at(-1, 40), rgb(red));
  }
  uint32_t frames = 0;
  EXPECT_EQ(kestrin_enhanced_view_sprite_hidden(view, &frames), 128u);
  EXPECT_EQ(frames, 2u);
}

TEST_F(OverlayTest, LinkColumn) {
  link(80, 60);  // expected at OAM (80, 84)
  struct Case {
    uint8_t y, x, tile, attributes;
    int column;
  };
  // clang-format off
  const Case cases[] = {
      {84, 80, 0x70, 0x08, 0},  {84, 83, 0x70, 0x08, 0},  {84, 76, 0x70, 0x08, 0},  {84, 75, 0x70, 0x08, -1},
      {84, 84, 0x70, 0x08, 1},  {84, 91, 0x70, 0x08, 1},  {84, 92, 0x70, 0x08, -1},
      {82, 80, 0x70, 0x08, 0},  {81, 80, 0x70, 0x08, -1}, {92, 80, 0x70, 0x08, 0},  {93, 80, 0x70, 0x08, -1},
      {84, 80, 0x73, 0x08, 0},  {84, 80, 0x74, 0x08, -1}, {84, 80, 0x70, 0x00, -1}, {84, 80, 0x70, 0x6F, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    const uint8_t entry[4] = {c.y, c.x, c.tile, c.attributes};
    EXPECT_EQ(ev_link_column(view, entry), c.column) << int(c.y) << " " << int(c.x) << " " << int(c.tile);
  }
  // Differences are taken as signed bytes: Link at x 2 and a sprite at OAM x 254 is his left half.
  link(2, 60);
  const uint8_t wrapped[4] = {84, 254, 0x70, 0x08};
  EXPECT_EQ(ev_link_column(view, wrapped), 0);
  // As a screen step ends the place comes from the observation.
  view->observation.screen_step_end = 1;
  view->observation.link_x = 160 + 20;
  view->observation.link_y = 128 + 30;
  const uint8_t stepped[4] = {54, 24, 0x70, 0x08};
  EXPECT_EQ(ev_link_column(view, stepped), 1);
}

TEST_F(OverlayTest, LinkAtOamXZeroOnLandAndInWater) {
  struct Case {
    const char *name;
    uint8_t link_x;
    uint8_t swimming, area_flags;
    bool partner;
    bool taken;
    uint32_t left_line;
  };
  const Case cases[] = {
      {"on land at the left edge", 2, 0, 0, false, true, 1},
      {"on land three pixels in", 3, 0, 0, true, false, 0},
      {"swimming, the right half at OAM x 8", 3, 1, 0, true, true, 0},
      {"swimming without the right half", 3, 1, 0, false, false, 0},
      {"in water by the area flags", 3, 0, 0x40, true, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    link(c.link_x, 60);
    *g.at(swim_at) = c.swimming;
    *g.at(area_flags_at) = c.area_flags;
    oam(0, 84, 0, 0x70, 0x08);
    if (c.partner) oam(1, 84, 8, 0x72, 0x08);
    edges();
    EXPECT_EQ(at(-8, 52), c.taken ? rgb(red) : marker);
    EXPECT_EQ(kestrin_enhanced_view_link_left_line_frames(view), c.left_line);
    EXPECT_EQ(view->overlays.link_made, c.taken && (c.swimming || c.area_flags) ? 1u : 0u);
  }
}

TEST_F(OverlayTest, LinksMissingHalfIsMadeUp) {
  struct Case {
    const char *name;
    uint8_t oam_x, link_x, attributes;
    bool mirrored_pose, transition;
    int32_t column;                  // first playfield column of the made-up half
    uint32_t left_four, right_four;  // its colours
  };
  const Case cases[] = {
      {"a right half after a left half", 160, 160, 0x08, false, true, 160, rgb(blue), rgb(blue)},
      {"the x flip takes the tile before", 160, 160, 0x28, false, true, 160, rgb(green), rgb(green)},
      {"a left half before a right half", 8, 0, 0x08, false, true, -8, rgb(red), rgb(blue)},
      {"a pose mirroring one tile mirrors the half shown", 160, 160, 0x08, true, true, 160, rgb(blue), rgb(red)},
      {"nothing outside a transition", 160, 160, 0x08, false, false, 160, marker, marker},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    uint8_t *l = link(c.link_x, 60);
    if (c.mirrored_pose) {
      pose(pose_at, {{0, 0, 0x70, 0x00}, {0, 8, 0x70, 0x20}});
      l[0x1A] = 0x80;
      l[0x1E] = pose_at & 0xFF;
      l[0x1F] = pose_at >> 8;
    }
    view->observation.in_transition = c.transition ? 1 : 0;
    oam(0, 84, c.oam_x, c.oam_x == 8 ? 0x72 : 0x70, c.attributes);
    edges();
    EXPECT_EQ(at(c.column, 52), c.left_four);
    EXPECT_EQ(at(c.column + 7, 67), c.right_four);
    EXPECT_EQ(view->overlays.link_made, c.transition ? 1u : 0u);
    int32_t least_x = 0, least_y = 0;
    EXPECT_EQ(kestrin_enhanced_view_link_drawn(view, &least_x, &least_y), 1u);
    EXPECT_EQ(least_x, c.transition ? std::min<int32_t>(c.column, c.oam_x - 8) : c.oam_x - 8);
    EXPECT_EQ(least_y, 52);
  }
}

TEST_F(OverlayTest, LinkIsBuiltFromHisPoseWhenTheGameShowsNone) {
  pose(pose_at, {{0, 0, 0x10, 0x00}, {0, 8, 0x10, 0x00}});
  uint8_t *l = link(4, 60);  // his pose at screen x -4 and 4
  l[0x1A] = 0x80;
  l[0x1E] = pose_at & 0xFF;
  l[0x1F] = pose_at >> 8;
  view->observation.in_transition = 1;
  edges();
  EXPECT_EQ(view->overlays.link_built, 1u);
  EXPECT_EQ(kestrin_enhanced_view_link_built_frames(view), 1u);
  int32_t least_x = 0, least_y = 0;
  EXPECT_EQ(kestrin_enhanced_view_link_drawn(view, &least_x, &least_y), 2u);
  EXPECT_EQ(least_x, -4);
  EXPECT_EQ(at(-4, least_y), rgb(red));
  EXPECT_EQ(at(0, least_y), marker);  // layer 1: the playfield stays the game's
  // As a screen step ends the built Link is drawn inside the playfield too, and counted as chained.
  view->observation.in_transition = 0;
  view->observation.screen_step_end = 1;
  edges();
  EXPECT_EQ(at(0, least_y), rgb(red));
  uint32_t empty = 9;
  EXPECT_EQ(kestrin_enhanced_view_link_chained_frames(view, &empty), 1u);
  EXPECT_EQ(empty, 0u);
  // A Link sprite visible on the hardware: nothing is built; his column seen in OAM with none visible counts
  // an unshown frame.
  view->observation.screen_step_end = 0;
  view->observation.in_transition = 1;
  oam(0, 84, 4, 0x70, 0x08);
  edges();
  EXPECT_EQ(view->overlays.link_built, 0u);
  EXPECT_EQ(kestrin_enhanced_view_link_unshown_frames(view), 0u);
  oam(0, 84, 170, 0x70, 0x08);  // past the hardware's right end, and left to another overlay
  link(170, 60);
  view->overlays.large_mask = 1;
  edges();
  EXPECT_EQ(view->overlays.link_built, 0u);
  EXPECT_EQ(kestrin_enhanced_view_link_unshown_frames(view), 1u);
}

TEST_F(OverlayTest, LinksMadeAndBuiltPixelsGoToTheSubpixelLayer) {
  struct Case {
    const char *name;
    bool built, layer_stage;
    int32_t made_link;
    uint32_t made;  // pixels reported
  };
  const Case cases[] = {
      {"a made-up right half: its 128 pixels, Link completed", false, true, kestrin_subpixel_made_completed, 128},
      {"Link built from his pose: the 8 columns left of the screen", true, true, kestrin_subpixel_made_built, 8 * 16},
      {"without the layer stage nothing is reported", false, false, kestrin_subpixel_made_completed, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    kestrin_enhanced_view_set_subpixel(view, 1);
    view->subpixel.layer_stage = c.layer_stage ? 1 : 0;
    view->observation.in_transition = 1;
    oam(5, 84, 4, 0x10, 0);  // an enemy beyond the left edge stays in the band
    if (c.built) {
      pose(pose_at, {{0, 0, 0x10, 0x00}, {0, 8, 0x10, 0x00}});
      uint8_t *l = link(0, 60);  // his pose at screen x -8 and 0
      l[0x1A] = 0x80;
      l[0x1E] = pose_at & 0xFF;
      l[0x1F] = pose_at >> 8;
    } else {
      link(160, 60);
      oam(0, 84, 160, 0x70, 0x08);  // his left half at the right edge
    }
    edges();
    EXPECT_EQ(view->subpixel.made_link, c.made_link);
    ASSERT_EQ(view->subpixel.made_count, c.made);
    if (c.made == 0) continue;
    const kestrin_subpixel_made_pixel &first = view->subpixel.made[0];
    const int32_t x = first.x - (view->observation.scroll_x - cx), y = first.y - (view->observation.scroll_y - cy);
    EXPECT_EQ(first.before, marker);
    EXPECT_EQ(first.drawn, at(x, y));
    EXPECT_EQ(first.drawn, c.built ? rgb(red) : rgb(blue));
    for (uint32_t i = 0; i < c.made; ++i) {
      EXPECT_GE(view->subpixel.made[i].x - (view->observation.scroll_x - cx), c.built ? -8 : 160);
    }
  }
  // The next frame without Link made up clears the list.
  view->observation.in_transition = 0;
  std::memset(g.fake->oam, 0, sizeof g.fake->oam);
  edges();
  EXPECT_EQ(view->subpixel.made_link, kestrin_subpixel_made_none);
  EXPECT_EQ(view->subpixel.made_count, 0u);
}

TEST_F(OverlayTest, TheLargeObjectsRingFromTheFrameRoutinesEvents) {
  view->observation.large_rooms = 1;
  view->observation.group = 4;
  view->observation.room = 0x21;
  *g.at(group_at) = 4;
  *g.at(room_at) = 0x21;
  *g.at(large_at) = 1;
  *g.at(fill_at) = 2 * 4;  // the drawing pass starts at OAM index 2
  pose(enemy_pose_at, {{0, 0, 0x10, 0x00}, {0, 8, 0x10, 0x00}});
  uint8_t *enemy = g.object(2, 0);
  enemy[0] = 1;
  enemy[0x0B] = 60;
  enemy[0x0D] = 4;
  enemy[0x1A] = 0x80;
  enemy[0x1E] = enemy_pose_at & 0xFF;
  enemy[0x1F] = enemy_pose_at >> 8;
  uint8_t *shadow = g.at(0xCC00);
  // Three frames of the game, each leaving a shadow OAM of its own.
  for (uint8_t frame = 1; frame <= 3; ++frame) {
    shadow[159] = frame;
    frame_routine();
  }
  ASSERT_EQ(view->overlays.large[0].valid, 1u);
  EXPECT_EQ(view->overlays.first_index, 2u);
  // The oldest capture still matches the OAM shown.
  std::memcpy(g.fake->oam, shadow, 160);
  g.fake->oam[159] = 1;
  ev_overlay_large_objects(view, cx, cy);
  const uint64_t mask = view->overlays.large_mask;
  EXPECT_NE(mask, 0u);
  EXPECT_EQ(mask & ~(uint64_t{0xF} << 2), 0u);  // the pass's indices from 2
  EXPECT_EQ(at(-4, 44), rgb(red));              // the enemy's first sprite at screen (-4, 60), playfield y 60 - 16
  EXPECT_EQ(at(-1, 59), rgb(red));
  EXPECT_EQ(at(4, 44), marker);
  // A fourth frame replaces it: no capture matches, nothing drawn.
  shadow[159] = 4;
  frame_routine();
  ev_overlay_large_objects(view, cx, cy);
  EXPECT_EQ(view->overlays.large_mask, 0u);
  EXPECT_EQ(view->overlays.large_uncaptured_frames, 1u);
  // A frame routine that drew no object, or ran in scroll mode 8, captures nothing.
  const uint32_t next = view->overlays.large_next;
  event(kestrin_guest_event_transition);
  event(kestrin_guest_event_transition_return);
  *g.at(scroll_mode_at) = 8;
  frame_routine();
  EXPECT_EQ(view->overlays.large_next, next);
}

TEST_F(OverlayTest, TheAreaBlurbIsDrawnFixedToTheView) {
  struct Case {
    const char *name;
    uint8_t x;
    int32_t column;  // view column of its first entry drawn again
  };
  const Case cases[] = {{"at x 120 in a 320 view: at 224", 120, 224 - 16}, {"at x 16: unchanged", 16, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    kestrin_enhanced_view_set_size(view, 320 | uint64_t{240} << 32);
    ASSERT_EQ(view->width, 320u);
    std::fill(view->surface.get(), view->surface.get() + view->width * view->height, marker);
    place(160, 128, 80, 128);
    kestrin_enhanced_view_set_subpixel(view, 1);
    uint8_t *registers = g.at(0xC040);
    registers[0] = 0x91;
    uint8_t *blurb = g.object(1, 3);
    blurb[0] = 1;
    blurb[1] = kestrin_overlay_blurb_id;
    blurb[11] = 20;
    blurb[13] = c.x;
    for (uint32_t k = 0; k < 4; ++k) oam(k, 44, static_cast<uint8_t>(c.x - 8 + 8 * k), 0x10, 0);
    ev_find_area_blurb(view);
    ASSERT_EQ(view->overlays.blurb_found, 1u);
    EXPECT_EQ(view->overlays.blurb_mask, 0xFu);
    ev_overlay_area_blurb(view, cx, cy);
    EXPECT_EQ(surface(c.column, 12), rgb(red));
    EXPECT_EQ(surface(c.column + 31, 27), rgb(red));
    EXPECT_EQ(surface(c.column + 32, 12), marker);
    // Its four columns are one screen-fixed rectangle for the sub-pixel camera (rows counting the status bar).
    const kestrin_frame_rect *fixed = nullptr;
    ASSERT_EQ(kestrin_enhanced_view_subpixel_fixed(view, &fixed), 1u);
    EXPECT_EQ(fixed[0].x, uint32_t(c.column));
    EXPECT_EQ(fixed[0].y, 12u + 16u);
    EXPECT_EQ(fixed[0].width, 32u);
    EXPECT_EQ(fixed[0].height, 16u);
    // Taken out of the world where the game drew it.
    if (c.x > 16) {
      EXPECT_EQ(at(c.x - 16, 12), rgb(grey));
    }
  }
}

TEST_F(OverlayTest, TheBlurbsEntriesAndCaptures) {
  uint8_t *blurb = g.object(1, 0);
  blurb[0] = 1;
  blurb[1] = kestrin_overlay_blurb_id;
  blurb[11] = 20;
  // Entries on its row at OAM x 242, 250, 2 and 10, and one a row lower.
  const uint8_t xs[] = {242, 250, 2, 10};
  for (uint32_t k = 0; k < 4; ++k) oam(k, 44, xs[k], 0x10, 0);
  oam(4, 45, 250, 0x10, 0);
  struct Case {
    const char *name;
    uint8_t x, state;
    uint64_t mask;
  };
  const Case cases[] = {
      {"x 250: its columns from 16 left of it, OAM x 2 and 10 wrapped", 250, 0, 0xF},
      {"x 250 leaving in state 3 counts from -6: the same columns", 250, 3, 0xF},
      {"x 18: OAM x 10 at d 0; OAM x 2 at d -8 (248) is not below 32", 18, 0, 0x8},
      {"x 2: OAM x 250 at d 0 (wrapped), 2 and 10 at d 8 and 16", 2, 0, 0xE},
  };
  for (const Case &c : cases) {
    blurb[13] = c.x;
    blurb[4] = c.state;
    ev_find_area_blurb(view);
    EXPECT_EQ(view->overlays.blurb_mask, c.mask) << c.name;
  }
  // A capture of the OAM shown made while no blurb existed: none is found although there is one now.
  blurb[13] = 250;
  blurb[4] = 0;
  std::memcpy(g.at(0xCC00), g.fake->oam, 160);
  blurb[0] = 0;
  frame_routine();
  blurb[0] = 1;
  ev_find_area_blurb(view);
  EXPECT_EQ(view->overlays.blurb_found, 0u);
  // Another OAM shown: the live blurb object is taken.
  g.fake->oam[159] = 1;
  ev_find_area_blurb(view);
  EXPECT_EQ(view->overlays.blurb_found, 1u);
  EXPECT_EQ(view->overlays.blurb_mask, 0xFu);
  // A capture with the blurb at the game's camera then.
  std::memcpy(g.at(0xCC00), g.fake->oam, 160);
  *g.at(camera_x_at) = 248;
  frame_routine();
  blurb[0] = 0;
  ev_find_area_blurb(view);
  EXPECT_EQ(view->overlays.blurb_found, 1u);
  EXPECT_EQ(view->overlays.blurb_camera_x, 248);
  EXPECT_EQ(view->overlays.blurb_mask, 0xEu);  // OAM x 250, 2 and 10 are d 0, 8 and 16 at camera 248
}

TEST_F(OverlayTest, TheWarpCurtain) {
  const uint32_t a = 0xFF00AA00u, b = 0xFF0000BBu, other = 0xFF777777u;
  std::fill(std::begin(g.core->pixels), std::end(g.core->pixels), other);
  *g.at(scroll_mode_at) = 2;
  *g.at(states_at) = 1;
  *g.at(states_at + 1) = 2;
  // Playfield column u lies at view column u + 64, row p at band row p + 32.
  const auto column = [&](int32_t u, int32_t p) { return at(u, p); };
  const auto curtain = [&](uint8_t left, uint8_t right) {
    *g.at(columns_at) = left;
    *g.at(columns_at + 1) = right;
    std::fill(view->surface.get(), view->surface.get() + view->width * view->height, marker);
    ev_overlay_warp_curtain(view, cx, cy);
  };
  // The opening over the whole screen, no colour known yet: black beside the screen only.
  curtain(31, 20);
  EXPECT_EQ(column(-1, 40), 0xFF000000u);
  EXPECT_EQ(column(160, -1), 0xFF000000u);
  EXPECT_EQ(column(0, -1), marker);
  EXPECT_EQ(column(159, 95), marker);
  // Columns 6 and 14 around the middle map column 10: the opening is playfield 56..111. Column 4 is sampled
  // on rows 0, 16, ... 112: five of a, three of b.
  for (uint32_t k = 0; k < 8; ++k) g.core->pixels[(16 + 16 * k) * 160 + 4] = k < 5 ? a : b;
  curtain(6, 14);
  EXPECT_EQ(column(10, -1), a);
  EXPECT_EQ(column(10, 0), marker);
  EXPECT_EQ(column(55, -32), a);
  EXPECT_EQ(column(56, -1), marker);
  EXPECT_EQ(column(111, -1), marker);
  EXPECT_EQ(column(112, -1), a);
  EXPECT_EQ(column(112, 95), marker);
  EXPECT_EQ(column(-1, 40), a);
  EXPECT_EQ(column(-64, 95), a);
  // The colour is remembered for a frame that has no column to sample.
  curtain(31, 20);
  EXPECT_EQ(column(-1, 40), a);
  // A tie goes to the colour seen first.
  for (uint32_t k = 0; k < 8; ++k) g.core->pixels[(16 + 16 * k) * 160 + 4] = k < 4 ? b : a;
  curtain(6, 14);
  EXPECT_EQ(column(-1, 40), b);
  // Outside the curtain effect nothing is drawn.
  *g.at(states_at + 1) = 3;
  curtain(6, 14);
  EXPECT_EQ(column(-1, 40), marker);
}

}  // namespace
}  // namespace view_overlays_test
