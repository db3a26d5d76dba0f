// Hand-off objects on a view over a fake core: pairing by creation rank, the hand-off armed by a room load during
// a screen scroll, the appearing fade of objects the neighbour picture lacked, the records of paired objects with
// their counts, the kept left image's vanishing fade and the orphans.
#include "view/view_handoff.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/core.h"
#include "support/fake_guest.h"
#include "view/view.h"
#include "view/view_state.h"
#include "world/ghost.h"

namespace view_handoff_test {
namespace {

using kestrin::test::FakeGuest;

constexpr uint16_t scroll_mode_at = 0xC0A0, group_at = 0xC0A1, room_at = 0xC0A2, fill_at = 0xC0E0, pointer_at = 0xC0D0,
                   shadow_oam_at = 0xCC00, registers_at = 0xC0F0;
constexpr uint8_t lcdc = 0x83;  // display, objects (8x8), background
constexpr uint8_t entered_room = 0x01, enemy_id = 0x30;
constexpr int32_t band_x = 160 - 48;  // the live screen (room 0x01) at band columns 48..207
constexpr uint32_t black = 0xFF000000u, white = 0xFFFFFFFFu;

using kestrin::test::hook_event;

kestrin_object_snapshot object(uint8_t object_class, uint8_t slot, uint8_t creation, uint8_t id = enemy_id) {
  kestrin_object_snapshot o{};
  o.object_class = object_class;
  o.slot = slot;
  o.creation = creation;
  o.in_use = 1;
  o.identity[0] = id;
  o.identity_at_load[0] = id;
  return o;
}

// A sprite an object drew: its OAM place and the object's class and slot.
struct Sprite {
  uint8_t object_class, slot, y, x;
};

struct HandoffView {
  HandoffView() {
    auto &t = g.game.tables;
    const auto at = [](uint16_t a) { return kestrin_guest_address(a, 0); };
    t.scroll_mode = at(scroll_mode_at);
    t.active_group = at(group_at);
    t.active_room = at(room_at);
    t.oam_fill = at(fill_at);
    t.sprite_buffer = at(shadow_oam_at);
    t.lcdc_copy = at(registers_at);
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    view->live_sprites = kestrin_sprites_create(g.guest);
    view->live_objects = kestrin_objects_create(g.guest);
    view->neighbour_objects = 1;
    view->frame = 100;
    *g.at(registers_at) = lcdc;
    g.fake->io[0x40] = lcdc;
    // Tile 2 of bank 0 is solid colour 3; object colours are red, the background black.
    std::memset(g.fake->vram + 32, 0xFF, 16);
    for (uint32_t i = 0; i < 64; i += 2) g.fake->obj_palette[i] = 0x1F;
    kestrin_enhanced_observation &o = view->observation;
    o.scroll_x = 160;
    o.scroll_y = 0;
    o.epoch = 5;
  }
  ~HandoffView() { kestrin_enhanced_view_stop(view); }

