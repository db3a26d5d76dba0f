/*
 * Builds zip archives and raw DEFLATE streams in memory, hands them to the zip reader and compares
 * the returned bytes or the exact refusal sentence. make_zip turns a list of zip_entry into an
 * archive and reports where its directory and end record begin, so a test can overwrite single
 * header fields before extract or read_file passes the bytes on. Payloads come from zlib, from the
 * entry's own bytes, or from bit_writer, canonical and block_writer, which together compose
 * streams symbol by symbol. zlib also serves as the independent judge of checksums and of the
 * longest hand-made stream. Tests that need files each create their own temp_dir.
 */
#include "game/zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "game/rom.h"
#include "support/temp_dir.h"

namespace {

using bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------------------
// Fixtures: a zip writer, zlib's raw deflate, and a bit writer for hand-made deflate streams.

struct zip_entry {
  std::string name;
  bytes data;           // the entry's uncompressed bytes
  uint16_t method = 0;  // 0 stored, 8 deflate (data compressed by zlib at `level`), other: stored as is
  int level = 6;
  // The recorded CRC and uncompressed size still come from data, so data must hold what raw
  // decodes to unless a mismatch is the point of the test. An empty raw counts as not given.
  bytes raw;  // when not empty: the stored payload, as given (hand-made streams, damage)
  uint16_t flags = 0;
  // Flips the lowest CRC bit before it is written anywhere, so the payload still decompresses and
  // just the checksum comparison can fail.
  bool crc_wrong = false;
  // How the local header is written: as the central directory says; with flag bit 3, zero CRC and sizes and a
  // data descriptor after the data (a streaming writer's form); or with method, CRC and sizes that disagree.
  enum class Local { same, descriptor, disagrees } local = Local::same;
  zip_entry(std::string entry_name, bytes entry_data, uint16_t entry_method = 0, int entry_level = 6)
      : name(std::move(entry_name)), data(std::move(entry_data)), method(entry_method), level(entry_level) {}
};

// Zip fields are little-endian. Bits above the low 16 are dropped silently, which lets callers
// pass wider expressions.
void put16(bytes &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first: 0x04034B50 comes out as the bytes 50 4B 03 04, the "PK" mark of a local header.
void put32(bytes &out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// Overwrites four bytes in place without moving anything, so recorded offsets stay true. The four
// bytes from at must already exist; nothing checks this.
void set32(bytes &out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Window bits of -15 ask zlib for raw DEFLATE without its header and trailer, the form zip method
// 8 stores. The buffer is sized by deflateBound, so one Z_FINISH call must reach the end of the
// stream. The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
bytes zlib_deflate(const bytes &data, int level) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  // next_in points to non-const bytes unless zlib is configured otherwise; zlib just reads through
  // it.
  z.next_in = const_cast<Bytef *>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The caller gives the exact output size. A stream that wants more room fails the Z_STREAM_END
// check; one that yields less leaves zeros at the tail, which the caller's comparison then sees.
bytes zlib_inflate(const bytes &stream, size_t size) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  bytes out(size);
  z.next_in = const_cast<Bytef *>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// Offsets of the first entry's fields, for tests that damage them.
constexpr size_t central_flags = 8, central_method = 10, central_compressed = 20, central_size = 24,
                 central_local_offset = 42;

// Tests reach a field by adding its fixed offset, for example end + 16 for the directory's offset
// or directory + 46 for the first entry's name. The two offsets are not updated when data is
// edited, so a change must not insert or remove bytes ahead of them.
struct zip_file {
  bytes data;
  size_t directory;  // offset of the central directory
  size_t end;        // offset of the end record
};

// Local headers and payloads go straight into the archive while the directory records collect in a
// buffer of their own. That buffer is appended after the last payload, and the end record, which
// needs its offset and size, comes last.
zip_file make_zip(const std::vector<zip_entry> &entries, const std::string &comment = "") {
  zip_file zip{};
  bytes central;
  for (const zip_entry &e : entries) {
    bytes payload = !e.raw.empty() ? e.raw : e.method == 8 ? zlib_deflate(e.data, e.level) : e.data;
    // Taken over the uncompressed bytes even when raw replaces the payload. For an empty entry it
    // is 0.
    uint32_t crc = static_cast<uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
    if (e.crc_wrong) crc ^= 1;
    // Must be taken before the header is written: the directory record below stores it as the
    // place where this entry begins.
    const auto local = static_cast<uint32_t>(zip.data.size());
    const bool descriptor = e.local == zip_entry::Local::descriptor;
    const bool disagrees = e.local == zip_entry::Local::disagrees;
    // Bit 3 announces the data descriptor and is set in both headers, as this same value is
    // written to the directory record too.
    const uint16_t flags = descriptor ? static_cast<uint16_t>(e.flags | 8) : e.flags;
    put32(zip.data, 0x04034B50);
    put16(zip.data, 20);
    put16(zip.data, flags);
    // 8 - method swaps stored and deflate, so the disagreeing form makes sense just for entries of
    // method 0 or 8.
    put16(zip.data, disagrees ? 8u - e.method : e.method);
    put32(zip.data, 0);
    put32(zip.data, descriptor ? 0 : disagrees ? ~crc : crc);
    // A disagreeing header claims 1000 payload bytes too many and, on the next line, half the real
    // size: a stored entry of 70000 bytes says 71000 and 35000. A reader that believed either
    // value could not return the right data.
    put32(zip.data, descriptor ? 0 : static_cast<uint32_t>(payload.size()) + (disagrees ? 1000 : 0));
    put32(zip.data, descriptor ? 0 : static_cast<uint32_t>(e.data.size()) / (disagrees ? 2 : 1));
    put16(zip.data, static_cast<uint32_t>(e.name.size()));
    put16(zip.data, 3);  // an extra field, to be skipped
    zip.data.insert(zip.data.end(), e.name.begin(), e.name.end());
    // The payload starts after 30 fixed bytes, the name and these three: at 41 for an entry named
    // game.gbc at offset 0. A reader that ignored the extra length would begin three bytes early.
    zip.data.insert(zip.data.end(), {0xAA, 0xBB, 0xCC});
    zip.data.insert(zip.data.end(), payload.begin(), payload.end());
    if (descriptor) {
      put32(zip.data, 0x08074B50);
      put32(zip.data, crc);
      put32(zip.data, static_cast<uint32_t>(payload.size()));
      put32(zip.data, static_cast<uint32_t>(e.data.size()));
    }

    put32(central, 0x02014B50);
    put16(central, 20);
    put16(central, 20);
    put16(central, flags);
    put16(central, e.method);
    put32(central, 0);
    put32(central, crc);
    put32(central, static_cast<uint32_t>(payload.size()));
    put32(central, static_cast<uint32_t>(e.data.size()));
    put16(central, static_cast<uint32_t>(e.name.size()));
    put16(central, 0);
    put16(central, 2);  // a comment, to be skipped
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, local);
    central.insert(central.end(), e.name.begin(), e.name.end());
    // The next record starts after 46 fixed bytes, the name and these two: 56 bytes on for
    // game.gbc. Skipping just the name would land the walk on "cc" instead of a signature.
    central.insert(central.end(), {'c', 'c'});
  }
  zip.directory = zip.data.size();
  zip.data.insert(zip.data.end(), central.begin(), central.end());
  zip.end = zip.data.size();
  // The fixed part is 22 bytes. Tests damage it at end + 10 (total entries), end + 12 (directory
  // size) and end + 16 (directory offset).
  put32(zip.data, 0x06054B50);
  put16(zip.data, 0);
  put16(zip.data, 0);
  put16(zip.data, static_cast<uint32_t>(entries.size()));
  put16(zip.data, static_cast<uint32_t>(entries.size()));
  put32(zip.data, static_cast<uint32_t>(central.size()));
  put32(zip.data, static_cast<uint32_t>(zip.directory));
  // The length field has 16 bits, so a comment may hold at most 65535 bytes.
  put16(zip.data, static_cast<uint32_t>(comment.size()));
  zip.data.insert(zip.data.end(), comment.begin(), comment.end());
  return zip;
}

// Deterministic: the same size and seed give the same bytes, and a shorter pattern is a prefix of
// a longer one with the same seed. Bytes 0 to 96 are noise, 97 to 290 repeat the seven letters,
// 291 to 387 are noise again, and so on. Patterns under 98 bytes are therefore noise throughout.
bytes pattern(size_t size, uint32_t seed) {
  bytes out(size);
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // Runs and repeats so that deflate finds matches, with noise so that it also emits literals.
    out[i] = (i / 97) % 3 == 0 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>("kestrin"[i % 7]);
  }
  return out;
}

struct extracted {
  bytes data;
  bool ok;
  std::string msg;
};

// Copies the result into a vector and releases the original with free, since the returned buffer
// belongs to the caller. On refusal the pointer is null, data stays empty and msg holds the
// sentence; free on null does nothing. msg starts empty, so a call that wrote no sentence shows as
// "".
extracted extract(const bytes &zip, int kind = kestrin_zip_kind_rom, size_t limit = kestrin_zip_rom_limit) {
  char msg[256] = "";
  size_t size = 0;
  uint8_t *out = kestrin_zip_extract(zip.data(), zip.size(), kind, limit, &size, msg, sizeof msg);
  extracted r{{}, out != nullptr, msg};
  if (out) r.data.assign(out, out + size);
  std::free(out);
  return r;
}

// LSB-first bit writer with Huffman codes written most significant bit first, as DEFLATE packs them.
struct bit_writer {
  bytes out;
  uint32_t buffer = 0;
  int count = 0;
  // The lowest bit of value goes out first and bits above n are ignored. bits(1, 1) followed by
  // bits(2, 2), a final dynamic block's header, leaves 1, 0, 1 in the buffer, which is 5. With n
  // of 0 nothing is written, as the symbols without extra bits need.
  void bits(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      buffer |= ((value >> i) & 1) << count;
      if (++count == 8) flush_byte();
    }
  }
  // Feeds single bits from the top down, because DEFLATE packs Huffman codes in the opposite bit
  // order to its plain numbers. A symbol of length 0 writes nothing and raises no error.
  void code(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bits((value >> i) & 1, 1);
  }
  void flush_byte() {
    out.push_back(static_cast<uint8_t>(buffer));
    buffer = 0;
    count = 0;
  }
  // Pads the current byte with zero bits, or does nothing on a byte boundary. It must run before
  // anything is appended to out directly, or the pending bits would land after those bytes.
  void align() {
    if (count) flush_byte();
  }
  bytes finish() {
    align();
    return out;
  }
};

// Both vectors are indexed by symbol. A length of 0 marks a symbol without a code; its codes entry
// stays 0 and means nothing.
struct huffman_code {
  std::vector<uint32_t> codes;
  std::vector<int> lengths;
};

// Assigns codes by DEFLATE's rule: shorter codes first, and symbols of equal length in ascending
// order. Lengths {2, 1, 3, 3} give first codes 0, 10 and 110 for lengths 1, 2 and 3, so the
// symbols get 10, 0, 110 and 111. Lengths must lie in 0 to 15, the range of the two tables;
// whether the set is over-subscribed is not checked.
huffman_code canonical(const std::vector<int> &lengths) {
  huffman_code h{std::vector<uint32_t>(lengths.size()), lengths};
  std::vector<uint32_t> count(16), next(16);
  for (int l : lengths) ++count[static_cast<size_t>(l)];
  // Unused symbols must not take up code space. With the 240 zeros of the sparse block below, the
  // first one-bit code would otherwise start at 480.
  count[0] = 0;
  uint32_t code = 0;
  for (size_t l = 1; l < 16; ++l) next[l] = code = (code + count[l - 1]) << 1;
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) h.codes[s] = next[static_cast<size_t>(lengths[s])]++;
  return h;
}

