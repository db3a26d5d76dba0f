/*
 * Fills language packs through the add functions, reads them back through the lookups, and takes
 * the file form apart: writing, parsing, the checksum, the fingerprint of the tables and the order
 * in which a bad file is refused. A world registers a synthetic game and European digests for the
 * length of a test, since a pack file is accepted only for ROMs that are known. sample_pack gives
 * a filled pack and contents turns a pack into one string to compare. file_builder composes files
 * byte by byte, with a valid checksum, to reach the checks behind it.
 */
#include "engine/language/language_pack.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/language/language_config.h"
#include "engine/language/language_gfx.h"
#include "engine/language/language_rom.h"
#include "game/rom.h"
#include "game/sha1.h"
#include "support/failing_file_ops.h"
#include "support/language_pack_kit.h"
#include "support/synthetic_profile.h"
#include "support/temp_dir.h"

namespace language_pack_test {
namespace {

using bytes = std::vector<uint8_t>;

// A synthetic US Oracle of Ages (kind 1) with the text points, the font and the text lookup named, and a
// synthetic digest counted as the European Oracle of Ages (kind 6); the digests of the released US ROMs serve
// as targets of another game.
struct world {
  kestrin::test::SyntheticGame game;
  bytes image = bytes(0x8000, 0x46);
  // Forty hexadecimal digits, the form of a SHA-1. They stand for ROMs that no test needs to hold.
  std::string european = std::string(40, 'e');
  std::string european_seasons = std::string(40, 'f');

  world() {
    // These addresses are part of the fingerprint's text, as in 3f:4fe3 for this one. A change
    // here needs the same change in the expected text of the byte-for-byte test.
    game.tables.text_table_point = kestrin_guest_address(0x4FE3, 0x3F);
    game.tables.text_second_point = kestrin_guest_address(0x4FB3, 0x3F);
    game.tables.text_third_point = kestrin_guest_address(0x4FCB, 0x3F);
    game.tables.text_split_group = 0x2C;
    game.tables.font = kestrin_guest_address(0x4720, 0x1C);
    game.tables.text_lookup_routine = kestrin_guest_address(0x4F59, 0x3F);
    EXPECT_EQ(game.enroll(image), 0);
    // The first number is the game the European ROM belongs to, the second its own kind: 6 goes
    // with game 1 here and 7 with game 2 below.
    EXPECT_EQ(kestrin_rom_seam_add_known(european.c_str(), 1, 6), 0);
    EXPECT_EQ(kestrin_rom_seam_add_known(european_seasons.c_str(), 2, 7), 0);
  }
  // The known digests are held outside this object, so they are taken out again before another
  // test runs. A file that names them can be parsed only while a world exists.
  ~world() {
    kestrin_rom_seam_remove_known(european.c_str());
    kestrin_rom_seam_remove_known(european_seasons.c_str());
  }
  kestrin_language_target target() const {
    kestrin_language_target t{};
    EXPECT_EQ(language_target_of(game.digest.c_str(), &t), 0);
    return t;
  }
  std::string fingerprint() const {
    const kestrin_language_target t = target();
    char out[41];
    language_fingerprint(&t, out);
    return out;
  }
  // The caller owns the new pack; the tests put it into a pack_ptr at once.
  kestrin_language_pack *pack() const { return language_pack_new(1, european.c_str(), game.digest.c_str()); }
};

using pack_ptr = kestrin::test::language_pack_ptr;

bytes text(const std::string &characters) { return kestrin::test::zero_ended(characters); }

// A graphic of (tiles + 1) * 16 bytes compressed by the codec.
struct graphic_bytes {
  // graphic.bytes points into this vector, so the object has to live as long as its graphic is in
  // use, and a copy would still point into the first one's storage.
  bytes compressed;
  kestrin_language_graphic graphic{};

