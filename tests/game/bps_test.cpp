/*
 * Checks the BPS patch reader against patches written by a small builder, which records each
 * action's bytes and at the same time the image those actions should make. Good patches must give
 * exactly that image. Broken ones are made by writing wrong bytes before the footer or changing
 * finished bytes, mostly with the patch's own checksum recomputed, so that the reader gets past
 * that check and must refuse for the intended reason. The last test does the same through files
 * and checks how messages name them.
 */
#include "game/bps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/zip.h"
#include "support/temp_dir.h"

namespace {

using bytes = std::vector<uint8_t>;

// Writes a patch action by action and keeps the target those actions make, so that the footer's target CRC
// is right unless a test changes it.
struct patch_builder {
  bytes source;
  bytes patch{'B', 'P', 'S', '1'};
  // The output so far. Its size is also the position at which the next action writes.
  bytes expected;
  // Each kind of copy has a cursor of its own, which carries over from one copy to the next;
  // source_read and target_read leave both alone.
  int64_t source_cursor = 0;
  int64_t target_cursor = 0;

  // Writes the header after the magic: source size, target size and metadata length as numbers,
  // then the metadata itself. The target size is taken as given and need not match what the
  // actions make, which the refusal rows rely on.
  patch_builder(bytes base, uint64_t target_size, const std::string &metadata = "") : source(std::move(base)) {
    number(source.size());
    number(target_size);
    number(metadata.size());
    patch.insert(patch.end(), metadata.begin(), metadata.end());
  }
  // Writes seven bits at a time, lowest first, and marks the last byte with 0x80. For example, 200
  // gives 0x48 and leaves 1, which drops to 0 and is written as 0x80; 256 gives 0x00 and then
  // 0x81.
  void number(uint64_t v) {
    for (;;) {
      const auto low = static_cast<uint8_t>(v & 0x7F);
      v >>= 7;
      if (v == 0) {
        patch.push_back(0x80 | low);
        return;
      }
      patch.push_back(low);
      // A longer number starts counting where the shorter ones stop, so each value has one
      // spelling: 127 is 0xFF and 128 is 0x00 0x80. Without this step every number of two or more
      // bytes would be read back too large.
      --v;
    }
  }
  // The sign goes in the lowest bit and the magnitude above it: 16 becomes 32 and -48 becomes 97.
  void signed_number(int64_t v) { number(static_cast<uint64_t>(v < 0 ? -v : v) << 1 | (v < 0 ? 1 : 0)); }
  // The low two bits hold the mode and the rest the length less one, so a source read of 10 bytes
  // is the number 36. The length must be at least 1, since 0 would wrap round to a huge value.
  void action(uint64_t mode, uint64_t length) { number((length - 1) << 2 | mode); }

