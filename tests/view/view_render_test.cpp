// Neighbour pictures: the re-render budget, the lines a partial re-render draws, the tile bitmaps, the palette
// closeness rule and the shown video memory on a view over the fake core.
#include "view/view_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "support/fake_guest.h"
#include "view/ppu.h"
#include "view/view.h"
#include "view/view_cache.h"

namespace {

using kestrin::test::FakeGuest;

struct Budget {
  kestrin_enhanced_picture_wait waits[4] = {};
  uint32_t rerenders = 0;
  kestrin_enhanced_render_counters counters = {};
  // One frame in which the four pictures need a re-render; the answers in cache order.
  std::array<kestrin_picture_budget, 4> frame(uint32_t number, int may_wait = 1) {
    rerenders = 0;
    std::array<kestrin_picture_budget, 4> out{};
    for (size_t i = 0; i < 4; ++i) out[i] = ev_render_budget(&waits[i], &rerenders, &counters, number, may_wait);
    return out;
  }
};

TEST(ViewRenderTest, ThreeWaitableRerendersAFrameTheFourthForcedOnItsFifthFrame) {
  Budget b;
  for (uint32_t f = 100; f < 104; ++f) {
    const auto a = b.frame(f);
    EXPECT_EQ(a[0], kestrin_picture_render) << f;
    EXPECT_EQ(a[2], kestrin_picture_render) << f;
    EXPECT_EQ(a[3], kestrin_picture_wait) << "frame " << f << " is wait " << f - 99;
    EXPECT_EQ(b.rerenders, 3u);
  }
  EXPECT_EQ(b.frame(104)[3], kestrin_picture_forced);
  EXPECT_EQ(b.rerenders, 4u) << "a forced re-render of a waitable picture counts";
  EXPECT_EQ(b.counters.forced, 1u);
  EXPECT_EQ(b.counters.longest_wait, 4u);
  EXPECT_EQ(b.frame(105)[3], kestrin_picture_wait) << "the re-render ended the wait: a new one starts";
  EXPECT_EQ(b.waits[3].start_frame, 105u);
}

TEST(ViewRenderTest, PicturesThatMayNotWaitAreRenderedAndNotCounted) {
  Budget b;
  const auto a = b.frame(7, 0);
  for (auto answer : a) EXPECT_EQ(answer, kestrin_picture_render);
  EXPECT_EQ(b.rerenders, 0u);
}

TEST(ViewRenderTest, AWaitStartsAgainAfterAFrameWithoutWaiting) {
  // the wait as left by the frame before, the frame now, and the wait's first frame after it
  struct Case {
    uint32_t waiting, start, last, frame, start_after;
  };
  const Case cases[] = {
      {1, 10, 13, 14, 10},  // waited on the previous frame: the wait goes on (5th frame forced below)
      {1, 10, 12, 14, 14},  // a frame without waiting: starts again
      {1, 0xFFFFFFFEu, 0xFFFFFFFFu, 0, 0xFFFFFFFEu},  // the frame counter wrapped: still the previous frame
      {0, 0, 0, 1, 1},                                // a cleared wait at frame 1 is not a wait on frame 0
  };
  for (const Case &c : cases) {
    kestrin_enhanced_picture_wait w{c.waiting, c.start, c.last};
    uint32_t rerenders = 3;
    kestrin_enhanced_render_counters counters{};
    const kestrin_picture_budget a = ev_render_budget(&w, &rerenders, &counters, c.frame, 1);
    EXPECT_EQ(w.start_frame, c.start_after) << c.frame;
    const bool fifth = c.frame - c.start_after + 1 > kestrin_picture_longest_wait;
    EXPECT_EQ(a, fifth ? kestrin_picture_forced : kestrin_picture_wait) << c.frame;
  }
}

// 32 x 32 maps of tile bytes and attributes, and 2 x 6144 bytes of tile data.
struct Picture {
  std::array<uint8_t, 1024> maps{}, attributes{};
  std::array<uint8_t, kestrin_picture_tile_data_size> tiles{}, last{};
  std::array<uint8_t, 96> changed{};
  std::array<uint8_t, 128> lines{};
  kestrin_picture_lines_input in{maps.data(), attributes.data(), changed.data(), 0x91, 0, 0, 0, 0, nullptr, nullptr};
  uint32_t changed_lines() {
    ev_changed_tiles(tiles.data(), last.data(), changed.data());
    return ev_changed_lines(&in, lines.data());
  }
  int32_t first_line() const {
    for (int32_t y = 0; y < 128; ++y)
      if (lines[static_cast<size_t>(y)]) return y;
    return -1;
  }
};

TEST(ViewRenderTest, AChangedTileMarksTheLinesOfItsMapRowWhenItsColumnIsShown) {
  struct Case {
    uint8_t scy, origin_y, scx, origin_x;
    uint32_t row, column;
    int32_t first;
    uint32_t count;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 2, 0, 0, 8},
      {0, 0, 0, 0, 2, 20, 0, 8},
      {0, 0, 0, 0, 2, 21, -1, 0},
      {0, 0, 0, 0, 17, 5, 120, 8},
      {0, 0, 0, 0, 18, 5, -1, 0},
      {4, 0, 0, 0, 2, 0, 0, 4},
      {4, 0, 0, 0, 18, 0, 124, 4},
      {0, 8, 0, 0, 1, 0, 0, 8},
      {0, 8, 0, 0, 2, 0, 8, 8},
      {0, 0, 0, 8, 2, 31, 0, 8},
      {0, 0, 0, 8, 2, 20, -1, 0},
      {20, 20, 40, 40, 2, 3, 0, 8},
      {0x10, 0x20, 0x08, 0x10, 1, 31, 8, 8},
  };
  for (const Case &c : cases) {
    Picture p;
    p.in.scy = c.scy;
    p.in.origin_y = c.origin_y;
    p.in.scx = c.scx;
    p.in.origin_x = c.origin_x;
    p.maps[c.row * 32 + c.column] = 9;  // tile 9 is drawn in that cell only
    p.tiles[9 * 16 + 3] = 0xFF;
    EXPECT_EQ(p.changed_lines(), c.count) << "row " << c.row << " column " << c.column << " scy " << int{c.scy};
    EXPECT_EQ(p.first_line(), c.first) << "row " << c.row << " column " << c.column << " scy " << int{c.scy};
  }
}

