/*
 * Takes the one ROM or patch out of a zip archive, or hands back a plain file as it is. A path is
 * read whole into memory, then the bytes go through four steps that each rely on the one before:
 * the central directory is walked and its ROMs and patches counted, one entry is chosen, its
 * fields are checked, and its data is located. The data is then copied or inflated into a buffer
 * of exactly the directory's size, and its CRC-32 compared. A step that refuses writes one
 * sentence through a refusal and the caller gets null. Decoding state lives in an inflater made
 * for each call, so calls share nothing but constant tables.
 */
#include "game/zip.h"

#include "game/whole_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/message.h"
#include "game/bytes.h"

namespace {

using kestrin::game::buffer;
using kestrin::game::le16;
using kestrin::game::le32;

// ---------------------------------------------------------------------------------------------------------
// Messages, buffers, little-endian fields

const char *role_word(int kind) { return kind == kestrin_zip_kind_patch ? "patch" : "ROM"; }
// Whole mebibytes, rounded down: a limit of 1572864 bytes is worded as 1.
unsigned limit_mib(size_t limit) { return static_cast<unsigned>(limit / 1048576); }

// Where a refusal goes: the caller's buffer, and the archive's name when the caller has one (a file), so that the
// sentence says which of the files given it is about.
struct refusal {
  // Null with size 0 when the caller wants no sentence, as kestrin_zip_holds_patch does.
  char *msg;
  size_t size;
  const char *name;  // null: an archive in memory, named by no path
};

// "the zip file", its name when known, then the rest of the sentence. A long name is shortened in its middle, so
// that the reason stays whole.
void zip_says(const refusal &r, const char *rest) {
  if (r.name == nullptr)
    kestrin_message_set(r.msg, r.size, "the zip file %s", rest);
  else
    kestrin_message_path(r.msg, r.size, "the zip file ", r.name, " %s", rest);
}

// "the ROM in the zip" (or patch), its name when known, then the rest of the sentence.
[[gnu::format(printf, 3, 4)]] void entry_says(const refusal &r, int kind, const char *rest, ...) {
  // The tail is formatted by itself first, because the archive's name has to go between it and the
  // lead; it is cut at 127 characters.
  char tail[128];
  va_list args;
  va_start(args, rest);
  std::vsnprintf(tail, sizeof tail, rest, args);
  va_end(args);
  char before[32];
  std::snprintf(before, sizeof before, "the %s in the zip%s", role_word(kind), r.name != nullptr ? " " : "");
  kestrin_message_path(r.msg, r.size, before, r.name, " %s", tail);
}

// The signatures as le32 reads them, lowest byte first: 0x04034B50 is the bytes 50 4B 03 04, "PK"
// then 3 and 4.
constexpr uint32_t local_signature = 0x04034B50;
constexpr uint32_t central_signature = 0x02014B50;
constexpr uint32_t end_signature = 0x06054B50;
// The sizes of the fixed parts only; names, extra fields and comments follow them, with their
// lengths in the fixed part.
constexpr uint64_t end_record_size = 22;
constexpr uint64_t central_header_size = 46;
constexpr uint64_t local_header_size = 30;
// The end record gives its comment's length in 16 bits, so no comment is longer.
constexpr uint64_t longest_comment = 65535;

// ---------------------------------------------------------------------------------------------------------
// CRC-32

constexpr std::array<uint32_t, 256> crc_table = [] {
  // Entry n is what eight shifts of the reflected CRC make of the byte n, worked out at compile
  // time. For n = 128, seven shifts bring it down to 1 and the eighth gives 0xEDB88320.
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// ---------------------------------------------------------------------------------------------------------
// Inflate (RFC 1951), one call over one input range into one output range of known size.

constexpr int max_bits = 15;
// Lookup tables have at most 512 entries. An entry fits 16 bits: the largest symbol, 287, with
// length 9 is 287 * 16 + 9 = 4601.
constexpr int max_lookup_bits = 9;

// A canonical Huffman decoding table. lookup entries: code length in the low 4 bits, symbol above; 0 marks a
// code longer than lookup_bits (or no code), decoded bit by bit from count and symbol.
struct huffman {
  // count[len] is the number of codes of that length; symbol lists the used symbols by code
  // length, then by value. Together they define every canonical code, so the codes themselves are
  // not stored.
  std::array<uint16_t, max_bits + 1> count;
  std::array<uint16_t, 288> symbol;
  std::array<uint16_t, 1u << max_lookup_bits> lookup;
  int lookup_bits;
};

// The state of one inflate call. bit_buffer holds bit_count unread bits, the next one lowest, and
// the bits above them are zero, which decode relies on. The output is also the window that copies
// reach back into, so out_pos is the farthest distance allowed.
struct inflater {
  const uint8_t *in;
  size_t in_size;
  size_t in_pos;
  uint64_t bit_buffer;
  int bit_count;
  uint8_t *out;
  size_t out_size;
  size_t out_pos;
  bool final_block;
  huffman lengths;  // literal/length
  huffman distances;
  huffman code_lengths;
  bool fixed_built;
  huffman fixed_lengths;
  huffman fixed_distances;
};

// Loads whole bytes while another still fits in 64 bits: at 56 bits one more fills the buffer, at
// 57 it would not fit. It may read several bytes ahead of what is decoded, which stored_block has
// to undo. At the end of the input it just adds nothing.
void refill(inflater &s) {
  while (s.bit_count <= 56 && s.in_pos < s.in_size) {
    s.bit_buffer |= uint64_t{s.in[s.in_pos++]} << s.bit_count;
    s.bit_count += 8;
  }
}

// n bits (0 to 16), least significant first; false when the input runs out.
bool take_bits(inflater &s, int n, uint32_t *value) {
  if (s.bit_count < n) refill(s);
  if (s.bit_count < n) return false;
  *value = static_cast<uint32_t>(s.bit_buffer & ((uint64_t{1} << n) - 1));
  s.bit_buffer >>= n;
  s.bit_count -= n;
  return true;
}

// Builds the table from n code lengths (0 = unused symbol). Over-subscribed sets fail; incomplete ones are
// accepted and fail only when a code that matches no symbol is met.
bool build(huffman &h, const uint8_t *lengths, int n) {
  h.count.fill(0);
  // count[0] collects the unused symbols; the loops below start at length 1 and so pass over it.
  for (int i = 0; i < n; ++i) ++h.count[lengths[i]];
  int left = 1;
  int longest = 0;
  for (int len = 1; len <= max_bits; ++len) {
    // left is the number of codes still free at this length: each free prefix splits in two, then
    // this length's codes are taken. Three codes of length 1 give 2 - 3 = -1, more than the bits
    // can tell apart.
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return false;
    if (h.count[len] != 0) longest = len;
  }
  // offset[len] is where the symbols of that length begin in h.symbol. The loop also writes
  // offset[max_bits + 1], hence the extra element.
  std::array<uint16_t, max_bits + 2> offset{};
  for (int len = 1; len <= max_bits; ++len) offset[len + 1] = static_cast<uint16_t>(offset[len] + h.count[len]);
  for (int i = 0; i < n; ++i)
    if (lengths[i] != 0) h.symbol[offset[lengths[i]]++] = static_cast<uint16_t>(i);

  // When the longest code has at most 8 bits the table covers them all. A set with no codes gets a
  // single zero entry, so each decode falls to decode_bits and fails there.
  h.lookup_bits = longest <= 8 ? longest : max_lookup_bits;
  const uint32_t lookup_size = 1u << h.lookup_bits;
  // The table may still hold an earlier block's entries; a stale one would decode a code that this
  // set does not have.
  std::fill_n(h.lookup.begin(), lookup_size, uint16_t{0});
  // Canonical codes in symbol order within each length; the stream holds them most significant bit first.
  uint32_t code = 0;
  int index = 0;
  for (int len = 1; len <= h.lookup_bits; ++len) {
    for (int k = 0; k < h.count[len]; ++k, ++index, ++code) {
      uint32_t reversed = 0;
      // The stream's first bit sits lowest in the buffer, so the code is mirrored to serve as an
      // index. With lengths 1, 2, 2 for A, B, C the codes are 0, 10, 11: B's 10 becomes index 1
      // and C's 11 index 3.
      for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
      const auto entry = static_cast<uint16_t>(h.symbol[index] << 4 | len);
      // The bits above the code belong to whatever follows it, so each of their values gets the
      // same entry: in that example A, one bit long in a table of two bits, fills indexes 0 and 2.
      for (uint32_t i = reversed; i < lookup_size; i += 1u << len) h.lookup[i] = entry;
    }
    code <<= 1;
  }
  return true;
}

// One symbol, bit by bit; -1 when the input runs out or no symbol has the code.
int decode_bits(inflater &s, const huffman &h) {
  // first is the first code of the current length and index the place of its symbol. With codes 0,
  // 10, 11 and the bits 1, 1: at length 1, code 1 is past the single code, so index becomes 1 and
  // first 2; at length 2, code 3 is 1 past first, which gives symbol[2].
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= max_bits; ++len) {
    uint32_t bit;
    if (!take_bits(s, 1, &bit)) return -1;
    code |= static_cast<int>(bit);
    const int count = h.count[len];
    if (code - first < count) return h.symbol[index + code - first];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

// Looks the next bits up at once and falls back to decode_bits for long or unknown codes. Near the
// end of the input fewer bits than lookup_bits may be left and the missing ones read as zero, so
// an entry counts only when its whole length is really in the buffer.
int decode(inflater &s, const huffman &h) {
  if (s.bit_count < h.lookup_bits) refill(s);
  const uint16_t entry = h.lookup[s.bit_buffer & ((uint64_t{1} << h.lookup_bits) - 1)];
  const int len = entry & 0xF;
  if (entry != 0 && len <= s.bit_count) {
    s.bit_buffer >>= len;
    s.bit_count -= len;
    return entry >> 4;
  }
  return decode_bits(s, h);
}

// Indexed by symbol - 257: the base plus the value of the extra bits is the copy length. Symbol
// 265 is index 8, base 11 with one extra bit: 11 or 12.
constexpr std::array<uint16_t, 29> length_base{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> length_extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Read the same way for distances: symbol 4 has base 5 and one extra bit, so 5 or 6. The farthest
// is 24577 + 8191 = 32768.
constexpr std::array<uint16_t, 30> distance_base{1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                 33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> distance_extra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Copies `length` bytes from `distance` back; overlapping copies repeat bytes as a forward byte copy does.
void copy_back(inflater &s, size_t distance, size_t length) {
  // The caller has checked that distance bytes are already written and that length bytes still
  // fit.
  uint8_t *to = s.out + s.out_pos;
  const uint8_t *from = to - distance;
  if (distance >= length) {
    std::memcpy(to, from, length);
  } else if (distance == 1) {
    std::memset(to, *from, length);
  } else {
    // Must go forward byte by byte, since later bytes come from ones this loop has just written:
    // distance 2 and length 5 after "ab" writes "ababa". memcpy does not allow such an overlap.
    for (size_t i = 0; i < length; ++i) to[i] = from[i];
  }
  s.out_pos += length;
}

// The symbols of one Huffman-coded block, up to its end-of-block symbol.
bool codes(inflater &s, const huffman &lengths, const huffman &distances) {
  for (;;) {
    const int symbol = decode(s, lengths);
    if (symbol < 0) return false;
    if (symbol < 256) {
      if (s.out_pos == s.out_size) return false;
      s.out[s.out_pos++] = static_cast<uint8_t>(symbol);
      continue;
    }
    if (symbol == 256) return true;
    const int length_symbol = symbol - 257;
    // Symbols 286 and 287 have codes in the fixed set but stand for no length; they would index
    // past the tables.
    if (length_symbol >= 29) return false;
    uint32_t extra;
    if (!take_bits(s, length_extra[length_symbol], &extra)) return false;
    const size_t length = length_base[length_symbol] + extra;
    const int distance_symbol = decode(s, distances);
    if (distance_symbol < 0 || distance_symbol >= 30) return false;
    if (!take_bits(s, distance_extra[distance_symbol], &extra)) return false;
    const size_t distance = distance_base[distance_symbol] + extra;
    // A distance beyond out_pos would read before the output's start. The room is compared by
    // subtraction, which cannot wrap because out_pos never passes out_size.
    if (distance > s.out_pos || length > s.out_size - s.out_pos) return false;
    copy_back(s, distance, length);
  }
}

// Copies a block held uncompressed. It reads bytes directly from the input, so the bit buffer has
// to be emptied first.
bool stored_block(inflater &s) {
  // Drop to the byte boundary and give the whole bytes still buffered back to the input.
  s.bit_buffer >>= s.bit_count % 8;
  s.bit_count -= s.bit_count % 8;
  // With 64 bits loaded and the 3 header bits taken, 61 are left: 5 are dropped as padding and the
  // other 56 give 7 bytes back.
  s.in_pos -= static_cast<size_t>(s.bit_count / 8);
  s.bit_buffer = 0;
  s.bit_count = 0;
  if (s.in_size - s.in_pos < 4) return false;
  const uint16_t len = le16(s.in + s.in_pos);
  const uint16_t nlen = le16(s.in + s.in_pos + 2);
  s.in_pos += 4;
  // The length is followed by its complement. The cast is needed because ~ works on an int, whose
  // upper bits would never match.
  if (len != static_cast<uint16_t>(~nlen)) return false;
  if (len > s.in_size - s.in_pos || len > s.out_size - s.out_pos) return false;
  if (len != 0) std::memcpy(s.out + s.out_pos, s.in + s.in_pos, len);
  s.in_pos += len;
  s.out_pos += len;
  return true;
}

// Decodes a block that uses the format's constant codes. Their tables are built at the first such
// block and kept apart from the dynamic ones, so a dynamic block between two fixed ones does not
// spoil them.
bool fixed_block(inflater &s) {
  if (!s.fixed_built) {
    std::array<uint8_t, 288> lengths{};
    std::fill_n(lengths.begin(), 144, uint8_t{8});
    std::fill(lengths.begin() + 144, lengths.begin() + 256, uint8_t{9});
    std::fill(lengths.begin() + 256, lengths.begin() + 280, uint8_t{7});
    std::fill(lengths.begin() + 280, lengths.end(), uint8_t{8});
    build(s.fixed_lengths, lengths.data(), 288);
    // Reuses the array's first 30 elements. Thirty codes of 5 bits leave two of the 32 unassigned;
    // build accepts that, and decode answers -1 if one turns up.
    std::fill_n(lengths.begin(), 30, uint8_t{5});
    build(s.fixed_distances, lengths.data(), 30);
    s.fixed_built = true;
  }
  return codes(s, s.fixed_lengths, s.fixed_distances);
}

// Decodes a block that brings its own codes, in three layers: 3-bit lengths build the code_lengths
// table, that table decodes the lengths of the literal and distance codes, and those build the
// tables for the data.
bool dynamic_block(inflater &s) {
  static constexpr std::array<uint8_t, 19> order{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  uint32_t hlit, hdist, hclen;
  if (!take_bits(s, 5, &hlit) || !take_bits(s, 5, &hdist) || !take_bits(s, 4, &hclen)) return false;
  const int literal_count = static_cast<int>(hlit) + 257;
  const int distance_count = static_cast<int>(hdist) + 1;
  // The 5-bit fields could say up to 288 and 32; these bounds also keep the lengths array below
  // large enough.
  if (literal_count > 286 || distance_count > 30) return false;

  std::array<uint8_t, 19> code_length_lengths{};
  // At most 15 + 4 = 19 values, the size of order. Lengths the stream leaves out stay 0, unused.
  for (uint32_t i = 0; i < hclen + 4; ++i) {
    uint32_t value;
    if (!take_bits(s, 3, &value)) return false;
    code_length_lengths[order[i]] = static_cast<uint8_t>(value);
  }
  if (!build(s.code_lengths, code_length_lengths.data(), 19)) return false;

  std::array<uint8_t, 286 + 30> lengths{};
  const int total = literal_count + distance_count;
  // Literal and distance lengths are one sequence, split only after it is complete, because a
  // repeat may run from the first set into the second.
  for (int index = 0; index < total;) {
    const int symbol = decode(s, s.code_lengths);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths[static_cast<size_t>(index++)] = static_cast<uint8_t>(symbol);
      continue;
    }
    // Symbols 17 and 18 repeat a zero length, 3 to 10 and 11 to 138 times; 16 repeats the previous
    // length 3 to 6 times and so needs one before it.
    uint8_t value = 0;
    uint32_t repeat;
    if (symbol == 16) {
      if (index == 0) return false;
      value = lengths[static_cast<size_t>(index - 1)];
      if (!take_bits(s, 2, &repeat)) return false;
      repeat += 3;
    } else if (symbol == 17) {
      if (!take_bits(s, 3, &repeat)) return false;
      repeat += 3;
    } else {
      if (!take_bits(s, 7, &repeat)) return false;
      repeat += 11;
    }
    if (static_cast<int>(repeat) > total - index) return false;
    std::fill_n(lengths.begin() + index, repeat, value);
    index += static_cast<int>(repeat);
  }
  // Without a code for symbol 256 the block could never end.
  if (lengths[256] == 0) return false;
  if (!build(s.lengths, lengths.data(), literal_count)) return false;
  if (!build(s.distances, lengths.data() + literal_count, distance_count)) return false;
  return codes(s, s.lengths, s.distances);
}

// 0 when the final block ends with the output exactly full, else -1.
int inflate(const uint8_t *input, size_t input_size, uint8_t *output, size_t output_size) {
  // Value-initialised, so that the positions, bit count and flags start at zero; on the heap
  // because its five tables take about 8 KB.
  auto s = std::make_unique<inflater>();
  s->in = input;
  s->in_size = input_size;
  s->out = output;
  s->out_size = output_size;
  while (!s->final_block) {
    uint32_t final_flag, type;
    if (!take_bits(*s, 1, &final_flag) || !take_bits(*s, 2, &type)) return -1;
    s->final_block = final_flag != 0;
    bool ok = false;
    if (type == 0)
      ok = stored_block(*s);
    else if (type == 1)
      ok = fixed_block(*s);
    else if (type == 2)
      ok = dynamic_block(*s);
    // Type 3 matches no branch above and fails here too.
    if (!ok) return -1;
  }
  return s->out_pos == s->out_size ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------------------
// The central directory

struct zip_entry {
  // Taken from the central directory, not the local header, where a zip written as a stream may
  // leave the sizes and CRC zero.
  uint16_t flags;
  uint16_t method;
  uint32_t crc;
  uint32_t compressed_size;
  uint32_t size;
  uint32_t local_offset;
};

// Both kinds are counted whichever is wanted, so that choose can say what the archive holds
// instead. wanted is the last entry of its kind, so it is the entry to use only when that count is
// 1.
struct walk_result {
  unsigned roms;
  unsigned patches;
  bool found;
  zip_entry wanted;
};

// Only the name is folded to lower case, and only ASCII letters; the suffix must be given in lower
// case.
bool ends_with_nocase(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
    if (c != suffix[i]) return false;
  }
  return true;
}

// kestrin_zip_kind_rom, kestrin_zip_kind_patch, or -1 for an entry to ignore.
int classify(std::string_view name) {
  // macOS adds a "__MACOSX/" folder and "._" companions to its zips. "._game.gbc" ends like a ROM
  // and would make an archive of one game look like two.
  if (name.size() > 8 && name.substr(0, 9) == "__MACOSX/") return -1;
  const size_t slash = name.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (base.size() >= 2 && base.substr(0, 2) == "._") return -1;
  // At least one character before the dot.
  if ((name.size() > 4 && ends_with_nocase(name, ".gbc")) || (name.size() > 3 && ends_with_nocase(name, ".gb")))
    return kestrin_zip_kind_rom;
  if (name.size() > 4 && ends_with_nocase(name, ".bps")) return kestrin_zip_kind_patch;
  // Folder entries end here as well: their names end in '/', so "roms.gb/" matches no suffix.
  return -1;
}

// The offset of the end record: the first signature found from the end within the longest comment's reach.
bool find_end_record(const uint8_t *zip, uint64_t size, uint64_t *at) {
  if (size < end_record_size) return false;
  const uint64_t start = size - end_record_size;
  const uint64_t stop = start > longest_comment ? start - longest_comment : 0;
  // Tests pos before lowering it, so it visits start down to stop, both included, without an
  // unsigned wrap: for 100 bytes, 78 down to 0.
  for (uint64_t pos = start + 1; pos-- > stop;) {
    if (le32(zip + pos) == end_signature) {
      *at = pos;
      return true;
    }
  }
  return false;
}

// Checks the directory's bounds, then counts its ROMs and patches and keeps the fields of an entry
// of wanted_kind. A wanted_kind of -1 only counts.
bool walk(const uint8_t *zip, uint64_t size, int wanted_kind, walk_result *result, const refusal &r) {
  *result = walk_result{};
  uint64_t end_at = 0;
  if (zip == nullptr || !find_end_record(zip, size, &end_at)) {
    zip_says(r, "is damaged (no directory)");
    return false;
  }
  const uint8_t *end = zip + end_at;
  const uint16_t total = le16(end + 10);
  const uint64_t directory_size = le32(end + 12);
  const uint64_t directory_offset = le32(end + 16);
  // These all-ones values mean that the real numbers are in Zip64 records.
  if (total == 0xFFFF || directory_offset == 0xFFFFFFFF) {
    zip_says(r, "is a Zip64 archive, which the port does not read");
    return false;
  }
  // The directory has to end at or before the end record. The offset is tested first so that the
  // subtraction cannot wrap.
  if (directory_offset > end_at || directory_size > end_at - directory_offset) {
    zip_says(r, "is damaged (directory out of the file)");
    return false;
  }
  uint64_t pos = directory_offset;
  const uint64_t directory_end = directory_offset + directory_size;
  for (unsigned i = 0; i < total; ++i) {
    const uint64_t left = directory_end - pos;
    if (left < central_header_size || le32(zip + pos) != central_signature) {
      zip_says(r, "is damaged (directory cut short)");
      return false;
    }
    const uint8_t *header = zip + pos;
    const uint64_t name_length = le16(header + 28);
    // Name, extra field and comment follow the fixed part, each with its own length. Checking the
    // sum against left keeps the name inside the directory and the next round's left from
    // wrapping.
    const uint64_t entry_size = central_header_size + name_length + le16(header + 30) + le16(header + 32);
    if (entry_size > left) {
      zip_says(r, "is damaged (directory cut short)");
      return false;
    }
    const int kind = classify({reinterpret_cast<const char *>(header + central_header_size), name_length});
    if (kind == kestrin_zip_kind_rom) ++result->roms;
    if (kind == kestrin_zip_kind_patch) ++result->patches;
    // Ignored entries are -1 too, so without kind >= 0 a walk that only counts would take them as
    // wanted.
    if (kind == wanted_kind && kind >= 0) {
      result->found = true;
      result->wanted = {le16(header + 8),  le16(header + 10), le32(header + 16),
                        le32(header + 20), le32(header + 24), le32(header + 42)};
    }
    pos += entry_size;
  }
  return true;
}

// The choice of the one entry of the kind; false with its sentence.
bool choose(const walk_result &w, int kind, const refusal &r) {
  const bool rom = kind == kestrin_zip_kind_rom;
  const unsigned wanted = rom ? w.roms : w.patches;
  const unsigned other = rom ? w.patches : w.roms;
  if (wanted > 1) {
    zip_says(r, rom ? "holds several ROMs; keep one in it" : "holds several patches; keep one in it");
    return false;
  }
  if (wanted == 0) {
    zip_says(r, rom ? (other ? "holds a patch (.bps), not a ROM" : "holds no ROM (.gbc, .gb)")
                    : (other ? "holds a ROM, not a patch (.bps)" : "holds no patch (.bps)"));
    return false;
  }
  return true;
}

// The entry's own fields, before its data is looked at; false with its sentence.
bool check_entry(const zip_entry &e, int kind, size_t limit, const refusal &r) {
  // Bit 0 of the flags marks an encrypted entry. The order matters: the Zip64 marker is tested
  // before the limit, or such an entry would be called too large.
  if (e.flags & 1) {
    zip_says(r, "is encrypted");
  } else if (e.method != 0 && e.method != 8) {
    zip_says(r, "is compressed in a way the port does not read; zip it again with the usual compression (deflate)");
  } else if (e.compressed_size == 0xFFFFFFFF || e.size == 0xFFFFFFFF) {
    zip_says(r, "is a Zip64 archive, which the port does not read");
  } else if (e.size == 0) {
    entry_says(r, kind, "is empty");
  } else if (e.size > limit) {
    entry_says(r, kind, "is too large: over %u MiB", limit_mib(limit));
  } else {
    return true;
  }
  return false;
}

// Where the entry's data begins; false with its sentence when it does not lie whole in the file.
bool locate_data(const uint8_t *zip, uint64_t size, const zip_entry &e, uint64_t *data_at, const refusal &r) {
  const uint64_t local = e.local_offset;
  if (local > size || size - local < local_header_size || le32(zip + local) != local_signature) {
    zip_says(r, "is damaged (file header missing)");
    return false;
  }
  // The local header's own name and extra lengths are used, since its extra field may differ in
  // length from the directory's.
  const uint64_t start = local + local_header_size + le16(zip + local + 26) + le16(zip + local + 28);
  // A stored entry's two sizes must agree, because extract copies size bytes while only
  // compressed_size bytes were found to be there.
  if (start > size || size - start < e.compressed_size || (e.method == 0 && e.compressed_size != e.size)) {
    zip_says(r, "is damaged (file cut short)");
    return false;
  }
  *data_at = start;
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Whole files

struct file_closer {
  void operator()(FILE *f) const { std::fclose(f); }
};

// A sentence about a file: `lead`, the role word ("the %s file ") in it, then the path (shortened in its middle
// when long, so that the reason stays whole) and the rest.
[[gnu::format(printf, 6, 7)]] void file_says(char *msg, size_t msg_size, const char *lead, const char *role,
                                             const char *path, const char *rest, ...) {
  // lead is itself a format with one %s for the role; an empty role leaves just the words around
  // it.
  char before[64];
  std::snprintf(before, sizeof before, lead, role);
  va_list args;
  va_start(args, rest);
  kestrin_message_vpath(msg, msg_size, before, path != nullptr ? path : "(none)", rest, args);
  va_end(args);
}

buffer read_whole(const char *path, const char *role, size_t limit, size_t *size_out, char *msg, size_t msg_size) {
  int error = 0;
  std::unique_ptr<FILE, file_closer> file(kestrin_file_open_plain(path, &error));
  if (!file) {
    file_says(msg, msg_size, "cannot open the %s file ", role, path, ": %s", kestrin_file_read_reason(error));
    return nullptr;
  }
  std::array<uint8_t, 6> head{};
  const size_t head_read = std::fread(head.data(), 1, head.size(), file.get());
  // Measured by seeking to the end; -1 when that fails, which the size <= 0 test below refuses.
  const off_t size = fseeko(file.get(), 0, SEEK_END) == 0 ? ftello(file.get()) : -1;
  // Looked at before the size, so that a 7z or RAR file over the limit is still told what it is.
  if (head_read == 6) {
    static constexpr std::array<uint8_t, 6> seven_zip{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    static constexpr std::array<uint8_t, 6> rar{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
    const char *archive = head == seven_zip ? "7z" : head == rar ? "RAR" : nullptr;
    if (archive) {
      file_says(msg, msg_size, "the file %s", "", path,
                " is a %s archive, which the port does not read; use a zip or the file itself", archive);
      return nullptr;
    }
  }
  if (size <= 0) {
    file_says(msg, msg_size, "the %s file ", role, path, " has an impossible size: it is empty");
    return nullptr;
  }
  if (static_cast<uint64_t>(size) > limit) {
    // The limit holds for the archive itself, not only for the entry in it; a zip with other files
    // beside a small ROM can pass it, hence the different advice.
    if (head_read >= 4 && le32(head.data()) == local_signature)
      file_says(msg, msg_size, "the %s file ", "zip", path,
                " is too large: over %u MiB; keep only the ROM or the patch in it", limit_mib(limit));
    else
      file_says(msg, msg_size, "the %s file ", role, path, " has an impossible size: it holds more than %u MiB",
                limit_mib(limit));
    return nullptr;
  }
  const auto length = static_cast<size_t>(size);
  buffer bytes(static_cast<uint8_t *>(std::malloc(length)));
  // Goes back to the start, as reading the head and measuring moved the position. The buffer is
  // tested before fread writes into it.
  if (fseeko(file.get(), 0, SEEK_SET) != 0 || !bytes || std::fread(bytes.get(), 1, length, file.get()) != length) {
    file_says(msg, msg_size, "cannot read the %s file ", role, path, ": %s",
              !bytes                    ? std::strerror(ENOMEM)
              : std::ferror(file.get()) ? std::strerror(errno)
                                        : "it was cut short");
    return nullptr;
  }
  *size_out = length;
  return bytes;
}

}  // namespace

// Starts from all ones and inverts the result, as zip's CRC-32 does; no bytes give 0.
uint32_t kestrin_crc32(const void *data, size_t size) {
  const auto *bytes = static_cast<const uint8_t *>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Looks only at the first four bytes. An archive without entries starts with its end record
// instead and answers 0; empty_zip knows that one.
int kestrin_zip_is_zip(const uint8_t *bytes, size_t size) {
  return bytes != nullptr && size >= 4 && le32(bytes) == local_signature ? 1 : 0;
}

// A ROM outweighs a patch: an archive with both answers 0, one with only patches 1, and one with
// neither or with no readable directory -1.
int kestrin_zip_holds_patch(const uint8_t *zip, size_t size) {
  walk_result w;
  if (!walk(zip, size, -1, &w, refusal{nullptr, 0, nullptr})) return -1;
  if (w.roms > 0) return 0;
  return w.patches > 0 ? 1 : -1;
}

namespace {

// The one entry of the kind, its refusals naming the archive when it has a name.
uint8_t *extract(const uint8_t *zip, size_t size, int kind, size_t limit, size_t *size_out, const refusal &r) {
  walk_result w;
  uint64_t data_at = 0;
  // The order is needed: choose makes sure there is one entry before its fields are used, and
  // check_entry bounds the size that is allocated below.
  if (!walk(zip, size, kind, &w, r) || !choose(w, kind, r) || !check_entry(w.wanted, kind, limit, r) ||
      !locate_data(zip, size, w.wanted, &data_at, r))
    return nullptr;
  const zip_entry &e = w.wanted;
  buffer out(static_cast<uint8_t *>(std::malloc(e.size)));
  if (!out) {
    kestrin_message_set(r.msg, r.size, "out of memory");
    return nullptr;
  }
  if (e.method == 0) {
    std::memcpy(out.get(), zip + data_at, e.size);
  } else if (inflate(zip + data_at, e.compressed_size, out.get(), e.size) != 0) {
    zip_says(r, "is damaged (file does not decompress)");
    return nullptr;
  }
  // Checked for stored entries too; data of the right length may still hold wrong bytes.
  if (kestrin_crc32(out.get(), e.size) != e.crc) {
    zip_says(r, "is damaged (checksum does not hold)");
    return nullptr;
  }
  *size_out = e.size;
  // The caller now owns the malloc'd buffer and releases it with free.
  return out.release();
}

// A name ending in ".zip", in any case: the player means an archive.
bool named_zip(const char *path) {
  const std::string_view name(path != nullptr ? path : "");
  return name.size() > 4 && ends_with_nocase(name, ".zip");
}

// An archive that holds nothing begins with its end record.
bool empty_zip(const uint8_t *bytes, size_t size) { return size >= end_record_size && le32(bytes) == end_signature; }

}  // namespace

uint8_t *kestrin_zip_extract(const uint8_t *zip, size_t size, int kind, size_t limit, size_t *size_out, char *msg,
                             size_t msg_size) {
  return extract(zip, size, kind, limit, size_out, refusal{msg, msg_size, nullptr});
}

// The first bytes decide before the name does: a zip is opened under any name, while other bytes
// are returned whole unless the name ends in ".zip".
uint8_t *kestrin_zip_read_file(const char *path, int kind, size_t limit, size_t *size_out, char *msg, size_t msg_size) {
  size_t size = 0;
  buffer whole = read_whole(path, role_word(kind), limit, &size, msg, msg_size);
  if (!whole) return nullptr;
  const bool zip = kestrin_zip_is_zip(whole.get(), size) != 0;
  // An empty archive passes this test, so that extract can say it holds no ROM or patch rather
  // than that it is no zip.
  if (!zip && named_zip(path) && !empty_zip(whole.get(), size)) {
    file_says(msg, msg_size, "the %s file ", role_word(kind), path, " is not a zip archive, though its name ends in .zip");
    return nullptr;
  }
  if (!zip && !named_zip(path)) {
    *size_out = size;
    return whole.release();
  }
  return extract(whole.get(), size, kind, limit, size_out, refusal{msg, msg_size, path});
}

int kestrin_zip_is_patch_file(const char *path) {
  if (path == nullptr) return -1;
  const std::string_view name(path);
  // The name alone settles it here; the file is not opened, so a missing "x.bps" answers 1 as
  // well.
  if (name.size() > 4 && ends_with_nocase(name, ".bps")) return 1;
  size_t size = 0;
  buffer whole = read_whole(path, "patch", kestrin_zip_patch_limit, &size, nullptr, 0);
  if (!whole) return -1;
  if (kestrin_zip_is_zip(whole.get(), size)) return kestrin_zip_holds_patch(whole.get(), size);
  // A file that is no zip counts as a patch when it starts with "BPS1"; the length is tested
  // first, as the file may be shorter than four bytes.
  return size >= 4 && std::memcmp(whole.get(), "BPS1", 4) == 0 ? 1 : 0;
}
