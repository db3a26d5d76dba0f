// Neighbour pictures: the re-render budget, the lines a partial re-render draws, the tile bitmaps, the palette
// closeness rule and the shown video memory on a view over the fake core.
#include "view/view_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "render/ppu.h"
#include "room_entry.h"
#include "support/fake_guest.h"
#include "view/view.h"
#include "view/view_cache.h"

namespace view_render_test {
namespace {

using kestrin::test::FakeGuest;
using kestrin::test::fill_room;

// Waits and counters live as long as the object, while the re-render count belongs to one frame. A
// test therefore makes one Budget and calls frame with rising numbers to follow a wait from frame
// to frame.
struct Budget {
  kestrin_enhanced_picture_wait waits[4] = {};
  uint32_t rerenders = 0;
  kestrin_enhanced_render_counters counters = {};
  // One frame in which the four pictures need a re-render; the answers in cache order.
  std::array<kestrin_picture_budget, 4> frame(uint32_t number, int may_wait = 1) {
    // Only this count starts again with a frame; clearing the waits here as well would stop a wait
    // from ever reaching its forced frame.
    rerenders = 0;
    std::array<kestrin_picture_budget, 4> out{};
    // The order of the calls decides who waits: the first three pictures use up the frame's
    // budget, so it is the last one that is put off.
    for (size_t i = 0; i < 4; ++i) out[i] = ev_render_budget(&waits[i], &rerenders, &counters, number, may_wait);
    return out;
  }
};

// Three re-renders fit in a frame. The fourth picture waits on frames 100, 101, 102 and 103, which
// is four waits, and on frame 104 it is drawn even though the budget is spent.
TEST(ViewRenderTest, ThreeWaitableRerendersAFrameTheFourthForcedOnItsFifthFrame) {
  Budget b;
  for (uint32_t f = 100; f < 104; ++f) {
    const auto a = b.frame(f);
    EXPECT_EQ(a[0], kestrin_picture_render) << f;
    EXPECT_EQ(a[2], kestrin_picture_render) << f;
    EXPECT_EQ(a[3], kestrin_picture_wait) << "frame " << f << " is wait " << f - 99;
    EXPECT_EQ(b.rerenders, 3u);
  }
  // The forced picture comes on top of the three budgeted ones, so the frame's count goes to 4 and
  // does not stop at the limit.
  EXPECT_EQ(b.frame(104)[3], kestrin_picture_forced);
  EXPECT_EQ(b.rerenders, 4u) << "a forced re-render of a waitable picture counts";
  EXPECT_EQ(b.counters.forced, 1u);
  EXPECT_EQ(b.counters.longest_wait, 4u);
  EXPECT_EQ(b.frame(105)[3], kestrin_picture_wait) << "the re-render ended the wait: a new one starts";
  EXPECT_EQ(b.waits[3].start_frame, 105u);
}

// With may_wait at 0 all four are drawn in one frame, one more than the budget holds, and the
// count stays 0, so they take nothing from pictures that may wait.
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
    // The budget is already spent, so the answer can only be wait or forced, and the wait's start
    // frame alone decides which.
    uint32_t rerenders = 3;
    kestrin_enhanced_render_counters counters{};
    const kestrin_picture_budget a = ev_render_budget(&w, &rerenders, &counters, c.frame, 1);
    EXPECT_EQ(w.start_frame, c.start_after) << c.frame;
    // The subtraction is unsigned and so survives the wrap of the frame counter. Start 10 and
    // frame 14 give 5, past the longest wait, so forced; start 0xFFFFFFFE and frame 0 give 3, so
    // still a wait.
    const bool fifth = c.frame - c.start_after + 1 > kestrin_picture_longest_wait;
    EXPECT_EQ(a, fifth ? kestrin_picture_forced : kestrin_picture_wait) << c.frame;
  }
}