TEST(ViewRenderTest, SpritesMarkTheirLinesClippedToThePicture) {
  struct Case {
    uint8_t lcdc;
    uint8_t y_before, y_now, tile;  // tile 5 is the changed one (bank 0)
    uint32_t count;
    int32_t first;
  };
  const Case cases[] = {
      {0x91, 40, 40, 4, 0, -1},     // unchanged
      {0x91, 40, 40, 5, 8, 8},      // its tile changed
      {0x95, 40, 40, 4, 16, 8},     // 16 lines: tiles 4 and 5
      {0x91, 40, 60, 4, 16, 8},     // moved: old and new places
      {0x91, 28, 28, 5, 4, 0},      // half above the picture
      {0x91, 20, 20, 5, 0, -1},     // above the picture
      {0x91, 156, 156, 5, 4, 124},  // half below the picture
      {0x91, 0, 200, 4, 0, -1},     // moved between places off the picture
  };
  for (const Case &c : cases) {
    Picture p;
    p.in.lcdc = c.lcdc;
    p.tiles[5 * 16] = 1;
    std::array<uint8_t, 160> now{}, before{};
    before[0] = c.y_before;
    before[2] = c.tile;
    now[0] = c.y_now;
    now[2] = c.tile;
    p.in.oam = now.data();
    p.in.last_oam = before.data();
    EXPECT_EQ(p.changed_lines(), c.count) << int{c.y_before} << " " << int{c.y_now};
    EXPECT_EQ(p.first_line(), c.first) << int{c.y_before} << " " << int{c.y_now};
  }
}