  void feed(const kestrin_guest_event &e) { ev_objects_event(view, &e); }
  // A room load: begun with the scroll mode given, enemies created in the slots given, loaded into room 0x01.
  void load(uint8_t scroll_mode, const std::vector<uint8_t> &slots, uint8_t id = enemy_id) {
    *g.at(scroll_mode_at) = scroll_mode;
    feed(hook_event(kestrin_guest_event_room_load));
    for (uint8_t slot : slots) {
      uint8_t *o = g.object(2, slot);
      std::memset(o, 0, 64);
      o[0] = 1;
      o[1] = id;
      o[4] = 1;
      o[0x1A] = 0x80;
      feed(hook_event(5, static_cast<uint8_t>(0xD0 + slot)));
    }
    *g.at(group_at) = 0;
    *g.at(room_at) = entered_room;
    feed(hook_event(kestrin_guest_event_room_loaded));
  }
  // The game's drawing pass: each sprite (tile 2) into the shadow OAM through its object's draw, then to OAM.
  void draw(const std::vector<Sprite> &sprites) {
    uint8_t *shadow = g.at(shadow_oam_at);
    std::memset(shadow, 0, 160);
    *g.at(fill_at) = 0;
    feed(hook_event(kestrin_guest_event_transition));
    for (size_t i = 0; i < sprites.size(); ++i) {
      const Sprite &s = sprites[i];
      const uint16_t address = static_cast<uint16_t>(0xD000 + 256 * s.slot + 64 * s.object_class);
      *g.at(pointer_at) = static_cast<uint8_t>(address);
      *g.at(pointer_at + 1) = static_cast<uint8_t>(address >> 8);
      feed(hook_event(kestrin_sprites_event_draw, pointer_at >> 8, pointer_at & 0xFF));
      uint8_t *entry = shadow + 4 * i;
      entry[0] = s.y;
      entry[1] = s.x;
      entry[2] = 2;
      *g.at(fill_at) = static_cast<uint8_t>(4 * (i + 1));
      feed(hook_event(kestrin_sprites_event_drawn));
    }
    feed(hook_event(kestrin_guest_event_transition_return));
    std::memcpy(g.fake->oam, shadow, 160);
  }
  // The room entered as its neighbour picture captured it: enemies with these slots and creation numbers, each
  // drawn at (y, x) by a tag of its own.
  kestrin_enhanced_entry &capture(uint8_t room, const std::vector<std::array<uint8_t, 4>> &objects) {
    kestrin_enhanced_entry &e = view->cache.entries[room];
    ev_clear_entry(&e);
    e.in_use = e.has_picture = 1;
    e.group = 0;
    e.room = room;
    e.registers[0] = lcdc;
    for (const auto &[slot, creation, y, x] : objects) {
      const uint32_t i = e.object_count++;
      e.objects[i] = object(2, slot, creation);
      e.objects[i].identity[3] = 1;
      e.objects[i].drawn_y = static_cast<uint16_t>((y - 16) << 8);
      e.objects[i].drawn_x = static_cast<uint8_t>(x - 8);
      e.oam[4 * i] = y;
      e.oam[4 * i + 1] = x;
      e.tags[e.tag_count++] = {static_cast<uint8_t>(i), 1, 2, slot, 0};
    }
    return e;
  }
  uint32_t &pixel(int32_t band_column, int32_t band_row) {
    return view->surface[static_cast<size_t>(band_row + 16) * view->width + static_cast<size_t>(band_column)];
  }
  void fill(uint32_t colour) { std::fill(view->surface.get(), view->surface.get() + 256 * 144, colour); }
  void appear() {
    ++view->frame;
    ev_fade_appearing(view, band_x, 0);
  }