// 32 x 32 maps of tile bytes and attributes, and 2 x 6144 bytes of tile data.
struct Picture {
  std::array<uint8_t, 1024> maps{}, attributes{};
  // Both tile banks one after the other, as they are now and as they were when the picture was
  // last drawn. A test makes a tile change by letting the two arrays differ.
  std::array<uint8_t, kestrin_picture_tile_data_size> tiles{}, last{};
  // One bit a tile: 96 bytes hold 768 bits, 384 tiles for each of the two banks.
  std::array<uint8_t, 96> changed{};
  std::array<uint8_t, 128> lines{};
  // The input points into this object's own arrays, so a copied Picture would still read the
  // arrays of the one it was copied from. The two null pointers stand for no sprites until a test
  // sets them.
  kestrin_picture_lines_input in{maps.data(), attributes.data(), changed.data(), 0x91, 0, 0, 0, 0, nullptr, nullptr};
  // The tile bitmap has to be made first, because the line marking reads it through the input. The
  // last tiles are left as they are, so a second call gives the same answer.
  uint32_t changed_lines() {
    ev_changed_tiles(tiles.data(), last.data(), changed.data());
    return ev_changed_lines(&in, lines.data());
  }
  // Reads the lines left by the latest changed_lines call; -1 means that none is marked.
  int32_t first_line() const {
    for (int32_t y = 0; y < 128; ++y)
      if (lines[static_cast<size_t>(y)]) return y;
    return -1;
  }
};

// A cell's first picture line is 8 x row - 16 - (scy - origin_y), clipped to 0 to 127. Row 18 with
// scy 4 gives 144 - 16 - 4 = 124, so 4 of its lines are left. Columns shift by scx - origin_x and
// wrap at 32: with origin_x 8, column 31 lands at x 0.
TEST(ViewRenderTest, AChangedTileMarksTheLinesOfItsMapRowWhenItsColumnIsShown) {
  struct Case {
    uint8_t scy, origin_y, scx, origin_x;
    uint32_t row, column;
    int32_t first;
    uint32_t count;
  };
  // Twenty-one columns count as shown, one more than 160 pixels hold, because a scroll that is no
  // multiple of 8 shows part of one more. So column 20 is marked at scroll 0 although it begins at
  // x 160, and column 21 is not.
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
    // Byte 3 belongs to the tile's second pixel row, yet all eight lines of the cell are expected:
    // the marking goes by whole tiles, not by the rows that changed within them.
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
    // All map cells show tile 0, so the change to tile 5 marks no background line and the counts
    // come from the sprite alone.
    p.tiles[5 * 16] = 1;
    std::array<uint8_t, 160> now{}, before{};
    // The X byte stays 0, which puts the sprite off the left edge, and its lines are still
    // expected: marking looks at Y, height and tile, not at X. The other 39 sprites have Y 0 and
    // lie above the picture.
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
  // Lays the parts out as the two VRAM banks have them: tile data at 0 and maps at 0x1800 in each,
  // the second bank starting at 0x2000, with the attributes in its map area.
  std::vector<uint8_t> vram(kestrin_ppu_vram_size);
  std::memcpy(vram.data(), p.tiles.data(), 6144);
  std::memcpy(vram.data() + 0x1800, p.maps.data(), 1024);
  std::memcpy(vram.data() + 0x2000, p.tiles.data() + 6144, 6144);
  std::memcpy(vram.data() + 0x3800, p.attributes.data(), 1024);
  std::array<uint8_t, 64> palettes{};
  // The multiplier is odd, so the 64 bytes all differ, and a changed tile or sprite pixel is
  // likely to show as a changed colour.
  for (size_t i = 0; i < 64; ++i) palettes[i] = static_cast<uint8_t>(i * 37 + 1);
  kestrin_ppu_snapshot s{vram.data(), oam.data(), palettes.data(), palettes.data(), nullptr, {}};
  // The scroll has the origin taken off, the same difference that the line marking uses. The LCDC
  // bits added turn the display and the sprites on whatever the input holds.
  for (auto &line : s.lines)
    line = {static_cast<uint8_t>(p.in.lcdc | 0x82), static_cast<uint8_t>(p.in.scy - p.in.origin_y),
            static_cast<uint8_t>(p.in.scx - p.in.origin_x), 0, 0};
  std::vector<uint32_t> out(160 * 144);
  kestrin_ppu_render_wide_lines(&s, out.data(), 160, 16, 144);
  return std::vector<uint32_t>(out.begin() + 16 * 160, out.end());
}

