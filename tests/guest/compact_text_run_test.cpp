// Compact text and the host text box on the fixture game on mGBA: a line drawn by the game's own routines
// through the work area and video memory one reveal step a frame, the cursor, the box's arming, copies and
// centring, both savestate blocks through the container with the core, their refusals, and a line loaded in
// its middle that is composed when the game's line routine returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/state.h"
#include "game/text.h"
#include "guest/guest_text_box.h"
#include "guest_fixture.h"
#include "support/synthetic_text.h"

namespace kestrin::test {
// Named, not anonymous: the folder's tests are compiled several to a unit.
namespace compact_text_run {

constexpr uint16_t font_at = synthetic_text_font;
// The text work area in WRAM bank 7 (the kit's), and a column of tiles the copy tests send.
constexpr uint16_t tiles = synthetic_text_tiles, positions = synthetic_text_positions,
                   reveal_position = synthetic_text_reveal_position, first_tile = synthetic_text_first_tile,
                   routine_state = synthetic_text_routine_state, map_tiles = synthetic_text_map_tiles,
                   map_attributes = synthetic_text_map_attributes, text_bank = synthetic_text_bank,
                   text_address = synthetic_text_address, column_source = 0xD500;
// WRAM bank 0: the text game's (the kit's).
constexpr uint16_t request_stub = synthetic_text_request_stub, cursor = synthetic_text_cursor,
                   gate = synthetic_text_gate, gate_at = synthetic_text_gate_at, line_index = synthetic_text_line_index;
constexpr uint32_t column = 32, line_bytes = 512;

// A line's records as the game draws its characters: the glyph's rows in both bit planes.
std::vector<kestrin_compact_record> records_of(const std::string &text) {
  std::vector<kestrin_compact_record> records(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    kestrin_compact_record &r = records[i];
    r.code = static_cast<uint8_t>(text[i]);
    const SyntheticTextInfo info = synthetic_text_info(r.code);
    r.attribute = info.attribute;
    r.delay = info.delay;
    r.style = info.style;
    r.voice = info.voice;
    for (uint32_t row = 0; row < 16; ++row) {
      r.glyph[2 * row] = r.glyph[2 * row + 1] = synthetic_text_font_row(r.code, row);
    }
  }
  return records;
}

// What the guest makes of a line: its layout and tiles on a width, and the 80 per-position bytes it hands the
// game over a cleared work area (positions past the groups keep their delay, style and voice bytes).
struct Composed {
  kestrin_compact_layout layout;
  std::vector<uint8_t> tiles;
  std::vector<uint8_t> positions;
};

Composed compose(const kestrin_game_font &font, const std::string &text, uint32_t width) {
  const std::vector<kestrin_compact_record> records = records_of(text);
  Composed c{};
  kestrin_guest_compact_layout_at(records.data(), static_cast<uint32_t>(records.size()), &font, width, &c.layout);
  c.tiles.assign(width / 8 * column, 0);
  kestrin_guest_compact_compose_at(&c.layout, records.data(), width, c.tiles.data());
  c.positions.assign(80, 0);
  const kestrin_compact_layout &l = c.layout;
  for (uint32_t i = 0; i < 16; ++i) {
    c.positions[16 + i] = l.attributes[i];
    if (i >= l.groups) {
      c.positions[i] = 0;
      continue;
    }
    const uint32_t boundary = kestrin_guest_compact_boundary(&l, i);
    c.positions[i] = boundary < 128 ? static_cast<uint8_t>(boundary | 0x80) : 0xFF;
    uint32_t delay = 0;
    uint8_t style = 0, voice = 0;
    for (uint32_t k = l.order[i]; k < l.order[i + 1]; ++k) {
      delay += records[k].delay;
      style = style || records[k].code == ' ' ? style : records[k].style;
      voice = voice ? voice : records[k].voice;
    }
    c.positions[32 + i] = static_cast<uint8_t>(std::min<uint32_t>(delay, 255));
    c.positions[48 + i] = style;
    c.positions[64 + i] = voice;
  }
  return c;
}

class CompactRun : public GuestRun {
 public:
  CompactRun() { synthetic_add_text_routines(game); }

