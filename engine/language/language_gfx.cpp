#include "engine/language/language_gfx.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// ---- Decompression.

// The source as the decompressor reads it: never at or past end.
struct reader {
  const uint8_t *source;
  size_t end;
  size_t at;

  bool next(uint8_t *out) {
    if (at >= end) return false;
    *out = source[at++];
    return true;
  }
};

// Copies length bytes from distance back, byte by byte; stops at size.
bool copy_back(uint8_t *out, size_t size, size_t *written, size_t distance, size_t length) {
  if (distance > *written) return false;
  for (size_t n = 0; n < length && *written < size; ++n, ++*written) out[*written] = out[*written - distance];
  return true;
}

// One reference of mode 1 (long == false) or mode 3: its distance and length.
bool read_reference(reader &in, bool long_distance, size_t *distance, size_t *length) {
  uint8_t first = 0;
  if (!in.next(&first)) return false;
  size_t short_length = 0;
  if (long_distance) {
    uint8_t high = 0;
    if (!in.next(&high)) return false;
    *distance = (static_cast<size_t>(high & 7) << 8 | first) + 1;
    short_length = high >> 3 ? static_cast<size_t>(high >> 3) + 2 : 0;
  } else {
    *distance = static_cast<size_t>(first & 0x1F) + 1;
    short_length = first >> 5 ? static_cast<size_t>(first >> 5) + 1 : 0;
  }
  if (short_length != 0) {
    *length = short_length;
    return true;
  }
  uint8_t count = 0;
  if (!in.next(&count)) return false;
  *length = count == 0 ? 256 : count;
  return true;
}

bool decompress_lz(reader &in, bool long_distance, uint8_t *out, size_t size) {
  size_t written = 0;
  while (written < size) {
    uint8_t flags = 0;
    if (!in.next(&flags)) return false;
    for (int bit = 7; bit >= 0 && written < size; --bit) {
      if ((flags >> bit & 1) == 0) {
        if (!in.next(&out[written])) return false;
        ++written;
        continue;
      }
      size_t distance = 0, length = 0;
      if (!read_reference(in, long_distance, &distance, &length) ||
          !copy_back(out, size, &written, distance, length)) {
        return false;
      }
    }
  }
  return true;
}

bool decompress_blocks(reader &in, uint8_t *out, size_t size) {
  for (size_t block = 0; block < size; block += 16) {
    uint8_t high = 0, low = 0, common = 0;
    if (!in.next(&high) || !in.next(&low)) return false;
    const uint32_t mask = static_cast<uint32_t>(high) << 8 | low;
    if (mask != 0 && !in.next(&common)) return false;
    for (size_t i = 0; i < 16 && block + i < size; ++i) {
      if (mask >> (15 - i) & 1) {
        out[block + i] = common;
      } else if (!in.next(&out[block + i])) {
        return false;
      }
    }
  }
  return true;
}

// ---- Compression.

// An LZ mode's parameters.
struct lz_mode {
  bool long_distance;
  size_t max_distance;
  // Bits of a reference of this length (its flag bit counted).
  uint32_t cost(size_t length) const {
    if (long_distance) return length >= 3 && length <= 33 ? 17 : 25;
    return length <= 8 ? 9 : 17;
  }
};

constexpr size_t pair_count = 65536;
constexpr size_t longest_reference = 256;

uint32_t pair_at(const uint8_t *bytes, size_t p) { return static_cast<uint32_t>(bytes[p]) << 8 | bytes[p + 1]; }

// The chosen item at each position: 0 a literal, else a reference of that length at that distance.
struct parse_step {
  uint32_t cost;
  uint16_t length;
  uint16_t distance;
};

// The optimal parse of an LZ mode from the end back: each position's cheapest item (a literal at equal cost,
// then the shorter length).
void parse(const uint8_t *bytes, size_t size, const lz_mode &mode, const int32_t *chain, parse_step *steps) {
  steps[size] = {0, 0, 0};
  for (size_t p = size; p-- > 0;) {
    parse_step best{9 + steps[p + 1].cost, 0, 0};
    const size_t reach = std::min(longest_reference, size - p);
    size_t match = 0, match_distance = 0;
    for (int32_t q = chain[p]; q >= 0 && p - static_cast<size_t>(q) <= mode.max_distance;
         q = chain[q]) {
      size_t length = 0;
      while (length < reach && bytes[static_cast<size_t>(q) + length] == bytes[p + length]) ++length;
      if (length > match) {
        match = length;
        match_distance = p - static_cast<size_t>(q);
        if (match == reach) break;
      }
    }
    for (size_t length = 2; length <= match; ++length) {
      const uint32_t cost = mode.cost(length) + steps[p + length].cost;
      if (cost < best.cost) best = {cost, static_cast<uint16_t>(length), static_cast<uint16_t>(match_distance)};
    }
    steps[p] = best;
  }
}