TEST(ViewRenderTest, EveryLineThatChangesIsMarked) {
  // The fixed seed makes the rounds repeatable, so the round number in a failure message is enough
  // to find the case again.
  std::mt19937 random(28);
  for (int round = 0; round < 40; ++round) {
    Picture p;
    // Few tile numbers, 0 to 7 in either bank, so the one tile changed below is nearly sure to be
    // on the map.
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
    // Flips four bits in one byte of one tile, picked from the same 16 tiles that the maps use.
    p.tiles[(random() % 8 + (random() % 2) * 384) * 16 + random() % 16] ^= 0x5A;
    p.in.oam = now.data();
    p.in.last_oam = before.data();
    // Three renders keep the two causes apart: a has the new tiles and the old sprites, b the old
    // tiles and old sprites, c the new tiles and the moved sprite. So a against b shows the tile
    // change, and a against c the move.
    const std::vector<uint32_t> a = render(p, before);
    const uint32_t marked = p.changed_lines();
    // Swapped just for render b, which reads p.tiles, and swapped back before c. The lines were
    // marked before this, with the new tiles as the current ones.
    std::swap(p.last, p.tiles);
    const std::vector<uint32_t> b = render(p, before);
    std::swap(p.last, p.tiles);
    const std::vector<uint32_t> c = render(p, now);
    uint32_t differing = 0;
    for (size_t y = 0; y < 128; ++y) {
      const bool differs = !std::equal(a.begin() + 160 * y, a.begin() + 160 * (y + 1), b.begin() + 160 * y) ||
                           !std::equal(a.begin() + 160 * y, a.begin() + 160 * (y + 1), c.begin() + 160 * y);
      differing += differs ? 1u : 0u;
      // The check goes one way: a line that differs must be marked, but a marked line may come out
      // the same, as when the changed tile row is hidden by a sprite or scrolled off. A missed
      // line would leave stale pixels in a kept picture.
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
  // With LCDC bit 4 clear, tile numbers are signed around tile 256: 0x80 is -128 and gives 128,
  // 0x7F gives 383, and 0 gives 256. Attribute bit 3 adds 384 for the second bank.
  ev_used_tiles(maps.data(), attributes.data(), 0x80, used.data());
  const auto has = [&](uint32_t t) { return (used[t / 8] >> (t % 8)) & 1; };
  EXPECT_TRUE(has(128)) << "signed 0x80";
  EXPECT_TRUE(has(383 + 384)) << "signed 0x7F in bank 1";
  EXPECT_TRUE(has(256)) << "the other cells' 0";
  EXPECT_FALSE(has(0));
  // The same array is passed again with bits still set from the first call. Tile 256 must read as
  // unused afterwards, so the function has to clear the bitmap before it fills it.
  ev_used_tiles(maps.data(), attributes.data(), 0x90, used.data());
  EXPECT_TRUE(has(128) && has(127 + 384) && has(0));
  EXPECT_FALSE(has(256));

  std::vector<uint8_t> tiles(kestrin_picture_tile_data_size), last(kestrin_picture_tile_data_size);
  std::array<uint8_t, 96> changed{};
  EXPECT_EQ(ev_changed_tiles(tiles.data(), last.data(), changed.data()), 0u);
  // The last byte of a tile in the second bank: a compare that stopped short of 16 bytes, or of
  // 768 tiles, would miss it. Its bit is 700 % 8 = 4 in byte 700 / 8 = 87.
  tiles[700 * 16 + 15] = 1;
  tiles[0] = 2;
  EXPECT_EQ(ev_changed_tiles(tiles.data(), last.data(), changed.data()), 2u);
  EXPECT_EQ(changed[700 / 8], 1u << (700 % 8));
  EXPECT_EQ(changed[0], 1u);
}

// Close means different, but by at most two steps in each channel; identical palettes answer 0,
// since then there is nothing to choose between.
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
    // 0x2108 is 8 in red, green and blue, low byte first, so a step of 3 either way stays inside
    // its channel and does not carry into the next.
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
  // Starts as the terrain so that the null expected below proves that the call wrote it.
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
  // Put back before the stop, so that the view is stopped with the guest it was started with.
  view->guest = guest;
  kestrin_enhanced_view_stop(view);
}

// ---- Pictures of hand-built entries on a view over the fake core.

// What the picture of `e` must be, pixel by pixel, drawn with `palettes` (the room's own when none).
std::vector<uint32_t> expected_picture(const kestrin_enhanced_entry &e, const uint8_t *palettes = nullptr) {
  // A large room's picture is 240 x 176 and a small one's 160 x 128; the same flag must pick the
  // size here and in picture_of, or the two vectors cannot compare equal.
  const uint32_t width = e.large ? 240 : 160, height = e.large ? 176 : 128;
  const kestrin_ppu_vram_parts parts{e.tile_data[0], e.tile_data[1], e.maps[0], e.maps[1]};
  // Taking the capture's scroll off the registers puts the room's own origin at the picture's
  // corner. The casts let a negative difference wrap round the 256-pixel map, as the hardware's
  // scroll does.
  const kestrin_ppu_line line{
      static_cast<uint8_t>(e.registers[0] | 0x80), static_cast<uint8_t>(e.registers[1] - e.capture_scroll_y),
      static_cast<uint8_t>(e.registers[2] - e.capture_scroll_x), e.registers[3], e.registers[4]};
  const uint8_t *p = palettes ? palettes : e.background_palettes;
  std::vector<uint32_t> out(width * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t code =
          kestrin_ppu_background_at(&parts, line, static_cast<int32_t>(x), static_cast<int32_t>(16 + y));
      // The low five bits pick one of 32 colours, and each colour is two bytes, low byte first:
      // colour 9 is at bytes 18 and 19.
      const uint32_t c = code & 31u;
      out[y * width + x] = kestrin_ppu_rgb555(static_cast<uint16_t>(p[2 * c] | p[2 * c + 1] << 8));
    }
  }
  return out;
}

