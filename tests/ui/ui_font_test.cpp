#include "ui/ui_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/ui_assets.h"
#include "tests/ui/ui_font_blobs.h"

namespace ui_font_test {
namespace {

using namespace kestrin::test;

class UiFontTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kestrin_ui_fonts_load(), 1); }
};

TEST(UiAssetsTest, EightRowsInOrderEachFollowedByAZeroByte) {
  const char *names[] = {"Marcellus-Regular.ttf",
                         "AlegreyaSans-Regular.ttf",
                         "AlegreyaSans-Medium.ttf",
                         "AlegreyaSans-Italic.ttf",
                         "JetBrainsMono-Regular.ttf",
                         "ages.svg",
                         "seasons.svg",
                         "fan.svg"};
  ASSERT_EQ(kestrin_ui_asset_count, 8);
  for (int i = 0; i < kestrin_ui_asset_count; ++i) {
    const kestrin_ui_asset_row &row = kestrin_ui_assets[i];
    EXPECT_STREQ(row.name, names[i]);
    EXPECT_GT(row.size, 1000u) << row.name;
    EXPECT_EQ(row.bytes[row.size], 0) << row.name;
    EXPECT_EQ(kestrin_ui_asset(names[i]), &row);
  }
  // The motifs are whole SVG documents.
  for (int i = 5; i < 8; ++i) {
    EXPECT_EQ(std::strncmp(reinterpret_cast<const char *>(kestrin_ui_assets[i].bytes), "<svg", 4), 0);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char *>(kestrin_ui_assets[i].bytes)), kestrin_ui_assets[i].size);
  }
  for (const char *other : {"Ages.svg", "ages.sv", "ages.svg ", "", "boot_rom"})
    EXPECT_EQ(kestrin_ui_asset(other), nullptr) << other;
  EXPECT_EQ(kestrin_ui_asset(nullptr), nullptr);
}

TEST_F(UiFontTest, FacesLoadOnceWithTheirGlyphs) {
  EXPECT_EQ(kestrin_ui_fonts_load(), 1);  // a second call has nothing to do
  for (int face = 0; face < kestrin_ui_face_count; ++face) EXPECT_GT(kestrin_ui_font_glyph_count(face), 300) << face;
  EXPECT_EQ(kestrin_ui_font_glyph_count(5), 0);
  EXPECT_EQ(kestrin_ui_font_glyph_count(-1), 0);
  // A glyph's box and coverage: "H" of Alegreya Sans at 32 pixels an em.
  const kestrin_ui_style style = {1, 32.0f, 0.0f, 0};
  kestrin_ui_placed_glyph run[1];
  ASSERT_EQ(kestrin_ui_text_glyphs(&style, "H", run, 1, nullptr), 1);
  int x0, y0, x1, y1;
  kestrin_ui_glyph_box(1, run[0].glyph, 32.0f, &x0, &y0, &x1, &y1);
  EXPECT_LT(y0, -15);  // above the baseline
  EXPECT_GE(y1, 0);
  ASSERT_GT(x1 - x0, 10);
  std::vector<uint8_t> coverage(static_cast<size_t>((x1 - x0) * (y1 - y0)), 0);
  kestrin_ui_glyph_render(1, run[0].glyph, 32.0f, coverage.data(), x1 - x0, y1 - y0, x1 - x0);
  int inked = 0;
  for (uint8_t c : coverage) inked += c > 128 ? 1 : 0;
  EXPECT_GT(inked, 40);
  kestrin_ui_glyph_box(1, 1 << 20, 32.0f, &x0, &y0, &x1, &y1);
  EXPECT_EQ(x1 - x0, 0);
}

// A 'head' table of 54 bytes with its units per em, and an 'OS/2' of 96 with its selection flags and typo metrics.
blob head_table(int units_per_em) {
  blob head(54, 0);
  head[18] = static_cast<uint8_t>(units_per_em >> 8), head[19] = static_cast<uint8_t>(units_per_em);
  return head;
}
blob os2_table(int selection, int ascender, int descender, int gap) {
  blob os2(96, 0);
  auto set = [&os2](size_t at, int v) {
    os2[at] = static_cast<uint8_t>(v >> 8), os2[at + 1] = static_cast<uint8_t>(v);
  };
  set(62, selection), set(68, ascender), set(70, descender), set(72, gap);
  return os2;
}

struct metrics_case {
  const char *what;
  blob font;
  size_t length;  // the font cut to this many bytes
  int ok, typo;
};

