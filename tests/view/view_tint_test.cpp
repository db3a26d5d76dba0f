/*
 * Checks finding, applying and remembering a colour tint that a game puts over its background
 * palettes, along with the fade measurement that has to be ruled out first. The blocks are 64
 * bytes, eight palettes of four colours, and the small builders derive live blocks from a
 * reference with a known change. The tests climb from pure functions (fade level, blank capture,
 * washed-out screen, fit and application) to the reference slots, then to the per-frame step that
 * ties them together, and end with the inputs read from a fake guest and a whole view composing.
 * The frame tests depend on call order, since one state carries slots, epoch, room and last
 * disturbance from call to call.
 */
#include "view/view_tint.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/bytes.h"
#include "guest/guest.h"
#include "support/fake_guest.h"
#include "view/view.h"
#include "view/view_cache.h"

namespace view_tint_test {
namespace {

using Block = std::array<uint8_t, 64>;

// One colour with 5-bit channels held as plain ints, so a test can add, subtract or halve before
// packing.
struct Rgb {
  int r, g, b;
};

// Red sits in bits 0..4, green in 5..9 and blue in 10..14. Nothing is masked or clamped here, so a
// channel outside 0..31 would spill into its neighbours; callers have to pick shifts that stay in
// range.
uint16_t pack(Rgb c) { return static_cast<uint16_t>(c.r | c.g << 5 | c.b << 10); }
Rgb unpack(uint16_t v) { return {v & 31, v >> 5 & 31, v >> 10 & 31}; }

Rgb colour(const Block &block, uint32_t index) { return unpack(kestrin::game::le16(block.data() + 2 * index)); }

// Stores the colour low byte first, the order colour() reads back. Index 0..31 runs through the
// palettes, so index 17 is palette 4, colour 1.
void set(Block &block, uint32_t index, Rgb c) {
  const uint16_t v = pack(c);
  block[2 * index] = static_cast<uint8_t>(v);
  block[2 * index + 1] = static_cast<uint8_t>(v >> 8);
}

// A block whose colour i is f(i).
Block make(const std::function<Rgb(uint32_t)> &f) {
  // The indices reach f in ascending order, 0 to 31, and f has to return channels within 0..31
  // because set() packs them unchecked.
  Block block{};
  for (uint32_t i = 0; i < 32; ++i) set(block, i, f(i));
  return block;
}

// Every colour of `from` through f where `palettes` has its bit.
Block change(const Block &from, uint8_t palettes, const std::function<Rgb(Rgb, uint32_t)> &f) {
  // Starts from a copy, so palettes without a bit stay byte for byte equal to the source. f also
  // gets the colour's index, which lets a change depend on the position and not just on the old
  // colour.
  Block block = from;
  for (uint32_t i = 0; i < 32; ++i) {
    // Four colours share one bit: with palettes 0x3F, colours 0..23 change and 24..31 stay.
    if (palettes >> (i / 4) & 1) set(block, i, f(colour(from, i), i));
  }
  return block;
}

// Channels 5..25, all distinct enough to fit: a room's ordinary colours.
Block ordinary() {
  // The margin to both ends matters: the tests shift these colours by up to 4, giving at the
  // extremes 1 and 29, so no shifted channel becomes 0 or 31, which the fade measurement would
  // leave out.
  return make([](uint32_t i) { return Rgb{5 + int(i * 7 % 21), 5 + int(i * 11 % 21), 5 + int(i * 5 % 21)}; });
}

Rgb add(Rgb c, int d) { return {c.r + d, c.g + d, c.b + d}; }
// Integer division drops the half, so 19 becomes 9. That loss is why the fitted halving map
// further down is not exactly 512 on its diagonal.
Rgb halve(Rgb c) { return {c.r / 2, c.g / 2, c.b / 2}; }

constexpr Rgb black{0, 0, 0};
constexpr Rgb white{31, 31, 31};

// The 96 channels as one list (colour i's red, green, blue at 3i, 3i+1, 3i+2).
Block from_channels(const std::array<int, 96> &ch) {
  return make([&](uint32_t i) { return Rgb{ch[3 * i], ch[3 * i + 1], ch[3 * i + 2]}; });
}

TEST(FadeLevel, Table) {
  const Block target = ordinary();
  // 10 channels at +1 and `minus_count` at -minus, every other live channel saturated white (palettes 2..7 all
  // white, so the six-white rule does not hold: palettes 0 and 1 differ without being white).
  auto counted = [&](int minus, int minus_count) {
    // The shifted channels come first and stay within palettes 0 and 1: with 12 at minus, channels
    // 0..21 are colours 0..7. The rest is 31 and therefore outside the histogram, which leaves
    // exactly the two competing counts.
    std::array<int, 96> ch{};
    for (int k = 0; k < 96; ++k) {
      const Rgb t = colour(target, uint32_t(k / 3));
      const int v = k % 3 == 0 ? t.r : k % 3 == 1 ? t.g : t.b;
      ch[size_t(k)] = k < 10 ? v + 1 : k < 10 + minus_count ? v - minus : 31;
    }
    return from_channels(ch);
  };
  struct Row {
    std::string name;
    Block live;
    int32_t level;
  };
  // The expected levels pin the order of the rules. At least six differing palettes, all black or
  // all white, give -32 or 31 directly; otherwise the most frequent channel difference wins, with
  // saturated live channels left out. On equal counts the difference nearer to 0 wins, and of +2
  // and -2 the positive one.
  const std::vector<Row> rows = {
      {"identical", target, 0},
      {"six black, two equal", change(target, 0x3F, [](Rgb, uint32_t) { return black; }), -32},
      {"six black, two raised by 3: the histogram",
       change(change(target, 0x3F, [](Rgb, uint32_t) { return black; }), 0xC0,
              [](Rgb c, uint32_t) { return add(c, 3); }),
       3},
      {"five black, three equal: the histogram", change(target, 0x1F, [](Rgb, uint32_t) { return black; }), 0},
      {"six white, two equal", change(target, 0xFC, [](Rgb, uint32_t) { return white; }), 31},
      {"raised by 3", change(target, 0xFF, [](Rgb c, uint32_t) { return add(c, 3); }), 3},
      {"lowered by 3", change(target, 0xFF, [](Rgb c, uint32_t) { return add(c, -3); }), -3},
      {"+2 against -2 in equal counts", change(target, 0xFF, [](Rgb c, uint32_t i) { return add(c, i % 2 ? 2 : -2); }),
       2},
      {"10 at +1 against 12 at -3", counted(3, 12), -3},
      {"10 at +1 against 10 at -3: the nearer wins", counted(3, 10), 1},
      {"five white palettes, three equal: the histogram", change(target, 0x1F, [](Rgb, uint32_t) { return white; }), 0},
      {"black and white channels only", make([](uint32_t i) { return i % 2 ? white : black; }), 0},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(ev_displayed_fade(row.live.data(), target.data()), row.level) << row.name;
  }
}

TEST(FadeLevel, SaturatedChannelsAlone) {
  // Palettes 5..7 of the target are white as well, so five palettes differ, all white: no channel is counted.
  Block target = change(ordinary(), 0xE0, [](Rgb, uint32_t) { return white; });
  // With the histogram empty the measurement falls back on the live block itself: wholly white
  // gives 31 and wholly black -32, even though just five palettes differ from the target. The
  // mixed black and white row of the table above gives 0 instead.
  const Block all_white = make([](uint32_t) { return white; });
  EXPECT_EQ(ev_displayed_fade(all_white.data(), target.data()), 31);
  target = change(ordinary(), 0xE0, [](Rgb, uint32_t) { return black; });
  const Block all_black = make([](uint32_t) { return black; });
  EXPECT_EQ(ev_displayed_fade(all_black.data(), target.data()), -32);
}

TEST(CaptureBlank, Table) {
  const Block target = ordinary();
  auto shifted = [&](int d) { return change(target, 0xFF, [d](Rgb c, uint32_t) { return add(c, d); }); };
  // The first `same` of 20480 pixels get one colour and the rest another, so the share of the
  // first pixel's colour is known exactly.
  auto with_first = [&](size_t same) {
    std::vector<uint32_t> p(20480, 0xFF000000);
    std::fill(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(same), 0xFF445566);
    return p;
  };
  // Nine tenths of 20480 is 18432, and the share has to exceed it: one pixel more makes the
  // capture blank, exactly nine tenths does not.
  const std::vector<uint32_t> blank = with_first(18433), not_blank = with_first(18432);
  struct Row {
    std::string name;
    Block palettes;
    int32_t expected;
    const std::vector<uint32_t> *pixels;
    size_t count;
    int answer;
  };
  // There are two independent grounds for a blank capture. The measured fade is 3 or more away
  // from the expected one, so 1 against -1, a distance of 2, still passes; or one colour fills the
  // pixels, which is tested with equal palettes so that the fade cannot decide. A count of 0
  // switches the pixel test off even when a pointer is given.
  const std::vector<Row> rows = {
      {"measures 3 against 0", shifted(3), 0, nullptr, 0, 1},
      {"measures 2 against 0", shifted(2), 0, nullptr, 0, 0},
      {"measures -3 against 0", shifted(-3), 0, nullptr, 0, 1},
      {"equal blocks against 3", target, 3, nullptr, 0, 1},
      {"measures 3 against 3", shifted(3), 3, nullptr, 0, 0},
      {"measures 1 against -1", shifted(1), -1, nullptr, 0, 0},
      {"18433 pixels of the first colour", target, 0, &blank, 20480, 1},
      {"18432 pixels of the first colour", target, 0, &not_blank, 20480, 0},
      {"pixels with a count of 0", target, 0, &blank, 0, 0},
  };
  for (const Row &row : rows) {
    const uint32_t *p = row.pixels ? row.pixels->data() : nullptr;
    EXPECT_EQ(kestrin_enhanced_capture_blank(row.palettes.data(), target.data(), row.expected, p, row.count),
              row.answer)
        << row.name;
  }
}

TEST(WashedOut, Table) {
  auto sprites = [](int value, int colour0) {
    // Colour 0 of each palette gets its own value because object colour 0 is transparent on this
    // hardware and must not influence the answer.
    return make([=](uint32_t i) { return i % 4 == 0 ? Rgb{colour0, colour0, colour0} : Rgb{value, value, value}; });
  };
  const Block ordinary_bg = ordinary();
  const Block white_bg = make([](uint32_t) { return Rgb{29, 30, 31}; });
  const Block black_bg = make([](uint32_t) { return Rgb{2, 1, 0}; });
  // Starts with every channel at the limit of 29, so the single green 28 set next is the sole
  // reason for the answer to flip.
  Block one_low = sprites(29, 29);
  set(one_low, 30, Rgb{29, 28, 29});  // palette 7 colour 2
  Block one_bg_low = white_bg;
  set(one_bg_low, 17, Rgb{28, 31, 31});
  struct Row {
    std::string name;
    int32_t fade;
    const Block *obj;
    const Block *bg;
    int sprites, whole;
  };
  // Colour 0 is put at the opposite extreme in the first two, black among bright sprites and white
  // among dark ones, so counting it would turn their expected 1 into 0. The third is one step over
  // the dark limit of 2.
  const Block bright = sprites(29, 0), dark = sprites(2, 31), dark3 = sprites(3, 0);
  // The limits are not symmetric: a fade of 29 with channels of at least 29, or a fade of -30 with
  // channels of at most 2. The whole screen counts as washed out only when the sprites do and the
  // background palettes pass as well, so a missing background still leaves the sprites' answer at
  // 1.
  const std::vector<Row> rows = {
      {"29, sprites at 29 (colour 0 black)", 29, &bright, &ordinary_bg, 1, 0},
      {"29, sprites and background bright", 29, &bright, &white_bg, 1, 1},
      {"28: never", 28, &bright, &white_bg, 0, 0},
      {"29, one sprite channel at 28", 29, &one_low, &white_bg, 0, 0},
      {"29, one background channel at 28", 29, &bright, &one_bg_low, 1, 0},
      {"-30, sprites at 2", -30, &dark, &black_bg, 1, 1},
      {"-30, sprites at 3", -30, &dark3, &black_bg, 0, 0},
      {"-29: never", -29, &dark, &black_bg, 0, 0},
      {"-30, background bright", -30, &dark, &white_bg, 1, 0},
      {"no object palettes", 29, nullptr, &white_bg, 0, 0},
      {"no background palettes", 29, &bright, nullptr, 1, 0},
  };
  for (const Row &row : rows) {
    const uint8_t *obj = row.obj ? row.obj->data() : nullptr;
    const uint8_t *bg = row.bg ? row.bg->data() : nullptr;
    EXPECT_EQ(kestrin_enhanced_sprites_washed_out(row.fade, obj), row.sprites) << row.name;
    EXPECT_EQ(kestrin_enhanced_screen_washed_out(row.fade, obj, bg), row.whole) << row.name;
  }
}

// The twelve numbers are three rows, for red, green and blue out, each holding the factors of red,
// green and blue in and then a constant. All are in units of 1/1024.
kestrin_enhanced_tint_map map_of(std::array<int32_t, 12> c) {
  kestrin_enhanced_tint_map m{};
  std::copy(c.begin(), c.end(), m.c);
  return m;
}

TEST(TintedColour, RoundsClampsAndSumsWide) {
  const auto identity = map_of({1024, 0, 0, 0, 0, 1024, 0, 0, 0, 0, 1024, 0});
  // The stride of 7 also visits values with bit 15 set. That bit is no part of the colour, so the
  // result has to drop it even under the identity.
  for (uint32_t c = 0; c < 0x10000; c += 7) {
    EXPECT_EQ(tinted_colour(&identity, static_cast<uint16_t>(c)), c & 0x7FFF);
  }
  const auto half = map_of({512, 0, 0, 0, 0, 0, 0, 511, 0, 0, 0, 512});
  EXPECT_EQ(tinted_colour(&half, pack({1, 0, 0})), pack({1, 0, 1}));  // (512 + 512) >> 10; 511 + 512 < 1024
  EXPECT_EQ(tinted_colour(&half, pack({2, 0, 0})), pack({1, 0, 1}));
  // Red 3 gives 3 * 512 + 512 = 2048, shifted down to 2, while red 2 gives 1536 and stays at 1:
  // halves round up.
  EXPECT_EQ(tinted_colour(&half, pack({3, 0, 0})), pack({2, 0, 1}));
  // These factors push the sums past 32 bits before the clamp. For green 31 alone the red row is
  // 3,200,000,000, which would wrap to a negative number and clamp to 0 in place of the expected
  // 31.
  const auto huge = map_of({100000000, 100000000, 100000000, 100000000, -100000000, -100000000, -100000000, -100000000,
                            100000000, -100000000, 100000000, 0});
  EXPECT_EQ(tinted_colour(&huge, pack({31, 31, 31})), pack({31, 0, 31}));
  EXPECT_EQ(tinted_colour(&huge, pack({0, 31, 0})), pack({31, 0, 0}));
}

// A reference with bright channels (8..29) and the live block with palettes in `halved` at half their channels.
Block bright_reference() {
  // With no channel below 8, halving moves each one by at least 4, from 8 to 4, so a halved
  // palette counts as clearly different from its reference.
  return make([](uint32_t i) { return Rgb{8 + int(i * 7 % 22), 8 + int(i * 11 % 22), 8 + int(i * 13 % 22)}; });
}

Block halved(const Block &reference, uint8_t palettes) {
  return change(reference, palettes, [](Rgb c, uint32_t) { return halve(c); });
}

// A palette that animates on its own: its colours unrelated to the reference's.
Block scrambled(const Block &from, uint8_t palettes) {
  // Red and green follow the position and blue is fixed at 3, so no map shared with halved
  // palettes fits these colours and the search has to drop the palette.
  return change(from, palettes, [](Rgb, uint32_t i) { return Rgb{int(i * 13 % 32), 31 - int(i * 3 % 32), 3}; });
}

TEST(SceneTint, FindingTable) {
  const Block ref = bright_reference();
  // A difference of 1 in a palette has to count as none, otherwise these four would reach the
  // minimum of four palettes.
  Block off_by_one = ref;
  for (uint32_t p = 0; p < 4; ++p) {
    Rgb c = colour(ref, p * 4 + 1);
    ++c.g;
    set(off_by_one, p * 4 + 1, c);
  }
  struct Row {
    std::string name;
    Block live;
    int found;
    uint8_t fitted, differing;
  };
  // A tint needs four palettes that one map explains. In the row with five halved, six differ
  // (0x3F) and the unrelated one is dropped, leaving 0x1F fitted, yet it stays in the differing
  // set. In the last row the same drop leaves three of four, so nothing is found.
  const std::vector<Row> rows = {
      {"equal palettes", ref, 0, 0, 0},
      {"four palettes off by 1", off_by_one, 0, 0, 0},
      {"three halved palettes", halved(ref, 0x07), 0, 0, 0},
      {"four halved palettes", halved(ref, 0x0F), 1, 0x0F, 0x0F},
      {"all halved", halved(ref, 0xFF), 1, 0xFF, 0xFF},
      {"five halved, one animating on its own: dropped", scrambled(halved(ref, 0x1F), 0x20), 1, 0x1F, 0x3F},
      {"three halved, one animating on its own: down to 3", scrambled(halved(ref, 0x07), 0x80), 0, 0, 0},
  };
  for (const Row &row : rows) {
    // The preset 0xAA shows that a failed search leaves the fitted set as the caller had it.
    uint8_t fitted = 0xAA, differing = 0xAA;
    kestrin_enhanced_tint_map map{};
    EXPECT_EQ(kestrin_enhanced_scene_tint(ref.data(), row.live.data(), &fitted, &differing, &map), row.found)
        << row.name;
    if (!row.found) {
      EXPECT_EQ(fitted, 0xAA) << row.name;
      continue;
    }
    EXPECT_EQ(fitted, row.fitted) << row.name;
    EXPECT_EQ(differing, row.differing) << row.name;
    uint32_t errors[8];
    // Fitting again over the reported set must succeed and explain its palettes closely. Palettes
    // outside the set report an error of 0 and not a large one, so a 0 there does not mean that
    // they match.
    ASSERT_EQ(fit_tint(ref.data(), row.live.data(), fitted, &map, errors), 1) << row.name;
    for (uint32_t p = 0; p < 8; ++p) {
      EXPECT_LE(errors[p], 4u) << row.name << " palette " << p;
      if (!(fitted >> p & 1)) {
        EXPECT_EQ(errors[p], 0u) << row.name << " palette " << p;
      }
    }
  }
}

TEST(SceneTint, FitIsTheMapsLeastSquares) {
  const Block ref = bright_reference();
  kestrin_enhanced_tint_map map{};
  uint32_t errors[8];
  EXPECT_EQ(fit_tint(ref.data(), ref.data(), 0, &map, errors), 0) << "no samples: the constant's pivot is 0";
  ASSERT_EQ(fit_tint(ref.data(), ref.data(), 0xFF, &map, errors), 1);
  EXPECT_EQ(std::vector<int32_t>(map.c, map.c + 12),
            (std::vector<int32_t>{1024, 0, 0, 0, 0, 1024, 0, 0, 0, 0, 1024, 0}))
      << "the ridge's pull is rounded away";
  for (uint32_t i = 0; i < 32; ++i) {
    EXPECT_EQ(tinted_colour(&map, pack(colour(ref, i))), pack(colour(ref, i))) << i;
  }
  // The same map in every build (the picture keys hash it): halving, coefficients rounded half away from zero.
  ASSERT_EQ(fit_tint(ref.data(), halved(ref, 0xFF).data(), 0xFF, &map, errors), 1);
  // The odd numbers come from the lost halves. In this reference red is odd exactly where green is
  // 19 and even where green is 8, so -47 * 19 + 372 = -521, about minus one half, supplies the
  // rounding. Green itself maps 8 to 4 and 19 to 9, a slope of 5/11, or 465, with the constant
  // 372.
  EXPECT_EQ(std::vector<int32_t>(map.c, map.c + 12),
            (std::vector<int32_t>{512, -47, 0, 372, 0, 465, 0, 372, 0, -47, 512, 372}));
  // Swapping red and blue and adding 2 to green is affine: the fit finds it.
  const Block swapped = change(ref, 0xFF, [](Rgb c, uint32_t) { return Rgb{c.b, c.g + 2, c.r}; });
  ASSERT_EQ(fit_tint(ref.data(), swapped.data(), 0xFF, &map, errors), 1);
  for (uint32_t p = 0; p < 8; ++p) EXPECT_EQ(errors[p], 0u) << p;
  // Red now comes from blue (entry 2), blue from red (entry 8), and green's constant of 2 is 2048
  // in these units (entry 7). The factors may be slightly off, but the colours above must still
  // come out exactly.
  EXPECT_NEAR(map.c[2], 1024, 2);
  EXPECT_NEAR(map.c[7], 2048, 4);
  EXPECT_NEAR(map.c[8], 1024, 2);
}

TEST(SceneTint, AfterFadeNeedsFourClearPalettes) {
  const Block ref = bright_reference();
  // Palette 3 has channels 2..4, so halving moves them by at most 2.
  const Block dim = change(ref, 0x08, [](Rgb, uint32_t i) { return Rgb{2 + int(i % 3), 4, 3}; });
  // Four palettes differ but palette 3 just faintly, for instance 4 to 2, so three clear ones
  // remain. Such a tint is not trusted right after a fade, whose remainder could look the same.
  const Block live3 = halved(dim, 0x0F);
  EXPECT_EQ(kestrin_enhanced_scene_tint_after_fade(dim.data(), live3.data(), 0x0F), 0);
  const Block live4 = halved(ref, 0x0F);
  EXPECT_EQ(kestrin_enhanced_scene_tint_after_fade(ref.data(), live4.data(), 0x0F), 1);
  EXPECT_EQ(kestrin_enhanced_scene_tint_after_fade(ref.data(), live4.data(), 0x07), 0) << "only fitted ones count";
}

TEST(SceneTint, AppliedToANeighbour) {
  const Block ref = bright_reference();
  const Block live = halved(ref, 0x0F);
  uint8_t fitted = 0, differing = 0;
  kestrin_enhanced_tint_map map{};
  ASSERT_EQ(kestrin_enhanced_scene_tint(ref.data(), live.data(), &fitted, &differing, &map), 1);
  // Palettes 2..7 get colours found in neither the reference nor the live block, so they show
  // which palettes go through the map: 2 and 3 do, as differing ones, while 4..7 stay because the
  // live room did not change them.
  Block neighbour = make([](uint32_t i) { return Rgb{20, int(i % 32), 12}; });
  std::memcpy(neighbour.data(), ref.data(), 8);           // palette 0: the reference
  std::memcpy(neighbour.data() + 8, live.data() + 8, 8);  // palette 1: already the live one
  Block out{};
  kestrin_enhanced_scene_tinted(neighbour.data(), ref.data(), live.data(), differing, &map, out.data());
  for (uint32_t i = 0; i < 32; ++i) {
    const uint32_t p = i / 4;
    const uint16_t expected = p == 0   ? pack(colour(live, i))
                              : p == 1 ? pack(colour(neighbour, i))
                              : p < 4  ? tinted_colour(&map, pack(colour(neighbour, i)))
                                       : pack(colour(neighbour, i));
    EXPECT_EQ(pack(colour(out, i)), expected) << i;
  }
  // Copying the live palette beats mapping here, since the map is an approximation and the
  // neighbour's colours would otherwise show a seam at the shared edge.
  EXPECT_EQ(std::memcmp(out.data(), live.data(), 8), 0) << "the reference becomes exactly the live palette";
  // Input and output may be the same buffer. A palette has to be compared whole before its first
  // colour is overwritten.
  Block in_place = neighbour;
  kestrin_enhanced_scene_tinted(in_place.data(), ref.data(), live.data(), differing, &map, in_place.data());
  EXPECT_EQ(in_place, out);
}

Block filled(int v) {
  return make([v](uint32_t) { return Rgb{v, v, v}; });
}

TEST(TintReference, Slots) {
  kestrin_enhanced_tint_state state{};
  // Three different blocks tell the sources apart. Live matches neither of the others, so the rule
  // that frees a slot when the candidate equals both does not interfere.
  const Block a = filled(10), b = filled(11), live = filled(12);
  EXPECT_EQ(kestrin_enhanced_tint_reference(&state, 0, 0x12, 3, 100, nullptr, live.data()), nullptr);
  EXPECT_EQ(kestrin_enhanced_tint_reference(&state, 0, 0x12, 3, 100, b.data(), live.data()), b.data());
  kestrin_enhanced_tint_kept(&state, 0, 0x12, 3, 100, a.data());
  const uint8_t *kept = kestrin_enhanced_tint_reference(&state, 0, 0x12, 3, 700, b.data(), live.data());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(std::memcmp(kept, a.data(), 64), 0) << "the slot wins over the candidate";
  EXPECT_EQ(kestrin_enhanced_tint_reference(&state, 0, 0x12, 4, 700, b.data(), live.data()), b.data())
      << "another palette set";
  EXPECT_EQ(kestrin_enhanced_tint_reference(&state, 1, 0x12, 3, 700, b.data(), live.data()), b.data())
      << "another group";
  kestrin_enhanced_tint_kept(&state, 0, 0x12, 3, 700, b.data());  // only its last use
  // Unused for 600 frames the slot stays; for 601 it is freed.
  EXPECT_NE(kestrin_enhanced_tint_reference(&state, 0, 0x12, 3, 1300, b.data(), live.data()), b.data());
  kestrin_enhanced_tint_kept(&state, 0, 0x12, 3, 1300, b.data());  // only its last use
  EXPECT_EQ(std::memcmp(state.slots[0].palettes, a.data(), 64), 0);
  EXPECT_EQ(state.slots[0].last_used, 1300u);
  // Asking for the reference does not count as a use: after this call at 1900 the slot still
  // expires at 1901, counted from the last keep at 1300.
  EXPECT_NE(kestrin_enhanced_tint_reference(&state, 0, 0x12, 3, 1900, b.data(), live.data()), b.data());
  EXPECT_EQ(kestrin_enhanced_tint_reference(&state, 0, 0x12, 3, 1901, b.data(), live.data()), b.data());
  EXPECT_EQ(state.slots[0].in_use, 0u);
}

TEST(TintReference, CandidateEqualToLiveAndSlotFreesTheSlot) {
  kestrin_enhanced_tint_state state{};
  const Block a = filled(10), other = filled(9);
  kestrin_enhanced_tint_kept(&state, 2, 0x40, 0, 5, a.data());
  EXPECT_EQ(kestrin_enhanced_tint_reference(&state, 2, 0x40, 0, 6, other.data(), a.data()), state.slots[0].palettes)
      << "a candidate unlike live keeps the slot";
  // A copy with equal bytes at another address, so the pointer comparison tells the returned
  // candidate from the live block.
  const Block candidate = a;
  EXPECT_EQ(kestrin_enhanced_tint_reference(&state, 2, 0x40, 0, 7, candidate.data(), a.data()), candidate.data());
  EXPECT_EQ(state.slots[0].in_use, 0u);
}

TEST(TintKept, TakesTheFirstFreeElseTheLeastRecentlyUsed) {
  kestrin_enhanced_tint_state state{};
  const uint32_t frames[4] = {10, 5, 5, 20};
  // The blocks are temporaries that end with each call, so a slot has to copy the 64 bytes and may
  // not hold the pointer.
  for (uint8_t r = 0; r < 4; ++r) kestrin_enhanced_tint_kept(&state, 0, r, 0, frames[r], filled(r).data());
  for (uint8_t r = 0; r < 4; ++r) EXPECT_EQ(state.slots[r].room, r);
  kestrin_enhanced_tint_kept(&state, 0, 9, 0, 30, filled(9).data());
  EXPECT_EQ(state.slots[1].room, 9) << "the oldest, the lower slot on equal frames";
  EXPECT_EQ(state.slots[2].room, 2);
  // Slot 3 was used at frame 20, later than slot 2 at frame 5. That it is taken next shows that a
  // free slot goes before the oldest one.
  state.slots[3].in_use = 0;
  kestrin_enhanced_tint_kept(&state, 0, 7, 1, 31, filled(7).data());
  EXPECT_EQ(state.slots[3].room, 7);
  EXPECT_EQ(state.slots[3].palette_set, 1);
  // The low byte of 7, 7, 7 is 7 plus 7 << 5, that is 231, which confirms that the new palettes
  // replaced the old ones.
  EXPECT_EQ(state.slots[3].palettes[0], pack({7, 7, 7}) & 0xFF);
  kestrin_enhanced_tint_forget(&state);
  for (const auto &slot : state.slots) EXPECT_EQ(slot.in_use, 0u);
}

// One frame's inputs for a calm room: no fade, no transition, no effect, the candidate as reference.
struct TintFrames {
  kestrin_enhanced_tint_state state{};
  Block reference = bright_reference();
  Block live = halved(bright_reference(), 0x0F);
  Block buffer = bright_reference();
  kestrin_enhanced_tint_inputs in{};
  // The inputs point into this object's own blocks. Tests may assign new contents to a block,
  // which keeps the pointers valid, but a copied TintFrames would still point into the original.
  TintFrames() {
    in.epoch = 1;
    in.group = 0;
    in.room = 0x23;
    in.palette_set = 2;
    in.effect = 0;
    in.effect_start = 0;
    in.live = live.data();
    in.palette_buffer = buffer.data();
    in.candidate = reference.data();
  }
  int at(uint32_t frame) {
    in.frame = frame;
    return kestrin_enhanced_scene_tint_frame(&state, &in);
  }
};

TEST(SceneTintFrame, FoundKeptKeyedAndCounted) {
  TintFrames t;
  t.state.last_disturbed = 0;
  EXPECT_EQ(t.at(50), 1);
  EXPECT_EQ(t.state.active, 1u);
  EXPECT_EQ(t.state.fitted, 0x0F);
  EXPECT_EQ(t.state.differing, 0x0F);
  EXPECT_EQ(std::memcmp(t.state.reference, t.reference.data(), 64), 0);
  EXPECT_EQ(std::memcmp(t.state.live, t.live.data(), 64), 0);
  ASSERT_EQ(t.state.slots[0].in_use, 1u);
  EXPECT_EQ(t.state.slots[0].room, 0x23);
  EXPECT_EQ(t.state.slots[0].palette_set, 2);
  // Rebuilds the key by chaining hashes in a fixed order: the fitted and differing sets, the
  // reference, the live palettes, then the map. The twelve factors are written as little-endian
  // bytes so that the key does not depend on the host's byte order.
  uint8_t map_bytes[48];
  for (size_t i = 0; i < 12; ++i) kestrin::game::put_le32(map_bytes + 4 * i, uint32_t(t.state.map.c[i]));
  const uint8_t sets[2] = {0x0F, 0x0F};
  uint64_t key = kestrin_guest_hash(sets, 2, kestrin_guest_hash_basis);
  key = kestrin_guest_hash(t.reference.data(), 64, key);
  key = kestrin_guest_hash(t.live.data(), 64, key);
  EXPECT_EQ(t.state.key, kestrin_guest_hash(map_bytes, 48, key));
  EXPECT_EQ(t.at(51), 1);
  EXPECT_EQ(t.state.tinted_frames, 2u);
  EXPECT_EQ(t.state.first_tinted, 50u);
  EXPECT_EQ(t.state.last_tinted, 51u);
  // Without the candidate the kept slot still answers.
  t.in.candidate = nullptr;
  EXPECT_EQ(t.at(52), 1);
  t.in.live = nullptr;
  EXPECT_EQ(t.at(53), 0);
  EXPECT_EQ(t.state.active, 0u);
}

TEST(SceneTintFrame, ANewEpochClearsTheSlots) {
  TintFrames t;
  ASSERT_EQ(t.at(50), 1);
  // Without a candidate just a kept slot could supply the reference, so the 0 that follows proves
  // the slots were cleared and not merely passed over.
  t.in.candidate = nullptr;
  t.in.epoch = 2;
  EXPECT_EQ(t.at(51), 0);
  for (const auto &slot : t.state.slots) EXPECT_EQ(slot.in_use, 0u);
  EXPECT_EQ(t.state.epoch, 2u);
}

// A scroll crossing keeps the epoch: the slots go at the crossing's first frame at rest, told by the room bytes,
// and stay through the crossing's frames and while Link stays in the room.
TEST(SceneTintFrame, AScrollCrossingClearsTheSlotsAtItsFirstFrameAtRest) {
  TintFrames t;
  ASSERT_EQ(t.at(50), 1);
  t.in.candidate = nullptr;
  t.in.in_transition = 1;
  // The room byte already changes during the crossing. Clearing on that change alone would drop
  // the slots too early, so the comparison has to wait for a frame outside a transition.
  t.in.room = 0x24;
  EXPECT_EQ(t.at(51), 0);
  EXPECT_EQ(t.state.slots[0].in_use, 1u) << "kept through the crossing";
  t.in.in_transition = 0;
  EXPECT_EQ(t.at(52), 0);
  for (const auto &slot : t.state.slots) EXPECT_EQ(slot.in_use, 0u);
  EXPECT_EQ(t.state.epoch, 1u);
  t.in.candidate = t.reference.data();
  ASSERT_EQ(t.at(53), 1);
  EXPECT_EQ(t.at(54), 1);
  EXPECT_EQ(t.state.slots[0].in_use, 1u) << "kept while Link stays in the room";
  EXPECT_EQ(t.state.slots[0].room, 0x24);
}

TEST(SceneTintFrame, DisturbancesAndTheFramesAfter) {
  struct Row {
    std::string name;
    std::function<void(kestrin_enhanced_tint_inputs &)> disturb;
  };
  const std::vector<Row> rows = {
      {"fade", [](kestrin_enhanced_tint_inputs &in) { in.fade = -5; }},
      {"transition", [](kestrin_enhanced_tint_inputs &in) { in.in_transition = 1; }},
  };
  for (const Row &row : rows) {
    TintFrames t;
    // Palette 3 differs only faintly: three clearly differing palettes.
    t.reference = change(t.reference, 0x08, [](Rgb, uint32_t i) { return Rgb{2 + int(i % 3), 4, 3}; });
    t.live = halved(t.reference, 0x0F);
    row.disturb(t.in);
    EXPECT_EQ(t.at(100), 0) << row.name;
    EXPECT_EQ(t.state.last_disturbed, 100u) << row.name;
    t.in.fade = 0;
    t.in.in_transition = 0;
    // Four frames after the disturbance are still refused and the fifth, 105, is accepted. The
    // wait applies because three palettes differ clearly, one short of being taken at once.
    for (uint32_t f = 101; f <= 104; ++f) EXPECT_EQ(t.at(f), 0) << row.name << " frame " << f;
    EXPECT_EQ(t.at(105), 1) << row.name;
  }
  TintFrames clear;  // four clearly differing palettes are taken at once
  clear.in.fade = 3;
  EXPECT_EQ(clear.at(100), 0);
  clear.in.fade = 0;
  EXPECT_EQ(clear.at(101), 1);
}

TEST(SceneTintFrame, PaletteEffect) {
  struct Row {
    std::string name;
    int32_t effect, effect_start;
    uint32_t in_transition;
    int begins;
  };
  // Effect 8 begins at start value 255 or inside a transition. The third row shows that the effect
  // byte by itself is not enough, since it can stay at 8 after the effect has run.
  const std::vector<Row> rows = {
      {"effect 8 at its start", 8, 255, 0, 1}, {"effect 8 in a transition", 8, 0, 1, 1},
      {"effect 8 alone", 8, 0, 0, 0},          {"another effect at its start", 7, 255, 0, 0},
      {"absent bytes", -1, -1, 0, 0},
  };
  for (const Row &row : rows) {
    TintFrames t;
    t.in.effect = row.effect;
    t.in.effect_start = row.effect_start;
    t.in.in_transition = row.in_transition;
    EXPECT_EQ(t.at(100), row.begins ? 0 : 1) << row.name;
    EXPECT_EQ(t.state.effect_active, uint32_t(row.begins)) << row.name;
  }

  TintFrames t;
  t.in.effect = 8;
  t.in.effect_start = 255;
  t.at(100);
  t.in.effect_start = 0;
  // The effect is over once the live palettes have reached the game's buffer. Colour 9 lies in
  // palette 2, the first compared, and is put 3 away so that it alone holds the effect open.
  t.buffer = t.live;  // live palettes 2..7 more than 2 away from the buffer
  set(t.buffer, 9, add(colour(t.live, 9), 3));
  EXPECT_EQ(t.at(101), 0);
  EXPECT_EQ(t.state.effect_active, 1u) << "still on its way";
  set(t.buffer, 9, add(colour(t.live, 9), 2));
  set(t.buffer, 0, add(colour(t.live, 0), 9));  // palettes 0 and 1 are not compared
  EXPECT_EQ(t.at(102), 1) << "four palettes differ clearly: taken at once";
  EXPECT_EQ(t.state.effect_active, 0u) << "within 2 of the buffer";

  TintFrames moved;
  moved.in.effect = 8;
  moved.in.effect_start = 255;
  moved.at(100);
  moved.in.effect_start = 0;
  // With no buffer the arrival cannot be measured, so the effect remains active until the room
  // changes.
  moved.in.palette_buffer = nullptr;
  EXPECT_EQ(moved.at(101), 0);
  EXPECT_EQ(moved.state.effect_active, 1u);
  moved.in.room = 0x24;
  EXPECT_EQ(moved.at(102), 1);
  EXPECT_EQ(moved.state.effect_active, 0u) << "another room";
  // A frame within the effect counts as disturbed, but the frame that ends it does not, so the
  // mark stays at 101.
  EXPECT_EQ(moved.state.last_disturbed, 101u);
}

TEST(TintGame, ReadsThePalettesAndBytesTheTableSetNames) {
  kestrin::test::FakeGuest g;
  ASSERT_NE(g.guest, nullptr);
  const Block target = ordinary();
  // Lowering by 4 leaves each channel between 1 and 21, so none is saturated and the fade can be
  // measured as exactly -4.
  const Block live = change(target, 0xFF, [](Rgb c, uint32_t) { return add(c, -4); });
  std::memcpy(g.fake->bg_palette, live.data(), 64);
  std::memcpy(g.at(0xD800, 3), target.data(), 64);
  *g.at(0xC0F0) = 0x05;
  *g.at(0xC0F1) = 0x37;
  *g.at(0xC0F2) = 6;
  *g.at(0xC0F3) = 8;
  *g.at(0xC0F4) = 255;
  kestrin_guest_table_set &t = g.game.tables;
  // Two addresses are named at first. The other bytes already hold values in memory, so the
  // defaults expected below show that an unnamed address is not read.
  t.active_group = kestrin_guest_address(0xC0F0, 0);
  t.active_room = kestrin_guest_address(0xC0F1, 0);

  EXPECT_EQ(kestrin_enhanced_game_fade(g.guest), 0) << "no palette buffer";
  kestrin_enhanced_tint_inputs in{};
  in.frame = 77;
  kestrin_enhanced_tint_read_game(g.guest, &in);
  EXPECT_EQ(in.group, 0x05);
  EXPECT_EQ(in.room, 0x37);
  // An absent palette set reads as 0, but absent effect bytes read as -1, because 0 is a value
  // those bytes can really hold.
  EXPECT_EQ(in.palette_set, 0);
  EXPECT_EQ(in.effect, -1);
  EXPECT_EQ(in.effect_start, -1);
  EXPECT_EQ(in.palette_buffer, nullptr);
  ASSERT_NE(in.live, nullptr);
  EXPECT_EQ(std::memcmp(in.live, live.data(), 64), 0);
  EXPECT_EQ(in.frame, 77u) << "the caller's fields are left";

  t.palette_buffer = kestrin_guest_address(0xD800, 3);
  t.palette_set = kestrin_guest_address(0xC0F2, 0);
  t.palette_effect = kestrin_guest_address(0xC0F3, 0);
  t.effect_start = kestrin_guest_address(0xC0F4, 0);
  EXPECT_EQ(kestrin_enhanced_game_fade(g.guest), -4);
  kestrin_enhanced_tint_read_game(g.guest, &in);
  EXPECT_EQ(in.palette_set, 6);
  EXPECT_EQ(in.effect, 8);
  EXPECT_EQ(in.effect_start, 255);
  ASSERT_NE(in.palette_buffer, nullptr);
  EXPECT_EQ(std::memcmp(in.palette_buffer, target.data(), 64), 0);

  // From 0xDFF0 just 16 bytes are left in the bank, and the 64 bytes of palettes would run to
  // 0xE02F. The buffer is then treated as absent and no fade is reported.
  t.palette_buffer = kestrin_guest_address(0xDFF0, 3);  // would leave its area
  EXPECT_EQ(kestrin_enhanced_game_fade(g.guest), 0);
  EXPECT_EQ(kestrin_enhanced_game_fade(nullptr), 0);
}

// The view's tint: the live room's own cache entry, made under the game's present palette set, gives the
// reference its compositions fit the live palettes to.
TEST(ViewSceneTint, TheLiveRoomsEntryGivesTheReference) {
  // The game's set is 6 in both rounds. An entry made under 7 has colours that differ for another
  // reason than a tint, so it may not serve as the reference.
  for (const uint8_t entry_set : {uint8_t{6}, uint8_t{7}}) {
    SCOPED_TRACE(int{entry_set});
    kestrin::test::FakeGuest g;
    kestrin_guest_table_set &t = g.game.tables;
    t.active_group = kestrin_guest_address(0xC0F0, 0);
    t.active_room = kestrin_guest_address(0xC0F1, 0);
    t.palette_set = kestrin_guest_address(0xC0F2, 0);
    *g.at(0xC0F0) = 0x00;
    *g.at(0xC0F1) = 0x37;
    *g.at(0xC0F2) = 6;
    const Block reference = bright_reference();
    const Block live = halved(reference, 0x0F);
    std::memcpy(g.fake->bg_palette, live.data(), 64);
    kestrin_enhanced_view *view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    ASSERT_NE(view, nullptr);
    kestrin_enhanced_entry *own = ev_take_slot(view, 0x00, 0x37, nullptr, 0);
    ASSERT_NE(own, nullptr);
    // The entry is filled by hand in place of a real capture: marked as having a picture, stamped
    // with the set under test and given the reference as its second palettes.
    own->has_picture = 1;
    own->palette_set = entry_set;
    std::memcpy(own->second_palettes, reference.data(), 64);
    // No output is requested. Three compositions are enough to see the counters advance, with the
    // first and last tinted frames at 0 and 2.
    for (int i = 0; i < 3; ++i) kestrin_enhanced_view_compose(view, nullptr, nullptr, nullptr);
    uint32_t frames = 0, first = 0, last = 0;
    kestrin_enhanced_view_scene_tint_counts(view, &frames, &first, &last);
    if (entry_set == 6) {
      EXPECT_EQ(view->tint.active, 1u);
      EXPECT_EQ(frames, 3u);
      EXPECT_EQ(first, 0u) << "the composition count before this composition's camera step";
      EXPECT_EQ(last, 2u);
      EXPECT_EQ(view->tint.differing, 0x0F);
    } else {
      EXPECT_EQ(view->tint.active, 0u) << "an entry made under another palette set";
      EXPECT_EQ(frames, 0u);
    }
    kestrin_enhanced_view_stop(view);
  }
  // The preset 9 proves that a null view still writes a zero, and the null pointers that outputs
  // may be left out.
  uint32_t frames = 9;
  kestrin_enhanced_view_scene_tint_counts(nullptr, &frames, nullptr, nullptr);
  EXPECT_EQ(frames, 0u);
}

}  // namespace
}  // namespace view_tint_test