// Renders the picture's 128 lines as the neighbour pictures draw them.
std::vector<uint32_t> render(const Picture &p, const std::array<uint8_t, 160> &oam) {
  std::vector<uint8_t> vram(kestrin_ppu_vram_size);
  std::memcpy(vram.data(), p.tiles.data(), 6144);
  std::memcpy(vram.data() + 0x1800, p.maps.data(), 1024);
  std::memcpy(vram.data() + 0x2000, p.tiles.data() + 6144, 6144);
  std::memcpy(vram.data() + 0x3800, p.attributes.data(), 1024);
  std::array<uint8_t, 64> palettes{};
  for (size_t i = 0; i < 64; ++i) palettes[i] = static_cast<uint8_t>(i * 37 + 1);
  kestrin_ppu_snapshot s{vram.data(), oam.data(), palettes.data(), palettes.data(), nullptr, {}};
  for (auto &line : s.lines)
    line = {static_cast<uint8_t>(p.in.lcdc | 0x82), static_cast<uint8_t>(p.in.scy - p.in.origin_y),
            static_cast<uint8_t>(p.in.scx - p.in.origin_x), 0, 0};
  std::vector<uint32_t> out(160 * 144);
  kestrin_ppu_render_wide_lines(&s, out.data(), 160, 16, 144);
  return std::vector<uint32_t>(out.begin() + 16 * 160, out.end());
}

TEST(ViewRenderTest, EveryLineThatChangesIsMarked) {
  std::mt19937 random(28);
  for (int round = 0; round < 40; ++round) {
    Picture p;
    for (auto &b : p.maps) b = static_cast<uint8_t>(random() % 8);
    for (auto &b : p.attributes) b = static_cast<uint8_t>(random() % 2 ? 0x08 : 0);
    for (auto &b : p.tiles) b = static_cast<uint8_t>(random());
    p.in.lcdc = static_cast<uint8_t>(round % 2 ? 0x91 : 0x95);
    p.in.scy = static_cast<uint8_t>(random());
    p.in.scx = static_cast<uint8_t>(random());
    p.in.origin_x = static_cast<uint8_t>(random());
    p.in.origin_y = static_cast<uint8_t>(random());
    std::array<uint8_t, 160> before{}, now{};
    for (auto &b : before) b = static_cast<uint8_t>(random() % 8);
    for (size_t s = 0; s < 40; ++s) before[4 * s] = static_cast<uint8_t>(random() % 176);
    now = before;
    now[4 * (random() % 40)] = static_cast<uint8_t>(random() % 176);
    p.last = p.tiles;
    p.tiles[(random() % 8 + (random() % 2) * 384) * 16 + random() % 16] ^= 0x5A;
    p.in.oam = now.data();
    p.in.last_oam = before.data();
    const std::vector<uint32_t> a = render(p, before);
    const uint32_t marked = p.changed_lines();
    std::swap(p.last, p.tiles);
    const std::vector<uint32_t> b = render(p, before);
    std::swap(p.last, p.tiles);
    const std::vector<uint32_t> c = render(p, now);
    uint32_t differing = 0;
    for (size_t y = 0; y < 128; ++y) {
      const bool differs = !std::equal(a.begin() + 160 * y, a.begin() + 160 * (y + 1), b.begin() + 160 * y) ||
                           !std::equal(a.begin() + 160 * y, a.begin() + 160 * (y + 1), c.begin() + 160 * y);
      differing += differs ? 1u : 0u;
      EXPECT_TRUE(!differs || p.lines[y]) << "round " << round << " line " << y;
    }
    EXPECT_LE(differing, marked);
  }
}

