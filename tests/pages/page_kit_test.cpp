/*
 * Checks how page text is cut, fitted and wrapped, and where lines, buttons, chips and page heads
 * are placed. The cutting and style tests need no fonts; the others use a fixture that loads the
 * bundled faces first. Expected positions are mostly built from kestrin_ui_text_width and
 * kestrin_ui_line_box plus fixed gaps, so they follow the faces' own measures. Layout goes in
 * steps: lines get their widths and baselines, then are moved, aligned or boxed. The fit cache
 * outlives a single test, so the cache tests use widths of their own.
 */
#include "pages/page_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/message.h"
#include "support/allocation_count.h"

namespace page_kit_test {
namespace {

// Three bytes long, which is the number behind the size cases below: the mark alone needs a buffer
// of 4 with its terminator, and a buffer of 3 gets an empty text.
constexpr const char *dots = "\xE2\x80\xA6";  // "…"

// True when the bytes are whole UTF-8 characters: every lead byte is followed by exactly its continuations.
bool whole_characters(const char *text) {
  // Read as unsigned bytes, since plain char may be signed and a byte above 0x7F would then be
  // negative and pass the test for values below 0x80.
  const auto *at = reinterpret_cast<const unsigned char *>(text);
  while (*at != 0) {
    int more = 0;
    if (*at < 0x80)
      more = 0;
    else if ((*at & 0xE0) == 0xC0)
      more = 1;
    else if ((*at & 0xF0) == 0xE0)
      more = 2;
    else if ((*at & 0xF8) == 0xF0)
      more = 3;
    else
      return false;
    // Past the lead byte, each expected continuation must have the form 10xxxxxx. The terminator
    // fails that test, so a character cut short, such as 0xC3 followed by 0, returns false before
    // anything beyond the text is read. A continuation byte standing where a lead byte belongs is
    // refused by the last branch above.
    ++at;
    for (int i = 0; i < more; ++i, ++at)
      if ((*at & 0xC0) != 0x80) return false;
  }
  return true;
}

std::string repeat(const std::string &piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Characters of one to four bytes at even and odd offsets, so that the sweeps below hit every kind
// of split. The literal with the four-byte characters is broken into pieces because the letters b
// and c are hex digits and would otherwise be read as part of the escape before them.
const std::vector<std::string> multibyte_texts = {"Français",
                                                  "ééééé",
                                                  "aéb",
                                                  "日本語のテキスト",
                                                  "a\xF0\x9F\x98\x80"
                                                  "b\xF0\x9F\x98\x80"
                                                  "c",
                                                  "Ελληνικά κείμενο",
                                                  "Español – Deutsch",
                                                  "x"};

// ---- Cutting ----

TEST(UiPageCutTest, CutMiddleKeepsHeadAndTailAtCharacterStarts) {
  // The head gets half of the kept bytes, rounded down, and the tail starts at the head's length
  // plus the cut. For "abcdefgh" with cut 2 six bytes stay: the head is bytes 0 to 2 and the tail
  // starts at 5. Then the head's end moves back and the tail's start moves forward to a character
  // start, so more may go than was asked, never less. A cut of 0 still puts the mark in, which
  // makes the result three bytes longer than the source.
  struct row {
    const char *source;
    size_t cut;
    std::string expected;
  };
  const row rows[] = {
      {"abcdefgh", 2, std::string("abc") + dots + "fgh"},
      {"abcdefgh", 0, std::string("abcd") + dots + "efgh"},
      {"abcdefgh", 8, dots},
      {"abcdefgh", 20, dots},  // more than the length cuts it all
      {"", 0, dots},
      {"a\xC3\xA9"
       "b",
       1, std::string("a") + dots + "b"},  // the tail moves past the continuation of "é"
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 1, std::string("\xC3\xA9") + dots + "\xC3\xA9"},
      {"\xC3\xA9\xC3\xA9", 1, std::string(dots) + "\xC3\xA9"},  // the head's end moves back to 0
      {"\xE6\x97\xA5\xE6\x9C\xAC", 1, std::string(dots) + "\xE6\x9C\xAC"},
  };
  for (const row &r : rows) {
    char out[64];
    // Filled with X so that leftover zero bytes cannot pass for a terminator that the function
    // should have written.
    std::memset(out, 'X', sizeof out);
    kestrin_message_cut_middle(r.source, std::strlen(r.source), r.cut, out);
    EXPECT_EQ(std::string(out), r.expected) << r.source << " cut " << r.cut;
  }
}

TEST(UiPageCutTest, CopyMiddleCopiesWholeOrCutsToSizeMinusOne) {
  struct row {
    const char *source;
    size_t size;
    std::string expected;
  };
  // A text that does not fit leaves size - 1 bytes for the result, three of them for the mark.
  // "hello" into 5 has 4 bytes: one letter stays, the head's half rounds down to none, and the
  // tail keeps "o". "abcdefghij" into 8 keeps four letters, two on each side. Size 4 holds the
  // mark alone, and below that the result is empty, not a broken mark.
  const row rows[] = {
      {"hello", 6, "hello"},
      {"hello", 64, "hello"},
      {"hello", 5, std::string(dots) + "o"},
      {"abcdefghij", 8, std::string("ab") + dots + "ij"},
      {"abcdefghij", 4, dots},
      {"abcdefghij", 3, ""},
      {"abcdefghij", 1, ""},
      {"", 1, ""},
  };
  for (const row &r : rows) {
    char out[64];
    std::memset(out, 'X', sizeof out);
    kestrin_ui_copy_middle(out, r.size, r.source, std::strlen(r.source));
    EXPECT_EQ(std::string(out), r.expected) << r.source << " into " << r.size;
    EXPECT_LT(std::strlen(out), r.size);
  }
  // A size of 0 has no room even for a terminator, so the destination must not be touched.
  char untouched[4] = "abc";
  kestrin_ui_copy_middle(untouched, 0, "xyz", 3);
  EXPECT_STREQ(untouched, "abc");
  char out[8];
  // An absent source gives an empty text even though a length of 5 is passed with it.
  kestrin_ui_copy_middle(out, sizeof out, nullptr, 5);
  EXPECT_STREQ(out, "");
}

TEST(UiPageCutTest, CopyWholeCutsAtTheLastCharacterStart) {
  struct row {
    const char *text;
    size_t size;
    const char *expected;
  };
  // This cut adds no mark; it only steps back to a character start. "Français" has nine bytes with
  // "ç" at bytes 4 and 5, so sizes 5 and 6 both give "Fran" and size 7 is the first that holds the
  // whole "ç".
  const row rows[] = {
      {"Français", 5, "Fran"},  // the two-byte "ç" does not fit whole
      {"Français", 6, "Fran"},
      {"Français", 7, "Franç"},
      {"Français", 10, "Français"},
      {"abc", 4, "abc"},
      {"abc", 3, "ab"},
      {"abc", 1, ""},
      {"\xC3\xA9"
       "a",
       2, ""},  // no character start but the first before byte 1
      {"", 5, ""},
  };
  for (const row &r : rows) {
    char out[64];
    std::memset(out, 'X', sizeof out);
    kestrin_ui_copy_whole(out, r.size, r.text);
    EXPECT_STREQ(out, r.expected) << r.text << " into " << r.size;
  }
  char untouched[4] = "abc";
  kestrin_ui_copy_whole(untouched, 0, "xyz");
  EXPECT_STREQ(untouched, "abc");
  char out[8];
  kestrin_ui_copy_whole(out, sizeof out, nullptr);
  EXPECT_STREQ(out, "");
}

TEST(UiPageCutTest, AppendMiddleAddsABlankThenTheAdditionWholeOrCut) {
  struct row {
    const char *text;
    size_t size;
    const char *addition;
    std::string expected;
  };
  // The blank is written first and the addition gets the room that is left. With "ab" in 10 bytes,
  // "ab " takes three and leaves 7, six without the terminator: the mark and three digits, one
  // before it and two after. The blank stays even when nothing can follow it, as with "abcdef" in
  // 9 bytes or with an absent addition, so a result may end in a blank.
  const row rows[] = {
      {"", 16, "abc", "abc"},  // onto an empty text: no blank
      {"ab", 16, "cd", "ab cd"},
      {"ab", 6, "cd", "ab cd"},  // exactly fills the size
      {"ab", 10, "0123456789", std::string("ab 0") + dots + "89"},
      {"abcde", 6, "x", "abcde"},  // a full text gets nothing
      {"abcde", 6, "", "abcde"},
      {"abcdef", 9, "xyz1", "abcdef "},  // 2 bytes left: only terminated
      {"ab", 16, nullptr, "ab "},
  };
  for (const row &r : rows) {
    char text[64];
    std::memset(text, 'X', sizeof text);
    std::strcpy(text, r.text);
    kestrin_ui_append_middle(text, r.size, r.addition);
    EXPECT_EQ(std::string(text), r.expected) << r.text << " + " << (r.addition ? r.addition : "(null)");
    EXPECT_LT(std::strlen(text), r.size);
  }
  // A text not terminated within its size is cut to it and gets nothing.
  char full[4] = {'a', 'b', 'c', 'd'};
  // The array has no terminator at all, so the function has to stop looking at the given size. It
  // makes room for the terminator by giving up the last byte.
  kestrin_ui_append_middle(full, sizeof full, "x");
  EXPECT_STREQ(full, "abc");
}

TEST(UiPageCutTest, NoCutSplitsACharacter) {
  for (const std::string &text : multibyte_texts) {
    const size_t n = text.size();
    for (size_t cut = 0; cut <= n + 1; ++cut) {
      // The longest result comes from cut 0: all n bytes, three for the mark and one for the
      // terminator. The loop also goes one past n, where the whole text is cut.
      std::vector<char> out(n + 4);
      kestrin_message_cut_middle(text.c_str(), n, cut, out.data());
      EXPECT_TRUE(whole_characters(out.data())) << text << " cut " << cut;
    }
    for (size_t size = 1; size <= n + 2; ++size) {
      // The buffer is exactly as long as the size passed, from 1 byte up to one more than the text
      // needs, so both the cutting and the whole copy are covered.
      std::vector<char> out(size);
      kestrin_ui_copy_middle(out.data(), size, text.c_str(), n);
      EXPECT_TRUE(whole_characters(out.data())) << text << " middle into " << size;
      EXPECT_LT(std::strlen(out.data()), size);
      kestrin_ui_copy_whole(out.data(), size, text.c_str());
      EXPECT_TRUE(whole_characters(out.data())) << text << " whole into " << size;
      EXPECT_LT(std::strlen(out.data()), size);
      for (const char *prefix : {"", "ab", "\xC3\xA9"}) {
        // The prefix must fit with its terminator before strcpy may place it. The two-byte "é" as
        // a prefix also shifts the room left for the addition, which moves the cut to other
        // offsets in the text.
        if (std::strlen(prefix) >= size) continue;
        std::vector<char> appended(size);
        std::strcpy(appended.data(), prefix);
        kestrin_ui_append_middle(appended.data(), size, text.c_str());
        EXPECT_TRUE(whole_characters(appended.data())) << prefix << " + " << text << " into " << size;
        EXPECT_LT(std::strlen(appended.data()), size);
      }
    }
  }
}

// ---- Page styles, looks and tones ----

struct style_row {
  // The expected values of one slot. A slot is known only by its position in the table, so a row
  // put in or left out shifts all the rows after it.
  int face;
  float size, tracking;
  int caps;
};

// The table comes as a reference to an array of exactly kestrin_ui_page_style_count rows, so a
// table declared with another length does not compile.
void expect_styles(int design, const style_row (&rows)[kestrin_ui_page_style_count]) {
  const kestrin_ui_style *const *styles = kestrin_ui_page_styles(design);
  // A fatal failure leaves only this helper, not the test that called it, so the second design is
  // still checked after the first one fails.
  ASSERT_NE(styles, nullptr);
  for (int slot = 0; slot < kestrin_ui_page_style_count; ++slot) {
    ASSERT_NE(styles[slot], nullptr) << slot;
    EXPECT_EQ(styles[slot]->face, rows[slot].face) << "design " << design << " slot " << slot;
    EXPECT_EQ(styles[slot]->size, rows[slot].size) << "design " << design << " slot " << slot;
    EXPECT_EQ(styles[slot]->tracking, rows[slot].tracking) << "design " << design << " slot " << slot;
    EXPECT_EQ(styles[slot]->caps, rows[slot].caps) << "design " << design << " slot " << slot;
  }
}

TEST(UiPageStylesTest, TheTwentyFourSlotsOfBothDesigns) {
  // Faces: 0 Marcellus, 1 Alegreya Sans, 2 its Medium, 3 its Italic, 4 JetBrains Mono.
  const style_row wide[kestrin_ui_page_style_count] = {
      {0, 26, 0.2f, 1}, {0, 44, 0, 0}, {0, 104, 0, 0}, {1, 24, 0.16f, 1}, {3, 22, 0, 0}, {0, 22, 0.18f, 1},
      {2, 28, 0, 0},    {4, 21, 0, 0}, {1, 25, 0, 0},  {1, 24, 0, 0},     {3, 22, 0, 0}, {0, 32, 0, 0},
      {0, 54, 0, 0},    {0, 27, 0, 0}, {4, 20, 0, 0},  {0, 25, 0, 0},     {1, 22, 0, 0}, {1, 24, 0, 0},
      {3, 22, 0, 0},    {1, 22, 0, 0}, {1, 25, 0, 0},  {3, 22, 0, 0},     {4, 20, 0, 0}, {0, 25, 0, 0}};
  // Six slots to a line, as above, so the two designs can be compared by place: slot 6 opens the
  // second line and is 28 high in the wide design and 36 in the narrow one.
  const style_row narrow[kestrin_ui_page_style_count] = {
      {0, 30, 0.18f, 1}, {0, 60, 0, 0}, {0, 60, 0, 0}, {1, 27, 0.14f, 1}, {3, 27, 0, 0}, {0, 30, 0.14f, 1},
      {2, 36, 0, 0},     {4, 27, 0, 0}, {1, 30, 0, 0}, {1, 30, 0, 0},     {3, 30, 0, 0}, {0, 36, 0, 0},
      {0, 60, 0, 0},     {0, 36, 0, 0}, {4, 27, 0, 0}, {0, 36, 0, 0},     {1, 27, 0, 0}, {1, 36, 0, 0},
      {3, 30, 0, 0},     {1, 27, 0, 0}, {1, 30, 0, 0}, {3, 27, 0, 0},     {1, 27, 0, 0}, {0, 30, 0, 0}};
  expect_styles(0, wide);
  expect_styles(1, narrow);
  // Only design 1 is 4:3.
  for (int design : {-1, 2, 7}) EXPECT_EQ(kestrin_ui_page_styles(design), kestrin_ui_page_styles(0)) << design;
  // The tables are compared by address: other design numbers get the wide table itself, and the
  // narrow one must be a table of its own.
  EXPECT_NE(kestrin_ui_page_styles(1), kestrin_ui_page_styles(0));
}

TEST(UiPageStylesTest, SlotsOfOneRoleShareTheNamedStyleRecord) {
  // The fit cache knows a style by its record: a slot holds the named style itself, not a copy.
  const kestrin_ui_style *const *wide = kestrin_ui_page_styles(0);
  const kestrin_ui_style *const *narrow = kestrin_ui_page_styles(1);
  // The value checks above would accept a copy with equal numbers, so the addresses are compared
  // here. A copied record would have cache entries of its own, as the eviction test shows with a
  // style equal in value but at another address. Slots 4, 10, 18 and 21 of the wide table are one
  // record, and so are 8, 9 and 20 of the narrow one.
  const struct {
    const kestrin_ui_style *const *table;
    int slot;
    const kestrin_ui_style *named;
  } cases[] = {
      {wide, 0, &kestrin_ui_page_section},      {wide, 2, &kestrin_ui_page_title},
      {wide, 4, &kestrin_ui_row_note},          {wide, 10, &kestrin_ui_row_note},
      {wide, 18, &kestrin_ui_row_note},         {wide, 21, &kestrin_ui_row_note},
      {wide, 9, &kestrin_ui_row_text},          {wide, 17, &kestrin_ui_row_text},
      {wide, 8, &kestrin_ui_row_status},        {wide, 20, &kestrin_ui_row_status},
      {wide, 11, &kestrin_ui_row_button},       {wide, 14, &kestrin_ui_option_size},
      {wide, 22, &kestrin_ui_option_size},      {wide, 15, &kestrin_ui_choice},
      {wide, 23, &kestrin_ui_choice},           {narrow, 0, &kestrin_ui_page_section_4_3},
      {narrow, 1, &kestrin_ui_page_title_4_3},  {narrow, 2, &kestrin_ui_page_title_4_3},
      {narrow, 8, &kestrin_ui_row_text_4_3},    {narrow, 9, &kestrin_ui_row_text_4_3},
      {narrow, 20, &kestrin_ui_row_text_4_3},   {narrow, 11, &kestrin_ui_row_button_4_3},
      {narrow, 13, &kestrin_ui_row_button_4_3}, {narrow, 15, &kestrin_ui_row_button_4_3},
      {narrow, 12, &kestrin_ui_play_4_3},       {narrow, 4, &kestrin_ui_page_note_4_3},
      {narrow, 21, &kestrin_ui_page_note_4_3},  {narrow, 10, &kestrin_ui_row_note_4_3},
      {narrow, 18, &kestrin_ui_row_note_4_3},   {narrow, 23, &kestrin_ui_language_4_3},
  };
  for (const auto &c : cases) EXPECT_EQ(c.table[c.slot], c.named) << (c.table == wide ? "16:9" : "4:3") << c.slot;
}

TEST(UiPageStylesTest, LooksTonesAndTheButtonMarker) {
  const struct {
    kestrin_ui_page_look look;
    float highlight, framed, chip, outline;
  } looks[] = {{look_16_9, 6, 6, 5, 1}, {look_4_3, 8, 7, 7, 2}};
  for (const auto &c : looks) {
    EXPECT_EQ(c.look.highlight_radius, c.highlight);
    EXPECT_EQ(c.look.framed_radius, c.framed);
    EXPECT_EQ(c.look.chip_radius, c.chip);
    EXPECT_EQ(c.look.outline_width, c.outline);
  }
  // Both tables are indexed by the same tone number, so their order has to stay in step: tone 1
  // pairs the text colour 0xECD198 with the dot colour 0xEBBD57.
  const uint32_t texts[kestrin_ui_tone_count] = {0xD6D3DC, 0xECD198, 0xF9AEA7, 0xA19EAA};
  const uint32_t dots_of[kestrin_ui_tone_count] = {0x76CF8A, 0xEBBD57, 0xF97770, 0x6F6C78};
  for (int tone = 0; tone < kestrin_ui_tone_count; ++tone) {
    EXPECT_EQ(tone_texts[tone], texts[tone]) << tone;
    EXPECT_EQ(tone_dots[tone], dots_of[tone]) << tone;
  }
  EXPECT_STREQ(kestrin_ui_item_dot, "\xC2\xB7");
}

// ---- Fitting and wrapping (measured with the bundled faces) ----

class UiPageMeasureTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so loading has to answer 1 on repeated calls as well. A
  // fatal failure here skips the test's body, so no text is measured without its faces.
  void SetUp() override { ASSERT_EQ(kestrin_ui_fonts_load(), 1); }
  float width(const char *text) const { return kestrin_ui_text_width(&style, text); }
  // Each test gets a new fixture and with it a new record, which may lie at the address of an
  // earlier one. As the fit cache goes by the record, a test that counts measures cannot rely on
  // the style alone to keep its entries apart.
  const kestrin_ui_style style = {1, 24.0f, 0.0f, 0};
};

TEST_F(UiPageMeasureTest, FitKeepsATextThatFitsAndCutsTheLeastMiddleOtherwise) {
  const char *text = "Oracle of Seasons (Europe).gbc";
  char out[128];
  kestrin_ui_fit(&style, text, width(text), out, sizeof out);
  EXPECT_STREQ(out, text);
  // Six tenths of the full width forces a cut but leaves enough room for letters on both sides of
  // the mark.
  const float narrow = width(text) * 0.6f;
  kestrin_ui_fit(&style, text, narrow, out, sizeof out);
  const std::string fitted = out;
  EXPECT_LE(width(out), narrow);
  ASSERT_NE(fitted.find(dots), std::string::npos);
  EXPECT_EQ(fitted.substr(0, 2), "Or");
  EXPECT_EQ(fitted.substr(fitted.size() - 3), "gbc");
  // One byte less cut would be too wide: the search found the least cut.
  const size_t n = std::strlen(text);
  // The text is ASCII, so no cut is widened to reach a character start, and the result has n - cut
  // + 3 bytes. Solved for the cut: of these 30 bytes, a result of 19 would mean 14 were cut. The
  // next step undoes one byte of that and must be too wide.
  const size_t cut = n + 3 - fitted.size();
  char less[128];
  kestrin_message_cut_middle(text, n, cut - 1, less);
  EXPECT_GT(width(less), narrow);
  // A size shorter than the text forces the least cut that fits the size.
  kestrin_ui_fit(&style, text, 10000.0f, out, 12);
  EXPECT_EQ(std::strlen(out), 11u);
  EXPECT_NE(std::string(out).find(dots), std::string::npos);
}

TEST_F(UiPageMeasureTest, FitEdgeSizesAndTheEllipsisAlone) {
  struct row {
    const char *text;
    float width;
    size_t size;
    const char *expected;
  };
  // The size is a hard bound and the width is not: when no letter fits beside the mark, the mark
  // is returned even if it is wider than the box. The size is checked even when the width
  // suffices: "abcdef" needs 7 bytes, so 4 bytes leave only the mark.
  const row rows[] = {
      {"abcdef", 1.0f, 4, dots},   // a too-wide six-letter text into 4 bytes
      {"abcdef", 1.0f, 3, ""},     // into 3 bytes: not even the ellipsis
      {"abcdef", 1.0f, 64, dots},  // nothing fits: the ellipsis alone, though wider
      {"a", 0.5f, 64, dots},      {"", 0.0f, 64, ""},
      {nullptr, 0.0f, 64, ""},    {"abcdef", 10000.0f, 4, dots},  // wide enough but not within 4 bytes
  };
  for (const row &r : rows) {
    char out[64];
    std::memset(out, 'X', sizeof out);
    kestrin_ui_fit(&style, r.text, r.width, out, r.size);
    EXPECT_STREQ(out, r.expected) << (r.text ? r.text : "(null)") << " size " << r.size;
  }
  char untouched[4] = "abc";
  kestrin_ui_fit(&style, "abcdef", 1.0f, untouched, 0);
  EXPECT_STREQ(untouched, "abc");
}

TEST_F(UiPageMeasureTest, FitNeverSplitsACharacter) {
  for (const std::string &text : multibyte_texts) {
    const float full = width(text.c_str());
    // Ten widths, from a tenth of the text up to all of it, are each combined with sizes from 1 to
    // the text's length plus its terminator. Either bound may be the one that decides the cut, and
    // neither may split a character.
    for (int step = 1; step <= 10; ++step) {
      char out[64];
      kestrin_ui_fit(&style, text.c_str(), full * static_cast<float>(step) / 10.0f, out, sizeof out);
      EXPECT_TRUE(whole_characters(out)) << text << " step " << step;
      for (size_t size = 1; size <= text.size() + 1; ++size) {
        kestrin_ui_fit(&style, text.c_str(), full * static_cast<float>(step) / 10.0f, out, size);
        EXPECT_TRUE(whole_characters(out)) << text << " size " << size;
        EXPECT_LT(std::strlen(out), size);
      }
    }
  }
}

// A line too long for its box: its paths are shortened in their middle, each keeping its folder's start and its
// file's own name, so that the reason and the name stay whole; only a line still too long with one character of
// each folder is cut at its end, and then with a mark. Over a table of long messages, in a box 1500 wide.
TEST_F(UiPageMeasureTest, FitLineShortensPathsInTheirMiddleAndMarksEveryCut) {
  const std::string deep = "/home/player/" + std::string(170, 'd') + "/bad";  // a 187-byte folder
  // The pieces in whole are looked for one after the other, and cut_at_end tells where the mark
  // must stand: at the very end of the line, or inside a path with the last piece closing the
  // line.
  struct row {
    std::string text;
    std::vector<std::string> whole;  // pieces that must stay whole, in order
    bool cut_at_end;
  };
  const std::vector<row> rows = {
      {"cannot write " + deep + "/r.route: the record of an earlier end to it cannot be read: " + deep +
           "/r.route.ending",
       {"cannot write /home/", "/r.route: the record of an earlier end to it cannot be read: /home/",
        "/r.route.ending"},
       false},
      {"Refused: the zip file " + deep + "/b.zip is encrypted.", {"Refused: the zip file /home/", "/b.zip is encrypted."},
       false},
      {deep + "/game.gbc", {"/home/", "/game.gbc"}, false},
      // Multibyte folders are cut at character starts.
      {"cannot open the ROM file /" + std::string(120, 'x') + "/\u00E9t\u00E9\u00E9t\u00E9" + std::string(40, 'e') +
           "/jeu.gbc: No such file or directory",
       {"cannot open the ROM file /", "/jeu.gbc: No such file or directory"}, false},
      // No path: the end is cut, marked.
      {std::string(300, 'w') + " the reason", {"www"}, true},
      // A name too long for the box even with its folder cut: the end is cut, marked.
      {"/a/" + std::string(400, 'n') + ".gbc cannot be read", {"/a/nnn"}, true},
  };
  const float box = 1500.0f;
  for (const row &r : rows) {
    SCOPED_TRACE(r.text.substr(0, 60));
    // A row that already fitted would come back unchanged and prove nothing about the shortening.
    ASSERT_GT(width(r.text.c_str()), box);  // each is too long as it stands
    char out[256];
    kestrin_ui_fit_line(&style, r.text.c_str(), box, out, sizeof out);
    const std::string shown = out;
    EXPECT_TRUE(whole_characters(out));
    EXPECT_LE(width(out), box);
    float measured = 0.0f;
    // With no output array the call only counts the glyphs and measures the width. The count has a
    // limit of its own, so a line narrow enough for the box can still hold more glyphs than one
    // drawn line takes.
    EXPECT_LE(kestrin_ui_text_glyphs(&style, out, nullptr, 0, &measured), kestrin_ui_draw_run_limit);
    // The search goes on behind each piece it found, so pieces cannot overlap or change places.
    // The first row depends on this: its two paths share a folder, and the second must be found
    // after the reason that follows the first.
    size_t at = 0;
    for (const std::string &piece : r.whole) {
      at = shown.find(piece, at);
      ASSERT_NE(at, std::string::npos) << piece << " in " << shown;
      at += piece.size();
    }
    // Every cut is marked: a middle cut by its "…" in the path, an end cut by a "…" that ends the line.
    ASSERT_NE(shown.find(dots), std::string::npos);
    // The length is tested first because size() is unsigned: with fewer than three bytes the
    // subtraction would wrap round to a huge position.
    EXPECT_EQ(shown.size() >= 3 && shown.compare(shown.size() - 3, 3, dots) == 0, r.cut_at_end) << shown;
    if (!r.cut_at_end) {
      EXPECT_EQ(shown.substr(at), "") << "the line ends with its last whole piece";
    }
  }
  // A line that fits is kept as it stands; the most of each folder that fits is kept.
  char out[256];
  kestrin_ui_fit_line(&style, "cannot write /tmp/r.route: Permission denied", box, out, sizeof out);
  EXPECT_STREQ(out, "cannot write /tmp/r.route: Permission denied");
  const std::string text = "cannot write /home/player/" + std::string(60, 'd') + "/r.route: Permission denied";
  // Thirty units less than the text needs, so only a small part of the folder has to go.
  kestrin_ui_fit_line(&style, text.c_str(), width(text.c_str()) - 30.0f, out, sizeof out);
  const std::string shown = out;
  const size_t mark = shown.find(dots);
  ASSERT_NE(mark, std::string::npos);
  std::string one_more = shown;
  // The folder is a run of the letter d, so one more d beside the mark is the same as one byte
  // less cut. That line must be too wide, which proves that no more was taken than needed.
  one_more.insert(mark, 1, 'd');
  EXPECT_GT(width(one_more.c_str()), width(text.c_str()) - 30.0f);
  // The size and the glyphs a line draws bound it too; absent texts are empty.
  const std::string long_one = "cannot write " + deep + "/r.route: Permission denied";
  // The width is out of the way here and only the 64 bytes bind; the reason must still come
  // through whole.
  kestrin_ui_fit_line(&style, long_one.c_str(), 100000.0f, out, 64);
  EXPECT_LT(std::strlen(out), 64u);
  EXPECT_NE(std::string(out).find("/r.route: Permission denied"), std::string::npos);
  kestrin_ui_fit_line(&style, long_one.c_str(), 100000.0f, out, sizeof out);
  float measured = 0.0f;
  // The full line is 13 + 187 + 27 = 227 bytes and would fit both the width and the 256 bytes, so
  // the glyph limit alone shortens it. Equality shows that the limit is used up to its last glyph.
  EXPECT_EQ(kestrin_ui_text_glyphs(&style, out, nullptr, 0, &measured), kestrin_ui_draw_run_limit) << out;
  EXPECT_NE(std::string(out).find("/r.route: Permission denied"), std::string::npos);
  kestrin_ui_fit_line(&style, nullptr, box, out, sizeof out);
  EXPECT_STREQ(out, "");
}

// Fitting to three lines: a text that wraps into them stays as it is; a longer one gives up its paths' middles, then
// its own middle, never its start or its last words; every line it wraps into fits a drawn line; the size binds.
TEST_F(UiPageMeasureTest, FitLinesKeepsTheStartAndTheLastWords) {
  const std::string deep = "/home/player/" + std::string(170, 'd') + "/bad";
  struct row {
    std::string text;
    std::string start, end;
    bool whole;
  };
  // The first row already wraps into three lines and must not change. The second gives up the
  // middle of its folder. The third has no path and loses the middle of its long word, so its last
  // words survive. In the fourth the closing " end" lies beyond the first 1023 bytes and is gone
  // before the fitting, so no ending is asked for.
  const std::vector<row> rows = {
      {"the battery save " + std::string("/tmp/g.sav") + " is being played by another run; end that game first",
       "the battery save /tmp/g.sav", "end that game first", true},
      {"cannot write " + deep + "/r.route: the record cannot be read; move it away", "cannot write /home/",
       "/r.route: the record cannot be read; move it away", false},
      {std::string(700, 'w') + " move it away to start without it", "www", "move it away to start without it", false},
      {"one " + std::string(1200, 'x') + " end", "one xxx", "", false},  // past 1023 bytes: taken as its first 1023
  };
  const float box = 900.0f;
  for (const row &r : rows) {
    SCOPED_TRACE(r.text.substr(0, 60));
    char out[256];
    kestrin_ui_fit_lines(&style, r.text.c_str(), box, 3, out, sizeof out);
    const std::string shown = out;
    EXPECT_TRUE(whole_characters(out));
    // A search that may only match at position 0, which makes it a test for the start of the text.
    EXPECT_EQ(shown.rfind(r.start, 0), 0u) << shown;
    EXPECT_TRUE(shown.ends_with(r.end)) << shown;
    EXPECT_EQ(shown == r.text, r.whole) << shown;
    if (!r.whole) {
      EXPECT_NE(shown.find(dots), std::string::npos) << shown;  // no cut without its mark
    }
    kestrin_ui_wrapped wrapped;
    // The fitted text is wrapped again the way a page would do it, with the width that
    // kestrin_ui_wrap_width gives for it. The fit is only good if this second pass needs no more
    // than three lines, each within the box and the glyph limit.
    kestrin_ui_wrap_pretty(&style, out, kestrin_ui_wrap_width(&style, out, box), 0.0f, 0.0f, &wrapped);
    EXPECT_LE(wrapped.count, 3u);
    for (uint32_t i = 0; i < wrapped.count; ++i) {
      float measured = 0.0f;
      EXPECT_LE(kestrin_ui_text_glyphs(&style, wrapped.lines[i], nullptr, 0, &measured), kestrin_ui_draw_run_limit);
      EXPECT_LE(measured, box) << wrapped.lines[i];
    }
  }
  // A line's glyphs bound it as its width does: a text wide enough for one line but of more glyphs wraps.
  const std::string many = std::string(60, 'i') + " " + std::string(60, 'i') + " " + std::string(60, 'i');
  char out[256];
  // The three runs and two blanks are 182 bytes and fit the buffer, so the text stays as it is
  // once each run gets its own line.
  kestrin_ui_fit_lines(&style, many.c_str(), 100000.0f, 3, out, sizeof out);
  EXPECT_EQ(std::string(out), many);
  // One line and 32 bytes force a cut; the end of the last run must still be there.
  kestrin_ui_fit_lines(&style, many.c_str(), 100000.0f, 1, out, 32);
  EXPECT_LT(std::strlen(out), 32u);
  EXPECT_TRUE(std::string(out).ends_with("iii")) << out;
}

TEST_F(UiPageMeasureTest, ARepeatedFitIsACacheHitAndANinthTextEvictsTheOldest) {
  // Widths of their own, so that no other test's entries answer.
  const float narrow = 61.25f;
  std::vector<std::string> texts;
  for (int i = 0; i < 9; ++i) texts.push_back("cache text number " + std::to_string(i) + " of the eviction case");
  char first[128], again[128];
  // The seam counts measurements and only grows. A call that leaves it unchanged was answered from
  // the cache, and one that raises it was a miss, so the number is read again before each step.
  uint64_t before = kestrin_ui_fit_seam_measures();
  kestrin_ui_fit(&style, texts[0].c_str(), narrow, first, sizeof first);
  EXPECT_GT(kestrin_ui_fit_seam_measures(), before);
  before = kestrin_ui_fit_seam_measures();
  kestrin_ui_fit(&style, texts[0].c_str(), narrow, again, sizeof again);
  EXPECT_EQ(kestrin_ui_fit_seam_measures(), before);
  EXPECT_STREQ(again, first);
  // The same text with another width, size or style is another call.
  const kestrin_ui_style other = style;
  const struct {
    const kestrin_ui_style *style;
    float width;
    size_t size;
  } variants[] = {{&style, 61.5f, 128}, {&style, narrow, 127}, {&other, narrow, 128}};
  for (const auto &v : variants) {
    before = kestrin_ui_fit_seam_measures();
    kestrin_ui_fit(v.style, texts[0].c_str(), v.width, again, v.size);
    EXPECT_GT(kestrin_ui_fit_seam_measures(), before) << v.width << " " << v.size;
  }
  // Eight texts fill the cache; the ninth overwrites the oldest entry, and only that one.
  for (int i = 0; i < 9; ++i) kestrin_ui_fit(&style, texts[i].c_str(), narrow, again, sizeof again);
  before = kestrin_ui_fit_seam_measures();
  // Starts at 1 because all of these must be hits. Asking for text 0 first would miss and evict
  // the oldest of them.
  for (int i = 1; i < 9; ++i) kestrin_ui_fit(&style, texts[i].c_str(), narrow, again, sizeof again);
  EXPECT_EQ(kestrin_ui_fit_seam_measures(), before);
  kestrin_ui_fit(&style, texts[0].c_str(), narrow, again, sizeof again);
  EXPECT_GT(kestrin_ui_fit_seam_measures(), before);
  // A miss has to give the same cut as the entry that was evicted.
  EXPECT_STREQ(again, first);
}

TEST_F(UiPageMeasureTest, APageOfMoreTextsThanTheCacheHoldsFitsThemWithoutAllocating) {
  // A page fitting nine texts a frame misses the eight-entry cache on every one of them, every frame.
  const float narrow = 57.75f;
  // Nine texts in a fixed order are the worst case for eight entries that replace the oldest: by
  // the time a text comes round again, the eight after it have taken its place.
  std::vector<std::string> texts;
  for (int i = 0; i < 9; ++i) texts.push_back("a page's text number " + std::to_string(i) + " fitted each frame");
  char out[128];
  // A first pass outside the watch, so that whatever is set up on first use is not counted against
  // the frames that follow.
  for (const std::string &text : texts) kestrin_ui_fit(&style, text.c_str(), narrow, out, sizeof out);
  const uint64_t measures = kestrin_ui_fit_seam_measures();
  // The counter is cleared before the watch starts, and the watch ends before the checks, so
  // anything gtest allocates stays out of the count.
  kestrin::test::allocations_counted = 0;
  kestrin::test::allocations_watched = true;
  for (int frame = 0; frame < 3; ++frame)
    for (const std::string &text : texts) kestrin_ui_fit(&style, text.c_str(), narrow, out, sizeof out);
  kestrin::test::allocations_watched = false;
  // Without this the zero below could come from cache hits, which say nothing about the cost of a
  // miss.
  EXPECT_GT(kestrin_ui_fit_seam_measures(), measures);  // they were misses
  EXPECT_EQ(kestrin::test::allocations_counted.load(), 0u);
}

TEST_F(UiPageMeasureTest, AnUncacheableFitMeasuresEveryTime) {
  const std::string long_text = repeat("long ", 220);  // 1100 bytes
  char out[64];
  // The second round repeats the first call exactly. A cached result would leave the count of
  // measures unchanged, so the rise shows that a text of this length is not kept.
  for (int i = 0; i < 2; ++i) {
    const uint64_t before = kestrin_ui_fit_seam_measures();
    kestrin_ui_fit(&style, long_text.c_str(), 200.0f, out, sizeof out);
    EXPECT_GT(kestrin_ui_fit_seam_measures(), before);
    EXPECT_LE(width(out), 200.0f);
  }
}

std::vector<std::string> lines_of(const kestrin_ui_wrapped &w) {
  std::vector<std::string> lines;
  for (uint32_t i = 0; i < w.count; ++i) lines.emplace_back(w.lines[i]);
  return lines;
}

TEST_F(UiPageMeasureTest, WrapCases) {
  using lines = std::vector<std::string>;
  struct row {
    const char *what;
    const char *text;
    float width;
    lines expected;
  };
  // Each width is that of the text which should just fit, plus 1 against rounding. For the rules
  // that forbid a break the width is chosen so that the forbidden break would fit: "ab 1-" has
  // room on the first line, so only the digit rule sends "1-2" down whole. The same holds for "ab
  // c d-" and the word with no-break spaces. With five words the fourth line takes both "dd" and
  // "ee".
  const row rows[] = {
      {"a hyphen breaks after itself", "well-known", width("well-") + 1.0f, {"well-", "known"}},
      {"the next piece joins without a blank", "well-known", 10000.0f, {"well-known"}},
      {"a hyphen before a digit never breaks", "ab 1-2", width("ab 1-") + 1.0f, {"ab", "1-2"}},
      {"an en dash followed by a word breaks",
       "one\xE2\x80\x93two",
       width("one\xE2\x80\x93") + 1.0f,
       {"one\xE2\x80\x93", "two"}},
      {"and joins it when there is room", "one\xE2\x80\x93two", 10000.0f, {"one\xE2\x80\x93two"}},
      {"an en dash followed by a blank ends a word",
       "one \xE2\x80\x93 two",
       width("one \xE2\x80\x93") + 1.0f,
       {"one \xE2\x80\x93", "two"}},
      // A word holding no-break spaces never breaks, not even after its hyphens and dashes; they draw as blanks.
      {"a no-break span stays whole", "ab c\u00A0d-e\u2013f g", width("ab c d-") + 1.0f, {"ab", "c d-e\u2013f", "g"}},
      {"and shares a line when there is room", "ab c\u00A0d", 10000.0f, {"ab c d"}},
      {"five lines give four", "aa bb cc dd ee", width("aa") + 1.0f, {"aa", "bb", "cc", "dd ee"}},
      {"a lone wide word stands alone", "a extraordinary b", width("a") + 1.0f, {"a", "extraordinary", "b"}},
      {"runs of blanks act as one", "   aa     bb   ", 10000.0f, {"aa bb"}},
      {"other whitespace is part of a word", "aa\tbb cc", width("aa\tbb") + 1.0f, {"aa\tbb", "cc"}},
      {"empty", "", 100.0f, {}},
      {"blanks only", "    ", 100.0f, {}},
  };
  for (const row &r : rows) {
    kestrin_ui_wrapped w;
    // Filled with a pattern so that the count and the lines must come from this call, even for the
    // empty texts.
    std::memset(&w, 0x5A, sizeof w);
    kestrin_ui_wrap(&style, r.text, r.width, 0.0f, 0.0f, &w);
    EXPECT_EQ(lines_of(w), r.expected) << r.what;
  }
  kestrin_ui_wrapped w;
  kestrin_ui_wrap(&style, nullptr, 100.0f, 0.0f, 0.0f, &w);
  EXPECT_EQ(w.count, 0u);
  EXPECT_EQ(w.height, 0.0f);
}

TEST_F(UiPageMeasureTest, WrapPlacesLinesAtTheNaturalHeight) {
  kestrin_ui_wrapped w;
  // The width holds one word, so five words fill all four lines and leave the last one overfull.
  kestrin_ui_wrap(&style, "aa bb cc dd ee", width("aa") + 1.0f, 30.0f, 40.0f, &w);
  float h = 0.0f, baseline = 0.0f;
  kestrin_ui_line_box(&style, 0.0f, &h, &baseline);
  ASSERT_GT(h, 0.0f);
  ASSERT_EQ(w.count, 4u);
  float widest = 0.0f;
  for (uint32_t i = 0; i < 4; ++i) {
    const kestrin_ui_line &box = w.boxes[i];
    EXPECT_EQ(box.x, 30.0f);
    EXPECT_EQ(box.y, 40.0f + static_cast<float>(i) * h);
    EXPECT_EQ(box.height, h);
    EXPECT_EQ(box.baseline, box.y + baseline);
    EXPECT_EQ(box.width, width(w.lines[i]));
    widest = std::max(widest, box.width);
  }
  EXPECT_GT(w.boxes[3].width, width("aa") + 1.0f);  // the fourth line takes the rest, however wide
  // The block's width is that of its widest line, the overfull fourth included, so it can exceed
  // the width the text was wrapped to.
  EXPECT_EQ(w.width, widest);
  EXPECT_EQ(w.height, 4.0f * h);
  // The same record is used again on purpose: it still holds four lines, and the three that are no
  // longer needed must be emptied.
  kestrin_ui_wrap(&style, "aa", 100.0f, 0.0f, 0.0f, &w);
  ASSERT_EQ(w.count, 1u);
  for (int i = 1; i < 4; ++i) {
    EXPECT_STREQ(w.lines[i], "");
    EXPECT_EQ(w.boxes[i].height, 0.0f);
    EXPECT_EQ(w.boxes[i].width, 0.0f);
  }
}

TEST_F(UiPageMeasureTest, WrapCutsLongLinesAtACharacterStart) {
  // A lone piece of 200 two-byte characters: 159 bytes would split the 80th.
  const std::string lone = repeat("\xC3\xA9", 200);
  kestrin_ui_wrapped w;
  // The box is far narrower than the text, but a lone piece is never broken for its width. Only
  // the bytes of a line limit it: 79 characters of two bytes are 158, and half of the 80th would
  // be byte 159.
  kestrin_ui_wrap(&style, lone.c_str(), 100.0f, 0.0f, 0.0f, &w);
  ASSERT_EQ(w.count, 1u);
  EXPECT_EQ(std::strlen(w.lines[0]), 158u);
  EXPECT_TRUE(whole_characters(w.lines[0]));
  // A line that takes the piece beside a word: the candidate is cut as well.
  const std::string joined = "a " + lone;
  kestrin_ui_wrap(&style, joined.c_str(), 1.0e6f, 0.0f, 0.0f, &w);
  ASSERT_EQ(w.count, 1u);
  // Here "a " takes two bytes and 78 characters take 156. One more would need 160 bytes, one over
  // the 159 a line holds.
  EXPECT_EQ(std::strlen(w.lines[0]), 158u);
  EXPECT_EQ(std::string(w.lines[0], 2), "a ");
  EXPECT_TRUE(whole_characters(w.lines[0]));
  // The fourth line, which takes all the rest, of three-byte characters after an odd word.
  const std::string rest = "aa bb cc d " + repeat("\xE6\x97\xA5", 200);
  kestrin_ui_wrap(&style, rest.c_str(), width("aa") + 1.0f, 0.0f, 0.0f, &w);
  ASSERT_EQ(w.count, 4u);
  EXPECT_TRUE(whole_characters(w.lines[3]));
  // "d " and 52 characters of three bytes make 158 bytes; the 53rd would need 161.
  EXPECT_EQ(std::strlen(w.lines[3]), 2u + 3u * 52u);
}

TEST_F(UiPageMeasureTest, PrettyWrapMovesALoneLastWordOnlyWhenTheLineCountStays) {
  struct row {
    const char *text;
    float width;
    std::vector<std::string> plain, pretty;
  };
  // In the first two rows the plain wrap leaves one word alone and the pretty wrap gives it
  // company without adding a line. In the third a narrower wrap would put each word on its own
  // line, three in place of two. The half unit added to the widths only guards against rounding.
  const row rows[] = {
      {"wwww ii i", width("wwww ii") + 0.5f, {"wwww ii", "i"}, {"wwww", "ii i"}},
      {"aa bb cc dd", width("aa bb cc") + 0.5f, {"aa bb cc", "dd"}, {"aa bb", "cc dd"}},
      // Moving a word down would take a third line: the plain wrap stays.
      {"wwww wwww wwww", width("wwww wwww") + 0.5f, {"wwww wwww", "wwww"}, {"wwww wwww", "wwww"}},
      // A last line of two words, or a single line, is left alone.
      {"wwww ii i i", width("wwww ii") + 0.5f, {"wwww ii", "i i"}, {"wwww ii", "i i"}},
      {"aa bb", 10000.0f, {"aa bb"}, {"aa bb"}},
  };
  for (const row &r : rows) {
    kestrin_ui_wrapped plain, pretty;
    kestrin_ui_wrap(&style, r.text, r.width, 0.0f, 0.0f, &plain);
    kestrin_ui_wrap_pretty(&style, r.text, r.width, 0.0f, 0.0f, &pretty);
    EXPECT_EQ(lines_of(plain), r.plain) << r.text;
    EXPECT_EQ(lines_of(pretty), r.pretty) << r.text;
  }
}

TEST_F(UiPageMeasureTest, WrapLinesAtAPitchAndMoved) {
  float h = 0.0f, baseline = 0.0f;
  // The line box is asked with the same pitch of 50 as the wraps below, because both the height
  // and the baseline within a line can depend on it.
  kestrin_ui_line_box(&style, 50.0f, &h, &baseline);
  for (bool pretty : {false, true}) {
    kestrin_ui_wrapped w;
    if (pretty)
      pl_wrap_pretty_lines(&style, "aa bb cc", width("aa") + 1.0f, 12.0f, 100.0f, 50.0f, &w);
    else
      pl_wrap_lines(&style, "aa bb cc", width("aa") + 1.0f, 12.0f, 100.0f, 50.0f, &w);
    ASSERT_EQ(w.count, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(w.boxes[i].x, 12.0f);
      EXPECT_EQ(w.boxes[i].y, 100.0f + 50.0f * static_cast<float>(i));
      EXPECT_EQ(w.boxes[i].height, h);
      EXPECT_EQ(w.boxes[i].baseline, w.boxes[i].y + baseline);
      EXPECT_EQ(w.boxes[i].width, width(w.lines[i]));
    }
    // The height counts whole pitches, three times 50, and not the last line's own box.
    EXPECT_EQ(w.height, 150.0f);
    // The target is the new top of the first line, not a distance. The others follow at the old
    // pitch, 300, 350 and 400, and the baselines move with them; the result is the number of
    // lines.
    EXPECT_EQ(pl_move_wrapped(&w, 300.0f), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(w.boxes[i].y, 300.0f + 50.0f * static_cast<float>(i));
      EXPECT_EQ(w.boxes[i].baseline, w.boxes[i].y + baseline);
    }
    EXPECT_EQ(w.height, 150.0f);
  }
  kestrin_ui_wrapped none;
  // No text means no line is placed: moving the empty block returns 0, and its first box stays at
  // 0 although both calls name other positions.
  pl_wrap_lines(&style, "", 100.0f, 12.0f, 100.0f, 50.0f, &none);
  EXPECT_EQ(none.count, 0u);
  EXPECT_EQ(none.height, 0.0f);
  EXPECT_EQ(pl_move_wrapped(&none, 10.0f), 0u);
  EXPECT_EQ(none.boxes[0].y, 0.0f);
}

TEST_F(UiPageMeasureTest, LinesArePlacedByTheLineBoxAndMovedWithTheirBaselines) {
  float h = 0.0f, baseline = 0.0f;
  // A pitch of 0 asks for the style's natural height.
  for (float pitch : {0.0f, 44.0f}) {
    kestrin_ui_line_box(&style, pitch, &h, &baseline);
    kestrin_ui_line line;
    pl_line_at(&line, &style, "Play", 10.0f, 20.0f, pitch);
    EXPECT_EQ(line.x, 10.0f);
    EXPECT_EQ(line.y, 20.0f);
    EXPECT_EQ(line.width, width("Play"));
    EXPECT_EQ(line.height, h);
    EXPECT_EQ(line.baseline, 20.0f + baseline);
    // Both coordinates are new positions. The baseline has to move along with y, or the text would
    // be drawn at its old height; the width needs no new measuring.
    pl_move_line(&line, 50.0f, 70.0f);
    EXPECT_EQ(line.x, 50.0f);
    EXPECT_EQ(line.y, 70.0f);
    EXPECT_EQ(line.baseline, 70.0f + baseline);
    EXPECT_EQ(line.width, width("Play"));
  }
  // The cast gives both entries the same type, which the list needs. An empty and an absent text
  // still make a line with a height, so it keeps its place in a row.
  for (const char *empty : {"", static_cast<const char *>(nullptr)}) {
    kestrin_ui_line line;
    pl_line_at(&line, &style, empty, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(line.width, 0.0f);
    EXPECT_GT(line.height, 0.0f);
  }
  kestrin_ui_box box;
  pl_box(&box, 1.0f, 2.0f, 3.0f, 4.0f);
  EXPECT_EQ(box.x, 1.0f);
  EXPECT_EQ(box.y, 2.0f);
  EXPECT_EQ(box.width, 3.0f);
  EXPECT_EQ(box.height, 4.0f);
  // Room for a number of characters is counted in widths of the digit 0, so text in a face with
  // wider letters may need more.
  EXPECT_EQ(pl_characters(&style, 3), 3.0f * width("0"));
  EXPECT_EQ(pl_characters(&style, 0), 0.0f);
  EXPECT_EQ(pl_max_f(2.0f, 3.0f), 3.0f);
  EXPECT_EQ(pl_max_f(-2.0f, -3.0f), -2.0f);
  // Halves go up, towards the larger number, also below zero: -2.5 gives -2 and only -2.51 gives
  // -3. The standard round function would take -2.5 to -3.
  const float rounding[][2] = {{2.5f, 3.0f}, {2.49f, 2.0f}, {-2.5f, -2.0f}, {-2.51f, -3.0f}, {7.0f, 7.0f}};
  for (const auto &r : rounding) EXPECT_EQ(pl_round_half_up(r[0]), r[1]) << r[0];
}

TEST_F(UiPageMeasureTest, ABaselineRowSharesTheLargestAscent) {
  // Three lines of other sizes and pitches: the tallest ascent and the deepest descent come from different lines.
  const kestrin_ui_style big = {0, 60.0f, 0.0f, 0};
  const kestrin_ui_style small = {4, 20.0f, 0.0f, 0};
  kestrin_ui_line lines[3];
  // The three start at different heights, which must not matter: only each line's distance from
  // its top to its baseline counts for the row.
  pl_line_at(&lines[0], &style, "Row", 10.0f, 500.0f, 0.0f);
  pl_line_at(&lines[1], &big, "Title", 100.0f, 300.0f, 0.0f);
  pl_line_at(&lines[2], &small, "note", 400.0f, 0.0f, 120.0f);
  // The part above the baseline and the part below it are taken separately, since the row has to
  // hold the largest of each. The tallest single line alone can be too short for that.
  float ascent = 0.0f, descent = 0.0f;
  for (const kestrin_ui_line &l : lines) {
    ascent = std::max(ascent, l.baseline - l.y);
    descent = std::max(descent, l.y + l.height - l.baseline);
  }
  kestrin_ui_line before[3];
  // The row function moves the lines in place, so their earlier values must be copied first.
  std::memcpy(before, lines, sizeof lines);
  const float bottom = pl_baseline_row(lines, 3, 40.0f);
  EXPECT_EQ(bottom, 40.0f + ascent + descent);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].baseline, 40.0f + ascent) << i;
    EXPECT_EQ(lines[i].baseline - lines[i].y, before[i].baseline - before[i].y) << i;  // own ascent kept
    EXPECT_EQ(lines[i].x, before[i].x);
    EXPECT_EQ(lines[i].height, before[i].height);
  }
  // An empty row takes no height: its bottom is the y it was given.
  EXPECT_EQ(pl_baseline_row(lines, 0, 40.0f), 40.0f);
}