TEST(UiFontMetricsTest, LoaderByteChecks) {
  const blob head_only = font_with("head", head_table(1000));
  const blob typo = font_blob({{"head", head_table(2048)}, {"OS/2", os2_table(0x80, 800, -200, 100)}});
  const blob no_typo = font_blob({{"head", head_table(2048)}, {"OS/2", os2_table(0x40, 800, -200, 100)}});
  const blob head_last = font_blob({{"OS/2", os2_table(0x80, 800, -200, 100)}, {"head", head_table(1000)}});
  const std::vector<metrics_case> cases = {
      {"whole", head_only, head_only.size(), 1, 0},
      {"under 12 bytes", head_only, 11, 0, 0},
      {"no tables", blob(12, 0), 12, 0, 0},
      {"head's first 20 bytes cut", head_only, 28 + 19, 0, 0},
      {"head's first 20 bytes there", head_only, 28 + 20, 1, 0},
      {"directory record past the end", head_last, 12 + 16 + 15, 0, 0},
      {"units per em 0", font_with("head", head_table(0)), 28 + 54, 0, 0},
      {"USE_TYPO_METRICS", typo, typo.size(), 1, 1},
      {"USE_TYPO_METRICS clear", no_typo, no_typo.size(), 1, 0},
      {"OS/2 of 73 bytes", typo, typo.size() - 96 + 73, 1, 0},
      {"OS/2 of 74 bytes", typo, typo.size() - 96 + 74, 1, 1},
  };
  for (const metrics_case &c : cases) {
    const blob cut(c.font.begin(), c.font.begin() + static_cast<long>(c.length));  // exactly that long
    kestrin_ui_face_metrics m;
    EXPECT_EQ(kestrin_ui_face_metrics_read(cut.data(), cut.size(), &m), c.ok) << c.what;
    EXPECT_EQ(m.typo, c.typo) << c.what;
    if (c.typo) {
      EXPECT_EQ(m.units_per_em, 2048.0f);
      EXPECT_EQ(m.ascent, 800);
      EXPECT_EQ(m.descent, 200);
      EXPECT_EQ(m.line_gap, 100);
    }
  }
}

TEST_F(UiFontTest, LineBoxes) {
  struct box_case {
    int face;
    float line_height, height, baseline;
  };
  // Alegreya Sans sets USE_TYPO_METRICS: 800, 200, 200 of 1000 (its 'hhea' says 900, 300, 0): at 24, a = 19,
  // d = 5, gap = 5. Marcellus leaves it clear: 'hhea' 1995, 573, 0 of 2048 give a = 23, d = 7.
  for (const box_case &c :
       {box_case{1, 0.0f, 29.0f, 21.0f}, box_case{1, 40.0f, 40.0f, 27.0f}, box_case{1, 40.01f, 40.0f, 27.0f},
        box_case{1, 24.5f, 24.5f, 19.0f}, box_case{0, 0.0f, 30.0f, 23.0f}, box_case{0, 40.0f, 40.0f, 28.0f}}) {
    const kestrin_ui_style style = {c.face, 24.0f, 0.0f, 0};
    float height = -1.0f, baseline = -1.0f;
    kestrin_ui_line_box(&style, c.line_height, &height, &baseline);
    EXPECT_EQ(height, c.height) << c.face << " " << c.line_height;
    EXPECT_EQ(baseline, c.baseline) << c.face << " " << c.line_height;
  }
}

struct decode_case {
  std::string bytes;
  std::vector<uint32_t> codes;
  std::vector<int> advances;
};

TEST(UiUtf8Test, DecoderForms) {
  const std::vector<decode_case> cases = {
      {"A", {0x41}, {1}},
      {"\xC3\xA9", {0xE9}, {2}},
      {"\xE2\x82\xAC", {0x20AC}, {3}},
      {"\xF0\x9F\x98\x80", {0x1F600}, {4}},
      {"\xC0\x80", {0}, {2}},  // an overlong form is not rejected
      {"a\x80"
       "b",
       {0x61, 0xFFFD, 0x62},
       {1, 1, 1}},
      {"\xC3Z", {0xFFFD, 0x5A}, {1, 1}},
      {"\xE2Z", {0xFFFD, 0x5A}, {1, 1}},
      {"\xE2\x82Z", {0xFFFD, 0x5A}, {2, 1}},
      {"\xF0Z", {0xFFFD, 0x5A}, {1, 1}},
      {"\xF0\x9FZ", {0xFFFD, 0x5A}, {2, 1}},
      {"\xF0\x9F\x98Z", {0xFFFD, 0x5A}, {3, 1}},
      {"\xF0\x9F\x98", {0xFFFD}, {3}},  // cut by the end of the text
      {"\xF8\x80", {0xFFFD, 0xFFFD}, {1, 1}},
      {"\xFF", {0xFFFD}, {1}},
      {"", {}, {}},
  };
  for (const decode_case &c : cases) {
    const char *cursor = c.bytes.c_str();
    std::vector<uint32_t> codes;
    std::vector<int> advances;
    for (;;) {
      const char *before = cursor;
      const uint32_t code = kestrin_ui_utf8_next(&cursor);
      if (code == 0 && *before == 0) {
        EXPECT_EQ(cursor, before);  // the terminating zero: the cursor stays
        break;
      }
      codes.push_back(code);
      advances.push_back(static_cast<int>(cursor - before));
    }
    EXPECT_EQ(codes, c.codes) << c.bytes;
    EXPECT_EQ(advances, c.advances) << c.bytes;
  }
}