// Entry i belongs to length symbol 257 + i: the shortest length it stands for, with length_extra
// giving how many bits are added to it. Symbol 284 with all five extra bits set would also reach
// 227 + 31 = 258, but that length has its own symbol, 285, without extra bits.
constexpr int length_base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int length_extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol, with distance_extra alongside. Distance 300 falls to symbol 16, base
// 257, and the remaining 43 goes into 7 extra bits.
constexpr int distance_base[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                 33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int distance_extra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Writes Huffman-coded symbols and keeps the bytes they stand for.
struct block_writer {
  // These are references, so successive writers continue one stream and one expected output, and a
  // match can reach into an earlier block. The objects must outlive the writer, and the block's
  // header bits must be written before the first symbol.
  bit_writer &w;
  const huffman_code &lit;
  const huffman_code &dist;
  bytes &expected;
  void literal(uint8_t c) {
    w.code(lit.codes[c], lit.lengths[c]);
    expected.push_back(c);
  }
  // length must be 3 to 258 and distance at least 1 and no more than the bytes in expected.
  // Smaller values would run the searches below off the start of their tables; nothing checks for
  // that.
  void match(int length, int distance) {
    // Searching from the top finds the largest base that fits and so picks symbol 285 for 258.
    // Length 30 stops at base 27, symbol 271, with 3 written in two extra bits.
    int ls = 28;
    while (length_base[ls] > length) --ls;
    w.code(lit.codes[static_cast<size_t>(257 + ls)], lit.lengths[static_cast<size_t>(257 + ls)]);
    w.bits(static_cast<uint32_t>(length - length_base[ls]), length_extra[ls]);
    int ds = 29;
    while (distance_base[ds] > distance) --ds;
    w.code(dist.codes[static_cast<size_t>(ds)], dist.lengths[static_cast<size_t>(ds)]);
    w.bits(static_cast<uint32_t>(distance - distance_base[ds]), distance_extra[ds]);
    // Copies byte by byte while expected grows, so a distance shorter than the length repeats
    // bytes this same match has just added. With distance 1 each step copies the byte pushed
    // before it. A block copy of the old tail would not do this.
    for (int i = 0; i < length; ++i) expected.push_back(expected[expected.size() - static_cast<size_t>(distance)]);
  }
  void end() { w.code(lit.codes[256], lit.lengths[256]); }
};

// Symbols 286 and 287 have to be counted although no valid stream uses them. The nine-bit codes
// start at (48 + 152) << 1 = 400; without those two they would start at 396 and every literal from
// 144 to 255 would get the wrong code.
huffman_code fixed_literals() {
  std::vector<int> l(288);
  for (size_t i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return canonical(l);
}
huffman_code fixed_distances() { return canonical(std::vector<int>(32, 5)); }  // 30 and 31 never valid

// A dynamic block header for the given lengths, written with a complete code-length code (0-12 in 4 bits,
// 13-18 in 5) and runs: 16 for repeats, 17 and 18 for zeros.
void dynamic_header(bit_writer &w, const std::vector<int> &lit, const std::vector<int> &dist) {
  // The format sends the lengths of the code-length code in this order, not by symbol number.
  static constexpr int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::vector<int> cl_lengths(19);
  // Thirteen codes of 4 bits and six of 5 fill the space exactly: 13/16 + 6/32 = 1.
  for (int s = 0; s < 19; ++s) cl_lengths[static_cast<size_t>(s)] = s <= 12 ? 4 : 5;
  const huffman_code cl = canonical(cl_lengths);
  // Counts are sent less their minimum: 286 literal lengths become 29 and 30 distance lengths also
  // 29. lit must therefore hold at least 257 entries and dist at least one. The 15 below likewise
  // means all 19 code-length lengths follow.
  w.bits(static_cast<uint32_t>(lit.size() - 257), 5);
  w.bits(static_cast<uint32_t>(dist.size() - 1), 5);
  w.bits(15, 4);
  for (int s : order) w.bits(static_cast<uint32_t>(cl_lengths[static_cast<size_t>(s)]), 3);
  // The format treats both lists as one sequence, so a run may cross from the literal lengths into
  // the distance lengths.
  std::vector<int> all(lit);
  all.insert(all.end(), dist.begin(), dist.end());
  auto put = [&](int s) { w.code(cl.codes[static_cast<size_t>(s)], cl.lengths[static_cast<size_t>(s)]); };
  for (size_t i = 0; i < all.size();) {
    size_t run = 1;
    while (i + run < all.size() && all[i + run] == all[i]) ++run;
    if (all[i] == 0 && run >= 11) {
      // The sparse block below shows both zero forms. Its 97 zeros before 'a' become one 18
      // carrying 86, and the 143 zeros after 'p' become an 18 for 138 and a 17 carrying 2 for the
      // last five.
      const size_t n = std::min<size_t>(run, 138);
      put(18);
      w.bits(static_cast<uint32_t>(n - 11), 7);
      i += n;
    } else if (all[i] == 0 && run >= 3) {
      const size_t n = std::min<size_t>(run, 10);
      put(17);
      w.bits(static_cast<uint32_t>(n - 3), 3);
      i += n;
    } else if (i > 0 && all[i] == all[i - 1] && run >= 3) {
      // Code 16 repeats the length before it, so a run's first length is written plainly and the
      // rest follow in groups of 3 to 6. For 254 eights that is one 8, 42 groups of six and a last
      // plain 8.
      const size_t n = std::min<size_t>(run, 6);
      put(16);
      w.bits(static_cast<uint32_t>(n - 3), 2);
      i += n;
    } else {
      // Lengths up to 15 are their own symbols; 16 and above would be read as run codes.
      put(all[i]);
      i += 1;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------

TEST(ZipTest, Crc32CheckValue) {
  // 0xCBF43926 is the well-known CRC-32 check value for these nine digits. The next line pins that
  // no bytes, even from a null pointer, give 0.
  EXPECT_EQ(kestrin_crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(kestrin_crc32(nullptr, 0), 0u);
  const bytes data = pattern(100000, 7);
  EXPECT_EQ(kestrin_crc32(data.data(), data.size()), crc32(0, data.data(), static_cast<uInt>(data.size())));
}

TEST(ZipTest, StoredAndDeflatedEntriesReadBackExactly) {
  // 70000 and 300000 exceed both the 32768-byte window and the 65535 bytes one stored block can
  // hold. At level 0 zlib emits stored blocks, so those sizes also need several of them in a row.
  for (size_t size : {size_t{1}, size_t{1000}, size_t{70000}, size_t{300000}}) {
    const bytes data = pattern(size, static_cast<uint32_t>(size));
    zip_entry stored{"game.gbc", data};
    EXPECT_EQ(extract(make_zip({stored}).data).data, data) << size;
    for (int level : {0, 1, 6, 9}) {
      zip_entry deflated{"dir/game.gbc", data, 8, level};
      const extracted got = extract(make_zip({deflated}).data);
      EXPECT_TRUE(got.ok) << size << " level " << level << ": " << got.msg;
      EXPECT_EQ(got.data, data) << size << " level " << level;
    }
  }
}

// Sizes, method and CRC come from the central directory: a local header with a data descriptor (flag bit 3,
// zeros in place of them) or with values of its own reads as well as any other.
TEST(ZipTest, LocalHeaderFieldsAreNotReadForSizesMethodOrCrc) {
  const bytes data = pattern(70000, 3);
  for (auto form : {zip_entry::Local::descriptor, zip_entry::Local::disagrees}) {
    for (uint16_t method : {uint16_t{0}, uint16_t{8}}) {
      zip_entry entry{"game.gbc", data, method};
      entry.local = form;
      // The small entry in front puts the game's local header at 30 + 10 + 3 + 50 = 93, so it must
      // be found through the offset in the directory.
      const zip_file zip = make_zip({zip_entry{"readme.txt", pattern(50, 1)}, entry});
      const extracted got = extract(zip.data);
      const char *name = form == zip_entry::Local::descriptor ? "descriptor" : "disagrees";
      EXPECT_TRUE(got.ok) << name << " method " << method << ": " << got.msg;
      EXPECT_EQ(got.data, data) << name << " method " << method;
    }
  }
}

// Carries the output history across four blocks of three types. expected grows with the stream,
// and zlib must agree with it before the zip reader is judged, so a mistake in the writers above
// is not taken for one in the reader.
TEST(ZipTest, HandMadeStreamOfStoredFixedAndDynamicBlocks) {
  bit_writer w;
  bytes expected;
  // Stored block, not final.
  w.bits(0, 1);
  w.bits(0, 2);
  // The length of a stored block starts on a byte boundary after the three header bits. This also
  // makes it valid to append to w.out directly below.
  w.align();
  const bytes raw = {'h', 'e', 'l', 'l', 'o', ' '};
  put16(w.out, static_cast<uint32_t>(raw.size()));
  // The second length is the complement of the first: 6 is followed by 0xFFF9.
  put16(w.out, static_cast<uint32_t>(~raw.size() & 0xFFFF));
  w.out.insert(w.out.end(), raw.begin(), raw.end());
  expected.insert(expected.end(), raw.begin(), raw.end());

  // Fixed block: literals, a copy reaching back into the stored block, an overlapping run.
  const huffman_code flit = fixed_literals(), fdist = fixed_distances();
  w.bits(0, 1);
  w.bits(1, 2);
  block_writer fixed{w, flit, fdist, expected};
  for (char c : std::string("world")) fixed.literal(static_cast<uint8_t>(c));
  // Six stored bytes and five literals are out, so distance 11 reaches the very first byte.
  fixed.match(5, 11);   // "hello"
  fixed.match(30, 1);   // a run of 'o'
  fixed.match(258, 7);  // overlapping, longest length
  fixed.end();

  // Dynamic block with a complete code whose longest codes (12 bits) take the bit-by-bit path.
  std::vector<int> lit(286), dist(30);
  // 254 codes of 8 bits and 32 of 12 fill the space exactly: 254/256 + 32/4096 = 1. The distance
  // lengths on the next line do too: 2/16 + 28/32 = 1.
  for (size_t s = 0; s < 286; ++s) lit[s] = s < 254 ? 8 : 12;
  for (size_t s = 0; s < 30; ++s) dist[s] = s < 2 ? 4 : 5;
  const huffman_code dlit = canonical(lit), ddist = canonical(dist);
  w.bits(0, 1);
  w.bits(2, 2);
  dynamic_header(w, lit, dist);
  block_writer dyn{w, dlit, ddist, expected};
  // Values 250 to 253 have 8-bit codes, 254 and 255 have 12-bit ones, so the literals cross from
  // one length to the other.
  for (int c = 250; c < 256; ++c) dyn.literal(static_cast<uint8_t>(c));
  dyn.match(100, 300);
  // By now 6 + 5 + 5 + 30 + 258 + 6 + 100 = 410 bytes are out, so this copy begins at the first
  // 'h' of the stored block.
  dyn.match(17, static_cast<int>(expected.size()));  // a distance of exactly the output so far
  dyn.end();

  // Final dynamic block with sparse lengths: zeros written as runs of 17 and 18.
  std::vector<int> lit2(272, 0), dist2(2, 1);
  // Sixteen letters and the sixteen symbols 256 to 271 make 32 codes of 5 bits, again a complete
  // set. The two one-bit distance codes allow just distances 1 and 2.
  for (int c = 'a'; c < 'a' + 16; ++c) lit2[static_cast<size_t>(c)] = 5;
  for (size_t s = 256; s < 272; ++s) lit2[s] = 5;
  const huffman_code slit = canonical(lit2), sdist = canonical(dist2);
  w.bits(1, 1);
  w.bits(2, 2);
  dynamic_header(w, lit2, dist2);
  block_writer sparse{w, slit, sdist, expected};
  for (char c : std::string("abcdefghijklmnop")) sparse.literal(static_cast<uint8_t>(c));
  sparse.match(10, 2);
  sparse.end();
  const bytes stream = w.finish();

  // The stream is valid DEFLATE by zlib's reading too.
  ASSERT_EQ(zlib_inflate(stream, expected.size()), expected);
  zip_entry e{"a.gb", expected, 8};
  e.raw = stream;
  const extracted got = extract(make_zip({e}).data);
  ASSERT_TRUE(got.ok) << got.msg;
  EXPECT_EQ(got.data, expected);
}

// A fixed-code stream of the given literals and one match, for the distance and length limits.
bytes fixed_stream(const std::string &literals, int length_symbol, int length_extra_bits, int distance_symbol,
                   int distance_extra_bits) {
  // Takes symbols instead of a length and a distance so that callers can write ones the format
  // forbids, which block_writer.match would never choose.
  const huffman_code lit = fixed_literals(), dist = fixed_distances();
  bit_writer w;
  w.bits(1, 1);
  w.bits(1, 2);
  // The 8 is the length of the fixed codes below 144, so the literals must stay in that range, as
  // ASCII does.
  for (char c : literals) w.code(lit.codes[static_cast<uint8_t>(c)], 8);
  w.code(lit.codes[static_cast<size_t>(length_symbol)], lit.lengths[static_cast<size_t>(length_symbol)]);
  // The extra bits are written as zeros, so the match has exactly the base length and distance of
  // its symbols.
  w.bits(0, length_extra_bits);
  w.code(dist.codes[static_cast<size_t>(distance_symbol)], 5);
  w.bits(0, distance_extra_bits);
  w.code(lit.codes[256], 7);
  return w.finish();
}

// claimed supplies the recorded size and CRC while stream is the payload, so a claimed of another
// length tests the size check.
extracted extract_stream(const bytes &stream, const bytes &claimed) {
  zip_entry e{"x.gb", claimed, 8};
  e.raw = stream;
  return extract(make_zip({e}).data);
}

TEST(ZipTest, InflateLimits) {
  const std::string no_decompress = "the zip file is damaged (file does not decompress)";
  // Length symbol 257 (3 bytes), distance symbol 3 (distance 4): exactly the 4 bytes written so far.
  const bytes exact = {'a', 'b', 'c', 'd', 'a', 'b', 'c'};
  EXPECT_TRUE(extract_stream(fixed_stream("abcd", 257, 0, 3, 0), exact).ok);
  // Three literals, distance 4: one byte before the output's start.
  EXPECT_EQ(extract_stream(fixed_stream("abc", 257, 0, 3, 0), {'a', 'b', 'c', 'a', 'b', 'c'}).msg, no_decompress);
  // Distance symbol 30 and length symbol 286 exist in the fixed code but not in the format.
  EXPECT_EQ(extract_stream(fixed_stream("abcd", 257, 0, 30, 0), exact).msg, no_decompress);
  EXPECT_EQ(extract_stream(fixed_stream("abcd", 286, 0, 3, 0), exact).msg, no_decompress);
  // One byte more or less than recorded.
  bytes longer = exact;
  longer.push_back('d');
  EXPECT_EQ(extract_stream(fixed_stream("abcd", 257, 0, 3, 0), longer).msg, no_decompress);
  // Symbol 258 copies four bytes, so the stream yields 8 where 7 are recorded. The line before is
  // the reverse: 7 decoded, 8 recorded.
  EXPECT_EQ(extract_stream(fixed_stream("abcd", 258, 0, 3, 0), exact).msg, no_decompress);
}

TEST(ZipTest, InflateRefusesBrokenStreams) {
  const bytes data = pattern(5000, 3);
  const bytes good = zlib_deflate(data, 9);
  struct row {
    const char *name;
    bytes stream;
  };
  std::vector<row> rows;
  rows.push_back({"one byte short", bytes(good.begin(), good.end() - 1)});
  rows.push_back({"stored block header and nothing else", {0x00}});
  // Read from the lowest bit, 7 is the final flag followed by type 3, which the format reserves.
  rows.push_back({"block type 3", {0x07}});
  // LEN is 5, whose complement is 0xFFFA; the bytes here say 0xFEFA. The next row has the right
  // complement but three of the five bytes.
  rows.push_back({"stored LEN and NLEN not complements", {0x01, 0x05, 0x00, 0xFA, 0xFE, 1, 2, 3, 4, 5}});
  rows.push_back({"stored block past the input", {0x01, 0x05, 0x00, 0xFA, 0xFF, 1, 2, 3}});
  // Dynamic header: HLIT 30 (287 codes).
  {
    bit_writer w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(30, 5);
    rows.push_back({"287 literal codes", w.finish()});
  }
  {
    bit_writer w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(30, 5);
    rows.push_back({"31 distance codes", w.finish()});
  }
  {
    // Code-length code of 19 lengths of 1: over-subscribed.
    bit_writer w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(0, 5);
    w.bits(15, 4);
    // Two one-bit codes already use up the code space, and this asks for nineteen.
    for (int i = 0; i < 19; ++i) w.bits(1, 3);
    rows.push_back({"over-subscribed code-length code", w.finish()});
  }
  for (const row &r : rows) {
    zip_entry e{"x.gb", data, 8};
    e.raw = r.stream;
    EXPECT_EQ(extract(make_zip({e}).data).msg, "the zip file is damaged (file does not decompress)") << r.name;
  }
}

TEST(ZipTest, DynamicHeaderRules) {
  const std::string no_decompress = "the zip file is damaged (file does not decompress)";
  auto run = [](const std::vector<int> &lit, const std::vector<int> &dist, bool repeat_first) {
    bit_writer w;
    w.bits(1, 1);
    w.bits(2, 2);
    if (repeat_first) {
      // HLIT 0, HDIST 0, all code-length codes 4/5 as dynamic_header writes them, then a 16 first.
      std::vector<int> cl(19);
      for (int s = 0; s < 19; ++s) cl[static_cast<size_t>(s)] = s <= 12 ? 4 : 5;
      const huffman_code c = canonical(cl);
      static constexpr int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      w.bits(0, 5);
      w.bits(0, 5);
      w.bits(15, 4);
      for (int s : order) w.bits(static_cast<uint32_t>(cl[static_cast<size_t>(s)]), 3);
      // dynamic_header cannot produce this, as it writes a 16 just after a first length. The two
      // zero bits ask for three repeats of a length that does not exist; lit and dist are not used
      // on this path.
      w.code(c.codes[16], 5);
      w.bits(0, 2);
    } else {
      dynamic_header(w, lit, dist);
    }
    zip_entry e{"x.gb", {1, 2, 3}, 8};
    e.raw = w.finish();
    // The zero bytes leave plenty to read after the header, so a reader that accepted the bad
    // lengths would go on decoding instead of stopping for lack of input.
    e.raw.resize(e.raw.size() + 64, 0);
    return extract(make_zip({e}).data);
  };
  std::vector<int> lit(257, 8), dist(1, 1);
  // The other 256 codes of 8 bits form a complete set, and a single one-bit distance code is
  // allowed, so the missing end-of-block code is the one thing left to refuse.
  lit[256] = 0;
  EXPECT_EQ(run(lit, dist, false).msg, no_decompress) << "end-of-block without a length";
  std::vector<int> over(257, 1);
  EXPECT_EQ(run(over, dist, false).msg, no_decompress) << "over-subscribed literal code";
  EXPECT_EQ(run(lit, dist, true).msg, no_decompress) << "repeat as the first length";
}

TEST(ZipTest, ChoosesTheOneEntryOfTheRole) {
  const bytes rom = pattern(4096, 1), patch = pattern(300, 2);
  const zip_entry game{"game.GBC", rom, 8};
  const zip_entry readme{"readme.txt", pattern(50, 3)};
  const zip_entry mac{"__MACOSX/._game.gbc", pattern(40, 4)};
  const zip_entry dotted{"sub/._other.gb", pattern(40, 5)};
  const zip_entry folder{"sub/", {}};
  const zip_entry bps{"fan.Bps", patch, 8};

  EXPECT_EQ(extract(make_zip({readme, game}).data).data, rom);
  // The mac and dotted entries end in .gbc and .gb. If names beginning with "._" counted, this
  // archive would be refused for holding several ROMs.
  EXPECT_EQ(extract(make_zip({readme, game, mac, dotted, folder}).data).data, rom);
  const bytes both = make_zip({game, bps}).data;
  EXPECT_EQ(extract(both, kestrin_zip_kind_rom).data, rom);
  EXPECT_EQ(extract(both, kestrin_zip_kind_patch, kestrin_zip_patch_limit).data, patch);
  // A ROM decides the answer even beside a patch: 0. A patch alone gives 1, and an archive with
  // neither, or bytes that are no zip, give -1.
  EXPECT_EQ(kestrin_zip_holds_patch(both.data(), both.size()), 0);
  const bytes patch_only = make_zip({bps, readme}).data;
  EXPECT_EQ(kestrin_zip_holds_patch(patch_only.data(), patch_only.size()), 1);
  const bytes neither = make_zip({readme}).data;
  EXPECT_EQ(kestrin_zip_holds_patch(neither.data(), neither.size()), -1);
  EXPECT_EQ(kestrin_zip_holds_patch(rom.data(), rom.size()), -1);

  // Names at the edge of the rule.
  EXPECT_TRUE(extract(make_zip({{"a.gb", rom}}).data).ok);
  // A name needs at least one character before the extension, so "a.gb" counts and ".gb" does not.
  // The .bps case below follows the same rule, leaving the ROM as the one recognised entry.
  EXPECT_EQ(extract(make_zip({{".gb", rom}}).data).msg, "the zip file holds no ROM (.gbc, .gb)");
  EXPECT_EQ(extract(make_zip({{"gbc", rom}}).data).msg, "the zip file holds no ROM (.gbc, .gb)");
  EXPECT_EQ(extract(make_zip({{".gbc", rom}}).data).msg, "the zip file holds no ROM (.gbc, .gb)");
  EXPECT_EQ(extract(make_zip({{".bps", rom}, {"x.gb", rom}}).data, kestrin_zip_kind_patch).msg,
            "the zip file holds a ROM, not a patch (.bps)");
}

TEST(ZipTest, DirectoryWalkFindsEndRecordWithinTheLongestComment) {
  const bytes rom = pattern(100, 1);
  EXPECT_TRUE(extract(make_zip({{"g.gbc", rom}}, std::string(65535, 'c')).data).ok);
  // A record 65536 bytes before the last possible place is not looked for.
  zip_file far = make_zip({{"g.gbc", rom}});
  // The record now starts 22 + 65536 = 65558 bytes before the end. The farthest place a full
  // comment allows is 22 + 65535 = 65557, so it lies one byte outside the search.
  far.data.resize(far.data.size() + 65536, 'c');
  EXPECT_EQ(extract(far.data).msg, "the zip file is damaged (no directory)");
}

// One row per sentence of the directory, the choice and the entry.
TEST(ZipTest, RefusalSentences) {
  const bytes rom = pattern(2000, 9);
  const zip_entry game{"game.gbc", rom, 8};
  struct row {
    const char *sentence;
    bytes zip;
    int kind = kestrin_zip_kind_rom;
    size_t limit = kestrin_zip_rom_limit;
  };
  std::vector<row> rows;
  // Builds a fresh archive for each row, so changes never add up, and hands over the offsets
  // together with the bytes.
  auto damaged = [&](auto change) {
    zip_file z = make_zip({game});
    change(z);
    return z.data;
  };
  // One byte less than the smallest possible end record.
  rows.push_back({"the zip file is damaged (no directory)", bytes(21, 0)});
  rows.push_back({"the zip file is damaged (no directory)", damaged([](zip_file &z) { z.data[z.end] = 'X'; })});
  // All ones in a 16-bit count, or in a 32-bit size or offset, is the zip format's mark that the
  // real value is in a Zip64 record.
  rows.push_back({"the zip file is a Zip64 archive, which the port does not read",
                  damaged([](zip_file &z) { z.data[z.end + 10] = z.data[z.end + 11] = 0xFF; })});
  rows.push_back({"the zip file is a Zip64 archive, which the port does not read",
                  damaged([](zip_file &z) { set32(z.data, z.end + 16, 0xFFFFFFFF); })});
  rows.push_back({"the zip file is damaged (directory out of the file)",
                  damaged([](zip_file &z) { set32(z.data, z.end + 16, static_cast<uint32_t>(z.end + 1)); })});
  // 0xFFFFFFF0 lies just below the Zip64 mark, so the range check has to answer. Added to the
  // directory's offset in 32 bits it would wrap round to a small number.
  rows.push_back({"the zip file is damaged (directory out of the file)",
                  damaged([](zip_file &z) { set32(z.data, z.end + 12, 0xFFFFFFF0); })});
  // The end record promises two entries where the directory holds one, so the walk runs out of
  // records.
  rows.push_back(
      {"the zip file is damaged (directory cut short)", damaged([](zip_file &z) { z.data[z.end + 10] = 2; })});
  rows.push_back(
      {"the zip file is damaged (directory cut short)", damaged([](zip_file &z) { z.data[z.directory] = 'X'; })});
  // The low byte of the name's length: 255 characters cannot fit in a directory of 46 + 8 + 2 = 56
  // bytes.
  rows.push_back(
      {"the zip file is damaged (directory cut short)", damaged([](zip_file &z) { z.data[z.directory + 28] = 0xFF; })});
  rows.push_back({"the zip file holds several ROMs; keep one in it", make_zip({game, {"b.gb", rom}}).data});
  rows.push_back({"the zip file holds several patches; keep one in it", make_zip({{"a.bps", rom}, {"b.bps", rom}}).data,
                  kestrin_zip_kind_patch});
  rows.push_back({"the zip file holds no ROM (.gbc, .gb)", make_zip({{"readme.txt", rom}}).data});
  rows.push_back({"the zip file holds a patch (.bps), not a ROM", make_zip({{"a.bps", rom}}).data});
  rows.push_back({"the zip file holds no patch (.bps)", make_zip({{"readme.txt", rom}}).data, kestrin_zip_kind_patch});
  rows.push_back({"the zip file holds a ROM, not a patch (.bps)", make_zip({game}).data, kestrin_zip_kind_patch});
  // Bit 0 of the flags marks encryption. It is set in the directory alone.
  rows.push_back({"the zip file is encrypted", damaged([](zip_file &z) { z.data[z.directory + central_flags] = 1; })});
  for (uint8_t method : {uint8_t{9}, uint8_t{14}})
    rows.push_back(
        {"the zip file is compressed in a way the port does not read; zip it again with the usual "
         "compression (deflate)",
         damaged([method](zip_file &z) { z.data[z.directory + central_method] = method; })});
  rows.push_back({"the zip file is a Zip64 archive, which the port does not read",
                  damaged([](zip_file &z) { set32(z.data, z.directory + central_size, 0xFFFFFFFF); })});
  rows.push_back({"the zip file is a Zip64 archive, which the port does not read",
                  damaged([](zip_file &z) { set32(z.data, z.directory + central_compressed, 0xFFFFFFFF); })});
  rows.push_back({"the ROM in the zip is empty", make_zip({{"e.gb", {}}}).data});
  rows.push_back({"the patch in the zip is empty", make_zip({{"e.bps", {}}}).data, kestrin_zip_kind_patch});
  // One byte over 8 * 1048576. The payload still decompresses to 2000 bytes, so it is the recorded
  // size that brings the refusal.
  rows.push_back({"the ROM in the zip is too large: over 8 MiB",
                  damaged([](zip_file &z) { set32(z.data, z.directory + central_size, 8388609); })});
  rows.push_back({"the patch in the zip is too large: over 16 MiB", damaged([](zip_file &z) {
                    // Renames game.gbc to game.bps in the directory record, whose name starts
                    // after 46 fixed bytes. The local header keeps the old name, so the role must
                    // come from the directory.
                    z.data[z.directory + 46 + 5] = 'b', z.data[z.directory + 46 + 6] = 'p',
                                              z.data[z.directory + 46 + 7] = 's';
                    set32(z.data, z.directory + central_size, 16777217);
                  }),
                  kestrin_zip_kind_patch, kestrin_zip_patch_limit});
  rows.push_back({"the zip file is damaged (file header missing)", damaged([](zip_file &z) { z.data[0] = 'X'; })});
  rows.push_back({"the zip file is damaged (file header missing)",
                  damaged([](zip_file &z) { set32(z.data, z.directory + central_local_offset, 0xFFFFFFF0); })});
  // Leaves 29 bytes from the given offset to the end of the archive, one short of a local header's
  // fixed part.
  rows.push_back({"the zip file is damaged (file header missing)", damaged([](zip_file &z) {
                    set32(z.data, z.directory + central_local_offset, static_cast<uint32_t>(z.data.size() - 29));
                  })});
  rows.push_back({"the zip file is damaged (file cut short)",
                  damaged([](zip_file &z) { set32(z.data, z.directory + central_compressed, 0x7FFFFFFF); })});
  rows.push_back({"the zip file is damaged (file cut short)", damaged([](zip_file &z) {
                    // The local name and extra lengths do matter, as they locate the payload: 30 +
                    // 65535 + 65535 = 131100 lies far past the end of this archive.
                    z.data[26] = 0xFF, z.data[27] = 0xFF, z.data[28] = 0xFF, z.data[29] = 0xFF;
                  })});
  {
    zip_entry stored{"s.gb", rom};
    zip_file z = make_zip({stored});
    // A stored payload is as long as its contents, so 1999 against a recorded size of 2000 is
    // refused even though the bytes are all there.
    set32(z.data, z.directory + central_compressed, 1999);
    rows.push_back({"the zip file is damaged (file cut short)", z.data});
  }
  // Turns the recorded size of 2000 into 2001, one more than the stream yields.
  rows.push_back({"the zip file is damaged (file does not decompress)",
                  damaged([](zip_file &z) { z.data[z.directory + central_size] ^= 1; })});
  {
    zip_entry bad = game;
    bad.crc_wrong = true;
    rows.push_back({"the zip file is damaged (checksum does not hold)", make_zip({bad}).data});
  }
  for (const row &r : rows) {
    const extracted got = extract(r.zip, r.kind, r.limit);
    EXPECT_FALSE(got.ok) << r.sentence;
    EXPECT_EQ(got.msg, r.sentence);
  }
}

TEST(ZipTest, EmptyDirectoryWalksNothing) {
  const bytes zip = make_zip({}).data;
  EXPECT_EQ(extract(zip).msg, "the zip file holds no ROM (.gbc, .gb)");
  EXPECT_EQ(kestrin_zip_holds_patch(zip.data(), zip.size()), -1);
}

TEST(ZipTest, IsZip) {
  const bytes zip = make_zip({}).data;
  EXPECT_EQ(kestrin_zip_is_zip(zip.data(), zip.size()), 0);  // no entry: begins with the end record
  const bytes one = make_zip({{"a.gb", {1}}}).data;
  EXPECT_EQ(kestrin_zip_is_zip(one.data(), one.size()), 1);
  // Three bytes cannot hold the four-byte signature, although they match its beginning.
  EXPECT_EQ(kestrin_zip_is_zip(one.data(), 3), 0);
  EXPECT_EQ(kestrin_zip_is_zip(nullptr, 0), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Files

using kestrin::test::temp_dir;

struct read_result {
  bytes data;
  bool ok;
  std::string msg;
};

// The file counterpart of extract. The limit follows from the role, so the ROM and patch tests
// each meet their own size bound.
read_result read_file(const std::string &path, int kind) {
  char msg[256] = "";
  size_t size = 0;
  const size_t limit = kind == kestrin_zip_kind_rom ? kestrin_zip_rom_limit : kestrin_zip_patch_limit;
  uint8_t *out = kestrin_zip_read_file(path.c_str(), kind, limit, &size, msg, sizeof msg);
  read_result r{{}, out != nullptr, msg};
  if (out) r.data.assign(out, out + size);
  std::free(out);
  return r;
}

TEST(ZipTest, ReadFilePlainAndZipped) {
  temp_dir dir("kestrin-zip");
  const bytes rom = pattern(70000, 11);
  EXPECT_EQ(read_file(dir.write("plain.gbc", rom), kestrin_zip_kind_rom).data, rom);
  EXPECT_EQ(read_file(dir.write("game.zip", make_zip({{"g.gbc", rom, 8}}).data), kestrin_zip_kind_rom).data, rom);
  // The ROM reader is the zip reader with the ROM role.
  char msg[256] = "";
  size_t size = 0;
  // This reader takes neither a role nor a limit. Its buffer is released with free like the
  // others.
  uint8_t *out = kestrin_rom_read_file((dir.path / "game.zip").c_str(), &size, msg, sizeof msg);
  ASSERT_NE(out, nullptr) << msg;
  EXPECT_EQ(bytes(out, out + size), rom);
  std::free(out);
  // A zip's sentence comes through, naming the file it is about.
  const std::string p = dir.write("p.zip", make_zip({{"p.bps", rom}}).data);
  EXPECT_EQ(read_file(p, kestrin_zip_kind_rom).msg, "the zip file " + p + " holds a patch (.bps), not a ROM");
}

// Every refusal of a zip read from a file names the file, as the player gave it: of a ROM and a patch given
// together, the one at fault. A long name is shortened in its middle, the reason kept whole.
TEST(ZipTest, ReadFileRefusalsNameTheFile) {
  temp_dir dir("kestrin-zip");
  const bytes rom = pattern(70000, 11);
  zip_file encrypted = make_zip({{"p.bps", rom}});
  encrypted.data[encrypted.directory + central_flags] = 1;
  const std::string b = dir.write("b.zip", encrypted.data);
  EXPECT_EQ(read_file(b, kestrin_zip_kind_patch).msg, "the zip file " + b + " is encrypted");
  const std::string two = dir.write("two.zip", make_zip({{"a.gbc", rom}, {"b.gb", rom}}).data);
  EXPECT_EQ(read_file(two, kestrin_zip_kind_rom).msg, "the zip file " + two + " holds several ROMs; keep one in it");
  const std::string empty = dir.write("e.zip", make_zip({{"e.gbc", {}}}).data);
  EXPECT_EQ(read_file(empty, kestrin_zip_kind_rom).msg, "the ROM in the zip " + empty + " is empty");
  // Begins with a local header's signature, so it is taken for a zip, but six bytes cannot contain
  // an end record.
  const std::string damaged = dir.write("d.zip", {'P', 'K', 3, 4, 0, 0});
  EXPECT_EQ(read_file(damaged, kestrin_zip_kind_rom).msg, "the zip file " + damaged + " is damaged (no directory)");
  // The sentence around the name takes 26 characters, and this folder with "/" on both sides and
  // b.zip takes 227. That makes 253 before the temporary folder's own path is added, more than msg
  // can hold.
  const std::filesystem::path deep = dir.path / std::string(220, 'f');
  std::filesystem::create_directory(deep);
  const std::string far = (deep / "b.zip").string();
  std::filesystem::copy_file(b, far);
  char msg[256] = "";
  size_t size = 0;
  EXPECT_EQ(kestrin_zip_read_file(far.c_str(), kestrin_zip_kind_patch, kestrin_zip_patch_limit, &size, msg, sizeof msg),
            nullptr);
  const std::string said = msg;
  // rfind from position 0 tests that the message starts this way. The next line looks for the
  // UTF-8 bytes of an ellipsis, and the one after checks that the file's name and the whole reason
  // survive at the end.
  EXPECT_EQ(said.rfind("the zip file " + dir.path.string().substr(0, 4), 0), 0u) << said;
  EXPECT_NE(said.find("\xE2\x80\xA6"), std::string::npos) << said;
  EXPECT_EQ(said.substr(said.size() - std::strlen("fff/b.zip is encrypted")), "fff/b.zip is encrypted") << said;
  // The archive in memory has no name to give.
  EXPECT_EQ(extract(encrypted.data, kestrin_zip_kind_patch, kestrin_zip_patch_limit).msg, "the zip file is encrypted");
}

// A file named .zip that is no zip archive is told so, not judged as a ROM or a patch; an archive holding nothing
// is a zip that holds no ROM. Other names are read as the file itself.
TEST(ZipTest, AFileNamedZipThatIsNoZipIsToldSo) {
  temp_dir dir("kestrin-zip");
  const bytes text = {'h', 'e', 'l', 'l', 'o', '\n'};
  const std::string notzip = dir.write("notzip.zip", text);
  EXPECT_EQ(read_file(notzip, kestrin_zip_kind_rom).msg,
            "the ROM file " + notzip + " is not a zip archive, though its name ends in .zip");
  const std::string upper = dir.write("NOTZIP.ZIP", text);
  EXPECT_EQ(read_file(upper, kestrin_zip_kind_patch).msg,
            "the patch file " + upper + " is not a zip archive, though its name ends in .zip");
  bytes nothing(22, 0);
  // A bare end record with all counts zero: an archive without entries. kestrin_zip_is_zip answers
  // 0 for such a beginning, yet the file is still judged as an empty zip and not as a wrongly
  // named file.
  nothing[0] = 'P', nothing[1] = 'K', nothing[2] = 5, nothing[3] = 6;
  const std::string none = dir.write("none.zip", nothing);
  EXPECT_EQ(read_file(none, kestrin_zip_kind_rom).msg, "the zip file " + none + " holds no ROM (.gbc, .gb)");
  EXPECT_EQ(read_file(dir.write("text.gbc", text), kestrin_zip_kind_rom).data, text);
}

TEST(ZipTest, ReadFileRefusals) {
  temp_dir dir("kestrin-zip");
  const bytes zip_head = {'P', 'K', 3, 4};
  const bytes seven_zip = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  const bytes rar = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  struct row {
    std::string path;
    int kind;
    std::string sentence;
  };
  // A FIFO without a writer is refused at once: opening it to read must not wait for one.
  const std::string fifo = (dir.path / "fifo.gbc").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The rows create their files as they are built, so dir must live until the loop ends. The two
  // oversized zips are one byte over their limits. The 7z file, at 20 MiB, is over the limit too
  // but must be refused for its kind, so the signature outranks the size.
  const row rows[] = {
      {(dir.path / "missing.gbc").string(), kestrin_zip_kind_rom,
       "cannot open the ROM file " + (dir.path / "missing.gbc").string() + ": No such file or directory"},
      {(dir.path / "missing.bps").string(), kestrin_zip_kind_patch,
       "cannot open the patch file " + (dir.path / "missing.bps").string() + ": No such file or directory"},
      {dir.write("empty.gbc", {}), kestrin_zip_kind_rom,
       "the ROM file " + (dir.path / "empty.gbc").string() + " has an impossible size: it is empty"},
      {dir.path.string(), kestrin_zip_kind_rom, "cannot open the ROM file " + dir.path.string() + ": it is a folder"},
      {fifo, kestrin_zip_kind_rom, "cannot open the ROM file " + fifo + ": it is not a plain file"},
      {dir.sized("big.gbc", {1, 2, 3, 4}, 9 * 1048576), kestrin_zip_kind_rom,
       "the ROM file " + (dir.path / "big.gbc").string() + " has an impossible size: it holds more than 8 MiB"},
      {dir.sized("big.zip", zip_head, 8388609), kestrin_zip_kind_rom,
       "the zip file " + (dir.path / "big.zip").string() +
           " is too large: over 8 MiB; keep only the ROM or the patch in it"},
      {dir.sized("big2.zip", zip_head, 16777217), kestrin_zip_kind_patch,
       "the zip file " + (dir.path / "big2.zip").string() +
           " is too large: over 16 MiB; keep only the ROM or the patch in it"},
      {dir.sized("a.7z", seven_zip, 20 * 1048576), kestrin_zip_kind_rom,
       "the file " + (dir.path / "a.7z").string() +
           " is a 7z archive, which the port does not read; use a zip or the file itself"},
      {dir.write("a.rar", rar), kestrin_zip_kind_patch,
       "the file " + (dir.path / "a.rar").string() +
           " is a RAR archive, which the port does not read; use a zip or the file itself"},
  };
  for (const row &r : rows) {
    const read_result got = read_file(r.path, r.kind);
    EXPECT_FALSE(got.ok) << r.path;
    EXPECT_EQ(got.msg, r.sentence) << r.path;
  }
  // A file of exactly the limit is accepted.
  EXPECT_EQ(read_file(dir.sized("exact.gbc", {1}, 8388608), kestrin_zip_kind_rom).data.size(), 8388608u);
}

TEST(ZipTest, IsPatchFile) {
  temp_dir dir("kestrin-zip");
  const bytes rom = pattern(100, 1);
  EXPECT_EQ(kestrin_zip_is_patch_file("/nowhere/x.BPS"), 1);  // by name, not opened
  EXPECT_EQ(kestrin_zip_is_patch_file((dir.path / "missing.gbc").c_str()), -1);
  EXPECT_EQ(kestrin_zip_is_patch_file(dir.write("t.bin", {'a', 'b', 'c'}).c_str()), 0);
  // The name gives no hint here, so the leading bytes decide: "BPS1" makes it a patch, while the
  // three other bytes above give a plain 0.
  EXPECT_EQ(kestrin_zip_is_patch_file(dir.write("p.bin", {'B', 'P', 'S', '1', 0}).c_str()), 1);
  EXPECT_EQ(kestrin_zip_is_patch_file(dir.write("r.gbc", rom).c_str()), 0);
  EXPECT_EQ(kestrin_zip_is_patch_file(dir.write("p.zip", make_zip({{"f.bps", rom}}).data).c_str()), 1);
  EXPECT_EQ(kestrin_zip_is_patch_file(dir.write("r.zip", make_zip({{"f.bps", rom}, {"g.gb", rom}}).data).c_str()), 0);
  EXPECT_EQ(kestrin_zip_is_patch_file(dir.write("n.zip", make_zip({{"f.txt", rom}}).data).c_str()), -1);
  // One byte over 16 MiB gives -1 rather than 0: the file is not classified at all.
  EXPECT_EQ(kestrin_zip_is_patch_file(dir.sized("huge.bin", {1}, 16777217).c_str()), -1);
  EXPECT_EQ(kestrin_zip_is_patch_file(".bps"), -1);  // too short to count by name; no such file
}

}  // namespace