TEST(ViewRenderTest, UsedAndChangedTiles) {
  std::array<uint8_t, 1024> maps{}, attributes{};
  maps[0] = 0x80;
  maps[1] = 0x7F;
  attributes[1] = 0x08;
  std::array<uint8_t, 96> used{};
  ev_used_tiles(maps.data(), attributes.data(), 0x80, used.data());
  const auto has = [&](uint32_t t) { return (used[t / 8] >> (t % 8)) & 1; };
  EXPECT_TRUE(has(128)) << "signed 0x80";
  EXPECT_TRUE(has(383 + 384)) << "signed 0x7F in bank 1";
  EXPECT_TRUE(has(256)) << "the other cells' 0";
  EXPECT_FALSE(has(0));
  ev_used_tiles(maps.data(), attributes.data(), 0x90, used.data());
  EXPECT_TRUE(has(128) && has(127 + 384) && has(0));
  EXPECT_FALSE(has(256));

  std::vector<uint8_t> tiles(kestrin_picture_tile_data_size), last(kestrin_picture_tile_data_size);
  std::array<uint8_t, 96> changed{};
  EXPECT_EQ(ev_changed_tiles(tiles.data(), last.data(), changed.data()), 0u);
  tiles[700 * 16 + 15] = 1;
  tiles[0] = 2;
  EXPECT_EQ(ev_changed_tiles(tiles.data(), last.data(), changed.data()), 2u);
  EXPECT_EQ(changed[700 / 8], 1u << (700 % 8));
  EXPECT_EQ(changed[0], 1u);
}

TEST(ViewRenderTest, LivePalettesAreCloseWithinTwoStepsAChannel) {
  struct Case {
    uint32_t colour;
    uint16_t value;
    int close;
  };
  const Case cases[] = {
      {0, 0x2108, 0},                      // identical
      {0, 0x2108 + 2, 1},                  // red +2
      {31, 0x2108 - (2 << 10), 1},         // blue -2 in the last colour
      {5, 0x2108 + (3 << 5), 0},           // green +3
      {5, 0x2108 - 3, 0},                  // red -3
      {5, 0x2108 + (1 << 5) + 0x8000, 1},  // bit 15 is not a channel
  };
  for (const Case &c : cases) {
    std::array<uint8_t, 64> own{}, live{};
    for (size_t i = 0; i < 32; ++i) own[2 * i] = 0x08, own[2 * i + 1] = 0x21;
    live = own;
    live[2 * c.colour] = static_cast<uint8_t>(c.value);
    live[2 * c.colour + 1] = static_cast<uint8_t>(c.value >> 8);
    EXPECT_EQ(ev_palettes_close(live.data(), own.data()), c.close) << c.colour << " " << c.value;
  }
}

TEST(ViewRenderTest, ShownVideoMemoryIsTheLiveBanksAndALargeEntryWithoutItHasNoPixels) {
  FakeGuest g;
  kestrin_enhanced_view *view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(ev_shown_vram(view, 0), g.fake->vram);
  EXPECT_EQ(ev_shown_vram(view, 1), g.fake->vram + 8192);
  EXPECT_EQ(ev_shown_vram(view, 2), nullptr);
  const uint8_t *animated = ev_shown_animated(view);
  EXPECT_TRUE(std::all_of(animated, animated + 96, [](uint8_t b) { return b == 0; }));

  kestrin_enhanced_entry &entry = view->cache.entries[0];
  const uint8_t *banks[2] = {};
  const uint32_t *fallback = entry.terrain;
  EXPECT_EQ(ev_picture_banks(view, &entry, banks, &fallback), 1);
  EXPECT_EQ(banks[1], g.fake->vram + 8192);
  EXPECT_EQ(fallback, nullptr);

  kestrin_guest *guest = view->guest;
  view->guest = nullptr;  // the core's VRAM cannot be had
  EXPECT_EQ(ev_picture_banks(view, &entry, banks, &fallback), 0);
  EXPECT_EQ(fallback, entry.terrain) << "a small room falls back to its ghost terrain";
  entry.large = 1;
  EXPECT_EQ(ev_picture_banks(view, &entry, banks, &fallback), 0);
  EXPECT_EQ(fallback, nullptr) << "the 160x128 terrain cannot stand for a 240x176 picture";
  view->guest = guest;
  kestrin_enhanced_view_stop(view);
}

}  // namespace