TEST_F(UiPageMeasureTest, ButtonsAreLaidFromTheRightWithTheirMarkers) {
  const char *const save[] = {"Save", "Load"};
  const char *const one[] = {"Choose ROM\xE2\x80\xA6"};
  const char *const three[] = {"Open folder", "", "Caf\xC3\xA9 cr\xC3\xA8me"};
  const struct {
    const char *const *labels;
    int count;
    float right, to_marker, between;
  } cases[] = {{save, 2, 1811.0f, 14.0f, 20.0f},
               {save, 2, 1356.0f, 12.0f, 24.0f},
               {one, 1, 1811.0f, 14.0f, 20.0f},
               {three, 3, 1356.0f, 12.0f, 20.0f}};
  float natural = 0.0f, baseline = 0.0f;
  kestrin_ui_line_box(&style, 0.0f, &natural, &baseline);
  const float marker = width("\xC2\xB7");
  ASSERT_GT(marker, 0.0f);
  for (const auto &c : cases) {
    kestrin_ui_line labels[3], markers[3];
    kestrin_ui_box boxes[3];
    // The last marker is fixed at right and everything else is measured back from it, so the first
    // label's x depends on all the labels. For Save and Load with gaps of 14 and 20 the total is
    // both labels, both markers and 14 + 14 + 20 = 48.
    const float total = pl_buttons(&style, c.labels, c.count, c.right, c.to_marker, c.between, labels, markers);
    EXPECT_FLOAT_EQ(markers[c.count - 1].x + markers[c.count - 1].width, c.right) << c.labels[0];
    EXPECT_FLOAT_EQ(total, c.right - labels[0].x) << c.labels[0];
    // Takes the positions from the call before it, so it has to come second. Each box runs from
    // the left of the label to the right end of its marker, gap included, in the label's height.
    pl_button_boxes(c.count, labels, markers, boxes);
    float sum = 0.0f;
    for (int i = 0; i < c.count; ++i) {
      SCOPED_TRACE(c.labels[i]);
      EXPECT_FLOAT_EQ(labels[i].width, width(c.labels[i]));
      EXPECT_FLOAT_EQ(markers[i].width, marker);
      EXPECT_FLOAT_EQ(labels[i].x + labels[i].width + c.to_marker, markers[i].x);
      if (i + 1 < c.count) {
        EXPECT_FLOAT_EQ(markers[i].x + markers[i].width + c.between, labels[i + 1].x);
      }
      for (const kestrin_ui_line *l : {&labels[i], &markers[i]}) {
        // The buttons come back at y 0 in their natural line box; placing them in a row is a later
        // step for the caller.
        EXPECT_EQ(l->y, 0.0f);
        EXPECT_EQ(l->height, natural);
        EXPECT_EQ(l->baseline, baseline);
      }
      EXPECT_FLOAT_EQ(boxes[i].x, labels[i].x);
      EXPECT_FLOAT_EQ(boxes[i].x + boxes[i].width, markers[i].x + markers[i].width);
      EXPECT_EQ(boxes[i].y, labels[i].y);
      EXPECT_EQ(boxes[i].height, labels[i].height);
      sum += labels[i].width + c.to_marker + marker + (i > 0 ? c.between : 0.0f);
    }
    // The sum adds the parts in another order than the layout does, so only a small difference is
    // allowed here.
    EXPECT_NEAR(total, sum, 0.01f);
  }
  kestrin_ui_line unused[1] = {};
  // With no buttons the total is 0 and the arrays are left as they were.
  EXPECT_EQ(pl_buttons(&style, save, 0, 1811.0f, 14.0f, 20.0f, unused, unused), 0.0f);
  EXPECT_EQ(unused[0].height, 0.0f);  // nothing placed
}