  graphic_bytes(uint8_t bank, uint16_t address, uint8_t tiles, uint8_t seed) {
    bytes picture((tiles + 1u) * 16u);
    // Runs of five equal bytes give the codec something to shorten. With seed 3 the picture starts
    // with five times 0, five times 3 and five times 6.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>((i / 5) * seed);
    compressed.resize(picture.size());
    uint32_t mode = 0;
    // Compresses into a buffer of the picture's size, then cuts it to the length returned. The
    // pointer for the graphic is taken afterwards, when the size is final.
    compressed.resize(language_gfx_compress(picture.data(), picture.size(), compressed.data(), compressed.size(), &mode));
    graphic = {bank, address, tiles, static_cast<uint8_t>(mode), static_cast<uint16_t>(compressed.size()),
               compressed.data()};
  }
};

TEST(LanguagePack, TextRefusalsWithTheAcceptedCaseBesideEachLimit) {
  world w;
  pack_ptr pack(w.pack());
  ASSERT_TRUE(pack);
  // A pack has its fingerprint from the moment it is made, before any text is added.
  EXPECT_EQ(std::string(pack->fingerprint), w.fingerprint());
  const bytes a = text("A");
  // The longest text accepted is 4096 bytes with its ending 0 included.
  bytes longest(4096, 'x');
  longest.back() = 0;
  bytes too_long(4097, 'x');
  too_long.back() = 0;
  const bytes unended = {'A', 'B'};
  struct add_case {
    const char *what;
    uint32_t language, identifier, source;
    const bytes *data;
    size_t length;
    int result;
  };
  // The cases share one pack and depend on their order. Identifiers must rise within a language,
  // so each accepted case moves the limit for the next: once 0x0001 is in, a second 0x0001 is
  // refused and 0x0002 is taken. A refused case must leave the limit where it was.
  const add_case cases[] = {
      {"language 0", 0, 0x0001, 0, &a, 2, -1},
      {"language 6", 6, 0x0001, 0, &a, 2, -1},
      {"source 8", 1, 0x0001, 8, &a, 2, -1},
      {"identifier past 16 bits", 1, 0x10000, 0, &a, 2, -1},
      {"no bytes", 1, 0x0001, 0, nullptr, 2, -1},
      {"length 0 for source 0", 1, 0x0001, 0, &a, 0, -1},
      {"length 4097", 1, 0x0001, 3, &too_long, 4097, -1},
      {"length 4096", 1, 0x0001, 3, &longest, 4096, 0},
      {"a last byte other than 0", 1, 0x0002, 0, &unended, 2, -1},
      {"an identifier not above the last", 1, 0x0001, 0, &a, 2, -1},
      {"source 4 with a length", 1, 0x0002, 4, &a, 2, -1},
      {"source 4 without", 1, 0x0002, 4, nullptr, 0, 0},
      {"a lower identifier", 1, 0x0000, 7, nullptr, 0, -1},
      {"source 7 without", 1, 0x0003, 7, nullptr, 0, 0},
      {"source 2", 1, 0x0004, 2, &a, 2, 0},
      {"identifier 0xFFFF", 1, 0xFFFF, 1, &a, 2, 0},
      {"another language starts afresh", 5, 0x0000, 0, &a, 2, 0},
  };
  for (const add_case &c : cases) {
    EXPECT_EQ(language_pack_add(pack.get(), c.language, c.identifier, c.source, c.data ? c.data->data() : nullptr,
                                c.length),
              c.result)
        << c.what;
  }
  // Language 1 took 0x0001 to 0x0004 and 0xFFFF; the refused cases left nothing behind.
  EXPECT_EQ(kestrin_language_pack_count(pack.get(), 1), 5u);
  EXPECT_EQ(kestrin_language_pack_count(pack.get(), 5), 1u);
}

TEST(LanguagePack, GraphicRefusalsWithTheAcceptedCaseBesideEachLimit) {
  world w;
  pack_ptr pack(w.pack());
  ASSERT_TRUE(pack);
  const graphic_bytes small(0x10, 0x5000, 1, 3);
  // The largest graphic: tiles 127 means 128 tiles of 16 bytes.
  const bytes raw(2048, 0x11);
  const bytes raw_long(2049, 0x11);
  const bytes broken = {0x80, 0x00};  // mode 1 beginning with a reference
  struct graphic_case {
    const char *what;
    uint32_t language;
    kestrin_language_graphic graphic;
    int result;
  };
  const kestrin_language_graphic g = small.graphic;
  // Returns a changed copy of the good graphic, so each case breaks one thing only and g stays as
  // it is.
  const auto with = [&](auto change) {
    kestrin_language_graphic changed = g;
    change(changed);
    return changed;
  };
  // These also share one pack and depend on order. Graphics must rise by bank first, then by
  // address: after 10:5000, 0F:7000 is refused despite its higher address. Starting addresses are
  // what is compared, so 10:5001 is accepted next. In the case of a wrong length, tiles 0 needs 16
  // raw bytes and 32 are given.
  const graphic_case cases[] = {
      {"language 0", 0, g, -1},
      {"language 6", 6, g, -1},
      {"address 0x3FFF", 1, with([](auto &x) { x.address = 0x3FFF; }), -1},
      {"address 0x8000", 1, with([](auto &x) { x.address = 0x8000; }), -1},
      {"bank 0", 1, with([](auto &x) { x.bank = 0; }), -1},
      {"bank 64", 1, with([](auto &x) { x.bank = 64; }), -1},
      {"mode 4", 1, with([](auto &x) { x.mode = 4; }), -1},
      {"tiles 128", 1, with([](auto &x) { x.tiles = 128; }), -1},
      {"length 0", 1, with([](auto &x) { x.length = 0; }), -1},
      {"no bytes", 1, with([](auto &x) { x.bytes = nullptr; }), -1},
      {"length 2049", 1, {0x10, 0x5000, 127, 0, 2049, raw_long.data()}, -1},
      {"bytes that do not decompress", 1, {0x10, 0x5000, 0, 1, 2, broken.data()}, -1},
      {"a length other than what decompresses", 1, {0x10, 0x5000, 0, 0, 32, raw.data()}, -1},
      {"bank 0x10, address 0x5000", 1, g, 0},
      {"the same bank and address", 1, g, -1},
      {"a lower bank", 1, with([](auto &x) { x.bank = 0x0F, x.address = 0x7000; }), -1},
      {"a lower address in the same bank", 1, with([](auto &x) { x.address = 0x4FFF; }), -1},
      {"length 2048, tiles 127", 1, {0x10, 0x5001, 127, 0, 2048, raw.data()}, 0},
      {"address 0x7FFF, bank 63", 1, with([](auto &x) { x.address = 0x7FFF, x.bank = 63; }), 0},
      {"address 0x4000, bank 1", 2, with([](auto &x) { x.address = 0x4000, x.bank = 1; }), 0},
  };
  for (const graphic_case &c : cases) {
    EXPECT_EQ(language_pack_add_graphic(pack.get(), c.language, &c.graphic), c.result) << c.what;
  }
  ASSERT_EQ(kestrin_language_pack_graphic_count(pack.get(), 1), 3u);
  kestrin_language_graphic out{};
  // Index 1 is the second graphic accepted, the raw one of 2048 bytes.
  ASSERT_EQ(kestrin_language_pack_graphic(pack.get(), 1, 1, &out), 0);
  EXPECT_EQ(out.bank, 0x10);
  EXPECT_EQ(out.tiles, 127);
  EXPECT_EQ(out.length, 2048);
  EXPECT_EQ(bytes(out.bytes, out.bytes + out.length), raw);
  EXPECT_EQ(kestrin_language_pack_graphic(pack.get(), 1, 3, &out), -1);
  EXPECT_EQ(kestrin_language_pack_graphic(pack.get(), 6, 0, &out), -1);
  EXPECT_EQ(kestrin_language_pack_graphic_count(pack.get(), 6), 0u);
}

// A pack with texts of every kind in French and German, two glyphs and a graphic.
pack_ptr sample_pack(const world &w) {
  // The strings, the tile and the picture used here are gone or overwritten by the time the pack
  // is returned, so the tests rely on the pack holding copies of its own.
  pack_ptr pack(w.pack());
  const bytes bonjour = text("Bonjour"), salut = text("Salut\x01toi"), hallo = text("Hallo");
  EXPECT_EQ(language_pack_add(pack.get(), 2, 0x0001, 0, bonjour.data(), bonjour.size()), 0);
  EXPECT_EQ(language_pack_add(pack.get(), 2, 0x0005, 4, nullptr, 0), 0);
  EXPECT_EQ(language_pack_add(pack.get(), 2, 0x0102, 3, salut.data(), salut.size()), 0);
  EXPECT_EQ(language_pack_add(pack.get(), 2, 0x0200, 6, nullptr, 0), 0);
  EXPECT_EQ(language_pack_add(pack.get(), 3, 0x0001, 1, hallo.data(), hallo.size()), 0);
  uint8_t tile[16];
  for (int code : {0x80, 0xA3}) {
    // A tile's bytes count up from its code, so its owner can be told from the content: the last
    // byte of 0xA3 is 0xA3 + 15 = 0xB2.
    for (int i = 0; i < 16; ++i) tile[i] = static_cast<uint8_t>(code + i);
    EXPECT_EQ(language_pack_add_glyph(pack.get(), code, tile), 0);
  }
  const graphic_bytes picture(0x12, 0x6000, 3, 7);
  EXPECT_EQ(language_pack_add_graphic(pack.get(), 2, &picture.graphic), 0);
  return pack;
}

TEST(LanguagePack, Lookups) {
  world w;
  const pack_ptr pack = sample_pack(w);
  EXPECT_EQ(kestrin_language_pack_game(pack.get()), 1u);
  EXPECT_EQ(std::string(kestrin_language_pack_source(pack.get())), w.european);
  EXPECT_EQ(std::string(kestrin_language_pack_image(pack.get())), w.game.digest);
  EXPECT_EQ(kestrin_language_pack_count(pack.get(), 2), 4u);
  EXPECT_EQ(kestrin_language_pack_count(pack.get(), 0), 0u);
  EXPECT_EQ(kestrin_language_pack_count(pack.get(), 6), 0u);
  size_t length = 0;
  const uint8_t *found = kestrin_language_pack_text(pack.get(), 2, 0x0102, &length);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(bytes(found, found + length), text("Salut\x01toi"));
  EXPECT_EQ(kestrin_language_pack_text(pack.get(), 2, 0x0005, &length), nullptr) << "a kept text has none";
  EXPECT_EQ(kestrin_language_pack_text(pack.get(), 2, 0x0003, &length), nullptr);
  EXPECT_EQ(kestrin_language_pack_text(pack.get(), 6, 0x0001, &length), nullptr);
  EXPECT_EQ(kestrin_language_pack_source_of(pack.get(), 2, 0x0102), 3u);
  // The text of 0x0005 is null like that of a missing identifier; its source is what tells the two
  // apart.
  EXPECT_EQ(kestrin_language_pack_source_of(pack.get(), 2, 0x0005), 4u);
  EXPECT_EQ(kestrin_language_pack_source_of(pack.get(), 3, 0x0001), 1u);
  // A missing text answers 6, the same as the stored entry 0x0200 with source 6.
  EXPECT_EQ(kestrin_language_pack_source_of(pack.get(), 2, 0x0003), 6u) << "absent";
  EXPECT_EQ(kestrin_language_pack_source_of(pack.get(), 6, 0x0001), 6u) << "language 6";
  uint32_t identifier = 0, source = 0;
  found = kestrin_language_pack_nth(pack.get(), 2, 0, &identifier, &source, &length);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(identifier, 0x0001u);
  EXPECT_EQ(source, 0u);
  EXPECT_EQ(bytes(found, found + length), text("Bonjour"));
  // A null return does not mean that the index is out of range. Entry 3 exists without bytes, and
  // its identifier, source and length of 0 are still written.
  EXPECT_EQ(kestrin_language_pack_nth(pack.get(), 2, 3, &identifier, &source, &length), nullptr);
  EXPECT_EQ(identifier, 0x0200u);
  EXPECT_EQ(source, 6u);
  EXPECT_EQ(length, 0u);
  // A mark to show that the two calls out of range write nothing.
  identifier = 77;
  EXPECT_EQ(kestrin_language_pack_nth(pack.get(), 2, 4, &identifier, &source, &length), nullptr);
  EXPECT_EQ(kestrin_language_pack_nth(pack.get(), 6, 0, &identifier, &source, &length), nullptr);
  EXPECT_EQ(identifier, 77u) << "nothing written out of range";
  uint32_t counts[8];
  kestrin_language_pack_tally(pack.get(), 2, counts);
  // One count for each source 0 to 7. The four French texts have sources 0, 4, 3 and 6.
  const uint32_t french[8] = {1, 0, 0, 1, 1, 0, 1, 0};
  EXPECT_TRUE(std::equal(counts, counts + 8, french));
  kestrin_language_pack_tally(pack.get(), 6, counts);
  // The counts still held the French numbers, so this shows that an unknown language clears them
  // instead of leaving them.
  EXPECT_TRUE(std::all_of(counts, counts + 8, [](uint32_t n) { return n == 0; }));
  const uint8_t *codes = nullptr;
  const uint8_t(*tiles)[16] = nullptr;
  ASSERT_EQ(kestrin_language_pack_glyphs(pack.get(), &codes, &tiles), 2u);
  EXPECT_EQ(codes[1], 0xA3);
  EXPECT_EQ(tiles[1][15], 0xA3 + 15);
  EXPECT_EQ(kestrin_language_pack_graphic_count(pack.get(), 2), 1u);
  EXPECT_EQ(kestrin_language_pack_graphic_count(pack.get(), 3), 0u);
}

// Everything a pack holds, to compare two packs.
std::string contents(const kestrin_language_pack *pack) {
  // A new field of a pack has to be added here as well, or the tests that compare packs would not
  // notice it being lost.
  std::string out = std::to_string(kestrin_language_pack_game(pack)) + kestrin_language_pack_source(pack) +
                    kestrin_language_pack_image(pack) + pack->fingerprint;
  for (uint32_t language = 0; language < 6; ++language) {
    for (uint32_t n = 0; n < kestrin_language_pack_count(pack, language); ++n) {
      uint32_t identifier = 0, source = 0;
      size_t length = 0;
      const uint8_t *found = kestrin_language_pack_nth(pack, language, n, &identifier, &source, &length);
      out += "|" + std::to_string(identifier) + ":" + std::to_string(source) + ":";
      // Appended with its length, because the bytes of a text include its ending 0.
      if (found) out.append(reinterpret_cast<const char *>(found), length);
    }
    for (uint32_t n = 0; n < kestrin_language_pack_graphic_count(pack, language); ++n) {
      kestrin_language_graphic g{};
      kestrin_language_pack_graphic(pack, language, n, &g);
      out += "#" + std::to_string(g.bank) + ":" + std::to_string(g.address) + ":" + std::to_string(g.tiles) + ":" +
             std::to_string(g.mode) + ":";
      out.append(reinterpret_cast<const char *>(g.bytes), g.length);
    }
  }
  const uint8_t *codes = nullptr;
  const uint8_t(*tiles)[16] = nullptr;
  const uint32_t glyphs = kestrin_language_pack_glyphs(pack, &codes, &tiles);
  for (uint32_t n = 0; n < glyphs; ++n) {
    out += "@" + std::to_string(codes[n]);
    out.append(reinterpret_cast<const char *>(tiles[n]), 16);
  }
  return out;
}

bytes read_file(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(file), {});
}

TEST(LanguagePack, WrittenAndReadBackIsTheSamePack) {
  world w;
  const pack_ptr pack = sample_pack(w);
  kestrin::test::temp_dir dir("kestrin-pack");
  const std::string path = dir.file("language-ages.pack");
  char message[256] = "";
  ASSERT_EQ(kestrin_language_pack_write(pack.get(), path.c_str(), message, sizeof message), 0) << message;
  const pack_ptr read(kestrin_language_pack_read(path.c_str(), message, sizeof message));
  ASSERT_TRUE(read) << message;
  EXPECT_EQ(contents(read.get()), contents(pack.get()));
  char written[41], again[41];
  kestrin_language_pack_digest(pack.get(), written);
  kestrin_language_pack_digest(read.get(), again);
  EXPECT_EQ(std::string(written), std::string(again));
  EXPECT_EQ(std::strlen(written), 40u);
  const bytes file = read_file(path);
  // The digest of the pack in memory equals the last 40 bytes of the file, so a pack can be named
  // without being written.
  EXPECT_EQ(std::string(file.end() - 40, file.end()), std::string(written)) << "the digest is the trailer";
  // Checked before the further files of this test are made. It shows that the write left nothing
  // beside the pack.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"language-ages.pack"});

  const std::string missing = dir.file("none.pack");
  EXPECT_FALSE(kestrin_language_pack_read(missing.c_str(), message, sizeof message));
  EXPECT_EQ(std::string(message), "cannot read the language pack " + missing + ": No such file or directory");
  // Each refusal keeps its reason: an empty file, a folder in its place.
  const std::string empty = dir.write("empty.pack", {});
  EXPECT_FALSE(kestrin_language_pack_read(empty.c_str(), message, sizeof message));
  EXPECT_EQ(std::string(message), "cannot read the language pack " + empty + ": it is empty");
  const std::string folder = dir.path.string();
  EXPECT_FALSE(kestrin_language_pack_read(folder.c_str(), message, sizeof message));
  EXPECT_EQ(std::string(message), "cannot read the language pack " + folder + ": it is a folder");
}

TEST(LanguagePack, AllFiveBlocksAreWrittenAnEmptyOneInFewBytes) {
  world w;
  const pack_ptr pack(w.pack());
  size_t size = 0;
  uint8_t *file = language_pack_serialise(pack.get(), &size);
  ASSERT_NE(file, nullptr);
  // Header, glyph count, language count, the five blocks of 1 + code + 4 bytes, the trailer.
  EXPECT_EQ(size, 139u + 1 + 1 + (1 + 5 + 4) + 4 * (1 + 2 + 4) + 40);
  // Skips the header of 139 bytes (16 of magic, 2 of format, 1 of game, three digests of 40) and
  // the two counts, and stops before the trailer.
  const bytes body(file + 141, file + size - 40);
  std::free(file);
  // Each block is the length of the code, the code, then two 16-bit counts, texts and graphics,
  // here both 0.
  const uint8_t expected[] = {5, 'e', 'n', '-', 'e', 'u', 0, 0, 0, 0, 2, 'f', 'r', 0, 0, 0, 0, 2, 'd', 'e', 0, 0, 0,
                              0,  2, 'i', 't', 0, 0, 0, 0, 2, 'e', 's', 0, 0, 0, 0};
  EXPECT_EQ(body, bytes(std::begin(expected), std::end(expected)));
}

// A hand-built pack file: the header, then body bytes, then the trailer.
struct file_builder {
  bytes b;