// Writes the parse into out (room for size + 8 bytes); 0 when it is given up (its output plus 4 passing the
// input's length while input is left) or does not end shorter than the input.
size_t write_lz(const uint8_t *bytes, size_t size, const lz_mode &mode, const parse_step *steps, uint8_t *out) {
  size_t length = 0, flag_at = 0;
  uint32_t items = 0;
  for (size_t p = 0; p < size; ++items) {
    if (length + 4 > size) return 0;
    if (items % 8 == 0) {
      flag_at = length;
      out[length++] = 0;
    }
    const parse_step &step = steps[p];
    if (step.length == 0) {
      out[length++] = bytes[p++];
      continue;
    }
    out[flag_at] |= static_cast<uint8_t>(0x80 >> (items % 8));
    const size_t distance = step.distance - 1u;
    if (!mode.long_distance && step.length <= 8) {
      out[length++] = static_cast<uint8_t>(distance | (step.length - 1u) << 5);
    } else if (!mode.long_distance) {
      out[length++] = static_cast<uint8_t>(distance);
      out[length++] = static_cast<uint8_t>(step.length & 0xFF);
    } else if (step.length >= 3 && step.length <= 33) {
      out[length++] = static_cast<uint8_t>(distance & 0xFF);
      out[length++] = static_cast<uint8_t>(distance >> 8 | (step.length - 2u) << 3);
    } else {
      out[length++] = static_cast<uint8_t>(distance & 0xFF);
      out[length++] = static_cast<uint8_t>(distance >> 8);
      out[length++] = static_cast<uint8_t>(step.length & 0xFF);
    }
    p += step.length;
  }
  return length < size ? length : 0;
}

size_t write_blocks(const uint8_t *bytes, size_t size, uint8_t *out) {
  size_t length = 0;
  for (size_t block = 0; block < size; block += 16) {
    if (length + 19 > size) return 0;
    length += language_gfx_block(bytes + block, out + length);
  }
  return length < size ? length : 0;
}

// The work memory of a compression: the chain heads and links and the parse.
struct lz_work {
  std::unique_ptr<int32_t[]> heads;
  std::unique_ptr<int32_t[]> chain;
  std::unique_ptr<parse_step[]> steps;
  std::unique_ptr<uint8_t[]> out;
};

// Chains every position with the earlier ones that begin with the same two bytes, the latest first.
void link_pairs(const uint8_t *bytes, size_t size, lz_work &work) {
  std::fill(work.heads.get(), work.heads.get() + pair_count, -1);
  for (size_t p = 0; p + 1 < size; ++p) {
    const uint32_t pair = pair_at(bytes, p);
    work.chain[p] = work.heads[pair];
    work.heads[pair] = static_cast<int32_t>(p);
  }
  work.chain[size - 1] = -1;
}

// Keeps a candidate of `length` bytes in `mode` when it is strictly shorter than the best so far.
void keep_if_shorter(const uint8_t *candidate, size_t length, uint32_t mode, uint8_t *out, size_t *best,
                     uint32_t *best_mode) {
  if (length != 0 && length < *best) {
    std::memcpy(out, candidate, length);
    *best = length;
    *best_mode = mode;
  }
}

}  // namespace

size_t language_gfx_block(const uint8_t *block, uint8_t *out) {
  std::array<uint32_t, 256> counts{};
  for (size_t i = 0; i < 16; ++i) ++counts[block[i]];
  uint32_t common = 0;
  for (uint32_t value = 1; value < 256; ++value) {
    if (counts[value] > counts[common]) common = value;
  }
  size_t length = 0;
  if (counts[common] < 2) {
    out[length++] = 0;
    out[length++] = 0;
    std::memcpy(out + length, block, 16);
    return length + 16;
  }
  uint32_t mask = 0;
  for (size_t i = 0; i < 16; ++i) mask |= (block[i] == common ? 1u : 0u) << (15 - i);
  out[length++] = static_cast<uint8_t>(mask >> 8);
  out[length++] = static_cast<uint8_t>(mask & 0xFF);
  out[length++] = static_cast<uint8_t>(common);
  for (size_t i = 0; i < 16; ++i) {
    if (block[i] != common) out[length++] = block[i];
  }
  return length;
}