TEST_F(UiPageMeasureTest, LanguageChipsStandInAGrid) {
  // The last case has a minimum of 90, which takes effect only if the name with its insets is
  // lower than that; the other two leave the height to the name.
  const struct {
    int columns, rows;
    float width, inset, minimum;
  } cases[] = {{3, 2, 200.0f, 5.0f, 0.0f}, {4, 2, 150.0f, 5.0f, 0.0f}, {6, 1, 205.0f, 2.0f, 90.0f}};
  float natural = 0.0f, baseline = 0.0f;
  kestrin_ui_line_box(&style, 0.0f, &natural, &baseline);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.columns);
    kestrin_ui_chip chips[kestrin_page_language_count];
    const float height = languages_at(&style, 969.0f, 300.0f, c.width, c.columns, c.inset, c.minimum, chips);
    const float chip_height = std::max(c.minimum, natural + 2.0f * c.inset);
    // The gap of 8 stands only between rows, so two rows have one and a single row has none.
    EXPECT_FLOAT_EQ(height, static_cast<float>(c.rows) * chip_height + static_cast<float>(c.rows - 1) * 8.0f);
    float bottom = 0.0f;
    for (int i = 0; i < kestrin_page_language_count; ++i) {
      const kestrin_ui_chip &chip = chips[i];
      // The remainder gives the column and the whole division the row. With three columns of 200,
      // chip 4 stands in column 1 of row 1, at x = 969 + 208 = 1177.
      EXPECT_FLOAT_EQ(chip.box.x, 969.0f + static_cast<float>(i % c.columns) * (c.width + 8.0f)) << i;
      EXPECT_FLOAT_EQ(chip.box.y, 300.0f + static_cast<float>(i / c.columns) * (chip_height + 8.0f)) << i;
      EXPECT_EQ(chip.box.width, c.width);
      EXPECT_EQ(chip.box.height, chip_height);
      EXPECT_FLOAT_EQ(chip.name.width, width(kestrin_page_language_names[i]));
      // Centred both ways: as much room before the name as after it (to float rounding at these coordinates).
      EXPECT_NEAR(chip.name.x - chip.box.x, chip.box.x + chip.box.width - chip.name.x - chip.name.width, 0.01f) << i;
      EXPECT_NEAR(chip.name.y - chip.box.y, chip.box.y + chip.box.height - chip.name.y - chip.name.height, 0.01f) << i;
      EXPECT_FLOAT_EQ(chip.name.baseline - chip.name.y, baseline);
      EXPECT_EQ(chip.detail.height, 0.0f);
      bottom = std::max(bottom, chip.box.y + chip.box.height);
    }
    EXPECT_FLOAT_EQ(bottom - 300.0f, height);
  }
  // The literal is split after the escape because the letter a that follows is a hex digit and
  // would be read into it.
  EXPECT_STREQ(kestrin_page_language_names[2],
               "Fran\xC3\xA7"
               "ais");
  kestrin_ui_chip untouched[kestrin_page_language_count] = {};
  // Zero columns would make the column arithmetic above impossible; the answer is a height of 0
  // with no chip written.
  EXPECT_EQ(languages_at(&style, 0.0f, 0.0f, 100.0f, 0, 5.0f, 0.0f, untouched), 0.0f);
  EXPECT_EQ(untouched[0].box.height, 0.0f);
}