  // Each digest has to be 40 characters long for the header to come to its 139 bytes.
  file_builder(uint32_t game, const std::string &european, const std::string &target, const std::string &fingerprint) {
    const char magic[] = "KESTRIN LANGPACK";
    // Takes 16 characters and leaves out the literal's ending zero.
    b.insert(b.end(), magic, magic + 16);
    // The format number 7 in two bytes, low byte first.
    b.push_back(7);
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(game));
    for (const std::string *digest : {&european, &target, &fingerprint}) b.insert(b.end(), digest->begin(), digest->end());
  }
  file_builder &add(std::initializer_list<int> values) {
    for (int v : values) b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  file_builder &add(const bytes &values) {
    b.insert(b.end(), values.begin(), values.end());
    return *this;
  }
  // Leaves b as it is, so one header can be the start of many files.
  bytes finish() const { return with_trailer(b); }
  // Seals any content with its own checksum. A file that is cut short or changed first and sealed
  // afterwards passes the checksum, and the parse goes on to the check under test.
  static bytes with_trailer(bytes content) {
    char trailer[41];
    kestrin_sha1_hex(content.data(), content.size(), trailer);
    content.insert(content.end(), trailer, trailer + 40);
    return content;
  }
};

// The parse's sentence for a file, "" when it reads.
std::string parsed(const bytes &file) {
  char message[256] = "";
  pack_ptr pack(language_pack_parse(file.data(), file.size(), "p.pack", message, sizeof message));
  // A pack comes back exactly when no message is written; each parse in these tests passes through
  // this check.
  EXPECT_EQ(pack != nullptr, message[0] == 0);
  return message;
}

const std::string not_pack = "p.pack is not a language pack";
const std::string damaged = "p.pack is a damaged language pack: extract it again from the European ROM";
// The number is the one read from the file, not the one that this version writes.
std::string format(unsigned n) {
  return "p.pack is a language pack of format " + std::to_string(n) +
         ", this version reads 7: extract it again from the European ROM";
}
const std::string checksum =
    "p.pack is a damaged language pack (its checksum is not its content's): extract it again from the European ROM";
const std::string unknown_european = "p.pack was not extracted from a European ROM the port knows";
const std::string unknown_target = "p.pack is not the language pack of a game the port knows";
const std::string other_tables =
    "p.pack was made by another version of the port or from other tables: extract it again from the European ROM";

TEST(LanguagePack, EverySentenceOfTheParseInOrder) {
  world w;
  const std::string fp = w.fingerprint();
  // The smallest whole file: a header, no glyphs and no languages.
  const bytes whole = file_builder(1, w.european, w.game.digest, fp).add({0, 0}).finish();
  EXPECT_EQ(parsed(whole), "") << "a language count of 0 with nothing after it is whole";

  bytes wrong_magic = whole;
  wrong_magic[3] = 'x';
  EXPECT_EQ(parsed(wrong_magic), not_pack);
  EXPECT_EQ(parsed(bytes(whole.begin(), whole.begin() + 15)), not_pack);
  EXPECT_EQ(parsed(bytes(whole.begin(), whole.begin() + 16)), format(0)) << "exactly the magic";
  // The low byte of the format is there and holds 7, yet with the second byte missing the format
  // is reported as 0.
  EXPECT_EQ(parsed(bytes(whole.begin(), whole.begin() + 17)), format(0));
  bytes format6 = whole;
  // The trailer no longer matches either, so this also shows that the format is judged before the
  // checksum. A file of another format gets the sentence that says so.
  format6[16] = 6;
  EXPECT_EQ(parsed(format6), format(6));
  bytes format_high = whole;
  format_high[17] = 1;
  // The high byte counts: 7 + 1 * 256 = 263.
  EXPECT_EQ(parsed(format_high), format(263));
  EXPECT_EQ(parsed(bytes(whole.begin(), whole.begin() + 57)), checksum) << "under 58 bytes";
  bytes changed = whole;
  // Byte 30 lies in the European digest. The answer is still the checksum's sentence, so damage is
  // not taken for an unknown ROM.
  changed[30] ^= 1;
  EXPECT_EQ(parsed(changed), checksum);
  bytes trailer_changed = whole;
  // Picks a digit that is sure to differ from the one there.
  trailer_changed.back() = trailer_changed.back() == '0' ? '1' : '0';
  EXPECT_EQ(parsed(trailer_changed), checksum);
  // The header cut short: 138 bytes before the trailer.
  EXPECT_EQ(parsed(file_builder::with_trailer(bytes(whole.begin(), whole.begin() + 138))), unknown_european);
  EXPECT_EQ(parsed(file_builder(1, std::string(40, 'd'), w.game.digest, fp).add({0, 0}).finish()), unknown_european);
  EXPECT_EQ(parsed(file_builder(0, w.european, w.game.digest, fp).add({0, 0}).finish()), unknown_european);
  // This digest is known, but for game 2, and the header says game 1. Being known is not enough;
  // the game has to agree.
  EXPECT_EQ(parsed(file_builder(1, w.european_seasons, w.game.digest, fp).add({0, 0}).finish()), unknown_european)
      << "the European release of the other game";
  EXPECT_EQ(parsed(file_builder(3, w.european, w.game.digest, fp).add({0, 0}).finish()), unknown_european);
  // The target: unknown, or the US ROM of the other game.
  EXPECT_EQ(parsed(file_builder(1, w.european, std::string(40, '1'), fp).add({0, 0}).finish()), unknown_target);
  EXPECT_EQ(parsed(file_builder(1, w.european, "ba1268290fb2b1b70505d2d7b5825fc8a4816a4b", fp).add({0, 0}).finish()),
            unknown_target);
  // A known digest too, but of a European ROM, which cannot be the target of a pack.
  EXPECT_EQ(parsed(file_builder(1, w.european, w.european, fp).add({0, 0}).finish()), unknown_target);
  EXPECT_EQ(parsed(file_builder(1, w.european, w.game.digest, std::string(40, '0')).add({0, 0}).finish()),
            other_tables);
}

TEST(LanguagePack, OneCharacterOfAnyTableChangesTheFingerprint) {
  world w;
  const kestrin_language_target target = w.target();
  language_fingerprint_table tables[3];
  language_fingerprint_tables(1, tables);
  char original[41];
  // Computed by hand from the same target, revision and tables, it has to equal what
  // language_fingerprint gives; the changed ones below are measured against it.
  language_fingerprint_of(&target, 1, tables, 3, original);
  EXPECT_EQ(std::string(original), w.fingerprint());
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    std::string changed(tables[n].text, tables[n].length);
    ASSERT_FALSE(changed.empty());
    // Flips one bit in the middle of the table. The length stays the same, so only the content can
    // change the sum.
    changed[changed.size() / 2] ^= 1;
    language_fingerprint_table other[3] = {tables[0], tables[1], tables[2]};
    other[n] = {changed.c_str(), changed.size()};
    char fingerprint[41];
    language_fingerprint_of(&target, 1, other, 3, fingerprint);
    EXPECT_NE(std::string(fingerprint), std::string(original));
    // A file that is whole otherwise is refused for this fingerprint alone.
    EXPECT_EQ(parsed(file_builder(1, w.european, w.game.digest, fingerprint).add({0, 0}).finish()), other_tables);
  }
  char revision2[41];
  // The same target and tables under revision 2 must give another fingerprint.
  language_fingerprint_of(&target, 2, tables, 3, revision2);
  EXPECT_NE(std::string(revision2), std::string(original));
}