  // Starts the main loop with the texts given placed in ROM, WRAM bank 7 selected, the work area cleared and
  // a plain box showing its first line (text state 1, routine state 2, first tile 0x40).
  bool start_text(const std::vector<std::string> &texts) {
    texts_ = texts;
    const bool started = start_main_loop([&](TestRom &r) { offsets_ = synthetic_place_texts(r, texts); });
    if (!started || !run_until(synthetic_loop_ready, synthetic_ready_mark) || !call("select_bank7")) {
      return false;
    }
    const kestrin_rom_image image{rom.image.data(), rom.image.size()};
    EXPECT_EQ(kestrin_text_font(&image, font_at, &font), 0);
    std::memset(wram7(), 0, 0x1000);
    wram0()[synthetic_text_state - 0xC000] = 1;
    wram0()[synthetic_text_box_flag - 0xC000] = 0;
    wram0()[gate_at - 0xC000] = 0xFF;
    w7(routine_state) = 2;
    w7(first_tile) = 0x40;
    return true;
  }

  uint8_t *wram7() { return kestrin_guest_wram_writable(guest, 7); }
  uint8_t &w7(uint16_t address) { return wram7()[address - 0xD000]; }
  std::vector<uint8_t> work(uint16_t address, size_t length) {
    return std::vector<uint8_t>(wram7() + (address - 0xD000), wram7() + (address - 0xD000) + length);
  }
  std::vector<uint8_t> vram(size_t offset, size_t length) {
    const uint8_t *v = kestrin_guest_vram(guest, 0);
    return std::vector<uint8_t>(v + offset, v + offset + length);
  }

  // The game draws text number i as one line; ask_line only asks the main loop for it.
  bool draw_line(size_t i) { return ask_line(i) && synthetic_serve(core); }
  bool ask_line(size_t i) {
    return synthetic_call(core, game.call_number("text_line"),
                          {.h = static_cast<uint8_t>(offsets_[i] >> 8), .l = static_cast<uint8_t>(offsets_[i])});
  }

  // Asks the game to copy with a request in its work RAM: the CALL of the request routine, the 7 bytes, RET.
  bool request(std::initializer_list<uint8_t> bytes) {
    const uint16_t routine = game.address("text_request");
    uint8_t *stub = wram0() + (request_stub - 0xC000);
    stub[0] = 0xCD;
    stub[1] = static_cast<uint8_t>(routine);
    stub[2] = static_cast<uint8_t>(routine >> 8);
    std::copy(bytes.begin(), bytes.end(), stub + 3);
    stub[10] = 0xC9;
    return call("request_caller");
  }

  // A fresh guest on the same core (the old one's hooks gone), recording events as before.
  bool reattach() {
    kestrin_guest_detach(guest);
    guest = nullptr;
    return attach_guest();
  }

  Composed expected(size_t i, uint32_t width) { return compose(font, texts_[i], width); }

  kestrin_game_font font{};