// ---- One button, chips, framed options and the 4:3 rows ----

float text_width(const kestrin_ui_style &style, const char *text) { return kestrin_ui_text_width(&style, text); }

// The natural line box of a style: its height and its baseline from the upper edge.
std::pair<float, float> line_box(const kestrin_ui_style &style, float pitch = 0.0f) {
  // A pitch of 0, the default, leaves the height to the style; the page heads pass their own.
  float height = 0.0f, baseline = 0.0f;
  kestrin_ui_line_box(&style, pitch, &height, &baseline);
  return {height, baseline};
}

float right_of(const kestrin_ui_line &line) { return line.x + line.width; }

TEST_F(UiPageMeasureTest, OneButtonEndsAtRightCentredInItsRow) {
  // One line box serves both the label and its dot, because both are drawn in
  // kestrin_ui_row_button.
  const auto [dot_height, dot_baseline] = line_box(kestrin_ui_row_button);
  const struct {
    const char *label;
    float right, row_y, row_height;
  } cases[] = {{"Choose ROM\xE2\x80\xA6", 1811.0f, 300.0f, 120.0f},
               {"Open folder", 1811.0f, 93.0f, 40.0f},
               {"", 1000.0f, 0.0f, 0.0f}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    kestrin_ui_line label, dot;
    const float width = pl_button(c.label, c.right, c.row_y, c.row_height, &label, &dot);
    EXPECT_FLOAT_EQ(right_of(dot), c.right);
    EXPECT_FLOAT_EQ(dot.width, text_width(kestrin_ui_row_button, kestrin_ui_item_dot));
    EXPECT_FLOAT_EQ(label.width, text_width(kestrin_ui_row_button, c.label));
    EXPECT_FLOAT_EQ(dot.x - right_of(label), 14.0f);
    // The returned width runs from the label's left edge to right, so a caller can tell how much
    // of the row is left for other text.
    EXPECT_FLOAT_EQ(width, c.right - label.x);
    // Centring has no lower bound: in the last case the row has height 0 at y 0, so the line
    // starts half its height above the row.
    const float y = c.row_y + (c.row_height - dot_height) / 2.0f;
    for (const kestrin_ui_line *line : {&label, &dot}) {
      EXPECT_FLOAT_EQ(line->y, y);
      EXPECT_FLOAT_EQ(line->height, dot_height);
      EXPECT_FLOAT_EQ(line->baseline, y + dot_baseline);
    }
  }
}

