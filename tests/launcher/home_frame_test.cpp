/*
 * Checks the reading of binary PPM pictures (P6) into 32-bit pixels, first from bytes in memory
 * and then from files. The parsing tests build a header with a known pixel pattern, so that an
 * expected pixel can be worked out from its position, and go through accepted and refused headers.
 * The file test adds the limits on length and what a failure reports: 0 for something that is not
 * such a picture, otherwise a code for why it was not read. Pixels from a successful call belong
 * to the caller and are freed before the frame is used again.
 */
#include "launcher/home_frame.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "game/whole_file.h"
#include "support/temp_dir.h"

namespace home_frame_test {

using kestrin::test::temp_dir;

std::vector<uint8_t> bytes_of(const std::string &text) { return {text.begin(), text.end()}; }

// A header and width x height pixels whose red byte counts up, green is the row and blue 7.
std::vector<uint8_t> picture(const std::string &header, int width, int height) {
  std::vector<uint8_t> out = bytes_of(header);
  // A width or height of 0 gives the header alone, and the division by width is never reached. Red
  // wraps after 255, so pixel 256 has red 0 again.
  for (int i = 0; i < width * height; ++i) {
    out.push_back(static_cast<uint8_t>(i));
    out.push_back(static_cast<uint8_t>(i / width));
    out.push_back(7);
  }
  return out;
}

int parse(const std::vector<uint8_t> &bytes, kestrin_home_frame *out) {
  return kestrin_home_frame_parse(bytes.data(), bytes.size(), out);
}

TEST(HomeFrameTest, ReadsTheSessionsScreenshotForm) {
  kestrin_home_frame frame;
  ASSERT_EQ(parse(picture("P6\n3 2\n255\n", 3, 2), &frame), 1);
  EXPECT_EQ(frame.width, 3);
  EXPECT_EQ(frame.height, 2);
  ASSERT_NE(frame.pixels, nullptr);
  // Pixels are 0xAARRGGBB with alpha always full: the first has red 0, row 0 and blue 7.
  EXPECT_EQ(frame.pixels[0], 0xFF000007u);
  // Index 4 in a picture 3 wide is the second pixel of row 1: red 4, green 4 / 3 = 1, blue 7.
  EXPECT_EQ(frame.pixels[4], 0xFF040107u);
  kestrin_home_frame_free(&frame);
  // Freeing clears the pointer, which makes the second free below harmless; a null frame is
  // accepted too.
  EXPECT_EQ(frame.pixels, nullptr);
  kestrin_home_frame_free(&frame);
  kestrin_home_frame_free(nullptr);
}

TEST(HomeFrameTest, FieldsAreDigitsAfterWhiteSpaceOfAnyKind) {
  struct accepted {
    const char *header;
    int width, height;
  };
  // The first element names its type so that the bare braces after it can be deduced. The headers
  // cover each kind of white space, leading zeros that do not count towards the value, and both
  // sides at their limit of 4096.
  for (const accepted a : {accepted{"P6 1 1 255 ", 1, 1},
                           {"P6\t\r\n 2\v\f3 \n 255\t", 2, 3},
                           {"P6\n0004096 1\n00255\n", 4096, 1},
                           {"P6\n1 4096\n255\n", 1, 4096}}) {
    SCOPED_TRACE(a.header);
    kestrin_home_frame frame;
    ASSERT_EQ(parse(picture(a.header, a.width, a.height), &frame), 1);
    EXPECT_EQ(frame.width, a.width);
    EXPECT_EQ(frame.height, a.height);
    kestrin_home_frame_free(&frame);
  }
}

TEST(HomeFrameTest, AnythingElseIsRefused) {
  struct refused {
    const char *why;
    std::vector<uint8_t> bytes;
  };
  // A 2 x 2 picture needs exactly 12 bytes of pixels; these two have 13 and 11.
  std::vector<uint8_t> longer = picture("P6\n2 2\n255\n", 2, 2);
  longer.push_back(0);
  std::vector<uint8_t> shorter = picture("P6\n2 2\n255\n", 2, 2);
  shorter.pop_back();
  // Most cases carry the pixels their header would need, so that the named fault alone can refuse
  // them. The wrapping width is 2^32 + 1, which cut to 32 bits is 1 and would match the single
  // pixel supplied. Without a separator, the byte after 255 is the first pixel's red, 0, which is
  // no white space.
  const refused cases[] = {
      {"nothing", {}},
      {"only the magic", bytes_of("P6")},
      {"a text picture", picture("P3\n1 1\n255\n", 1, 1)},
      {"4097 wide", picture("P6\n4097 1\n255\n", 4097, 1)},
      {"4097 high", picture("P6\n1 4097\n255\n", 1, 4097)},
      {"no width", picture("P6\n0 1\n255\n", 0, 1)},
      {"no height", picture("P6\n1 0\n255\n", 1, 0)},
      {"sixteen-bit samples", picture("P6\n1 1\n65535\n", 1, 1)},
      {"another maximum", picture("P6\n1 1\n254\n", 1, 1)},
      {"a maximum of 0", picture("P6\n1 1\n0\n", 1, 1)},
      {"no white space after the magic", picture("P61 1 255\n", 1, 1)},
      {"no separator", picture("P6\n1 1\n255", 1, 1)},
      {"a separator that is no white space", picture("P6\n1 1\n255x", 1, 1)},
      {"a sign", picture("P6\n+1 1\n255\n", 1, 1)},
      {"a minus", picture("P6\n-1 1\n255\n", 1, 1)},
      {"a comment", picture("P6\n# made by hand\n1 1\n255\n", 1, 1)},
      {"digits beyond any int", picture("P6\n99999999999999999999999 1\n255\n", 1, 1)},
      {"a width that wraps a 32-bit product", picture("P6\n4294967297 1\n255\n", 1, 1)},
      {"the header ends early", bytes_of("P6\n1 1\n25")},
      {"a byte more", longer},
      {"a byte less", shorter},
      {"no pixels", bytes_of("P6\n1 1\n255\n")},
  };
  for (const refused &r : cases) {
    SCOPED_TRACE(r.why);
    // The sides start at 7 and the flag below at -1, so the checks show that a refusal writes them
    // rather than leaving them alone.
    kestrin_home_frame frame{7, 7, nullptr};
    int oversized = -1;
    EXPECT_EQ(kestrin_home_frame_parse(r.bytes.data(), r.bytes.size(), &frame, &oversized), 0);
    // The expectation hangs on the case's text: a new case for a side just over the limit must
    // begin with "4097". The two widths too large for an int expect 0.
    EXPECT_EQ(oversized, std::string(r.why).starts_with("4097") ? 1 : 0);  // only a side over 4096 is told apart
    EXPECT_EQ(frame.width, 0);
    EXPECT_EQ(frame.height, 0);
    EXPECT_EQ(frame.pixels, nullptr);
  }
  kestrin_home_frame frame;
  EXPECT_EQ(kestrin_home_frame_parse(nullptr, 0, &frame), 0);
}

TEST(HomeFrameTest, FilesAreReadWholeWithinTheLargestPicturesSize) {
  temp_dir dir("kestrin-frame");
  kestrin_home_frame frame;
  const std::string good = dir.write("good.ppm", picture("P6\n160 144\n255\n", 160, 144));
  ASSERT_EQ(kestrin_home_frame_read(good.c_str(), &frame), 1);
  EXPECT_EQ(frame.width, 160);
  // The last index is 23039, whose low byte is 0xFF, and its row is 143, or 0x8F: the pixel is
  // 0xFFFF8F07.
  EXPECT_EQ(frame.pixels[160 * 144 - 1], 0xFF008F07u | (static_cast<uint32_t>((160 * 144 - 1) & 0xFF) << 16));
  kestrin_home_frame_free(&frame);
  // The largest picture is read; a file past the limit is refused before its end is read.
  const std::string large = dir.file("large.ppm");
  {
    // Only the header is written; the resize below extends the file with zero bytes, which read as
    // black pixels.
    const std::vector<uint8_t> header = bytes_of("P6\n4096 4096\n255\n");
    FILE *f = std::fopen(large.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(header.data(), 1, header.size(), f);
    std::fclose(f);
  }
  // The header is 17 bytes long: 3 for the magic's line, 10 for the sides' and 4 for the
  // maximum's.
  std::filesystem::resize_file(large, 17 + 4096ull * 4096 * 3);
  ASSERT_EQ(kestrin_home_frame_read(large.c_str(), &frame), 1);
  EXPECT_EQ(frame.height, 4096);
  EXPECT_EQ(frame.pixels[0], 0xFF000000u);
  kestrin_home_frame_free(&frame);
  // A longer file is no such picture, its size told, unless its header asks for a side over the limit: only its
  // header is read.
  std::filesystem::resize_file(large, 1ull << 32);
  // Neither an expected result nor an errno value, so a call that did not set it would show.
  int error = -2;
  uint64_t size = 0;
  EXPECT_EQ(kestrin_home_frame_read(large.c_str(), &frame, &error, &size), 0);
  EXPECT_EQ(frame.pixels, nullptr);
  EXPECT_EQ(error, 0) << "too long for its header: not such a picture";
  // Cut to 32 bits this size would be 0, so it must be carried in 64 bits all the way.
  EXPECT_EQ(size, 1ull << 32);
  const std::string text = dir.write("text.ppm", bytes_of("no picture at all"));
  // One byte past the limit is enough for the header alone to decide: this text gives 0, the
  // header asking for 4097 rows below gives EFBIG.
  std::filesystem::resize_file(text, kestrin_home_frame_file_limit + 1);
  EXPECT_EQ(kestrin_home_frame_read(text.c_str(), &frame, &error, &size), 0);
  EXPECT_EQ(error, 0) << "no PPM";
  EXPECT_EQ(size, kestrin_home_frame_file_limit + 1);
  const std::string asks_more = dir.write("asks-more.ppm", bytes_of("P6\n4096 4097\n255\n"));
  std::filesystem::resize_file(asks_more, kestrin_home_frame_file_limit + 1);
  EXPECT_EQ(kestrin_home_frame_read(asks_more.c_str(), &frame, &error, &size), 0);
  EXPECT_EQ(error, EFBIG) << "its header asks for a side over the limit";
  // A head that is a picture by itself (4096 bytes) does not make a longer file one.
  const std::vector<uint8_t> head = picture("P6\n  1 1360\n255\n", 1, 1360);
  // The two extra spaces bring the header to 16 bytes, and 1360 pixels of 3 bytes add 4080: 4096
  // in all, so the pixels end exactly where the head does.
  ASSERT_EQ(head.size(), kestrin_home_frame_header_limit);
  const std::string padded = dir.write("padded.ppm", head);
  std::filesystem::resize_file(padded, kestrin_home_frame_file_limit + 1);
  EXPECT_EQ(kestrin_home_frame_read(padded.c_str(), &frame, &error, &size), 0);
  EXPECT_EQ(error, 0);
  // A side over the limit is told as such, in a file of the right length for its header.
  const std::string wide = dir.write("wide.ppm", picture("P6\n4097 1\n255\n", 4097, 1));
  EXPECT_EQ(kestrin_home_frame_read(wide.c_str(), &frame, &error, &size), 0);
  EXPECT_EQ(error, EFBIG);
  const std::string bad = dir.write("bad.ppm", picture("P6\n4 1\n254\n", 4, 1));
  EXPECT_EQ(kestrin_home_frame_read(bad.c_str(), &frame, &error), 0);
  EXPECT_EQ(error, 0) << "not such a picture";
  // Missing, a folder, a FIFO without a writer (never waited for): each with why it cannot be read.
  EXPECT_EQ(kestrin_home_frame_read(dir.file("missing.ppm").c_str(), &frame, &error), 0);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(kestrin_home_frame_read(dir.path.c_str(), &frame, &error), 0);
  EXPECT_EQ(error, EISDIR);
  const std::string fifo = dir.file("fifo.ppm");
  // A plain blocking open for reading would hang the test here until something opened the other
  // end for writing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(kestrin_home_frame_read(fifo.c_str(), &frame, &error), 0);
  EXPECT_EQ(error, kestrin_file_not_plain);
  EXPECT_EQ(kestrin_home_frame_read(nullptr, &frame), 0);
}

}  // namespace home_frame_test