 private:
  std::vector<std::string> texts_;
  std::vector<uint16_t> offsets_;
};

kestrin_compact_counts compact_counts(kestrin_guest *guest) {
  kestrin_compact_counts counts{};
  kestrin_guest_compact_counts(guest, &counts);
  return counts;
}

kestrin_text_box_counts box_counts(kestrin_guest *guest) {
  kestrin_text_box_counts counts{};
  kestrin_guest_text_box_counts(guest, &counts);
  return counts;
}

// 20 characters of four widths and two attributes, 110 pixels: 16 reveal groups on 128 pixels.
const std::string twenty = "aiw mai wami iaw ama";
// 14 'w', 'a', 'i', 'i': the pen ends at 121, so the cursor would start at 128.
const std::string to_the_edge = std::string(14, 'w') + "aii";

TEST(CompactTextRunTest, ALineThroughTheWorkAreaAndVideoMemoryOneStepAFrame) {
  CompactRun run;
  ASSERT_TRUE(run.start_text({twenty}));
  ASSERT_EQ(kestrin_guest_arm_compact_text(run.guest), 0);
  ASSERT_TRUE(run.draw_line(0));

  const Composed want = run.expected(0, 128);
  ASSERT_EQ(want.layout.placed, 20u);
  ASSERT_EQ(want.layout.groups, 16u);
  ASSERT_LT(want.layout.pen + 7, 128u);
  EXPECT_EQ(run.work(tiles, line_bytes), std::vector<uint8_t>(want.tiles.begin(), want.tiles.begin() + line_bytes));
  // Boundaries, attributes, delays, styles and voices as the layout gives them.
  EXPECT_EQ(run.work(positions, 80), want.positions);
  // The cursor after the text: the column after the pen, the tile's other bits kept.
  EXPECT_EQ(run.wram0()[cursor - 0xC000], static_cast<uint8_t>((want.layout.pen + 7) / 8 * 2 | (0x7F & 0xE1)));
  kestrin_compact_counts counts = compact_counts(run.guest);
  EXPECT_EQ(counts.lines, 1u);
  EXPECT_EQ(counts.characters, 20u);
  EXPECT_EQ(counts.columns, want.layout.columns);
  EXPECT_EQ(counts.cursors, 1u);
  EXPECT_EQ(counts.long_lines, 1u);
  EXPECT_EQ(counts.not_placed, 0u);

  // One reveal step a frame: at each vblank video memory at 0x1400 holds the columns revealed whole and the
  // partial column with the pixels past the boundary on paper.
  const std::vector<uint8_t> &p = want.positions;
  for (uint32_t shown = 1; shown <= 16; ++shown) {
    SCOPED_TRACE(shown);
    ASSERT_TRUE(run.call("text_reveal"));
    ASSERT_EQ(run.w7(reveal_position), shown);
    const uint32_t t = p[shown - 1] & 0x7Fu;
    const bool partial = shown < 16 && (p[shown] & 0x80);
    const uint32_t whole = partial ? t / 8 : (t + 7) / 8;
    EXPECT_EQ(run.vram(0x1400, whole * column),
              std::vector<uint8_t>(want.tiles.begin(), want.tiles.begin() + whole * column));
    if (partial) {
      uint8_t masked[column];
      kestrin_guest_compact_mask(want.tiles.data() + whole * column, t & 7, masked);
      EXPECT_EQ(run.vram(0x1400 + whole * column, column), std::vector<uint8_t>(masked, masked + column));
    }
    // The tile map shows the columns of the positions shown (first tile + 2j upper, + 1 lower, base 0).
    const uint32_t mapped = ((p[shown - 1] & 0x7Fu) + 7) / 8;
    for (uint32_t j = 0; j < mapped; ++j) {
      EXPECT_EQ(run.w7(static_cast<uint16_t>(map_tiles + j + 2)), 0x40 + 2 * j) << j;
      EXPECT_EQ(run.w7(static_cast<uint16_t>(map_tiles + 32 + j + 2)), 0x41 + 2 * j) << j;
      EXPECT_EQ(run.w7(static_cast<uint16_t>(map_attributes + j + 2)), want.layout.attributes[j]) << j;
    }
  }
  counts = compact_counts(run.guest);
  EXPECT_GT(counts.checks, 0u);
  EXPECT_GT(counts.partial_columns, 0u);
  EXPECT_EQ(counts.missing_ink, 0u);
  EXPECT_EQ(counts.early_ink, 0u);
}

TEST(CompactTextRunTest, TheCursorStaysWhenItWouldStartAt128) {
  CompactRun run;
  ASSERT_TRUE(run.start_text({to_the_edge}));
  ASSERT_EQ(kestrin_guest_arm_compact_text(run.guest), 0);
  ASSERT_EQ(run.expected(0, 128).layout.pen, 121u);
  ASSERT_TRUE(run.draw_line(0));
  EXPECT_EQ(run.wram0()[cursor - 0xC000], 0x7F);  // as the game placed it, after position 15
  const kestrin_compact_counts counts = compact_counts(run.guest);
  EXPECT_EQ(counts.lines, 1u);
  EXPECT_EQ(counts.cursors, 0u);
}

TEST(TextBoxRunTest, ArmingTakesTheGamesWidthAndWiderOnesWithTheFlag) {
  CompactRun run;
  run.game.compat.host_text_box = 0;
  ASSERT_TRUE(run.start_text({twenty}));
  struct Case {
    uint32_t flag, width;
    int answer;
  };
  // clang-format off
  const Case cases[] = {
      {0, 136, -1}, {0, 132, -1}, {0, 260, -1}, {0, 128, 0}, {0, 128, 0}, {0, 136, -1},
      {1, 260, -1}, {1, 132, -1}, {1, 136, 0}, {1, 136, 0}, {1, 128, -1},
  };
  // clang-format on
  uint32_t flag = 0, armed = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << c.flag << " width " << c.width);
    if (c.flag != flag) {
      flag = c.flag;
      run.game.compat.host_text_box = flag;
      ASSERT_TRUE(run.reattach());
      armed = 0;
    }
    EXPECT_EQ(kestrin_guest_arm_text_box(run.guest, c.width), c.answer);
    armed = c.answer == 0 ? c.width : armed;
    EXPECT_EQ(kestrin_guest_text_box_pixels(run.guest), armed);
  }
}