TEST_F(UiPageMeasureTest, ChoiceChipsAreLaidFromTheRightEightApart) {
  const auto [name_height, name_baseline] = line_box(kestrin_ui_choice);
  const auto [detail_height, detail_baseline] = line_box(kestrin_ui_option_size);
  const char *names[] = {"Off", "Smooth", "Pixel perfect"};
  const char *details[] = {"480x270", "", nullptr};  // a chip with an empty or absent detail has none
  for (const char *const *detail_list :
       {static_cast<const char *const *>(details), static_cast<const char *const *>(nullptr)}) {
    SCOPED_TRACE(detail_list != nullptr ? "with details" : "without details");
    kestrin_ui_chip chips[3];
    // Filled with a pattern so that a chip without a detail must have that line set to zero, not
    // merely left alone.
    std::memset(chips, 0x5A, sizeof chips);
    pl_choices(names, detail_list, 3, 1811.0f, 400.0f, chips);
    EXPECT_FLOAT_EQ(chips[2].box.x + chips[2].box.width, 1811.0f);  // the last chip ends at right
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const kestrin_ui_chip &chip = chips[i];
      // Only the first chip has a detail text. The empty string, the null entry and the missing
      // list must all lead to the same chip without one.
      const bool detailed = detail_list != nullptr && i == 0;
      if (i > 0) {
        EXPECT_FLOAT_EQ(chip.box.x - (chips[i - 1].box.x + chips[i - 1].box.width), 8.0f);
      }
      EXPECT_EQ(chip.box.y, 400.0f);
      EXPECT_EQ(chip.name.width, text_width(kestrin_ui_choice, names[i]));
      // Five below the chip's top. The same five at the bottom make up the 10 in the heights
      // below, and 17 on each side make the 34 in the widths.
      EXPECT_EQ(chip.name.y, 405.0f);
      EXPECT_EQ(chip.name.baseline, 405.0f + name_baseline);
      EXPECT_NEAR(chip.name.x - chip.box.x, chip.box.x + chip.box.width - right_of(chip.name), 0.01f);
      if (detailed) {
        EXPECT_EQ(chip.detail.width, text_width(kestrin_ui_option_size, details[0]));
        EXPECT_EQ(chip.detail.height, detail_height);
        EXPECT_EQ(chip.detail.y, chip.name.y + name_height + 2.0f);
        EXPECT_EQ(chip.detail.baseline, chip.detail.y + detail_baseline);
        EXPECT_NEAR(chip.detail.x - chip.box.x, chip.box.x + chip.box.width - right_of(chip.detail), 0.01f);
        EXPECT_FLOAT_EQ(chip.box.width, std::max(chip.name.width, chip.detail.width) + 34.0f);
        // The detail adds its own height and a gap of 2, so chips in the same row can differ in
        // height while they share their top edge.
        EXPECT_FLOAT_EQ(chip.box.height, name_height + 2.0f + detail_height + 10.0f);
      } else {
        EXPECT_EQ(chip.detail.x, 0.0f);
        EXPECT_EQ(chip.detail.width, 0.0f);
        EXPECT_EQ(chip.detail.height, 0.0f);
        EXPECT_FLOAT_EQ(chip.box.width, chip.name.width + 34.0f);
        EXPECT_FLOAT_EQ(chip.box.height, name_height + 10.0f);
      }
    }
  }
  // The wider text sets the chip's width, the narrower one is centred in it: a long detail under a short name.
  const char *short_name[] = {"On"};
  const char *long_detail[] = {"1920x1080 pixels"};
  kestrin_ui_chip chip;
  pl_choices(short_name, long_detail, 1, 500.0f, 0.0f, &chip);
  EXPECT_FLOAT_EQ(chip.box.width, chip.detail.width + 34.0f);
  EXPECT_FLOAT_EQ(chip.detail.x, chip.box.x + 17.0f);
  EXPECT_GT(chip.name.x, chip.detail.x);
}