size_t language_gfx_compress(const uint8_t *bytes, size_t size, uint8_t *out, size_t capacity, uint32_t *mode) {
  if (bytes == nullptr || out == nullptr || mode == nullptr || size == 0 || size % 16 != 0 || size > capacity ||
      size > language_gfx_max) {
    return 0;
  }
  lz_work work;
  work.out.reset(new (std::nothrow) uint8_t[size + 8]);
  if (!work.out) return 0;
  std::memcpy(out, bytes, size);
  size_t best = size;
  uint32_t best_mode = 0;
  work.heads.reset(new (std::nothrow) int32_t[pair_count]);
  work.chain.reset(new (std::nothrow) int32_t[size]);
  work.steps.reset(new (std::nothrow) parse_step[size + 1]);
  const bool lz = work.heads && work.chain && work.steps;
  if (lz) link_pairs(bytes, size, work);
  const lz_mode short_lz{false, 32}, long_lz{true, 2048};
  if (lz) {
    parse(bytes, size, short_lz, work.chain.get(), work.steps.get());
    keep_if_shorter(work.out.get(), write_lz(bytes, size, short_lz, work.steps.get(), work.out.get()), 1, out, &best,
                    &best_mode);
  }
  keep_if_shorter(work.out.get(), write_blocks(bytes, size, work.out.get()), 2, out, &best, &best_mode);
  if (lz) {
    parse(bytes, size, long_lz, work.chain.get(), work.steps.get());
    keep_if_shorter(work.out.get(), write_lz(bytes, size, long_lz, work.steps.get(), work.out.get()), 3, out, &best,
                    &best_mode);
  }
  *mode = best_mode;
  return best;
}

int language_gfx_decompress(const uint8_t *source, size_t end, size_t start, uint32_t mode, uint8_t *out, size_t size,
                            size_t *consumed) {
  if (source == nullptr || out == nullptr || consumed == nullptr || mode > 3) return -1;
  reader in{source, end, start};
  bool done = false;
  switch (mode) {
    case 0:
      done = start <= end && size <= end - start;
      if (done && size != 0) std::memcpy(out, source + start, size);
      in.at = done ? start + size : start;
      break;
    case 1:
    case 3:
      done = decompress_lz(in, mode == 3, out, size);
      break;
    default:
      done = decompress_blocks(in, out, size);
      break;
  }
  if (!done) return -1;
  *consumed = in.at - start;
  return 0;
}

int language_gfx_header_entries(const uint8_t *rom, uint64_t size, uint64_t table, uint32_t number, uint32_t triple,
                                kestrin_gfx_header_entry *entries) {
  if (rom == nullptr || entries == nullptr || triple > 4 || table > size || size - table < 2 ||
      (size - table - 2) / 2 < number) {
    return -1;
  }
  const uint64_t at = table + 2ull * number;
  const uint32_t pointer = static_cast<uint32_t>(rom[at + 1]) << 8 | rom[at];
  if (pointer < 0x4000 || pointer > 0x7FFF) return -1;
  uint64_t position = (table & ~0x3FFFull) + (pointer - 0x4000u);
  for (uint32_t count = 0; count < language_gfx_header_entries_max; ++count) {
    if (position > size || size - position < 19) return -1;
    const uint8_t *e = rom + position;
    kestrin_gfx_header_entry &entry = entries[count];
    const bool language_form = e[0] == 0;
    const uint8_t *source = language_form ? e + 1 + 3 * triple : e;
    const uint8_t *rest = language_form ? e + 16 : e + 3;
    entry.bank = source[0] & 0x3Fu;
    entry.mode = source[0] >> 6;
    entry.source = static_cast<uint32_t>(source[1]) << 8 | source[2];
    entry.destination = static_cast<uint32_t>(rest[0]) << 8 | rest[1];
    entry.tiles = rest[2] & 0x7Fu;
    entry.position = position;
    if ((rest[2] & 0x80) == 0) return static_cast<int>(count + 1);
    position += language_form ? 19 : 6;
  }
  return -1;
}
