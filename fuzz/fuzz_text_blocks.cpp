// Fuzz target: the text aids' readers of bytes from a file. The compact text and text box blocks of a
// savestate are checked and loaded into a guest with both armed on the fake core (a load takes a block exactly
// when its check passes); a block taken is saved back (it must come out as it went in), the line it holds is
// composed and revealed and the box's reveal pixels asked for every line and position. The language bank lookup
// runs over an image whose language bank is the input's.
//
// Input: a 16-byte header, then the compact block, the box block and the language bank's bytes.
//   0  flags: bit 0 the box's classic (fixed) font; bit 1 the compact block padded or cut to 7 + 38 n bytes
//      (n from its byte 2 and bit 0 of byte 1); bit 2 the box block padded or cut to its size for the width;
//      bit 3 the language bank keeps the input's first 16 bytes in place of the magic
//   1  box width: 128 + 8 x (byte % 17)
//   2  compact block length (bytes 2 and 3, little-endian)   4  box block length (bytes 4 and 5)
//   6  image size in banks (2..64)   7  language bank
//   8  text state   9  box flag   10 routine state   11 reveal position   12 first tile   13 delay counter
//   14 register A at the copy routine   15 the copy request's flags
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "guest/guest.h"
#include "guest/guest_text_box.h"
#include "support/fake_core.h"
#include "support/synthetic_profile.h"
#include "support/synthetic_text.h"