  FakeGuest g;
  kestrin_enhanced_view *view = nullptr;
};

TEST(HandoffTest, PairsByCreationRankWithinClassAndIdentityBytes) {
  kestrin_enhanced_entry entry{};
  entry.object_count = 5;
  entry.objects[0] = object(2, 4, 1);
  entry.objects[1] = object(2, 5, 2, 0x31);  // another kind
  entry.objects[2] = object(2, 6, 3);
  entry.objects[3] = object(2, 7, 0);  // not numbered: never a pair
  entry.objects[4] = object(2, 8, 4);
  entry.objects[4].randomly_placed = 1;
  for (uint8_t i = 0; i < 5; ++i) entry.tags[entry.tag_count++] = {i, 1, 2, static_cast<uint8_t>(4 + i), 0};
  // The live objects were made in another order and slots: creation 9 is the first of its kind, 12 the second.
  const std::array<kestrin_object_snapshot, 4> live{object(2, 1, 12), object(2, 2, 9), object(2, 3, 10, 0x31),
                                                    object(1, 0, 2)};
  EXPECT_EQ(paired_shown(&entry, &live[1], live.data(), 4), &entry.objects[0]);
  EXPECT_EQ(paired_shown(&entry, &live[0], live.data(), 4), &entry.objects[2]);
  EXPECT_EQ(paired_shown(&entry, &live[2], live.data(), 4), &entry.objects[1]);
  EXPECT_EQ(paired_shown(&entry, &live[3], live.data(), 4), nullptr);  // another class
  EXPECT_EQ(paired_shown(nullptr, &live[1], live.data(), 4), nullptr);

  // The third of the kind pairs with a randomly placed capture: none; a live object placed at random or not
  // numbered pairs with nothing.
  const std::array<kestrin_object_snapshot, 3> three{object(2, 1, 1), object(2, 2, 2), object(2, 3, 3)};
  EXPECT_EQ(paired_shown(&entry, &three[2], three.data(), 3), nullptr);
  kestrin_object_snapshot random = three[0], unnumbered = three[0];
  random.randomly_placed = 1;
  unnumbered.creation = 0;
  EXPECT_EQ(paired_shown(&entry, &random, three.data(), 3), nullptr);
  EXPECT_EQ(paired_shown(&entry, &unnumbered, three.data(), 3), nullptr);

  // A capture drawn only by the shadow routine, or an entry without tags, shows nothing to pair with.
  entry.tags[0].shadow = 1;
  EXPECT_EQ(paired_shown(&entry, &three[0], three.data(), 3), nullptr);
  entry.tags[0].shadow = 0;
  entry.tag_count = 0;
  EXPECT_EQ(paired_shown(&entry, &three[0], three.data(), 3), nullptr);
}

TEST(HandoffTest, AnObjectThePictureLackedFadesInBySixteenths) {
  HandoffView h;
  h.capture(entered_room, {});
  h.load(8, {3});
  h.view->observation.not_at_rest = 1;
  h.draw({{2, 3, 0x40, 0x30}});
  // The sprite covers screen x 40..47, rows 32..39: band columns 88..95.
  for (uint32_t frame = 1; frame <= 17; ++frame) {
    h.fill(white);
    h.appear();
    const uint32_t shown = frame < 16 ? (255 * 16 * frame) >> 8 : 255;
    EXPECT_EQ(h.pixel(88, 32), 0xFF000000u | shown * 0x010101u) << frame;
    EXPECT_EQ(h.pixel(95, 39), 0xFF000000u | shown * 0x010101u) << frame;
    EXPECT_EQ(h.pixel(96, 39), white) << frame;
    EXPECT_EQ(h.pixel(88, 40), white) << frame;
  }
  uint32_t frames = 0, objects = 0;
  kestrin_enhanced_view_fade_counts(h.view, &frames, &objects);
  EXPECT_EQ(frames, 15u);
  EXPECT_EQ(objects, 1u);
}

TEST(HandoffTest, AWarpArmsNothing) {
  HandoffView h;
  h.capture(entered_room, {});
  h.load(1, {3});
  h.view->observation.not_at_rest = 1;
  h.draw({{2, 3, 0x40, 0x30}});
  h.fill(white);
  h.appear();
  EXPECT_EQ(h.pixel(88, 32), white);
  uint32_t frames = 1, objects = 1, made = 1;
  kestrin_enhanced_view_fade_counts(h.view, &frames, &objects);
  kestrin_enhanced_view_handoff_counts(h.view, &made, nullptr, nullptr, nullptr);
  EXPECT_EQ(frames + objects + made, 0u);
}

TEST(HandoffTest, AnObjectThePictureShowedIsFollowedNotFaded) {
  HandoffView h;
  // Captured at screen (0x40 - 16, 0x30 - 8), the live enemy stands there too.
  h.capture(entered_room, {{{7, 1, 0x40, 0x30}}});
  h.load(8, {3});
  h.g.object(2, 3)[0x0B] = 0x40 - 16;
  h.g.object(2, 3)[0x0D] = 0x30 - 8;
  h.view->observation.not_at_rest = 1;
  h.draw({{2, 3, 0x40, 0x30}});
  h.fill(white);
  h.appear();
  EXPECT_EQ(h.pixel(88, 32), white);
  uint32_t made = 0, moved = 9, hidden = 9, open = 9;
  kestrin_enhanced_view_handoff_counts(h.view, &made, &moved, &hidden, &open);
  EXPECT_EQ(made, 1u);
  EXPECT_EQ(moved + hidden + open, 0u);
  uint32_t objects = 9;
  kestrin_enhanced_view_fade_counts(h.view, nullptr, &objects);
  EXPECT_EQ(objects, 0u);
}

TEST(HandoffTest, RecordsCountMovedHiddenAndOpen) {
  // The record's box in the world: room 0x01's origin (160, 0) plus OAM x - 8 and OAM y - 32.
  struct Case {
    const char *what;
    uint8_t drawn_flag, state, x;
    uint8_t oam_y;
    uint32_t moved, hidden, open;
  };
  // clang-format off
  const Case cases[] = {
      {"shown where the picture had it",  0x80, 1, 0x30 - 8, 0x40, 0, 0, 0},
      {"shown elsewhere",                 0x80, 1, 0x31 - 8, 0x40, 1, 0, 0},
      {"invisible on screen",             0x00, 1, 0x30 - 8, 0x40, 0, 3, 1},
      {"back in state 0 on screen",       0x80, 0, 0x30 - 8, 0x40, 0, 3, 1},
      {"invisible off screen",            0x00, 1, 0x30 - 8, 0x10, 0, 0, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    HandoffView h;
    // OAM y 0x10 puts the box's rows at -16..-9 of the room, above the game's screen.
    h.capture(entered_room, {{{7, 1, c.oam_y, 0x30}}});
    h.view->cache.entries[entered_room].objects[0].drawn_y = (0x40 - 16) << 8;
    h.load(8, {3});
    uint8_t *live = h.g.object(2, 3);
    live[0x0B] = 0x40 - 16;
    live[0x0D] = c.x;
    live[0x1A] = c.drawn_flag;
    live[4] = c.state;
    h.view->observation.not_at_rest = 1;
    h.draw({});
    for (int i = 0; i < 3; ++i) h.appear();
    h.load(8, {});  // the next room: what is still open counts
    uint32_t made = 0, moved = 0, hidden = 0, open = 0;
    kestrin_enhanced_view_handoff_counts(h.view, &made, &moved, &hidden, &open);
    EXPECT_EQ(made, 1u) << c.what;
    EXPECT_EQ(moved, c.moved) << c.what;
    EXPECT_EQ(hidden, c.hidden) << c.what;
    EXPECT_EQ(open, c.open) << c.what;
  }
}

TEST(HandoffTest, TheHandoffEndsSixteenFramesIntoNormalPlayCountingOrphans) {
  HandoffView h;
  // Two enemies in the picture; only the first has a live counterpart.
  h.capture(entered_room, {{{7, 1, 0x40, 0x30}}, {{8, 2, 0x50, 0x30}}});
  h.load(8, {3});
  h.draw({{2, 3, 0x40, 0x30}});
  h.view->observation.not_at_rest = 0;
  for (int i = 0; i < 17; ++i) h.appear();
  EXPECT_EQ(kestrin_enhanced_view_handoff_orphans(h.view), 0u);
  EXPECT_EQ(h.view->handoff.armed, 1u);
  h.appear();
  EXPECT_EQ(kestrin_enhanced_view_handoff_orphans(h.view), 1u);
  EXPECT_EQ(h.view->handoff.armed, 0u);
  h.appear();
  EXPECT_EQ(kestrin_enhanced_view_handoff_orphans(h.view), 1u);
}

TEST(HandoffTest, BesideOrphansCountsTheEntrysObjectsTheResultLacks) {
  HandoffView h;
  kestrin_enhanced_entry &e = h.capture(0x02, {{{7, 1, 0x40, 0x30}}, {{8, 2, 0x50, 0x30}}});
  auto result = std::make_unique<kestrin_ghost_result>();
  result->group = 0;
  result->room = 0x02;
  result->objects[0] = object(2, 9, 1);
  result->objects[1] = object(2, 10, 2);
  result->object_count = 2;
  result->tags[0] = {0, 1, 2, 9, 0};
  result->tags[1] = {1, 1, 2, 10, 1};  // drawn by the shadow routine alone: not shown
  result->tag_count = 2;
  h.view->schedule.toward[1] = 0x02;
  for (uint32_t side : {0u, 2u, 3u}) h.view->schedule.toward[side] = kestrin_enhanced_large_cache;
  EXPECT_EQ(kestrin_enhanced_view_beside_orphans(h.view, 1, result.get()), 1);
  EXPECT_EQ(kestrin_enhanced_view_beside_orphans(h.view, 0, result.get()), -1);
  EXPECT_EQ(kestrin_enhanced_view_beside_orphans(h.view, 4, result.get()), -1);
  EXPECT_EQ(kestrin_enhanced_view_beside_orphans(h.view, 1, nullptr), -1);
  e.stale_since = 7;
  EXPECT_EQ(kestrin_enhanced_view_beside_orphans(h.view, 1, result.get()), -1);
  e.stale_since = 0;
  e.failed = 1;
  EXPECT_EQ(kestrin_enhanced_view_beside_orphans(h.view, 1, result.get()), -1);
  e.failed = 0;
  result->room = 0x03;
  EXPECT_EQ(kestrin_enhanced_view_beside_orphans(h.view, 1, result.get()), -1);
}

// The left room (0x00) kept with its enemies' sprites, the live screen moving into room 0x01.
struct VanishView : HandoffView {
  VanishView() {
    kept_oam.fill(0);
    view->observation.scroll_x = 0;
    view->observation.in_transition = 1;
    view->observation.not_at_rest = 1;
  }
  // Keeps the left image with an enemy sprite at each (y, x); each enemy's latched position is where it drew.
  void keep(const std::vector<std::array<uint8_t, 2>> &sprites) {
    for (size_t i = 0; i < sprites.size(); ++i) {
      const auto slot = static_cast<uint8_t>(i);
      kept_oam[4 * i] = sprites[i][0];
      kept_oam[4 * i + 1] = sprites[i][1];
      kept_oam[4 * i + 2] = 2;
      tags[i] = {slot, 1, 2, slot, 0};
      objects[i] = object(2, slot, static_cast<uint8_t>(i + 1));
      objects[i].position[1] = static_cast<uint8_t>(sprites[i][0] - 16);
      objects[i].position[3] = static_cast<uint8_t>(sprites[i][1] - 8);
    }
    kestrin_ppu_snapshot s{g.fake->vram,        kept_oam.data(),      g.fake->bg_palette,
                           g.fake->obj_palette, view->identity.get(), {}};
    std::fill(std::begin(s.lines), std::end(s.lines), kestrin_ppu_line{lcdc, 0, 0, 0, 0});
    std::vector<uint32_t> screen(160 * 144);
    kestrin_ppu_render(&s, screen.data());
    std::copy(screen.begin() + 16 * 160, screen.end(), picture.begin());
    kestrin_handoff_source source{picture.data(),
                                  0,
                                  0x00,
                                  0,
                                  0,
                                  5,
                                  0,
                                  g.fake->vram,
                                  g.fake->bg_palette,
                                  g.fake->obj_palette,
                                  {lcdc, 0, 0, 0, 0},
                                  kept_oam.data(),
                                  tags.data(),
                                  static_cast<uint32_t>(sprites.size()),
                                  objects.data(),
                                  static_cast<uint32_t>(sprites.size()),
                                  0,
                                  0,
                                  0};
    ev_keep_left_image_of(view, &source, 0, 0);
  }
  void vanish() {
    ++view->frame;
    fill(black);
    ev_fade_vanishing(view, 0, 0);
  }

  std::array<uint8_t, 160> kept_oam;
  std::array<kestrin_sprite_tag, 48> tags{};
  std::array<kestrin_object_snapshot, 48> objects{};
  std::array<uint32_t, 160 * 128> picture{};
};

TEST(HandoffTest, TheLeftRoomsSpritesVanishBesideTheLiveScreenOnly) {
  VanishView h;
  // One enemy at screen x 10..17 (rows 40..47), one at x 100..107.
  h.keep({{{0x48, 18}}, {{0x48, 108}}});
  ASSERT_EQ(h.view->handoff.vanish_active, 1u);
  uint32_t frames = 9, boxes = 0;
  kestrin_enhanced_view_fade_out_counts(h.view, &frames, &boxes);
  EXPECT_EQ(boxes, 2u);
  EXPECT_EQ(frames, 0u);
  // Mid-scroll: the live screen covers world x 60..219, so the second enemy lies under it.
  h.view->observation.scroll_x = 60;
  for (int i = 0; i < 3; ++i) {
    h.vanish();
    EXPECT_EQ(h.pixel(10, 40), 0xFFFF0000u);
    EXPECT_EQ(h.pixel(17, 47), 0xFFFF0000u);
    EXPECT_EQ(h.pixel(18, 47), black);
    EXPECT_EQ(h.pixel(100, 40), black);
  }
  kestrin_enhanced_view_fade_out_counts(h.view, &frames, nullptr);
  EXPECT_EQ(frames, 0u);  // drawn whole until the transition ends: not yet fading
  // The transition over: 240, 224, ... 16, then nothing.
  h.view->observation.scroll_x = 160;
  h.view->observation.in_transition = 0;
  for (uint32_t n = 1; n <= 16; ++n) {
    h.vanish();
    const uint32_t red = n < 16 ? (255 * (16 - n) * 16) >> 8 : 0;
    EXPECT_EQ(h.pixel(10, 40), 0xFF000000u | red << 16) << n;
    EXPECT_EQ(h.pixel(100, 40), 0xFF000000u | red << 16) << n;
  }
  EXPECT_EQ(h.view->handoff.vanish_active, 0u);
  kestrin_enhanced_view_fade_out_counts(h.view, &frames, nullptr);
  EXPECT_EQ(frames, 15u);
}

TEST(HandoffTest, AnObjectThePictureShowsWhereTheImageHasItDoesNotVanish) {
  VanishView h;
  // The left room's picture shows the enemy at the pixel the kept image has it.
  h.capture(0x00, {{{0, 1, 0x48, 18}}});
  h.keep({{{0x48, 18}}});
  EXPECT_EQ(h.view->handoff.vanish_active, 0u);
  // One pixel to the right in the picture: it vanishes.
  h.view->cache.entries[0].objects[0].drawn_x = 11;
  h.keep({{{0x48, 18}}});
  EXPECT_EQ(h.view->handoff.vanish_active, 1u);
}

TEST(HandoffTest, NoVanishOutsideATransitionOrAfterTheRoomChanged) {
  VanishView h;
  h.view->observation.in_transition = 0;
  h.view->scroll.pictures.capture_made[1] = 1;
  h.keep({{{0x48, 18}}});
  EXPECT_EQ(h.view->handoff.kept.valid, 1u);
  EXPECT_EQ(h.view->scroll.pictures.capture_made[1], 0u);  // the scroll's patched copy is out of date
  EXPECT_EQ(h.view->handoff.vanish_active, 0u);
  h.view->observation.in_transition = 1;
  h.keep({{{0x48, 18}}});
  ASSERT_EQ(h.view->handoff.vanish_active, 1u);
  h.view->observation.epoch = 6;
  h.vanish();
  EXPECT_EQ(h.view->handoff.vanish_active, 0u);
  EXPECT_EQ(h.pixel(10, 40), black);
}

TEST(HandoffTest, ALoadForgetsTheHandoffTheKeptImageAndTheVanish) {
  VanishView h;
  h.keep({{{0x48, 18}}});
  h.load(8, {3});
  ASSERT_EQ(h.view->handoff.armed, 1u);
  const uint32_t serial = h.view->handoff.kept.serial;
  kestrin_enhanced_view_forget(h.view);
  EXPECT_EQ(h.view->handoff.armed, 0u);
  EXPECT_EQ(h.view->handoff.ready, 0u);
  EXPECT_EQ(h.view->handoff.kept.valid, 0u);
  EXPECT_NE(h.view->handoff.kept.serial, serial);
  EXPECT_EQ(h.view->handoff.vanish_active, 0u);
}

}  // namespace
}  // namespace view_handoff_test