TEST_F(UiPageMeasureTest, FramedOptionsAreLaidFromTheLeftTwelveApart) {
  const auto [name_height, name_baseline] = line_box(kestrin_ui_option_name);
  const auto [detail_height, detail_baseline] = line_box(kestrin_ui_option_size);
  // Minimum widths are given as a number of digits and measured in the detail's face, not in the
  // name's.
  const float digit = text_width(kestrin_ui_option_size, "0");
  const char *names[] = {"Balanced", "Sharpest picture"};
  const char *details[] = {"12 MB", "340 MB"};
  const int twelve_then_one[] = {12, 1};
  const struct {
    const int *minimum;
    const char *what;
  } cases[] = {{nullptr, "no minimum"}, {twelve_then_one, "twelve digits, then one"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    kestrin_ui_chip chips[2];
    const float height = pl_framed(names, details, c.minimum, 2, 96.0f, 500.0f, chips);
    // Runs along the row as the layout should: each box starts 12 after the end of the one before,
    // so a widened box pushes the next one to the right.
    float left = 96.0f;
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const kestrin_ui_chip &chip = chips[i];
      EXPECT_FLOAT_EQ(chip.box.x, left);
      EXPECT_EQ(chip.box.y, 500.0f);
      // Here the texts start at the left, 19 in from the frame, while the choice chips centre
      // theirs. With 19 on both sides and 9 above and below, the 38 and 18 below follow.
      EXPECT_FLOAT_EQ(chip.name.x, left + 19.0f);
      EXPECT_EQ(chip.name.y, 509.0f);
      EXPECT_EQ(chip.name.baseline, 509.0f + name_baseline);
      EXPECT_EQ(chip.name.width, text_width(kestrin_ui_option_name, names[i]));
      EXPECT_FLOAT_EQ(chip.detail.x, chip.name.x);
      EXPECT_EQ(chip.detail.y, 509.0f + name_height + 2.0f);
      EXPECT_EQ(chip.detail.baseline, chip.detail.y + detail_baseline);
      EXPECT_EQ(chip.detail.width, text_width(kestrin_ui_option_size, details[i]));
      float detail_room = chip.detail.width;
      // The minimum only raises the room for the detail. The line keeps its measured width, so the
      // text itself does not stretch.
      if (c.minimum != nullptr) detail_room = std::max(detail_room, static_cast<float>(c.minimum[i]) * digit);
      EXPECT_FLOAT_EQ(chip.box.width, std::max(chip.name.width, detail_room) + 38.0f);
      EXPECT_FLOAT_EQ(chip.box.height, name_height + 2.0f + detail_height + 18.0f);
      left = chip.box.x + chip.box.width + 12.0f;
    }
    EXPECT_FLOAT_EQ(height, chips[1].box.height);
  }
  // Twelve digits are wider than either name here, so the minimum widens the first box.
  ASSERT_GT(12.0f * digit, text_width(kestrin_ui_option_name, names[0]));
  kestrin_ui_chip plain[2], raised[2];
  const int minimum[] = {12, 1};
  pl_framed(names, details, nullptr, 2, 0.0f, 0.0f, plain);
  pl_framed(names, details, minimum, 2, 0.0f, 0.0f, raised);
  // The first box is now set by its twelve digits and wider than before. The second asks for one
  // digit, less than its texts already take, and stays as it was.
  EXPECT_FLOAT_EQ(raised[0].box.width, 12.0f * digit + 38.0f);
  EXPECT_GT(raised[0].box.width, plain[0].box.width);
  EXPECT_EQ(raised[1].box.width, plain[1].box.width);
  // Without details: no detail line, and its height counts as 0.
  kestrin_ui_chip bare;
  const float bare_height = pl_framed(names, nullptr, nullptr, 1, 0.0f, 0.0f, &bare);
  EXPECT_EQ(bare.detail.height, 0.0f);
  // The gap of 2 under the name stays even without a detail, unlike in the choice chips, which
  // drop it together with the line.
  EXPECT_FLOAT_EQ(bare_height, name_height + 2.0f + 18.0f);
  EXPECT_EQ(pl_framed(names, details, nullptr, 0, 0.0f, 0.0f, &bare), 0.0f);
}