std::vector<uint32_t> picture_of(const kestrin_enhanced_entry &e, const uint32_t *pixels) {
  return std::vector<uint32_t>(pixels, pixels + (e.large ? 240 * 176 : 160 * 128));
}

// The tile a map cell shows, 0-767 (LCDC 0x91: unsigned tile numbers).
uint32_t cell_tile(const kestrin_enhanced_entry &e, uint32_t cell) {
  return e.maps[0][cell] + ((e.maps[1][cell] & 0x08) ? 384u : 0u);
}

// The room's own animation rewrote a tile (its bytes inverted).
void animate_tile(kestrin_enhanced_entry &e, uint32_t tile) {
  // Indexes from the first bank straight into the second: tile 384 is byte 6144, the first of bank
  // 1. This holds as long as the two banks lie next to each other in the entry.
  uint8_t *bytes = &e.tile_data[0][0] + tile * 16;
  for (uint32_t i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
  // The bytes, the bit and the counter go together: a test that changed the bytes alone would not
  // tell the view that the room's animation had moved.
  e.changed_tiles[tile / 8] = static_cast<uint8_t>(e.changed_tiles[tile / 8] | 1u << (tile % 8));
  ++e.animation_changes;
}

struct Pictures {
  FakeGuest g;
  kestrin_enhanced_view *view = nullptr;
  Pictures() {
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    // The live tile data is one flat pattern from here on; a test that needs certain bytes in a
    // live tile writes them itself.
    for (uint8_t &b : g.fake->vram) b = 0x5A;
  }
  // The view is stopped in the destructor's body, before the fake guest it was started on is
  // destroyed as a member.
  ~Pictures() { kestrin_enhanced_view_stop(view); }
  kestrin_enhanced_entry &entry(uint32_t i) { return view->cache.entries[i]; }
  void frame(uint32_t number) {
    // The number is set before the frame is started, so that the start and the waits that follow
    // see the new frame.
    view->frame = number;
    ev_render_frame_start(view);
  }
  kestrin_enhanced_render_counters counts() const { return view->render.counters; }
};

TEST(ViewPicturesTest, AFullRenderDrawsTheRoomFromItsOriginAndUnchangedInputsRenderNothing) {
  Pictures t;
  ASSERT_NE(t.view, nullptr);
  for (bool large : {false, true}) {
    kestrin_enhanced_entry &e = t.entry(large ? 1 : 0);
    fill_room(e, large ? 11 : 10, large);
    EXPECT_EQ(ev_entry_drawable(t.view, &e), 1);
    t.frame(1);
    const uint32_t rendered = t.counts().rendered;
    const uint32_t *pixels = ev_neighbour_pixels(t.view, &e);
    ASSERT_EQ(pixels, e.rendered_picture);
    EXPECT_EQ(t.counts().rendered, rendered + 1);
    EXPECT_EQ(picture_of(e, pixels), expected_picture(e)) << (large ? "a large room in two passes" : "small");
    for (uint32_t f = 2; f < 5; ++f) {
      t.frame(f);
      EXPECT_EQ(ev_neighbour_pixels(t.view, &e), e.rendered_picture);
    }
    EXPECT_EQ(t.counts().rendered, rendered + 1) << "unchanged inputs render nothing";
  }
  // An entry that is all zeros holds no room, and it must be refused just as a null pointer is.
  kestrin_enhanced_entry none{};
  EXPECT_EQ(ev_entry_drawable(t.view, &none), 0);
  EXPECT_EQ(ev_entry_drawable(t.view, nullptr), 0);
}

TEST(ViewPicturesTest, AOneTileChangeRedrawsAtMostEightLinesAndEqualsAFullRender) {
  Pictures t;
  kestrin_enhanced_entry &e = t.entry(0);
  fill_room(e, 20);
  t.frame(1);
  ev_neighbour_pixels(t.view, &e);
  const std::vector<uint32_t> before = picture_of(e, e.rendered_picture);
  // A map whose tile 250 is shown once, on map row 6: picture lines 8 x 6 - 16 - 8 (SCY) = 24 to 31.
  for (uint32_t cell = 0; cell < 1024; ++cell) {
    // Tile numbers stop at 199, so tile 250 is nowhere on the map but in the one cell set below.
    e.maps[0][cell] = static_cast<uint8_t>(cell % 200);
    e.maps[1][cell] = 0;
  }
  e.maps[0][6 * 32 + 5] = 250;
  // The entry keeps its own bitmap of used tiles, which has to be made again after the maps are
  // edited by hand; clearing picture_present then makes the next render a whole one with the new
  // maps.
  ev_entry_used_tiles(&e);
  e.picture_present = 0;
  t.frame(2);
  ev_neighbour_pixels(t.view, &e);
  const uint32_t spared = t.counts().lines_spared, rendered = t.counts().rendered;
  animate_tile(e, 250);
  t.frame(3);
  const uint32_t *pixels = ev_neighbour_pixels(t.view, &e);
  EXPECT_EQ(t.counts().rendered, rendered + 1);
  EXPECT_GE(t.counts().lines_spared - spared, 120u) << "8 lines or fewer redrawn";
  auto whole = std::make_unique<kestrin_enhanced_entry>();
  // The copy has the same tiles, maps and registers but no kept picture, so it is drawn whole and
  // gives a reference for the partial redraw.
  std::memcpy(whole.get(), &e, sizeof e);
  whole->picture_present = 0;
  const uint32_t *full = ev_neighbour_pixels(t.view, whole.get());
  EXPECT_EQ(picture_of(e, pixels), picture_of(e, full)) << "pixel for pixel";
  EXPECT_EQ(picture_of(e, pixels), expected_picture(e));
  EXPECT_NE(picture_of(e, pixels), before);
}

TEST(ViewPicturesTest, AFadeRedrawsEveryNeighbourAtOnceAndOwnAnimationWaitsForTheBudget) {
  Pictures t;
  for (uint32_t i = 0; i < 4; ++i) fill_room(t.entry(i), 30 + i);
  t.frame(10);
  for (uint32_t i = 0; i < 4; ++i) ev_neighbour_pixels(t.view, &t.entry(i));
  EXPECT_EQ(t.counts().rendered, 4u);

  t.view->fade = 3;
  t.frame(11);
  for (uint32_t i = 0; i < 4; ++i) ev_neighbour_pixels(t.view, &t.entry(i));
  EXPECT_EQ(t.counts().rendered, 8u) << "a fade changes the outer key: no picture waits";
  EXPECT_EQ(t.view->render.rerenders, 0u);
  EXPECT_EQ(picture_of(t.entry(2), t.entry(2).rendered_picture), expected_picture(t.entry(2), t.g.fake->bg_palette))
      << "at a fade the live palettes are drawn";

  // Each frame every room's own animation changes a tile it shows: three are redrawn, the fourth waits four
  // frames and is forced on the fifth.
  for (uint32_t f = 12; f < 17; ++f) {
    t.frame(f);
    std::array<uint32_t, 4> drawn{};
    for (uint32_t i = 0; i < 4; ++i) {
      kestrin_enhanced_entry &e = t.entry(i);
      // The tile is inverted once a frame. By frame 16 that is five times, an odd number, so the
      // fourth room's tile ends up unlike the one last drawn, and its forced render has a change
      // to show.
      animate_tile(e, cell_tile(e, 5 * 32 + 3));
      const uint32_t before = t.counts().rendered;
      ev_neighbour_pixels(t.view, &e);
      drawn[i] = t.counts().rendered - before;
    }
    EXPECT_EQ(drawn[0] + drawn[1] + drawn[2], 3u) << f;
    EXPECT_EQ(drawn[3], f == 16 ? 1u : 0u) << f;
  }
  EXPECT_EQ(t.counts().forced, 1u);
  EXPECT_EQ(t.counts().longest_wait, 4u);
  EXPECT_EQ(picture_of(t.entry(3), t.entry(3).rendered_picture), expected_picture(t.entry(3), t.g.fake->bg_palette));
}

TEST(ViewPicturesTest, ThePaletteChoiceAndTheTint) {
  Pictures t;
  kestrin_enhanced_entry &e = t.entry(0);
  fill_room(e, 40);
  struct Case {
    int step;  // added to colour 9's red channel in the live palettes
    bool live;
  };
  for (const Case c : {Case{2, true}, Case{-2, true}, Case{3, false}, Case{0, false}}) {
    std::memcpy(t.g.fake->bg_palette, e.background_palettes, 64);
    const uint16_t colour = static_cast<uint16_t>(e.background_palettes[18] | e.background_palettes[19] << 8);
    const int red = std::clamp(static_cast<int>(colour & 31) + c.step, 0, 31);
    // When the step would leave 0 to 31, it is taken the other way. Red 30 with step 3 clamps to
    // 31, a move of 1 and not 3, so -3 is used and red becomes 27. The distance tested is thus
    // always the one in the case.
    const int step = red - static_cast<int>(colour & 31) == c.step ? c.step : -c.step;
    const uint16_t changed = static_cast<uint16_t>((colour & ~31u) | static_cast<uint32_t>((colour & 31) + step));
    t.g.fake->bg_palette[18] = static_cast<uint8_t>(changed);
    t.g.fake->bg_palette[19] = static_cast<uint8_t>(changed >> 8);
    EXPECT_EQ(ev_live_palettes_chosen(t.view, &e, t.g.fake->bg_palette), c.live ? 1 : 0) << c.step;
    ev_neighbour_pixels(t.view, &e);
    EXPECT_EQ(picture_of(e, e.rendered_picture), expected_picture(e, c.live ? t.g.fake->bg_palette : nullptr))
        << c.step;
  }
  e.palette_set = 2;  // the game's palette set reads 0
  // The last case left the live palettes equal to the room's, so this moves red by one step. That
  // is close by the colour rule, and the answer 0 comes from the palette set alone.
  t.g.fake->bg_palette[18] ^= 1;
  EXPECT_EQ(ev_live_palettes_chosen(t.view, &e, t.g.fake->bg_palette), 0) << "another palette set";

  // A tint whose reference is the room's palettes draws the room in the live palettes.
  std::memcpy(t.g.fake->bg_palette, e.background_palettes, 64);
  kestrin_enhanced_tint_state &tint = t.view->tint;
  tint.active = 1;
  tint.differing = 0xFF;
  tint.key = 77;
  std::memcpy(tint.reference, e.background_palettes, 64);
  for (uint32_t i = 0; i < 64; ++i) tint.live[i] = static_cast<uint8_t>(i * 3);
  ev_neighbour_pixels(t.view, &e);
  EXPECT_EQ(picture_of(e, e.rendered_picture), expected_picture(e, tint.live));
  const uint32_t rendered = t.counts().rendered;
  // No colour changes here, only the key, so the extra render shows that the key itself is part of
  // what a kept picture is compared by.
  tint.key = 78;  // a new fit redraws
  ev_neighbour_pixels(t.view, &e);
  EXPECT_EQ(t.counts().rendered, rendered + 1);
}

TEST(ViewPicturesTest, WithoutShownVideoMemoryASmallRoomGivesItsTerrainAndALargeOneNothing) {
  Pictures t;
  kestrin_enhanced_entry &small = t.entry(0);
  kestrin_enhanced_entry &large = t.entry(1);
  fill_room(small, 50);
  fill_room(large, 51, true);
  kestrin_guest *guest = t.view->guest;
  t.view->guest = nullptr;
  EXPECT_EQ(ev_neighbour_pixels(t.view, &small), small.terrain);
  EXPECT_EQ(ev_neighbour_pixels(t.view, &large), nullptr);
  // The terrain is handed out but not recorded as a picture, so once the video memory is back the
  // next call renders a proper one.
  EXPECT_EQ(small.picture_present, 0u) << "nothing is kept";
  EXPECT_EQ(t.counts().rendered, 0u);
  t.view->guest = guest;
  EXPECT_EQ(ev_neighbour_pixels(t.view, &small), small.rendered_picture);
}

TEST(ViewPicturesTest, LiveAnimationFramesAreDrawnWhereTheShownTileIsTheImageInTheRom) {
  Pictures t;
  kestrin_enhanced_entry &e = t.entry(0);
  fill_room(e, 60);
  const uint32_t tile = cell_tile(e, 4 * 32 + 2);  // shown on picture lines 8 to 15
  t.view->rom.reset(new uint8_t[0x8000]());
  t.view->rom_size = 0x8000;
  uint8_t *image = t.view->rom.get() + 0x4100;
  for (uint32_t i = 0; i < 16; ++i) image[i] = static_cast<uint8_t>(0x11 * i + 1);
  e.animation_tiles[0] = static_cast<int16_t>(tile);
  e.animation_positions[0] = 0x4100;
  e.animation_image_count = 1;
  // The live address of the same tile: the second bank starts at 0x2000 in VRAM, while the entry's
  // banks are 0x1800 apart.
  uint8_t *live = t.g.fake->vram + (tile >= 384 ? 0x2000 : 0) + (tile % 384) * 16;
  struct Case {
    bool live_is_image;
    int32_t position;
  };
  // The image is used when the live tile equals all its 16 bytes and those bytes lie inside the
  // ROM. One wrong bit, a start at 0x7FF8 with 8 bytes left before 0x8000, or a position of -1
  // each leave the room's own tile in the picture.
  for (const Case c : {Case{true, 0x4100}, Case{false, 0x4100}, Case{true, 0x7FF8}, Case{true, -1}}) {
    std::memcpy(live, image, 16);
    if (!c.live_is_image) live[3] ^= 0x40;
    e.animation_positions[0] = c.position;
    if (c.position == 0x7FF8) std::memcpy(t.view->rom.get() + 0x7FF8, image, 8);  // past the ROM's end
    e.picture_present = 0;
    ev_neighbour_pixels(t.view, &e);
    auto drawn = std::make_unique<kestrin_enhanced_entry>();
    std::memcpy(drawn.get(), &e, sizeof e);
    if (c.live_is_image && c.position == 0x4100) std::memcpy(&drawn->tile_data[0][0] + tile * 16, image, 16);
    EXPECT_EQ(picture_of(e, e.rendered_picture), expected_picture(*drawn)) << c.live_is_image << " " << c.position;
  }
}

// Sprites of the room's objects: a pose that moves one sprite redraws only the lines of its old and new places,
// and the picture equals a whole render of the same sprites; a change of the objects' plain sprites renders whole.
TEST(ViewPicturesTest, AMovedSpriteRedrawsItsLinesAndEqualsAFullRender) {
  Pictures t;
  kestrin_enhanced_entry &e = t.entry(0);
  fill_room(e, 70);
  std::array<uint8_t, 160> plain{}, composed{};
  for (uint32_t s = 0; s < 6; ++s) {
    uint8_t *sprite = plain.data() + 4 * s;
    sprite[0] = static_cast<uint8_t>(40 + 12 * s);  // picture line 8 + 12 s
    sprite[1] = static_cast<uint8_t>(20 + 20 * s);
    sprite[2] = static_cast<uint8_t>(3 * s);
    sprite[3] = static_cast<uint8_t>(s & 7);
  }
  composed = plain;
  // Holds pointers to the two arrays, so later writes to plain or composed reach the next call
  // without building this again.
  const kestrin_picture_sprites sprites{plain.data(), composed.data()};
  t.frame(1);
  ev_entry_picture(t.view, &e, &sprites);
  const std::vector<uint32_t> before = picture_of(e, e.rendered_picture);
  composed[4 * 2 + 0] = static_cast<uint8_t>(composed[4 * 2 + 0] + 30);  // a running pose moves sprite 2 down
  const uint32_t spared = t.counts().lines_spared;
  t.frame(2);
  ev_entry_picture(t.view, &e, &sprites);
  EXPECT_EQ(t.counts().lines_spared - spared, 128u - 16u) << "the 8 lines of each place";
  const auto whole = [&](const kestrin_picture_sprites &with) {
    auto copy = std::make_unique<kestrin_enhanced_entry>();
    std::memcpy(copy.get(), &e, sizeof e);
    copy->picture_present = 0;
    return picture_of(e, ev_entry_picture(t.view, copy.get(), &with));
  };
  EXPECT_EQ(picture_of(e, e.rendered_picture), whole(sprites)) << "pixel for pixel";
  EXPECT_NE(picture_of(e, e.rendered_picture), before);
  // Read after the whole render above, which adds to the same counter.
  const uint32_t rendered = t.counts().rendered;
  t.frame(3);
  ev_entry_picture(t.view, &e, &sprites);
  EXPECT_EQ(t.counts().rendered, rendered) << "the same pose is not drawn again";
  plain[4 * 5 + 1] = static_cast<uint8_t>(plain[4 * 5 + 1] + 1);  // the objects' own sprites changed
  // Both arrays get the new X, so the sprites drawn still agree; the change in the plain ones is
  // what asks for a whole render, and the spared count stays where it was.
  composed[4 * 5 + 1] = plain[4 * 5 + 1];
  t.frame(4);
  ev_entry_picture(t.view, &e, &sprites);
  EXPECT_EQ(t.counts().lines_spared - spared, 128u - 16u) << "a new render key renders whole";
  EXPECT_EQ(picture_of(e, e.rendered_picture), whole(sprites));
  EXPECT_NE(picture_of(e, e.rendered_picture), whole(kestrin_picture_sprites{})) << "the sprites are drawn";
}

}  // namespace
}  // namespace view_render_test