TEST(LanguagePack, TheFingerprintsTextIsItsFormatByteForByte) {
  world w;
  const kestrin_language_target target = w.target();
  language_fingerprint_table tables[3];
  language_fingerprint_tables(1, tables);
  char *text = nullptr;
  const size_t length = language_fingerprint_text(&target, 1, tables, 3, &text);
  ASSERT_NE(text, nullptr);
  std::string expected = "revision 1\ntexts 3f:4fe3 3f:4fb3 3f:4fcb split 2c font 1c:4720\n";
  // Each table is preceded by its length in bytes, which marks where one table ends and the next
  // begins.
  for (const char *table : {kestrin_language_exceptions_ages, kestrin_language_own_texts, kestrin_language_corrections}) {
    expected += "table " + std::to_string(std::strlen(table)) + "\n" + table;
  }
  EXPECT_EQ(std::string(text, length), expected);
  char digest[41];
  kestrin_sha1_hex(expected.data(), expected.size(), digest);
  EXPECT_EQ(w.fingerprint(), std::string(digest));
  std::free(text);
  // Seasons' exceptions for family 2.
  language_fingerprint_tables(2, tables);
  // Compares the address of the table, not its characters.
  EXPECT_EQ(tables[0].text, kestrin_language_exceptions_seasons);
}