TEST_F(UiPageMeasureTest, AShiftedOptionMovesItsDetailOnlyWhenItHasOne) {
  const char *names[] = {"Fast", "Accurate"};
  const char *details[] = {"mGBA", nullptr};
  kestrin_ui_chip chips[2];
  pl_choices(names, details, 2, 900.0f, 100.0f, chips);
  // The offsets are relative, so the positions before the shift are kept as the base for the
  // comparison.
  const kestrin_ui_chip before[2] = {chips[0], chips[1]};
  for (kestrin_ui_chip &chip : chips) pl_shift_option(&chip, -30.0f, 45.0f);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chips[i].box.x, before[i].box.x - 30.0f);
    EXPECT_EQ(chips[i].box.y, before[i].box.y + 45.0f);
    EXPECT_EQ(chips[i].box.width, before[i].box.width);
    EXPECT_EQ(chips[i].name.x, before[i].name.x - 30.0f);
    EXPECT_EQ(chips[i].name.y, before[i].name.y + 45.0f);
    EXPECT_EQ(chips[i].name.baseline, before[i].name.baseline + 45.0f);
  }
  EXPECT_EQ(chips[0].detail.x, before[0].detail.x - 30.0f);
  EXPECT_EQ(chips[0].detail.baseline, before[0].detail.baseline + 45.0f);
  // A zero height marks an absent detail. Shifting it anyway would leave -30 and 45 in a line that
  // should be all zeros.
  EXPECT_EQ(std::memcmp(&chips[1].detail, &before[1].detail, sizeof chips[1].detail), 0);  // stays zero
}

TEST_F(UiPageMeasureTest, TheFourByThreeRows) {
  // A row reaches 14 below the given bottom and is at least 100 high. From 200 to 286 that is 86 +
  // 14 = 100, exactly the minimum; one more gives 101, and a bottom of 250 would give 64 and is
  // raised to 100.
  const struct {
    float y, bottom, height;
  } rows[] = {{200.0f, 250.0f, 100.0f}, {200.0f, 286.0f, 100.0f}, {200.0f, 287.0f, 101.0f}, {40.0f, 400.0f, 374.0f}};
  for (const auto &r : rows) {
    kestrin_ui_box box;
    pl_row_4_3(&box, r.y, r.bottom);
    EXPECT_EQ(box.x, 64.0f);
    EXPECT_EQ(box.y, r.y);
    EXPECT_EQ(box.width, 1312.0f);
    EXPECT_EQ(box.height, r.height) << r.bottom;
  }
  // The two arguments are both taken off the full room of 1332: 1332 - 200 - 300 = 832.
  EXPECT_EQ(pl_file_room_4_3(200.0f, 300.0f), 832.0f);
  EXPECT_EQ(pl_file_room_4_3(0.0f, 0.0f), 1332.0f);

  const auto [button_height, button_baseline] = line_box(kestrin_ui_row_button_4_3);
  kestrin_ui_line label, dot;
  const float width = pl_place_button_4_3("Choose patch\xE2\x80\xA6", &label, &dot);
  // The rows run from 64 to 64 + 1312 = 1376, so a button ending at 1356 stands 20 inside the
  // right edge.
  EXPECT_FLOAT_EQ(right_of(dot), 1356.0f);
  EXPECT_FLOAT_EQ(dot.x - right_of(label), 14.0f);
  EXPECT_EQ(label.width, text_width(kestrin_ui_row_button_4_3, "Choose patch\xE2\x80\xA6"));
  EXPECT_FLOAT_EQ(width, 1356.0f - label.x);
  // The button is placed across only; its y of 0 is left for the caller to change once the row's
  // position is known.
  EXPECT_EQ(label.y, 0.0f);
  EXPECT_EQ(dot.y, 0.0f);
  EXPECT_EQ(label.height, button_height);
  EXPECT_EQ(dot.baseline, button_baseline);

  const auto [play_height, play_baseline] = line_box(kestrin_ui_play_4_3);
  const auto [note_height, note_baseline] = line_box(kestrin_ui_row_text_4_3);
  // The empty note tests that its line is still placed, with no width, 24 to the left of Play.
  for (const char *note : {"Ready with 2 mods", ""}) {
    SCOPED_TRACE(note);
    kestrin_ui_box box;
    kestrin_ui_line note_line, play, play_dot;
    pl_play_4_3_row(&box, note, 700.0f, &note_line, &play, &play_dot);
    EXPECT_EQ(box.x, 64.0f);
    EXPECT_EQ(box.y, 700.0f);
    EXPECT_EQ(box.width, 1312.0f);
    EXPECT_EQ(box.height, std::max(100.0f, play_height));
    EXPECT_FLOAT_EQ(right_of(play_dot), 1356.0f);
    EXPECT_EQ(play.width, text_width(kestrin_ui_play_4_3, "Play"));
    EXPECT_FLOAT_EQ(play_dot.x - right_of(play), 24.0f);
    EXPECT_EQ(note_line.width, text_width(kestrin_ui_row_text_4_3, note));
    // Laid from the right like the buttons: the dot ends at 1356, Play stands 24 before it, and
    // the note ends 24 before Play. A longer note therefore grows to the left and never moves
    // Play.
    EXPECT_FLOAT_EQ(play.x - right_of(note_line), 24.0f);
    for (const kestrin_ui_line *line : {&play, &play_dot}) {
      EXPECT_FLOAT_EQ(line->y, 700.0f + (box.height - play_height) / 2.0f);
      EXPECT_FLOAT_EQ(line->baseline, line->y + play_baseline);
    }
    // The note is centred by its own height and Play by its own, so the two lines share a middle
    // and not a baseline.
    EXPECT_FLOAT_EQ(note_line.y, 700.0f + (box.height - note_height) / 2.0f);
    EXPECT_FLOAT_EQ(note_line.baseline, note_line.y + note_baseline);
  }
}