  void source_read(size_t length) {
    action(0, length);
    // A source read takes the bytes at the output's own position. The source must reach that far,
    // so rows that want a read past its end call action directly.
    for (size_t i = 0; i < length; ++i) expected.push_back(source[expected.size()]);
  }
  void target_read(const bytes &data) {
    action(1, data.size());
    patch.insert(patch.end(), data.begin(), data.end());
    expected.insert(expected.end(), data.begin(), data.end());
  }
  void source_copy(int64_t move, size_t length) {
    action(2, length);
    signed_number(move);
    // The move is relative to where the last source copy stopped, not to the start of the source.
    source_cursor += move;
    for (size_t i = 0; i < length; ++i) expected.push_back(source[static_cast<size_t>(source_cursor++)]);
  }
  void target_copy(int64_t move, size_t length) {
    action(3, length);
    signed_number(move);
    target_cursor += move;
    // Bytes are copied one at a time because the cursor may run into bytes this same copy has just
    // added; that is how a short stretch repeats. The cursor must start behind the end of
    // expected.
    for (size_t i = 0; i < length; ++i) expected.push_back(expected[static_cast<size_t>(target_cursor++)]);
  }
  // Works on a copy of the patch, so a test can finish a builder, add more actions and finish it
  // again.
  bytes finish() const { return finish_with(kestrin_crc32(expected.data(), expected.size())); }
  bytes finish_with(uint32_t target_crc) const {
    bytes out = patch;
    put32(out, kestrin_crc32(source.data(), source.size()));
    put32(out, target_crc);
    // The patch's own checksum comes last and covers everything before it, including the other two
    // checksums, so it has to be computed after they are appended.
    put32(out, kestrin_crc32(out.data(), out.size()));
    return out;
  }
  static void put32(bytes &out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
};

// Recomputes the patch's own CRC after a test changed its bytes.
void reseal(bytes &patch) {
  // The last four bytes are dropped whatever they hold, so a caller needs at least four and loses
  // real content if the patch had no checksum there.
  patch.erase(patch.end() - 4, patch.end());
  patch_builder::put32(patch, kestrin_crc32(patch.data(), patch.size()));
}

bytes base_rom(size_t size = 256) {
  bytes out(size);
  // As 7 is odd, any 256 neighbouring bytes are all different, so a copy from a slightly wrong
  // offset shows up in the comparison.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
  return out;
}

struct applied {
  bytes data;
  bool ok;
  std::string msg;
};

applied apply_patch(const bytes &source, const bytes &patch) {
  char msg[256] = "";
  size_t size = 0;
  uint8_t *out = kestrin_bps_apply(source.data(), source.size(), patch.data(), patch.size(), &size, msg, sizeof msg);
  applied r{{}, out != nullptr, msg};
  // The result is a buffer from the reader that the caller must free. On a refusal it is null, and
  // data stays empty while msg holds the sentence.
  if (out) r.data.assign(out, out + size);
  std::free(out);
  return r;
}

TEST(BpsTest, AllFourActionsApply) {
  patch_builder b(base_rom(), 200, "<meta>");
  b.source_read(10);
  b.target_read({0xDE, 0xAD, 0xBE, 0xEF});
  b.source_copy(16, 8);    // source offset 16 to 24, written at 14
  b.source_copy(16, 8);    // the cursor carries over: 24 + 16 = offset 40, written at 22
  b.source_copy(-48, 4);   // back to the start, written at 30
  b.target_copy(10, 4);    // the four bytes read from the patch, written at 34
  b.target_copy(-4, 1);    // cursor 10 again, written at 38; the cursor ends at 11
  b.target_copy(27, 30);   // cursor 38, one byte behind the output: a run of that byte at 39
  b.target_copy(-20, 60);  // cursor 48, 21 behind the output at 69: the pattern repeats over the overlap
  // Fills the rest of the 200 bytes: 129 are written by now, so 71 remain, read from source offset
  // 129 whatever the copy cursors are.
  b.source_read(200 - b.expected.size());
  const applied got = apply_patch(b.source, b.finish());
  ASSERT_TRUE(got.ok) << got.msg;
  EXPECT_EQ(got.data, b.expected);
  ASSERT_EQ(got.data.size(), 200u);
  // The copies, by hand.
  const auto at = [](const bytes &v, size_t from, size_t n) {
    return bytes(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n));
  };
  EXPECT_EQ(at(got.data, 14, 8), at(b.source, 16, 8));
  EXPECT_EQ(at(got.data, 22, 8), at(b.source, 40, 8));
  EXPECT_EQ(at(got.data, 30, 4), at(b.source, 0, 4));
  EXPECT_EQ(at(got.data, 34, 4), (bytes{0xDE, 0xAD, 0xBE, 0xEF}));
  // One byte from the single copy and 30 from the run after it fill 38 to 68, all equal to the
  // byte at 10.
  for (size_t i = 38; i < 69; ++i) EXPECT_EQ(got.data[i], 0xDE) << i;
  for (size_t i = 69; i < 129; ++i) EXPECT_EQ(got.data[i], got.data[i - 21]) << i;
  EXPECT_EQ(at(got.data, 129, 71), at(b.source, 129, 71));
}

TEST(BpsTest, WholeSourceReadCopiesTheSource) {
  patch_builder b(base_rom(1000), 1000);
  b.source_read(1000);
  const applied got = apply_patch(b.source, b.finish());
  ASSERT_TRUE(got.ok) << got.msg;
  EXPECT_EQ(got.data, b.source);
}

TEST(BpsTest, MetadataIsCoveredOnlyByThePatchCrc) {
  patch_builder b(base_rom(), 256, "metadata");
  b.source_read(256);
  bytes patch = b.finish();
  patch[10] ^= 0x20;  // inside the metadata (after the magic and 2 + 2 + 1 bytes of numbers)
  EXPECT_EQ(apply_patch(b.source, patch).msg, "the patch file is damaged (its checksum does not match)");
  reseal(patch);
  // The metadata has changed but the result has not: once the patch's checksum fits again, nothing
  // else depends on those bytes.
  EXPECT_EQ(apply_patch(b.source, patch).data, b.source);
}

TEST(BpsTest, Check) {
  patch_builder b(base_rom(), 256);
  b.source_read(256);
  const bytes good = b.finish();
  char msg[256] = "";
  EXPECT_EQ(kestrin_bps_check(good.data(), good.size(), msg, sizeof msg), 0);
  // The smallest possible patch has 19 bytes: 4 of magic, one for each of three numbers and 12 of
  // footer. With 18 it is refused before its numbers are read, even though the magic is right.
  bytes short_one(good.begin(), good.begin() + 18);
  reseal(short_one);
  EXPECT_EQ(kestrin_bps_check(short_one.data(), short_one.size(), msg, sizeof msg), -1);
  EXPECT_STREQ(msg, "the patch is not a BPS patch");
  EXPECT_EQ(kestrin_bps_check(nullptr, 0, nullptr, 0), -1);
}

// A patch that must fail on the given source, with the exact sentence expected. Each row has its
// own source because some faults lie in the pairing and not in the patch.
struct refusal {
  const char *name;
  bytes source;
  bytes patch;
  const char *sentence;
};

// One or more rows per sentence.
std::vector<refusal> refusals() {
  std::vector<refusal> rows;
  const bytes rom = base_rom();
  auto whole = [&](uint64_t target_size) {
    patch_builder b(rom, target_size);
    return b;
  };
  {
    patch_builder b = whole(256);
    b.source_read(256);
    bytes p = b.finish();
    p[0] = 'U';
    reseal(p);
    rows.push_back({"magic", rom, p, "the patch is not a BPS patch"});
    bytes eighteen(18, 0);
    eighteen[0] = 'B', eighteen[1] = 'P', eighteen[2] = 'S', eighteen[3] = '1';
    reseal(eighteen);
    rows.push_back({"18 bytes", rom, eighteen, "the patch is not a BPS patch"});
    bytes crc = b.finish();
    // This row is not resealed, since the wrong checksum is what it tests.
    crc.back() ^= 1;
    rows.push_back({"patch crc", rom, crc, "the patch file is damaged (its checksum does not match)"});
  }
  {
    // Three numbers whose last one runs into the footer.
    bytes p{'B', 'P', 'S', '1', 0x80, 0x80, 0x00};
    // Twelve bytes stand in for the footer. The third number's 0x00 lacks the end mark, so reading
    // on would take footer bytes as part of it.
    patch_builder::put32(p, 0);
    patch_builder::put32(p, 0);
    patch_builder::put32(p, 0);
    reseal(p);
    rows.push_back({"number into the footer", rom, p, "the patch's header is cut short"});
    bytes eight{'B', 'P', 'S', '1', 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0x80};
    // The first number here takes seven bytes without an end mark and an eighth with one. It does
    // end before the footer, so its length is what gets it refused.
    for (int i = 0; i < 3; ++i) patch_builder::put32(eight, 0);
    reseal(eight);
    rows.push_back({"number of 8 bytes", rom, eight, "the patch's header is cut short"});
    bytes meta{'B', 'P', 'S', '1', 0x80, 0x80, 0x82, 'x'};
    // The last number, 0x82, announces two bytes of metadata, but one byte stands before the
    // footer.
    for (int i = 0; i < 3; ++i) patch_builder::put32(meta, 0);
    reseal(meta);
    rows.push_back({"metadata past the footer", rom, meta, "the patch's header is cut short"});
  }
  {
    patch_builder b = whole(256);
    b.source_read(256);
    rows.push_back({"other size", base_rom(255), b.finish(),
                    "this patch is not for this ROM (the base's size or checksum differs)"});
    bytes other = rom;
    // The size stays the same, so only the checksum can tell this base from the right one.
    other[100] ^= 1;
    rows.push_back(
        {"other crc", other, b.finish(), "this patch is not for this ROM (the base's size or checksum differs)"});
  }
  // Zero and one byte more than 8 MiB (8388608), the nearest wrong sizes on either side.
  for (uint64_t size : {uint64_t{0}, uint64_t{8388609}}) {
    patch_builder b = whole(size);
    b.target_read({1});
    rows.push_back({"target size", rom, b.finish(), "the patch makes an image of an impossible size"});
  }
  {
    patch_builder b = whole(4);
    b.patch.push_back(0x00);  // an action number without its end
    rows.push_back({"action cut", rom, b.finish(), "the patch is cut short"});
  }
  {
    patch_builder b = whole(8);
    b.action(1, 8);
    // Eight bytes are announced and three are there. The footer's 12 bytes would be enough to
    // supply the other five, so the reader must stop at the footer and not at the end of the
    // patch.
    b.patch.insert(b.patch.end(), {1, 2, 3});
    rows.push_back({"target read past the footer", rom, b.finish(), "the patch is cut short"});
  }
  {
    patch_builder b = whole(8);
    b.action(2, 8);
    b.patch.push_back(0x00);
    rows.push_back({"signed number cut", rom, b.finish(), "the patch is cut short"});
  }
  {
    patch_builder b = whole(8);
    // The source has 256 bytes, so a read of 9 fits there and breaks only the target's size of 8.
    b.action(0, 9);
    rows.push_back({"longer than the target", rom, b.finish(), "the patch reads or writes outside its images"});
  }
  {
    patch_builder b(base_rom(8), 16);
    // The opposite case: 16 bytes fit the target but the source has 8.
    b.action(0, 16);
    rows.push_back(
        {"source read past the source", base_rom(8), b.finish(), "the patch reads or writes outside its images"});
  }
  {
    patch_builder b = whole(8);
    b.action(2, 4);
    b.signed_number(-1);
    rows.push_back({"source copy before the start", rom, b.finish(), "the patch reads or writes outside its images"});
  }
  {
    patch_builder b = whole(8);
    b.action(2, 8);
    // 250 + 8 = 258 passes the source's 256 bytes, although the copy starts inside it.
    b.signed_number(250);
    rows.push_back({"source copy past the end", rom, b.finish(), "the patch reads or writes outside its images"});
  }
  {
    patch_builder b = whole(8);
    b.target_read({5, 6});
    b.action(3, 2);
    // Two bytes are written, so offset 2 holds nothing yet; a target copy has to start at least
    // one byte behind the output.
    b.signed_number(2);  // cursor equal to the output position
    rows.push_back({"target copy at the output", rom, b.finish(), "the patch reads or writes outside its images"});
  }
  {
    patch_builder b = whole(8);
    b.target_read({5, 6});
    b.action(3, 2);
    b.signed_number(-1);
    rows.push_back({"target copy before the start", rom, b.finish(), "the patch reads or writes outside its images"});
  }
  {
    patch_builder b = whole(8);
    b.source_read(8);
    // The data byte is present, so the fault is that the target's 8 bytes are already full.
    b.action(1, 1);
    b.patch.push_back(9);
    rows.push_back(
        {"action after the target is full", rom, b.finish(), "the patch reads or writes outside its images"});
  }
  {
    patch_builder b = whole(8);
    rows.push_back({"no actions", rom, b.finish(), "the patch ends before its image does"});
    // Finishing left the builder as it was, so this goes on from the empty patch and makes 7 of
    // the 8 bytes.
    b.source_read(7);
    rows.push_back({"one byte short", rom, b.finish(), "the patch ends before its image does"});
  }
  {
    patch_builder b = whole(8);
    b.source_read(8);
    rows.push_back(
        {"target crc", rom, b.finish_with(12345), "the patched image's checksum does not match the patch's"});
  }
  return rows;
}

TEST(BpsTest, RefusalSentences) {
  for (const refusal &r : refusals()) {
    const applied got = apply_patch(r.source, r.patch);
    EXPECT_FALSE(got.ok) << r.name;
    EXPECT_EQ(got.msg, r.sentence) << r.name;
  }
}

// Every shorter prefix of a good patch, resealed, is refused without reading past it.
TEST(BpsTest, EveryTruncationIsRefused) {
  patch_builder b(base_rom(), 100, "m");
  b.target_read({1, 2, 3, 4, 5});
  b.source_copy(7, 20);
  b.target_copy(2, 75);
  const bytes good = b.finish();
  ASSERT_TRUE(apply_patch(b.source, good).ok);
  for (size_t cut = 0; cut + 12 < good.size(); ++cut) {
    bytes p(good.begin(), good.begin() + static_cast<long>(cut));
    // The original footer goes back on, so the base's checksum still matches and the missing
    // actions or header bytes are what is wrong. At a cut of 0 the footer is all there is.
    p.insert(p.end(), good.end() - 12, good.end());
    reseal(p);
    EXPECT_FALSE(apply_patch(b.source, p).ok) << cut;
  }
}

using kestrin::test::temp_dir;

TEST(BpsTest, Files) {
  temp_dir dir("kestrin-bps");
  patch_builder b(base_rom(4096), 4100);
  // The target is four bytes longer than the base, so the end of the image has to come from the
  // patch.
  b.source_read(4096);
  b.target_read({1, 2, 3, 4});
  const bytes patch = b.finish();
  const std::string rom = dir.write("base.gbc", b.source);
  const std::string bps = dir.write("fan.bps", patch);
  char msg[256] = "";
  size_t size = 0;
  uint8_t *out = kestrin_bps_apply_files(rom.c_str(), bps.c_str(), &size, msg, sizeof msg);
  ASSERT_NE(out, nullptr) << msg;
  EXPECT_EQ(bytes(out, out + size), b.expected);
  std::free(out);

  EXPECT_EQ(kestrin_bps_check_file(bps.c_str(), msg, sizeof msg), 0);
  bytes damaged = patch;
  // This copy is not resealed, so checking the file must find the damage by the patch's checksum,
  // and the message then starts with the file's path.
  damaged[10] ^= 1;
  const std::string bad = dir.write("bad.bps", damaged);
  EXPECT_EQ(kestrin_bps_check_file(bad.c_str(), msg, sizeof msg), -1);
  EXPECT_EQ(msg, bad + ": the patch file is damaged (its checksum does not match)");

  const std::string missing = (dir.path / "missing").string();
  EXPECT_EQ(kestrin_bps_apply_files(missing.c_str(), bps.c_str(), &size, msg, sizeof msg), nullptr);
  const std::string absent = ": No such file or directory";
  EXPECT_EQ(msg, "cannot open the ROM file " + missing + absent);
  EXPECT_EQ(kestrin_bps_apply_files(rom.c_str(), missing.c_str(), &size, msg, sizeof msg), nullptr);
  EXPECT_EQ(msg, "cannot open the patch file " + missing + absent);
  EXPECT_EQ(kestrin_bps_check_file(missing.c_str(), msg, sizeof msg), -1);
  EXPECT_EQ(msg, "cannot open the patch file " + missing + absent);
  // A refusal of the patch names the patch and the ROM it was applied to.
  EXPECT_EQ(kestrin_bps_apply_files(bps.c_str(), rom.c_str(), &size, msg, sizeof msg), nullptr);
  EXPECT_EQ(msg, rom + " on " + bps + ": the patch is not a BPS patch");
  bytes changed = b.source;
  changed[5] ^= 1;
  const std::string other = dir.write("other.gbc", changed);
  EXPECT_EQ(kestrin_bps_apply_files(other.c_str(), bps.c_str(), &size, msg, sizeof msg), nullptr);
  EXPECT_EQ(msg, bps + " on " + other + ": this patch is not for this ROM (the base's size or checksum differs)");
}

}  // namespace