TEST(LanguagePack, DamagedBodies) {
  world w;
  const file_builder header(1, w.european, w.game.digest, w.fingerprint());
  // Copies the header for each case, so the bodies do not pile up in one file.
  const auto with = [&](std::initializer_list<int> body) { return file_builder(header).add(body).finish(); };
  const auto glyphs = [&](int count, int first_code) {
    file_builder file(header);
    file.add({count});
    for (int n = 0; n < count; ++n) {
      // After the first, codes run from 17 to 215 and then start again at 16. With 240 glyphs some
      // codes therefore occur twice, and the file is still accepted.
      file.add({n == 0 ? first_code : 16 + n % 200});
      file.add(bytes(16, static_cast<uint8_t>(n)));
    }
    return file.add({0}).finish();
  };
  // 240 is the number of codes from 16 to 255.
  EXPECT_EQ(parsed(glyphs(240, 16)), "") << "240 glyphs";
  EXPECT_EQ(parsed(glyphs(241, 16)), damaged) << "241 glyphs";
  EXPECT_EQ(parsed(glyphs(1, 15)), damaged) << "glyph code 15";
  struct body_case {
    const char *what;
    bytes file;
    bool whole;
  };
  // A block is read in this order: code, text count, one entry of 5 bytes per text (identifier,
  // source, length), the texts, graphic count, one entry of 7 bytes per graphic (bank, address,
  // tiles, mode, length), the graphics. Numbers of two bytes have the low one first: 1, 0, 0, 2, 0
  // is text 0x0001 of source 0 with 2 bytes. Most broken cases are such a block cut off at one of
  // these steps.
  const body_case cases[] = {
      {"no glyph count", with({}), false},
      {"a glyph cut short", with({1, 16, 0, 0, 0}), false},
      {"no language count", with({0}), false},
      {"a code length of 8", with({0, 1, 8, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0, 0, 0, 0}), false},
      {"a code cut short", with({0, 1, 5, 'e', 'n'}), false},
      {"the code \"en\"", with({0, 1, 2, 'e', 'n', 0, 0, 0, 0}), false},
      {"a code that is none of the six", with({0, 1, 2, 'n', 'l', 0, 0, 0, 0}), false},
      {"a language twice", with({0, 2, 2, 'f', 'r', 1, 0, 1, 0, 0, 2, 0, 'A', 0, 0, 0,  //
                                 2, 'f', 'r', 1, 0, 2, 0, 0, 2, 0, 'B', 0, 0, 0}),
       false},
      {"two languages", with({0, 2, 2, 'f', 'r', 1, 0, 1, 0, 0, 2, 0, 'A', 0, 0, 0,  //
                              2, 'd', 'e', 1, 0, 2, 0, 0, 2, 0, 'B', 0, 0, 0}),
       true},
      {"a text count cut short", with({0, 1, 2, 'f', 'r', 1}), false},
      {"an entry table cut short", with({0, 1, 2, 'f', 'r', 1, 0, 1, 0, 0}), false},
      {"a text cut short", with({0, 1, 2, 'f', 'r', 1, 0, 1, 0, 0, 3, 0, 'A', 0}), false},
      {"a source above 7", with({0, 1, 2, 'f', 'r', 1, 0, 1, 0, 8, 0, 0, 0, 0}), false},
      {"a source 4 entry with a length", with({0, 1, 2, 'f', 'r', 1, 0, 1, 0, 4, 1, 0, 0, 0, 0}), false},
      {"a source 4 entry without", with({0, 1, 2, 'f', 'r', 1, 0, 1, 0, 4, 0, 0, 0, 0}), true},
      {"a source 0 text not ending in 0", with({0, 1, 2, 'f', 'r', 1, 0, 1, 0, 0, 2, 0, 'A', 'B', 0, 0}), false},
      {"identifiers not ascending", with({0, 1, 2, 'f', 'r', 2, 0, 1, 0, 4, 0, 0, 1, 0, 4, 0, 0, 0, 0}), false},
      {"a graphic count cut short", with({0, 1, 2, 'f', 'r', 0, 0, 1}), false},
      {"a graphic table cut short", with({0, 1, 2, 'f', 'r', 0, 0, 1, 0, 1, 0, 0x40, 0, 0}), false},
      {"a graphic cut short", with({0, 1, 2, 'f', 'r', 0, 0, 1, 0, 1, 0, 0x40, 0, 0, 16, 0, 1, 2, 3}), false},
      {"a graphic refused", with({0, 1, 2, 'f', 'r', 0, 0, 1, 0, 0, 0, 0x40, 0, 0, 1, 0, 9}), false},
      {"a raw graphic", with({0, 1, 2, 'f', 'r', 0, 0, 1, 0, 1, 0, 0x40, 0, 0, 16, 0,  //
                              0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
       true},
      {"one byte after the last block", with({0, 1, 2, 'f', 'r', 0, 0, 0, 0, 0xAA}), false},
      {"one byte after a count of 0", with({0, 0, 0}), false},
  };
  for (const body_case &c : cases) {
    EXPECT_EQ(parsed(c.file), c.whole ? "" : damaged) << c.what;
  }
}

TEST(LanguagePack, TheWriterKeepsTheOldPackUntilTheRenameAndLeavesNoTemporary) {
  using step = kestrin::test::file_step;
  world w;
  // The old pack is empty and the new one is filled, so the content read back tells which of them
  // is on the disk.
  const pack_ptr old_pack(w.pack());
  const pack_ptr new_pack = sample_pack(w);
  for (step fails : {step::open, step::write, step::flush, step::sync, step::close, step::rename, step::sync_folder}) {
    SCOPED_TRACE(static_cast<int>(fails));
    kestrin::test::temp_dir dir("kestrin-pack");
    const std::string path = dir.file("language-ages.pack");
    char message[256] = "";
    // Written with the ordinary operations, so that each failing step finds an older pack in
    // place.
    ASSERT_EQ(kestrin_language_pack_write(old_pack.get(), path.c_str(), message, sizeof message), 0);
    const bytes old_file = read_file(path);
    kestrin::test::failing_step = fails;
    kestrin::test::failing_error = ENOSPC;
    // Holds back what the writer may print about the failure, so it does not clutter the test's
    // output.
    testing::internal::CaptureStderr();
    const int result =
        language_pack_write_with(&kestrin::test::failing_file_ops, new_pack.get(), path.c_str(), message, sizeof message);
    testing::internal::GetCapturedStderr();
    // The failing step is shared state outside this test. It is cleared straight after the call,
    // before anything else touches a file.
    kestrin::test::failing_step = step::none;
    kestrin::test::failing_error = 0;
    // A folder that cannot be synced after the rename leaves the new pack in place: it is written.
    EXPECT_EQ(result, fails == step::sync_folder ? 0 : -1);
    if (fails != step::sync_folder) {
      EXPECT_EQ(std::string(message), "cannot write " + path + ": " + std::strerror(ENOSPC));
    }
    const pack_ptr read(kestrin_language_pack_read(path.c_str(), message, sizeof message));
    ASSERT_TRUE(read) << message;
    EXPECT_EQ(contents(read.get()), contents(fails == step::sync_folder ? new_pack.get() : old_pack.get()));
    if (fails != step::sync_folder) {
      // The old file must be the same byte for byte, not merely readable.
      EXPECT_EQ(read_file(path), old_file);
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"language-ages.pack"}) << "no temporary left";
  }
}

TEST(LanguagePack, APackTooFullForTheFilesCountsIsRefusedWithItsReasonAndNothingIsWritten) {
  world w;
  const pack_ptr pack(w.pack());
  // Identifiers 0 to 0xFFFE make 65,535 texts, the highest number that the file's 16-bit count can
  // hold. Source 4 needs no bytes, which keeps the pack small.
  for (uint32_t identifier = 0; identifier < 0xFFFF; ++identifier) {
    ASSERT_EQ(language_pack_add(pack.get(), 1, identifier, 4, nullptr, 0), 0);
  }
  kestrin::test::temp_dir dir("kestrin-pack");
  const std::string path = dir.file("language-ages.pack");
  char message[256] = "";
  ASSERT_EQ(kestrin_language_pack_write(pack.get(), path.c_str(), message, sizeof message), 0) << "65,535 texts fit";
  // The pack in memory accepts one text more; the limit belongs to the file and is applied when it
  // is written. In 16 bits a count of 65,536 would read as 0.
  ASSERT_EQ(language_pack_add(pack.get(), 1, 0xFFFF, 4, nullptr, 0), 0);
  const bytes written = read_file(path);
  EXPECT_EQ(kestrin_language_pack_write(pack.get(), path.c_str(), message, sizeof message), -1);
  EXPECT_EQ(std::string(message), "cannot write " + path + ": a language pack holds at most 65,535 texts of a language");
  EXPECT_EQ(read_file(path), written) << "the pack on the disk is kept";
}

TEST(LanguagePack, SlotsFindEqualBytesProbeOnAndFill) {
  // The store holds "AB\0" at 0, "CD\0" at 3 and "EF\0" at 6.
  const uint8_t store[] = {'A', 'B', 0, 'C', 'D', 0, 'E', 'F', 0};
  // A slot holds an offset into the store, a length and a value. A length of 0 marks it as empty.
  language_slot slots[8] = {};
  // Looks a string up in an empty table, where nothing can push it on, and so finds the slot that
  // its hash gives.
  const auto hash_slot = [&](uint32_t offset) {
    language_slot empty[8] = {};
    return language_slot_of(empty, 8, store, store + offset, 3);
  };
  const uint32_t ab = hash_slot(0);
  ASSERT_LT(ab, 8u);
  slots[ab] = {0, 3, 1};
  EXPECT_EQ(language_slot_of(slots, 8, store, store, 3), ab) << "equal bytes find their slot";
  const uint8_t copy[] = {'A', 'B', 0};
  // The copy lies at another address, so it is the bytes that are compared and not the pointers.
  EXPECT_EQ(language_slot_of(slots, 8, store, copy, 3), ab);
  // Another string put in AB's slot as though its hash were the same: AB probes on past it.
  slots[ab] = {3, 3, 2};
  EXPECT_EQ(language_slot_of(slots, 8, store, store, 3), (ab + 1) & 7) << "other bytes are passed over";
  // Probing goes on by one slot at a time, and the & 7 carries it from slot 7 back to 0.
  slots[(ab + 1) & 7] = {6, 3, 3};
  EXPECT_EQ(language_slot_of(slots, 8, store, store, 3), (ab + 2) & 7);
  // A shorter string of the same first bytes is another string.
  slots[(ab + 2) & 7] = {0, 2, 4};
  EXPECT_EQ(language_slot_of(slots, 8, store, store, 3), (ab + 3) & 7);
  // Fills the empty slots with CD, so that a search for AB meets no empty slot to stop at and has
  // to end after one round.
  for (uint32_t n = 0; n < 8; ++n) {
    if (slots[n].length == 0) slots[n] = {3, 3, 5};
  }
  EXPECT_EQ(language_slot_of(slots, 8, store, store, 3), language_slot_full) << "a full table";
  const uint32_t cd = language_slot_of(slots, 8, store, store + 3, 3);
  ASSERT_LT(cd, 8u) << "CD is there";
  // The value is not checked, because several slots now hold CD and which one comes first depends
  // on the hash.
  EXPECT_EQ(slots[cd].offset, 3u);
  // Stepping round with a mask works only for a power of two, so a table of 6 is answered as full.
  EXPECT_EQ(language_slot_of(slots, 6, store, store, 3), language_slot_full) << "n not a power of two";
}

}  // namespace
}  // namespace language_pack_test