struct run_result {
  int count;
  float width;
  std::vector<kestrin_ui_placed_glyph> glyphs;
};

run_result lay_out(int face, const std::string &text, float tracking = 0.0f, int caps = 0, float size = 20.0f) {
  const kestrin_ui_style style = {face, size, tracking, caps};
  run_result r;
  r.glyphs.resize(300);
  r.count = kestrin_ui_text_glyphs(&style, text.c_str(), r.glyphs.data(), 300, &r.width);
  r.glyphs.resize(static_cast<size_t>(std::max(r.count, 0)));
  EXPECT_EQ(kestrin_ui_text_width(&style, text.c_str()), r.width) << text;
  return r;
}

std::vector<int> glyph_indices(const run_result &r) {
  std::vector<int> g;
  for (const kestrin_ui_placed_glyph &p : r.glyphs) g.push_back(p.glyph);
  return g;
}

TEST_F(UiFontTest, TextRuns) {
  // Empty text.
  EXPECT_EQ(lay_out(1, "").count, 0);
  EXPECT_EQ(lay_out(1, "").width, 0.0f);
  // 300 code points are laid out as their first 256.
  const run_result long_run = lay_out(4, std::string(300, 'x')), first = lay_out(4, std::string(256, 'x'));
  EXPECT_EQ(long_run.count, 256);
  EXPECT_EQ(long_run.width, first.width);
  EXPECT_GT(first.width, lay_out(4, std::string(255, 'x')).width);
  // Monospaced pens: each glyph at the previous one's advance.
  EXPECT_FLOAT_EQ(first.glyphs[1].x, first.glyphs[0].x + first.width / 256.0f);
  // Tracking 0.1 at 20 adds 2 units after every glyph, the last included.
  const run_result plain = lay_out(1, "Hxm"), tracked = lay_out(1, "Hxm", 0.1f);
  EXPECT_NEAR(tracked.width, plain.width + 6.0f, 1e-4f);
  EXPECT_NEAR(tracked.glyphs[2].x, plain.glyphs[2].x + 4.0f, 1e-4f);
  // Capitals: a..z only.
  EXPECT_EQ(glyph_indices(lay_out(1, "abz", 0.0f, 1)), glyph_indices(lay_out(1, "ABZ")));
  EXPECT_EQ(glyph_indices(lay_out(1, "\xC3\xA9", 0.0f, 1)), glyph_indices(lay_out(1, "\xC3\xA9")));
  EXPECT_NE(glyph_indices(lay_out(1, "\xC3\xA9")), glyph_indices(lay_out(1, "\xC3\x89")));
  // Kerning (GPOS): "To" is narrower than "T" and "o" apart.
  EXPECT_LT(lay_out(1, "To").width, lay_out(1, "T").width + lay_out(1, "o").width - 0.5f);
  EXPECT_LT(lay_out(1, "To").glyphs[1].x, lay_out(1, "T").width);
  // A lone continuation byte is one missing-glyph glyph; decoding resumes at the next byte.
  EXPECT_EQ(lay_out(1, "a\x80z").count, 3);
  // A face that is not one of the five: nothing.
  EXPECT_EQ(lay_out(7, "abc").count, 0);
  EXPECT_EQ(lay_out(7, "abc").width, 0.0f);
}

TEST_F(UiFontTest, LigaturesOnlyWithoutTracking) {
  // Alegreya Sans's "liga" joins "fi" (not "ff"); tracked text never gets ligatures.
  const run_result joined = lay_out(1, "fi"), tracked = lay_out(1, "fi", 0.01f);
  EXPECT_EQ(joined.count, 1);
  EXPECT_EQ(tracked.count, 2);
  EXPECT_NE(joined.glyphs[0].glyph, tracked.glyphs[0].glyph);
  EXPECT_EQ(lay_out(1, "ff").count, 2);
  // Only the first capacity glyphs are written; the count is the whole run's.
  const kestrin_ui_style style = {1, 20.0f, 0.0f, 0};
  kestrin_ui_placed_glyph one[1] = {{-1, -1.0f}};
  EXPECT_EQ(kestrin_ui_text_glyphs(&style, "office", one, 1, nullptr), 5);  // o f fi c e
  EXPECT_EQ(one[0].glyph, lay_out(1, "o").glyphs[0].glyph);
  EXPECT_EQ(one[0].x, 0.0f);
}

}  // namespace
}  // namespace ui_font_test