// ---- Page heads ----

std::string joined_lines(const kestrin_ui_wrapped &w) {
  // Puts back the single blank that a wrap took out at each line end, so the wrapped text can be
  // compared with its source without knowing where the lines broke.
  std::string out;
  for (uint32_t i = 0; i < w.count; ++i) out += (i > 0 ? " " : "") + std::string(w.lines[i]);
  return out;
}

TEST_F(UiPageMeasureTest, TheWidePageHeadStacksItsLinesAtX96WithTheTitleAtAPitchOf104) {
  const auto [section_height, section_baseline] = line_box(kestrin_ui_page_section);
  const auto [over_height, over_baseline] = line_box(kestrin_ui_page_over);
  const auto [state_height, state_baseline] = line_box(kestrin_ui_page_state);
  const auto [title_height, title_baseline] = line_box(kestrin_ui_page_title, 104.0f);
  const struct {
    const char *title;
    uint32_t lines;
  } cases[] = {{"Seasons", 1}, {"Temple of Seasons Gifts of Kinomi", 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    kestrin_ui_page_head head;
    // Both designs fill the same record in turn, starting from a pattern, so every field checked
    // below must have been written.
    std::memset(&head, 0x5A, sizeof head);
    for (int design : {0, 2}) {
      kestrin_ui_layout_page_head(design, "Cartridge", "Oracle of", c.title, "Ready", &head);
      EXPECT_EQ(head.section.x, 96.0f);
      EXPECT_EQ(head.section.y, 88.0f);
      EXPECT_EQ(head.section.height, section_height);
      EXPECT_EQ(head.section.baseline, 88.0f + section_baseline);
      EXPECT_EQ(head.section.width, text_width(kestrin_ui_page_section, "Cartridge"));
      EXPECT_EQ(head.over.x, 96.0f);
      // Each line hangs from the one above: 28 under the section comes the over line, directly
      // under it the title, and 20 under the title the state.
      EXPECT_EQ(head.over.y, 88.0f + section_height + 28.0f);
      EXPECT_EQ(head.over.height, over_height);
      EXPECT_EQ(head.over.baseline, head.over.y + over_baseline);
      EXPECT_EQ(head.over.width, text_width(kestrin_ui_page_over, "Oracle of"));
      if (c.lines == 1) {
        ASSERT_EQ(head.title.count, 1u);
      } else {
        ASSERT_GE(head.title.count, 2u);  // how many depends on the face's measures
      }
      EXPECT_EQ(joined_lines(head.title), c.title);  // the over text stays out of the title
      const float title_y = head.over.y + over_height;
      for (uint32_t i = 0; i < head.title.count; ++i) {
        EXPECT_EQ(head.title.boxes[i].x, 96.0f);
        EXPECT_EQ(head.title.boxes[i].y, title_y + 104.0f * static_cast<float>(i));
        EXPECT_EQ(head.title.boxes[i].height, title_height);
        EXPECT_EQ(head.title.boxes[i].baseline, head.title.boxes[i].y + title_baseline);
        if (i < 3) {
          EXPECT_LE(head.title.boxes[i].width, 520.0f);  // the fourth line takes the rest
        }
      }
      // The title counts whole pitches of 104, so a title of one more line moves the state down by
      // exactly 104.
      EXPECT_EQ(head.title.height, 104.0f * static_cast<float>(head.title.count));
      EXPECT_EQ(head.state.x, 96.0f);
      EXPECT_EQ(head.state.y, title_y + head.title.height + 20.0f);
      EXPECT_EQ(head.state.height, state_height);
      EXPECT_EQ(head.state.baseline, head.state.y + state_baseline);
      EXPECT_EQ(head.state.width, text_width(kestrin_ui_page_state, "Ready"));
    }
  }
  // Absent texts are empty lines, still placed.
  kestrin_ui_page_head head;
  // The lines for absent texts keep their natural height, so the title does not jump up when a
  // page has nothing to put above it.
  kestrin_ui_layout_page_head(0, nullptr, nullptr, "Mods", nullptr, &head);
  EXPECT_EQ(head.over.width, 0.0f);
  EXPECT_EQ(head.over.height, over_height);
  EXPECT_EQ(head.state.width, 0.0f);
  EXPECT_EQ(head.state.height, state_height);
}

TEST_F(UiPageMeasureTest, TheFourByThreePageHeadJoinsOracleOfIntoItsTitle) {
  const auto [section_height, section_baseline] = line_box(kestrin_ui_page_section_4_3);
  const auto [state_height, state_baseline] = line_box(kestrin_ui_page_state_4_3);
  // The title lines stand at a pitch of 63 in this design, which is passed here because the box
  // height and baseline are asked for that pitch.
  const auto [title_height, title_baseline] = line_box(kestrin_ui_page_title_4_3, 63.0f);
  const struct {
    const char *over, *title, *expected;
    uint32_t lines;
  } cases[] = {
      {"Oracle of", "Seasons", "Oracle of Seasons", 1},
      {"Oracle of", "", "Oracle of", 1},
      {"Oracle of ", "Ages", "Ages", 1},  // only the exact text joins
      {"Fan game", "Gifts of Kinomi", "Gifts of Kinomi", 1},
      {nullptr, "Display", "Display", 1},
      {"Oracle of", "Seasons, the long way round by the Temple of Seasons and the Tarm Ruins", nullptr, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    kestrin_ui_page_head head;
    std::memset(&head, 0x5A, sizeof head);
    kestrin_ui_layout_page_head(1, "Cartridge", c.over, c.title, "Ready", &head);
    EXPECT_EQ(head.section.x, 64.0f);
    EXPECT_EQ(head.section.y, 28.0f);
    EXPECT_EQ(head.section.height, section_height);
    EXPECT_EQ(head.section.baseline, 28.0f + section_baseline);
    const kestrin_ui_line zero = {};
    // The whole over line must be zero, replacing the pattern set above, so a page can see that
    // there is none.
    EXPECT_EQ(std::memcmp(&head.over, &zero, sizeof zero), 0);  // no over line
    const float title_y = 28.0f + section_height + 4.0f;
    if (c.expected != nullptr) {
      ASSERT_EQ(head.title.count, c.lines);
      EXPECT_EQ(joined_lines(head.title), c.expected);
    } else {
      EXPECT_GE(head.title.count, 2u);
      EXPECT_EQ(joined_lines(head.title), std::string("Oracle of ") + c.title);
    }
    for (uint32_t i = 0; i < head.title.count; ++i) {
      EXPECT_EQ(head.title.boxes[i].x, 64.0f);
      EXPECT_EQ(head.title.boxes[i].y, title_y + 63.0f * static_cast<float>(i));
      EXPECT_EQ(head.title.boxes[i].height, title_height);
      EXPECT_EQ(head.title.boxes[i].baseline, head.title.boxes[i].y + title_baseline);
      EXPECT_LE(head.title.boxes[i].width, 860.0f);
    }
    // Height again in whole pitches, here of 63, and the state follows with a gap of 4, as the
    // title does after the section.
    EXPECT_EQ(head.title.height, 63.0f * static_cast<float>(head.title.count));
    EXPECT_EQ(head.state.x, 64.0f);
    EXPECT_EQ(head.state.y, title_y + head.title.height + 4.0f);
    EXPECT_EQ(head.state.height, state_height);
    EXPECT_EQ(head.state.baseline, head.state.y + state_baseline);
    EXPECT_EQ(head.state.width, text_width(kestrin_ui_page_state_4_3, "Ready"));
  }
  // A state only when one is given: an empty text is a line of width 0, an absent one no line at all.
  kestrin_ui_page_head head;
  kestrin_ui_layout_page_head(1, "Mods", nullptr, "Mods", "", &head);
  EXPECT_EQ(head.state.width, 0.0f);
  EXPECT_EQ(head.state.height, state_height);
  kestrin_ui_layout_page_head(1, "Mods", nullptr, "Mods", nullptr, &head);
  EXPECT_EQ(head.state.height, 0.0f);
  EXPECT_EQ(head.state.y, 0.0f);
  // A joined title longer than the four lines can hold is cut at a character start.
  const std::string long_title = repeat("\xC3\xA9", 700);
  kestrin_ui_layout_page_head(1, "Cartridge", "Oracle of", long_title.c_str(), nullptr, &head);
  ASSERT_GT(head.title.count, 0u);
  // Only the start is fixed: the joined words come first and the title's own text follows,
  // wherever the cut falls.
  EXPECT_EQ(joined_lines(head.title).rfind("Oracle of \xC3\xA9", 0), 0u);
  for (uint32_t i = 0; i < head.title.count; ++i) EXPECT_TRUE(whole_characters(head.title.lines[i])) << i;
}

}  // namespace
}  // namespace page_kit_test