bool same_line(const kestrin_text_box_line &a, const kestrin_text_box_line &b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(TextBoxRunTest, CopyRequestsAreMirroredIntoTheBoxsLines) {
  CompactRun run;
  ASSERT_TRUE(run.start_text({twenty}));
  ASSERT_EQ(kestrin_guest_arm_text_box(run.guest, 128), 0);
  ASSERT_EQ(kestrin_guest_arm_compact_text(run.guest), 0);
  ASSERT_TRUE(run.draw_line(0));
  const kestrin_text_box_line *composed = kestrin_guest_text_box_next(run.guest, 0);
  ASSERT_TRUE(composed->present);
  const Composed want = run.expected(0, 128);
  EXPECT_EQ(std::vector<uint8_t>(composed->tiles, composed->tiles + line_bytes), want.tiles);
  EXPECT_EQ(composed->groups, 16u);
  EXPECT_EQ(composed->placed, 20u);

  // The whole composed line to the first line's tiles (0x9400), then to the second's (0x9600); a request
  // flagged to be left alone changes nothing.
  ASSERT_TRUE(run.request({0, tiles >> 8, 0x00, 0, 0x94, 0x00, 31}));
  EXPECT_TRUE(same_line(*kestrin_guest_text_box_next(run.guest, 1), *composed));
  EXPECT_FALSE(kestrin_guest_text_box_next(run.guest, 2)->present);
  ASSERT_TRUE(run.request({0, tiles >> 8, 0x00, 1, 0x96, 0x00, 31}));
  EXPECT_FALSE(kestrin_guest_text_box_next(run.guest, 2)->present);
  ASSERT_TRUE(run.request({0, tiles >> 8, 0x00, 0, 0x96, 0x00, 31}));
  EXPECT_TRUE(same_line(*kestrin_guest_text_box_next(run.guest, 2), *composed));
  // At the vblank after, the view's lines are the ones prepared.
  run.frames(1);
  EXPECT_TRUE(same_line(*kestrin_guest_text_box_line(run.guest, 1), *composed));
  EXPECT_TRUE(same_line(*kestrin_guest_text_box_line(run.guest, 2), *composed));

  // One column: 0x9520 is the first line's column 9.
  for (uint32_t i = 0; i < column; ++i) {
    run.w7(static_cast<uint16_t>(column_source + i)) = static_cast<uint8_t>(0xA0 + i);
  }
  ASSERT_TRUE(run.request({7, column_source >> 8, 0x00, 0, 0x95, 0x20, 1}));
  const kestrin_text_box_line *first = kestrin_guest_text_box_next(run.guest, 1);
  for (uint32_t i = 0; i < column; ++i) {
    EXPECT_EQ(first->tiles[9 * column + i], 0xA0 + i) << i;
  }
  EXPECT_EQ(std::memcmp(first->tiles, composed->tiles, 9 * column), 0);
  EXPECT_EQ(std::memcmp(first->tiles + 10 * column, composed->tiles + 10 * column, 6 * column), 0);
  EXPECT_TRUE(same_line(*kestrin_guest_text_box_next(run.guest, 2), *composed));
  const kestrin_text_box_counts counts = box_counts(run.guest);
  EXPECT_EQ(counts.lines, 1u);
  EXPECT_EQ(counts.copied, 2u);
  EXPECT_EQ(counts.differing, 0u);
  EXPECT_EQ(counts.columns_copied, 1u);
}

TEST(TextBoxRunTest, TextsNotLaidOutAgainAreCentredInABoxSixteenPixelsWider) {
  // 'a' advances 5 pixels: 4 use 3 columns, 29 use 18 (the most that centre on 160 pixels), 30 use 19.
  CompactRun run;
  ASSERT_TRUE(run.start_text({"aaaa", std::string(29, 'a'), std::string(30, 'a')}));
  constexpr uint32_t offset = 3 * 0x4000 + 0x100;  // where the text is read from: bank 3, 0x4100
  struct Case {
    const char *name;
    uint32_t width;
    size_t text;
    bool in_pages;
    uint32_t columns;
    uint8_t shift;
  };
  const Case cases[] = {
      {"3 columns on 160 pixels", 160, 0, false, 3, 16},  {"18 columns on 160 pixels", 160, 1, false, 18, 16},
      {"19 columns on 160 pixels", 160, 2, false, 19, 0}, {"a text laid out again", 160, 0, true, 3, 0},
      {"136 pixels never centre", 136, 0, false, 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(run.reattach());
    ASSERT_EQ(kestrin_guest_arm_wide_text_box(run.guest, c.width, 0), 0);
    const uint32_t pages[] = {offset - 0x10, offset + 0x10};
    ASSERT_EQ(kestrin_guest_set_text_box_pages(run.guest, pages, c.in_pages ? 1 : 0), 0);
    run.w7(text_bank) = 3;
    run.w7(text_address) = 0x00;
    run.w7(text_address + 1) = 0x41;
    ASSERT_TRUE(run.draw_line(c.text));
    const kestrin_text_box_line *line = kestrin_guest_text_box_next(run.guest, 0);
    ASSERT_TRUE(line->present);
    EXPECT_EQ(line->columns, c.width / 8);
    EXPECT_EQ(line->shift, c.shift);
    const Composed want = run.expected(c.text, c.width);
    EXPECT_EQ(want.layout.columns, c.columns);
    const uint32_t n = c.shift / 8u;
    EXPECT_EQ(std::vector<uint8_t>(line->tiles, line->tiles + n * column), std::vector<uint8_t>(n * column, 0xFF));
    EXPECT_EQ(std::vector<uint8_t>(line->tiles + n * column, line->tiles + c.width / 8 * column),
              std::vector<uint8_t>(want.tiles.begin(), want.tiles.end() - n * column));
    EXPECT_EQ(line->characters[1].x, want.layout.x[1] + c.shift);
    EXPECT_EQ(line->boundaries[0], kestrin_guest_compact_boundary(&want.layout, 0) + c.shift);
    EXPECT_EQ(box_counts(run.guest).centred, c.shift ? 1u : 0u);
  }
}

// The parts a savestate of the fixture carries besides the core.
kestrin_state_parts state_parts(const std::string &digest, const std::vector<uint8_t> &compact,
                                const std::vector<uint8_t> &box) {
  kestrin_state_parts parts{};
  parts.game = "ages";
  parts.rom = digest.c_str();
  parts.mods = "";
  parts.compact_text = compact.data();
  parts.compact_text_size = compact.size();
  parts.text_box = box.data();
  parts.text_box_size = box.size();
  return parts;
}

std::vector<uint8_t> saved_compact(kestrin_guest *guest) {
  std::vector<uint8_t> block(7 + 38 * 64);
  block.resize(kestrin_guest_compact_save_state(guest, block.data(), block.size()));
  return block;
}

std::vector<uint8_t> saved_box(kestrin_guest *guest) {
  std::vector<uint8_t> block(kestrin_guest_text_box_state_size(256));
  block.resize(kestrin_guest_text_box_save_state(guest, block.data(), block.size()));
  return block;
}

std::vector<uint8_t> field(int (*finder)(const uint8_t *, size_t, const uint8_t **, size_t *),
                           const std::vector<uint8_t> &state) {
  const uint8_t *at = nullptr;
  size_t length = 0;
  EXPECT_EQ(finder(state.data(), state.size(), &at, &length), 0);
  return at ? std::vector<uint8_t>(at, at + length) : std::vector<uint8_t>{};
}

// Stops the game's line routine before its sixth character (five caught, the fifth not yet kept), with the
// box holding the line before it.
class MidLineRun : public CompactRun {
 public:
  bool start_mid_line() {
    if (!start_text({"wamw", twenty})) {
      return false;
    }
    EXPECT_EQ(kestrin_guest_arm_text_box(guest, 128), 0);
    EXPECT_EQ(kestrin_guest_arm_compact_text(guest), 0);
    if (!draw_line(0) || !request({0, tiles >> 8, 0x00, 0, 0x94, 0x00, 31})) {
      return false;
    }
    frames(1);
    wram0()[gate_at - 0xC000] = 5;
    wram0()[gate - 0xC000] = 0;
    if (!ask_line(1)) {
      return false;
    }
    frames(3);
    return wram0()[line_index - 0xC000] == 5;
  }
  // Opens the gate and runs until the line routine has returned.
  bool finish_line() {
    wram0()[gate - 0xC000] = 1;
    return synthetic_serve(core);
  }
};

TEST(TextBlocksRunTest, BothBlocksRoundTripThroughTheSavestateAndAMidLineLoadComposesAtTheReturn) {
  MidLineRun run;
  ASSERT_TRUE(run.start_mid_line());
  const std::vector<uint8_t> compact = saved_compact(run.guest);
  const std::vector<uint8_t> box = saved_box(run.guest);
  ASSERT_EQ(compact.size(), 7u + 38 * 5);
  EXPECT_EQ(compact[1], 1);  // pending
  EXPECT_EQ(compact[2], 4);  // kept
  ASSERT_EQ(box.size(), 1705u + 99 * 16);
  const kestrin_state_parts parts = state_parts(run.game.digest, compact, box);
  uint8_t *bytes = nullptr;
  size_t size = 0;
  char message[256];
  ASSERT_EQ(kestrin_state_serialize(run.core, &parts, &bytes, &size, message, sizeof message), 0) << message;
  const std::vector<uint8_t> state(bytes, bytes + size);
  std::free(bytes);
  EXPECT_EQ(field(kestrin_state_compact_text_state, state), compact);
  EXPECT_EQ(field(kestrin_state_text_box_state, state), box);

  // The line as it ends without a load.
  ASSERT_TRUE(run.finish_line());
  const Composed want = run.expected(1, 128);
  const std::vector<uint8_t> composed_tiles = run.work(tiles, line_bytes);
  const std::vector<uint8_t> composed_positions = run.work(positions, 80);
  EXPECT_EQ(composed_tiles, std::vector<uint8_t>(want.tiles.begin(), want.tiles.begin() + line_bytes));

  // Back to the middle of the line with a new guest: the blocks come back whole, and the rest of the line is
  // caught and composed when the line routine returns.
  uint8_t *host = nullptr;
  size_t host_size = 0;
  ASSERT_EQ(kestrin_state_deserialize(run.core, &parts, state.data(), state.size(), &host, &host_size, message,
                                      sizeof message),
            0)
      << message;
  std::free(host);
  ASSERT_TRUE(run.reattach());
  ASSERT_EQ(kestrin_guest_arm_text_box(run.guest, 128), 0);
  ASSERT_EQ(kestrin_guest_arm_compact_text(run.guest), 0);
  const std::vector<uint8_t> loaded_compact = field(kestrin_state_compact_text_state, state);
  const std::vector<uint8_t> loaded_box = field(kestrin_state_text_box_state, state);
  ASSERT_EQ(kestrin_guest_compact_load_state(run.guest, loaded_compact.data(), loaded_compact.size()), 0);
  ASSERT_EQ(kestrin_guest_text_box_load_state(run.guest, loaded_box.data(), loaded_box.size()), 0);
  EXPECT_EQ(saved_compact(run.guest), compact);
  EXPECT_EQ(saved_box(run.guest), box);
  EXPECT_TRUE(kestrin_guest_text_box_line(run.guest, 1)->present);
  ASSERT_TRUE(run.finish_line());
  EXPECT_EQ(run.work(tiles, line_bytes), composed_tiles);
  EXPECT_EQ(run.work(positions, 80), composed_positions);
  const kestrin_compact_counts counts = compact_counts(run.guest);
  EXPECT_EQ(counts.states_loaded, 1u);
  EXPECT_EQ(counts.lines, 1u);
  EXPECT_EQ(counts.characters, 20u);
}

TEST(TextBlocksRunTest, EveryRefusalOfALoadIsOneRow) {
  MidLineRun run;
  ASSERT_TRUE(run.start_mid_line());
  const std::vector<uint8_t> compact = saved_compact(run.guest);
  const std::vector<uint8_t> box = saved_box(run.guest);
  ASSERT_FALSE(compact.empty());
  ASSERT_FALSE(box.empty());
  using Edit = std::function<void(std::vector<uint8_t> &)>;
  auto records = [](uint8_t kept, uint8_t pending) {
    return [=](std::vector<uint8_t> &b) {
      b[1] = pending;
      b[2] = kept;
      b.resize(7 + 38 * (size_t{kept} + pending), 0x20);
    };
  };
  struct Row {
    const char *name;
    Edit edit;
    int answer;
  };
  const Row compact_rows[] = {
      {"as saved", [](auto &) {}, 0},
      {"six bytes", [](auto &b) { b.resize(6); }, -1},
      {"a byte short", [](auto &b) { b.pop_back(); }, -1},
      {"a byte over", [](auto &b) { b.push_back(0); }, -1},
      {"version 0", [](auto &b) { b[0] = 0; }, -1},
      {"version 2", [](auto &b) { b[0] = 2; }, -1},
      {"n = 65", records(64, 1), -1},
      {"n = 64", records(64, 0), 0},
  };
  for (const Row &row : compact_rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> block = compact;
    row.edit(block);
    EXPECT_EQ(kestrin_guest_compact_state_valid(block.data(), block.size()), row.answer == 0 ? 1 : 0);
    EXPECT_EQ(kestrin_guest_compact_load_state(run.guest, block.data(), block.size()), row.answer);
  }
  EXPECT_EQ(kestrin_guest_compact_state_valid(nullptr, compact.size()), 0);

  // The box: slot 0 starts at 7; in a slot, columns at 1, placed at 2 + 33c, groups, shift, the order at
  // 5 + 33c, the boundaries at 22 + 33c and the characters' x at 54 + 33c + 8i + 6.
  constexpr size_t c = 16, slot0 = 7, slot1 = 7 + 566 + 33 * c;
  constexpr size_t placed = 2 + 33 * c, groups = placed + 1, shift = placed + 2, order = 5 + 33 * c,
                   boundaries = 22 + 33 * c, records_at = 54 + 33 * c;
  auto set = [](size_t at, uint8_t value) { return [=](std::vector<uint8_t> &b) { b[at] = value; }; };
  const Row box_rows[] = {
      {"as saved", [](auto &) {}, 0},
      {"a byte short", [](auto &b) { b.pop_back(); }, -1},
      {"a byte over", [](auto &b) { b.push_back(0); }, -1},
      {"version 1", set(0, 1), -1},
      {"version 3", set(0, 3), -1},
      {"17 columns", set(1, 17), -1},
      {"line 3", set(4, 3), -1},
      {"position 17", set(5, 17), -1},
      {"a slot of 15 columns", set(slot1 + 1, 15), -1},
      {"65 placed", set(slot0 + placed, 65), -1},
      {"17 groups", set(slot0 + groups, 17), -1},
      {"shift 12", set(slot0 + shift, 12), -1},
      {"shift 8 on 128 pixels", set(slot0 + shift, 8), -1},
      {"an order going back", set(slot0 + order + 2, 0), -1},
      {"an order past the placed",
       [](auto &b) { b[slot0 + order + b[slot0 + groups]] = static_cast<uint8_t>(b[slot0 + placed] + 1); }, -1},
      {"a boundary past the width", set(slot0 + boundaries, 129), -1},
      {"a character past the width", set(slot0 + records_at + 6, 129), -1},
  };
  for (const Row &row : box_rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> block = box;
    row.edit(block);
    EXPECT_EQ(kestrin_guest_text_box_state_valid(run.guest, block.data(), block.size()), row.answer == 0 ? 1 : 0);
    EXPECT_EQ(kestrin_guest_text_box_load_state(run.guest, block.data(), block.size()), row.answer);
    for (uint32_t i = 0; i <= 2; ++i) {
      EXPECT_EQ(kestrin_guest_text_box_line(run.guest, i)->present, row.answer == 0 && i < 2 ? 1 : 0) << i;
    }
  }
  EXPECT_EQ(kestrin_guest_text_box_state_valid(nullptr, box.data(), box.size()), 0);  // no box armed
}

}  // namespace compact_text_run
}  // namespace kestrin::test