namespace {

constexpr size_t header_size = 16;
constexpr size_t bank_size = 0x4000;

using namespace kestrin::test;

// Where the fake game keeps its text: routines and the font in bank 0, the kit's work area, and the word at
// SP with the copy request it points to.
constexpr uint16_t reveal_routine = 0x1000, cursor_routine = 0x1100, line_routine = 0x1200, character_routine = 0x1210,
                   copy_routine = 0x1220, request_routine = 0x1230, font = synthetic_text_font;
constexpr uint16_t tiles = synthetic_text_tiles, reveal_position = synthetic_text_reveal_position, stack = 0xC0C0,
                   request = 0xC0D0;

constexpr uint32_t bank0(uint16_t address) { return kestrin_guest_address(address, 0); }

// The fake game: the synthetic profile's built-in points, the text routines above and the kit's work area.
struct TextGame {
  TextGame() {
    kestrin_guest_table_set &t = game.tables;
    t.text_reveal_routine = bank0(reveal_routine);
    t.text_cursor_routine = bank0(cursor_routine);
    t.text_line_routine = bank0(line_routine);
    t.text_character_routine = bank0(character_routine);
    t.text_copy_routine = bank0(copy_routine);
    t.text_request_routine = bank0(request_routine);
    synthetic_name_text_work_area(t);
    image = kestrin_fake_core_rom();
    const uint8_t reveal[] = {
        0x7B, 0xD6, 0x20, 0x5F, 0x7E, 0x12, 0x16, reveal_position >> 8, 0x1E, static_cast<uint8_t>(reveal_position),
        0xC9};
    const uint8_t cursor[] = {0x7B, 0x87, 0xF6, 0x60, 0x47, 0x04, 0x70, 0xC9};
    std::memcpy(image.data() + reveal_routine, reveal, sizeof reveal);
    std::memcpy(image.data() + cursor_routine, cursor, sizeof cursor);
    // Glyph c has ink in its first c % 9 columns: widths 0 to 8.
    for (uint32_t code = 0; code < 256; ++code) {
      std::memset(image.data() + font + 16 * code, 0xFF >> (code % 9), 16);
    }
  }
  SyntheticGame game;
  std::vector<uint8_t> image;
};

const TextGame &text_game() {
  static const TextGame instance;
  return instance;
}

void require(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

// A part of the input, padded with zeros or cut to `size` when asked.
std::vector<uint8_t> sized(std::span<const uint8_t> part, bool exact, size_t size) {
  std::vector<uint8_t> bytes(part.begin(), part.end());
  if (exact) {
    bytes.resize(size, 0);
  }
  return bytes;
}

// A block that was taken comes out of a save as it went in, but for the bits and bytes the reader ignores.
void compare_saved(kestrin_guest *guest, const std::vector<uint8_t> &block, bool box) {
  std::vector<uint8_t> saved(block.size() + 1);
  const size_t size = box ? kestrin_guest_text_box_save_state(guest, saved.data(), saved.size())
                          : kestrin_guest_compact_save_state(guest, saved.data(), saved.size());
  require(size == block.size());
  for (size_t i = 0; i < size; ++i) {
    const bool ignored = box ? (i == 2 || i == 3) : i == 1;
    require(ignored || saved[i] == block[i]);
  }
  if (!box) {
    require(saved[1] == (block[1] & 3));
  }
}

void set_work_area(kestrin_core *core, const uint8_t *h) {
  kestrin_fake_core *fake = kestrin_fake_core_of(core);
  uint8_t *bank7 = fake->wram + 7 * 0x1000;
  fake->wram[synthetic_text_state - 0xC000] = h[8];
  fake->wram[synthetic_text_box_flag - 0xC000] = h[9];
  bank7[synthetic_text_routine_state - 0xD000] = h[10];
  bank7[reveal_position - 0xD000] = h[11];
  bank7[synthetic_text_first_tile - 0xD000] = h[12];
  bank7[synthetic_text_delay_counter - 0xD000] = h[13];
  // The copy request at the word at SP: the game's composed line (whole) into the first line's tiles.
  fake->registers.sp = stack;
  fake->wram[stack - 0xC000] = static_cast<uint8_t>(request);
  fake->wram[stack + 1 - 0xC000] = request >> 8;
  const uint8_t bytes[] = {static_cast<uint8_t>(h[14] >> 5),
                           tiles >> 8,
                           static_cast<uint8_t>(tiles),
                           static_cast<uint8_t>(h[15] & 1),
                           static_cast<uint8_t>(0x94 + (h[15] >> 1 & 3)),
                           static_cast<uint8_t>(h[15] & 0xE0),
                           static_cast<uint8_t>(h[14] & 0x1F)};
  std::memcpy(fake->wram + (request - 0xC000), bytes, sizeof bytes);
  fake->registers.af = static_cast<uint16_t>(h[14] << 8);
}

// Everything that reads a loaded line: one more character and the cursor, its composition at the line
// routine's return, the reveal in the tile map and at vblank, the box's copies and reveal pixels.
void use_lines(kestrin_core *core, kestrin_guest *guest, bool compact_loaded, const std::vector<uint8_t> &compact,
               uint32_t width) {
  for (uint32_t event : {kestrin_guest_event_character, kestrin_guest_event_cursor_place}) {
    kestrin_guest_compact_text_point(guest, event);
  }
  if (compact_loaded) {
    kestrin_fake_core *fake = kestrin_fake_core_of(core);
    const uint16_t sp = fake->registers.sp;
    fake->registers.sp = static_cast<uint16_t>(compact[5] | compact[6] << 8);
    kestrin_fake_core_execute(core, static_cast<uint16_t>(compact[3] | compact[4] << 8), 0);
    fake->registers.sp = sp;
  }
  kestrin_guest_compact_text_point(guest, kestrin_guest_event_reveal);
  for (uint32_t event : {uint32_t{kestrin_guest_event_line_start}, uint32_t{kestrin_guest_event_line_end},
                         uint32_t{kestrin_guest_event_line_copy}, uint32_t{kestrin_guest_event_copy_request}}) {
    kestrin_guest_text_box_point(guest, event);
  }
  kestrin_guest_text_box_vblank(guest);
  kestrin_guest_compact_vblank(guest);
  for (uint32_t i = 0; i <= 2; ++i) {
    const kestrin_text_box_line *line = kestrin_guest_text_box_line(guest, i);
    require(line != nullptr);
    for (uint32_t position = 0; position <= 17; ++position) {
      for (uint32_t progress : {0u, 1u, 7u, 255u}) {
        const uint32_t x = kestrin_guest_text_box_reveal_pixels(line, position, progress);
        require(x <= width || x == 0xFFFF);
      }
    }
  }
}

void load_blocks(const uint8_t *h, std::span<const uint8_t> compact_part, std::span<const uint8_t> box_part) {
  const TextGame &text = text_game();
  kestrin_core *core = kestrin_fake_core_create(text.image.data(), text.image.size(), nullptr, 0);
  if (!core) {
    return;
  }
  std::memset(kestrin_fake_core_of(core)->wram, 0, sizeof kestrin_fake_core_of(core)->wram);
  kestrin_guest *guest = kestrin_guest_attach(core, &text.game.compat);
  const uint32_t width = 128 + 8 * (h[1] % 17u);
  const bool armed = guest && (width == 128 ? kestrin_guest_arm_text_box(guest, width) == 0 &&
                                                  kestrin_guest_arm_compact_text(guest) == 0
                                            : kestrin_guest_arm_wide_text_box(guest, width, h[0] & 1) == 0);
  require(armed);
  set_work_area(core, h);

  const size_t records = compact_part.size() > 2 ? compact_part[2] + (compact_part[1] & 1u) : 0;
  const std::vector<uint8_t> compact = sized(compact_part, h[0] & 2, 7 + sizeof(kestrin_compact_record) * records);
  const bool compact_valid = kestrin_guest_compact_state_valid(compact.data(), compact.size()) == 1;
  const bool compact_loaded = kestrin_guest_compact_load_state(guest, compact.data(), compact.size()) == 0;
  require(compact_loaded == compact_valid);
  if (compact_loaded) {
    require(compact.size() >= 7 && (compact.size() - 7) % sizeof(kestrin_compact_record) == 0);
    compare_saved(guest, compact, false);
  }
  const std::vector<uint8_t> box = sized(box_part, h[0] & 4, kestrin_guest_text_box_state_size(width));
  const bool box_valid = kestrin_guest_text_box_state_valid(guest, box.data(), box.size()) == 1;
  const bool box_loaded = kestrin_guest_text_box_load_state(guest, box.data(), box.size()) == 0;
  require(box_loaded == box_valid);
  if (box_loaded) {
    require(box.size() == kestrin_guest_text_box_state_size(width));
    compare_saved(guest, box, true);
  } else {
    // A refused block leaves an empty box.
    for (uint32_t i = 0; i <= 2; ++i) {
      require(!kestrin_guest_text_box_line(guest, i)->present);
    }
  }
  use_lines(core, guest, compact_loaded, compact, width);
  kestrin_guest_detach(guest);
  kestrin_core_destroy(core);
}

void look_up(const uint8_t *h, std::span<const uint8_t> bank_part) {
  // One image for every input: only the language bank is written, and cleared again after.
  static std::vector<uint8_t> whole(64 * bank_size, 0);
  const size_t banks = std::clamp<size_t>(h[6], 2, 64);
  const uint32_t bank = h[7];
  const std::span<const uint8_t> image(whole.data(), banks * bank_size);
  uint8_t *at = bank < banks && bank != 0 ? whole.data() + bank * bank_size : nullptr;
  const size_t length = at ? std::min(bank_part.size(), bank_size) : 0;
  if (at) {
    std::memcpy(at, bank_part.data(), length);
    if (!(h[0] & 8)) {
      std::memcpy(at, "KESTRIN LANGUAGE", 16);
    }
  }
  char code[8];
  const int header = kestrin_guest_language_header(image, bank, code);
  require(header >= -1 && header <= 1 && code[7] == 0);
  const uint32_t groups = bank < banks ? image[bank * bank_size + 17] : 0;
  for (uint32_t group = 0; group < std::min<uint32_t>(groups + 2, 24); ++group) {
    for (uint32_t index = 0; index < 48; ++index) {
      const kestrin_language_text text = kestrin_guest_language_lookup(image, bank, group, index);
      require(text.verdict <= kestrin_language_missed);
      if (text.verdict == kestrin_language_served) {
        require(text.bank != 0 && text.bank < banks && text.address >= 0x4000 && text.address < 0x8000);
        require(text.laid_out <= 1);
      } else {
        require(text.bank == 0 && text.address == 0);
      }
      require(group >= 4 || text.verdict == kestrin_language_unchanged);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < header_size) {
    return 0;
  }
  const uint8_t *h = data;
  std::span<const uint8_t> rest(data + header_size, size - header_size);
  const size_t compact_length = std::min<size_t>(h[2] | h[3] << 8, rest.size());
  const std::span<const uint8_t> compact = rest.first(compact_length);
  rest = rest.subspan(compact_length);
  const size_t box_length = std::min<size_t>(h[4] | h[5] << 8, rest.size());
  const std::span<const uint8_t> box = rest.first(box_length);
  load_blocks(h, compact, box);
  look_up(h, rest.subspan(box_length));
  return 0;
}
