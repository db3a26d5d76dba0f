#include "engine/language/language_gfx.h"

#include "core/message.h"
#include "engine/language/language.h"
#include "engine/language/language_pack.h"
#include "engine/language/language_rom.h"
#include "guest/profile.h"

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
      if (!read_reference(in, long_distance, &distance, &length) || !copy_back(out, size, &written, distance, length)) {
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
    for (int32_t q = chain[p]; q >= 0 && p - static_cast<size_t>(q) <= mode.max_distance; q = chain[q]) {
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

// The work memory of a compression: the chain links and the parse.
struct lz_work {
  std::unique_ptr<int32_t[]> chain;
  std::unique_ptr<parse_step[]> steps;
  std::unique_ptr<uint8_t[]> out;
};

// A position and the pair it begins in one sortable key: the pair above the position's bits.
constexpr uint32_t position_bits = 11;
constexpr uint32_t position_mask = (1u << position_bits) - 1;
static_assert(language_gfx_max <= size_t{1} << position_bits);

// Chains every position with the earlier ones that begin with the same two bytes, the latest first: the
// positions sorted by their pair, then by place, each linked to the one before it of the same pair. (A table
// of every pair's latest position would be 256 KiB to clear for a graphic of at most 2 KiB.)
void link_pairs(const uint8_t *bytes, size_t size, lz_work &work) {
  std::array<uint32_t, language_gfx_max> keys;
  const size_t count = size - 1;  // the positions that begin a pair
  for (size_t p = 0; p < count; ++p) keys[p] = pair_at(bytes, p) << position_bits | static_cast<uint32_t>(p);
  std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const bool same_pair = i > 0 && keys[i - 1] >> position_bits == keys[i] >> position_bits;
    work.chain[keys[i] & position_mask] = same_pair ? static_cast<int32_t>(keys[i - 1] & position_mask) : -1;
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
  work.chain.reset(new (std::nothrow) int32_t[size]);
  work.steps.reset(new (std::nothrow) parse_step[size + 1]);
  const bool lz = work.chain && work.steps;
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

namespace {

// ---- Extraction.

constexpr uint32_t header_count = 187;
constexpr uint32_t planes = 16;
constexpr uint32_t plane_size = 0x6000;  // 0x8000 to 0xDFFF
constexpr uint16_t unwritten = 0xFFFF;
constexpr uint32_t european_languages = 5;

// What video and work memory hold: a 16-bit value per position, 0xFFFF unwritten. A page of positions is allocated
// at its first write: the games write few of the 16 planes (one memory bank number of the destinations each), and
// a header a few kilobytes of one.
struct memory_model {
  static constexpr uint32_t page_size = 0x800;
  static_assert(plane_size % page_size == 0);
  std::array<std::vector<uint16_t>, planes * (plane_size / page_size)> pages;

  uint16_t at(uint64_t position) const {
    const std::vector<uint16_t> &page = pages[position / page_size];
    return page.empty() ? unwritten : page[position % page_size];
  }
  void set(uint64_t position, uint16_t value) {
    std::vector<uint16_t> &page = pages[position / page_size];
    if (page.empty()) page.assign(page_size, unwritten);
    page[position % page_size] = value;
  }
  // Unwrites size positions from `position`, inside one plane.
  void clear(uint64_t position, size_t size) {
    for (uint64_t p = position, end = position + size; p < end;) {
      const uint64_t stop = std::min(end, (p / page_size + 1) * page_size);
      std::vector<uint16_t> &page = pages[p / page_size];
      if (!page.empty()) {
        std::fill_n(page.begin() + static_cast<std::ptrdiff_t>(p % page_size), stop - p, unwritten);
      }
      p = stop;
    }
  }
};

// Where one entry's data lies in a model.
struct placement {
  uint64_t at;  // plane * plane_size + position
  size_t size;
};

// The data of one distinct US source: the US bytes (buffer 0) and each language's (1 to 5), with the bytes a
// language wrote marked.
struct graphic_record {
  uint32_t bank, address, mode, largest;
  bool excluded = false, prepared = false, conflict = false;
  std::array<std::vector<uint8_t>, 1 + european_languages> buffers;
  std::array<std::vector<uint8_t>, 1 + european_languages> masks;

  size_t size() const { return (size_t{largest} + 1) * 16; }
};

struct gfx_extraction {
  const kestrin_rom_image *european, *us;
  uint64_t european_table, us_table;
  std::array<memory_model, european_languages> languages;
  memory_model writers;  // the number of the US entry that wrote a position last
  std::vector<graphic_record> records;
  std::vector<placement> written;  // by the header being extracted
};

// The record of an entry's source, appended from the entry when there is none.
graphic_record &graphic_of(gfx_extraction &x, const kestrin_gfx_header_entry &entry) {
  for (graphic_record &record : x.records) {
    if (record.bank == entry.bank && record.address == entry.source) return record;
  }
  if (x.records.empty()) x.records.reserve(64);
  x.records.push_back(graphic_record{entry.bank, entry.source, entry.mode, entry.tiles, {}, {}, {}, {}, {}});
  return x.records.back();
}

// An entry's source decompressed into size bytes; false for a source in bank 0 or outside 0x4000 to 0x7FFF, or
// data that does not decompress.
bool source_data(const kestrin_rom_image *rom, uint32_t bank, uint32_t address, uint32_t mode, uint8_t *out,
                 size_t size) {
  if (bank == 0 || address < 0x4000 || address > 0x7FFF) return false;
  const uint64_t start = uint64_t{bank} * 0x4000 + (address - 0x4000);
  size_t consumed = 0;
  return start < rom->size && language_gfx_decompress(rom->data, rom->size, start, mode, out, size, &consumed) == 0;
}

// Where an entry's data falls in a model; false for a destination below 0x8000 or data reaching past its plane.
bool place_of(const kestrin_gfx_header_entry &entry, placement *out) {
  const uint64_t position = entry.destination & 0xFFF0u;
  const uint64_t size = (uint64_t{entry.tiles} + 1) * 16;
  if (position < 0x8000 || position - 0x8000 + size > plane_size) return false;
  *out = {(entry.destination & 0xFu) * uint64_t{plane_size} + (position - 0x8000), size};
  return true;
}

// Loads a header's entries into a model: each entry's decompressed bytes, or with `numbers` its number.
bool load(gfx_extraction &x, const kestrin_rom_image *rom, const kestrin_gfx_header_entry *entries, int count,
          memory_model &model, bool numbers) {
  uint8_t data[language_gfx_max];
  for (int i = 0; i < count; ++i) {
    const kestrin_gfx_header_entry &entry = entries[i];
    placement place{};
    if (!place_of(entry, &place) || !source_data(rom, entry.bank, entry.source, entry.mode, data, place.size)) {
      return false;
    }
    for (size_t k = 0; k < place.size; ++k) {
      model.set(place.at + k, numbers ? static_cast<uint16_t>(i) : data[k]);
    }
    x.written.push_back(place);
  }
  return true;
}

// The record's buffers on first use: the US source decompressed with the record's largest tile count, copied
// for every language.
bool prepare(const gfx_extraction &x, graphic_record &record) {
  if (record.prepared) return true;
  std::vector<uint8_t> us(record.size());
  if (!source_data(x.us, record.bank, record.address, record.mode, us.data(), us.size())) return false;
  for (size_t b = 0; b < record.buffers.size(); ++b) {
    record.buffers[b] = us;
    record.masks[b].assign(us.size(), 0);
  }
  record.prepared = true;
  return true;
}

// True when at every position the entry wrote last all five languages hold one value.
bool languages_agree(const gfx_extraction &x, const placement &place, uint16_t entry) {
  for (size_t k = 0; k < place.size; ++k) {
    const uint64_t p = place.at + k;
    if (x.writers.at(p) != entry) continue;
    for (uint32_t n = 1; n < european_languages; ++n) {
      if (x.languages[n].at(p) != x.languages[0].at(p)) return false;
    }
  }
  return true;
}

// Each language's bytes at the positions the entry wrote last go into the record's buffers.
void gather(gfx_extraction &x, const placement &place, uint16_t entry, graphic_record &record) {
  for (size_t k = 0; k < place.size; ++k) {
    const uint64_t p = place.at + k;
    if (x.writers.at(p) != entry) continue;
    for (uint32_t n = 0; n < european_languages; ++n) {
      const uint16_t value = x.languages[n].at(p);
      if (value == unwritten) continue;
      uint8_t &byte = record.buffers[n + 1][k];
      uint8_t &mask = record.masks[n + 1][k];
      if (mask != 0 && byte != value) record.conflict = true;
      byte = static_cast<uint8_t>(value);
      mask = 1;
    }
  }
}

// One header number whose European header holds language-form entries.
bool extract_header(gfx_extraction &x, uint32_t number) {
  kestrin_gfx_header_entry us[language_gfx_header_entries_max];
  kestrin_gfx_header_entry european[language_gfx_header_entries_max];
  const int count = language_gfx_header_entries(x.us->data, x.us->size, x.us_table, number, 0, us);
  if (count < 0 || !load(x, x.us, us, count, x.writers, true)) return false;
  for (uint32_t n = 0; n < european_languages; ++n) {
    const int entries =
        language_gfx_header_entries(x.european->data, x.european->size, x.european_table, number, n, european);
    if (entries < 0 || !load(x, x.european, european, entries, x.languages[n], false)) return false;
  }
  for (int i = 0; i < count; ++i) {
    placement place{};
    place_of(us[i], &place);
    const auto entry = static_cast<uint16_t>(i);
    if (languages_agree(x, place, entry)) continue;
    graphic_record &record = graphic_of(x, us[i]);
    if (record.excluded) continue;
    if (!prepare(x, record)) return false;
    gather(x, place, entry, record);
  }
  for (const placement &place : x.written) {
    for (memory_model *model :
         {&x.writers, &x.languages[0], &x.languages[1], &x.languages[2], &x.languages[3], &x.languages[4]}) {
      model->clear(place.at, place.size);
    }
  }
  x.written.clear();
  return true;
}

// Whether a European header holds a language-form entry; -1 when it cannot be read.
int language_form(const gfx_extraction &x, uint32_t number) {
  kestrin_gfx_header_entry entries[language_gfx_header_entries_max];
  const int count =
      language_gfx_header_entries(x.european->data, x.european->size, x.european_table, number, 0, entries);
  if (count < 0) return -1;
  for (int i = 0; i < count; ++i) {
    if (x.european->data[entries[i].position] == 0) return 1;
  }
  return 0;
}

// Every US source's record: its largest tile count, excluded when loaded with two modes or by a header whose
// European counterpart has no language form.
bool collect_records(gfx_extraction &x, const std::array<int, header_count> &forms) {
  kestrin_gfx_header_entry entries[language_gfx_header_entries_max];
  for (uint32_t number = 0; number < header_count; ++number) {
    const int count = language_gfx_header_entries(x.us->data, x.us->size, x.us_table, number, 0, entries);
    if (count < 0) return false;
    for (int i = 0; i < count; ++i) {
      graphic_record &record = graphic_of(x, entries[i]);
      record.largest = std::max(record.largest, entries[i].tiles);
      if (record.mode != entries[i].mode || forms[number] == 0) record.excluded = true;
    }
  }
  return true;
}

// Each language's differing data of every prepared record, compressed into the pack.
bool add_graphics(gfx_extraction &x, kestrin_language_pack *pack) {
  std::sort(x.records.begin(), x.records.end(), [](const graphic_record &a, const graphic_record &b) {
    return a.bank != b.bank ? a.bank < b.bank : a.address < b.address;
  });
  uint8_t compressed[language_gfx_max];
  // A record is at most 128 tiles of 16 bytes, the codec's largest graphic: the tile count has seven bits.
  for (const graphic_record &record : x.records) {
    if (!record.prepared || record.conflict) continue;
    for (uint32_t n = 1; n <= european_languages; ++n) {
      if (record.buffers[n] == record.buffers[0]) continue;
      uint32_t mode = 0;
      const size_t length =
          language_gfx_compress(record.buffers[n].data(), record.size(), compressed, sizeof compressed, &mode);
      const kestrin_language_graphic graphic{
          static_cast<uint8_t>(record.bank),    static_cast<uint16_t>(record.address),
          static_cast<uint8_t>(record.largest), static_cast<uint8_t>(mode),
          static_cast<uint16_t>(length),        compressed};
      if (length == 0 || language_pack_add_graphic(pack, n, &graphic) != 0) return false;
    }
  }
  return true;
}

bool extract_graphics(gfx_extraction &x, kestrin_language_pack *pack) {
  std::array<int, header_count> forms{};
  for (uint32_t number = 0; number < header_count; ++number) {
    forms[number] = language_form(x, number);
    if (forms[number] < 0) return false;
  }
  if (!collect_records(x, forms)) return false;
  for (uint32_t number = 0; number < header_count; ++number) {
    if (forms[number] == 1 && !extract_header(x, number)) return false;
  }
  return add_graphics(x, pack);
}

}  // namespace

int language_gfx_extract(kestrin_language_pack *pack, const kestrin_rom_image *european, const kestrin_rom_image *us,
                         char *message, size_t message_size) {
  kestrin_language_target target{};
  const uint64_t european_table = pack ? language_gfx_headers_european(pack->game) : 0;
  const bool known = pack != nullptr && european != nullptr && us != nullptr && european_table != 0 &&
                     language_target_of(pack->image, &target) == 0 &&
                     language_point_offset(target.tables->graphics_header_point) != 0;
  bool done = false;
  if (known) {
    try {
      auto x = std::make_unique<gfx_extraction>();
      x->european = european;
      x->us = us;
      x->european_table = european_table;
      x->us_table = language_point_offset(target.tables->graphics_header_point);
      done = extract_graphics(*x, pack);
    } catch (const std::bad_alloc &) {
      done = false;
    }
  }
  if (done) return 0;
  return kestrin_message_refuse(message, message_size, "the graphics of the European ROM cannot be read");
}

namespace {

// ---- Composition.

// A free end of a bank the composition may use, when it holds only its fill byte.
struct tail {
  uint32_t game;
  uint32_t bank;
  uint32_t address;
  uint8_t fill;
};
constexpr std::array<tail, 3> tails = {{{1, 0x38, 0x6AEC, 0x00}, {2, 0x38, 0x7E58, 0x38}, {2, 0x1A, 0x70E0, 0x1A}}};

constexpr uint64_t bank_size = 0x4000;

struct free_range {
  uint64_t start, end;
};

// A header entry of the image that loads one of the language's graphics.
struct collected_entry {
  uint64_t position;
  uint32_t graphic;
};

struct composition {
  uint8_t *image;
  uint64_t size;
  std::vector<kestrin_language_graphic> graphics;
  std::vector<collected_entry> entries;
  std::vector<uint64_t> others;  // image offsets of every other source
  std::vector<free_range> ranges;
};

uint64_t source_offset(uint32_t bank, uint32_t address) { return uint64_t{bank} * bank_size + (address & 0x3FFF); }

// The entries loading the language's graphics, and the sources of every other entry; false for an unreadable
// header.
bool collect_entries(composition &c, uint64_t table) {
  kestrin_gfx_header_entry entries[language_gfx_header_entries_max];
  for (uint32_t number = 0; number < header_count; ++number) {
    const int count = language_gfx_header_entries(c.image, c.size, table, number, 0, entries);
    if (count < 0) return false;
    for (int i = 0; i < count; ++i) {
      const kestrin_gfx_header_entry &e = entries[i];
      uint32_t graphic = 0;
      while (graphic < c.graphics.size() && (c.graphics[graphic].bank != e.bank ||
                                             c.graphics[graphic].address != e.source || c.image[e.position] == 0)) {
        ++graphic;
      }
      if (graphic == c.graphics.size()) {
        c.others.push_back(source_offset(e.bank, e.source));
        continue;
      }
      const bool seen = std::any_of(c.entries.begin(), c.entries.end(),
                                    [&](const collected_entry &x) { return x.position == e.position; });
      if (!seen) c.entries.push_back({e.position, graphic});
    }
  }
  return true;
}

// The US data each graphic replaces becomes free; -1 with the graphic's index when no entry loads it or its data
// does not decompress.
int free_replaced(composition &c) {
  uint8_t data[language_gfx_max];
  for (uint32_t g = 0; g < c.graphics.size(); ++g) {
    const kestrin_language_graphic &graphic = c.graphics[g];
    const auto entry =
        std::find_if(c.entries.begin(), c.entries.end(), [&](const collected_entry &x) { return x.graphic == g; });
    if (entry == c.entries.end()) return static_cast<int>(g);
    const uint64_t start = source_offset(graphic.bank, graphic.address);
    size_t consumed = 0;
    if (start >= c.size || language_gfx_decompress(c.image, c.size, start, c.image[entry->position] >> 6u, data,
                                                   (size_t{graphic.tiles} + 1) * 16, &consumed) != 0) {
      return static_cast<int>(g);
    }
    c.ranges.push_back({start, start + consumed});
  }
  return -1;
}

// The game's free bank ends that hold only their fill byte.
void add_tails(composition &c, uint32_t game) {
  for (const tail &t : tails) {
    const uint64_t start = source_offset(t.bank, t.address), end = uint64_t{t.bank + 1} * bank_size;
    if (t.game != game || end > c.size) continue;
    if (std::all_of(c.image + start, c.image + end, [&](uint8_t b) { return b == t.fill; })) {
      c.ranges.push_back({start, end});
    }
  }
}

// The free ranges cut at every bank end, sorted by start and merged where they overlap or touch inside one bank:
// the rewritten entry names one bank, so no graphic may run on into the next.
void merge_ranges(composition &c) {
  std::vector<free_range> cut;
  for (const free_range &r : c.ranges) {
    for (uint64_t start = r.start; start < r.end;) {
      const uint64_t end = std::min(r.end, (start / bank_size + 1) * bank_size);
      cut.push_back({start, end});
      start = end;
    }
  }
  std::sort(cut.begin(), cut.end(), [](const free_range &a, const free_range &b) { return a.start < b.start; });
  c.ranges.clear();
  for (const free_range &r : cut) {
    if (!c.ranges.empty() && r.start <= c.ranges.back().end &&
        r.start / bank_size == (c.ranges.back().end - 1) / bank_size) {
      c.ranges.back().end = std::max(c.ranges.back().end, r.end);
    } else {
      c.ranges.push_back(r);
    }
  }
}

// Each graphic's place, longest first (equal lengths in pack order), at the start of the first range that holds
// it; false when one finds none.
bool place_graphics(composition &c, std::vector<uint64_t> &places) {
  std::vector<uint32_t> order(c.graphics.size());
  for (uint32_t g = 0; g < order.size(); ++g) order[g] = g;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return c.graphics[a].length > c.graphics[b].length; });
  places.assign(c.graphics.size(), 0);
  for (uint32_t g : order) {
    const uint64_t length = c.graphics[g].length;
    const auto range =
        std::find_if(c.ranges.begin(), c.ranges.end(), [&](const free_range &r) { return r.end - r.start >= length; });
    if (range == c.ranges.end()) return false;
    places[g] = range->start;
    range->start += length;
  }
  return true;
}

// Writes each graphic at its place and points the entries that load it there.
void write_graphics(composition &c, const std::vector<uint64_t> &places, kestrin_language_counts *counts) {
  for (uint32_t g = 0; g < c.graphics.size(); ++g) {
    const kestrin_language_graphic &graphic = c.graphics[g];
    std::memcpy(c.image + places[g], graphic.bytes, graphic.length);
    const auto address = static_cast<uint16_t>(0x4000 | (places[g] & 0x3FFF));
    for (const collected_entry &entry : c.entries) {
      if (entry.graphic != g) continue;
      c.image[entry.position] = static_cast<uint8_t>((places[g] / bank_size) | uint64_t{graphic.mode} << 6);
      c.image[entry.position + 1] = static_cast<uint8_t>(address >> 8);
      c.image[entry.position + 2] = static_cast<uint8_t>(address & 0xFF);
    }
    if (counts != nullptr) {
      ++counts->graphics_composed;
      counts->graphic_bytes += graphic.length;
    }
  }
}

int compose(composition &c, const kestrin_language_pack *pack, uint32_t language, kestrin_language_counts *counts,
            char *message, size_t size) {
  kestrin_language_target target{};
  const uint64_t table =
      language_target_of(pack->image, &target) == 0 ? language_point_offset(target.tables->graphics_header_point) : 0;
  if (table == 0 || !collect_entries(c, table)) {
    return kestrin_message_refuse(message, size, "the image's graphics headers are not the US ROM's");
  }
  if (const int g = free_replaced(c); g >= 0) {
    return kestrin_message_refuse(message, size, "the image's graphics headers do not load the US graphic %02x:%04x",
                                  c.graphics[static_cast<uint32_t>(g)].bank,
                                  c.graphics[static_cast<uint32_t>(g)].address);
  }
  add_tails(c, pack->game);
  merge_ranges(c);
  for (uint64_t other : c.others) {
    for (const free_range &r : c.ranges) {
      if (other >= r.start && other < r.end) {
        return kestrin_message_refuse(message, size,
                                      "the image keeps a graphic at %06zx among those the language replaces",
                                      static_cast<size_t>(other));
      }
    }
  }
  std::vector<uint64_t> places;
  if (!place_graphics(c, places)) {
    return kestrin_message_refuse(message, size, "the %s graphics do not fit the image",
                                  kestrin_language_code(language));
  }
  write_graphics(c, places, counts);
  return 0;
}

}  // namespace

int language_gfx_compose(const kestrin_language_pack *pack, uint32_t language, uint8_t *image, size_t image_size,
                         kestrin_language_counts *counts, char *message, size_t message_size) {
  if (pack == nullptr || image == nullptr || language >= kestrin_language_count ||
      kestrin_language_pack_graphic_count(pack, language) == 0) {
    return 0;
  }
  try {
    composition c{image, image_size, {}, {}, {}, {}};
    c.graphics.resize(kestrin_language_pack_graphic_count(pack, language));
    for (uint32_t g = 0; g < c.graphics.size(); ++g) kestrin_language_pack_graphic(pack, language, g, &c.graphics[g]);
    return compose(c, pack, language, counts, message, message_size);
  } catch (const std::bad_alloc &) {
    return kestrin_message_refuse(message, message_size, "out of memory");
  }
}
