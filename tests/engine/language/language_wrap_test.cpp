/*
 * Checks how a wrap lays out the lines of an encoded text again within a width in pixels, and the
 * helpers that count boxes, find continued texts and measure lines. Texts are written in a short
 * hand that T turns into bytes; a wrap may learn some first, then lay runs the layout and returns
 * its answer with the bytes written. Pages are taken up one by one, so a text can come back with
 * some pages broken anew and others copied. The last test lays out a synthetic corpus and measures
 * each resulting line with line_fits, which does not use the breaker.
 */
#include "engine/language/language_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/wrap_font.h"

namespace language_wrap_test {
namespace {

constexpr uint32_t en = 0, fr = 2, de = 3;

// Texts in a short hand: '\n' a line break, '|' the end of a box (0x0C 0x18), '^' a choice (0x0C 0x10), '{' the
// colour 1 and '}' the colour 0 (0x09), '@' a name (0x0A 0x00), '#' a number (0x0C 0x08); the text's 0x00 is
// added.
std::vector<uint8_t> T(std::string_view hand) {
  std::vector<uint8_t> text;
  for (const char c : hand) {
    switch (c) {
      case '\n':
        text.push_back(0x01);
        break;
      case '|':
        // Commands take two bytes, the second being a parameter, so code that walks a text must
        // step over both.
        text.insert(text.end(), {0x0C, 0x18});
        break;
      case '^':
        text.insert(text.end(), {0x0C, 0x10});
        break;
      case '{':
        text.insert(text.end(), {0x09, 0x01});
        break;
      case '}':
        text.insert(text.end(), {0x09, 0x00});
        break;
      case '@':
        text.insert(text.end(), {0x0A, 0x00});
        break;
      case '#':
        text.insert(text.end(), {0x0C, 0x08});
        break;
      default:
        // Bytes written as escapes pass through here unchanged, which is how a case adds commands
        // without a sign of their own, such as 0x07 0x05.
        text.push_back(static_cast<uint8_t>(c));
    }
  }
  // A view made from a string literal stops before its terminator, so the end byte has to be added
  // by hand.
  text.push_back(0x00);
  return text;
}

struct Wrap {
  kestrin_language_wrap *wrap;
  Wrap(uint32_t pixels, uint32_t language) {
    const kestrin_game_font font = kestrin::test::wrap_font();
    wrap = language_wrap_new(&font, pixels, language);
  }
  ~Wrap() { language_wrap_free(wrap); }
  void learn(const std::vector<uint8_t> &text) { language_wrap_learn(wrap, text.data(), text.size()); }
};

struct Laid {
  int answer;
  std::vector<uint8_t> text;
};

Laid lay(const Wrap &w, const std::vector<uint8_t> &text) {
  // The filler makes bytes that were never written stand out if the reported length runs past the
  // layout.
  std::vector<uint8_t> out(4096, 0xEE);
  // Preset to a wrong length: a call that fails without setting it to 0 would return 99 bytes and
  // miss the check for an empty text.
  size_t length = 99;
  const int answer = language_wrap_text(w.wrap, text.data(), text.size(), out.data(), out.size(), &length);
  out.resize(length);
  return {answer, out};
}

// One layout to try. Narrow widths force a choice between breaks, while at 128 pixels short words
// usually join into one line and show what happens to hyphens and kept pages.
struct Case {
  const char *what;
  uint32_t language, pixels;
  const char *learned;  // a text the wrap learns first, or none
  const char *text;
  // 0 leaves the text as it was, 1 gives a new layout, and 2 means that no layout holds it, for
  // instance when it would need one more box.
  int answer;
  const char *laid;  // the text laid out again, for answer 1
};

// A page with a single line break is left alone, so most cases carry a second one. The costs show
// best in pairs. At 60 pixels "aaaaaa." is followed by a break, since a full stop makes it free.
// With the same words in colour that break would fall inside the phrase and pay 4096, so the line
// runs on and breaks after "bbbb" for 900. An extra line is taken only when it saves more than
// 1600; at exactly that saving the fewer lines stay.
const Case layout_cases[] = {
    {"one page with one line break and no end of box", en, 128, nullptr, "abc def\nghi", 0, nullptr},
    {"the same with a second line break", en, 128, nullptr, "ab\ncd\nef", 1, "ab cd ef"},
    {"a page with a choice is copied, the others broken", en, 128, nullptr, "ab\ncd\ne|\nx\ny^\nz", 1,
     "ab cd e|\nx\ny^\nz"},
    {"an end of box followed by a character", en, 128, nullptr, "ab\ncd\ne|x", 0, nullptr},
    {"an end of box followed by the text's end", en, 128, nullptr, "ab\ncd\ne|", 1, "ab cd e|"},
    {"German joins a word broken by its syllables", de, 128, nullptr, "Das Glas-\nauge ist\nda.", 1,
     "Das Glasauge ist da."},
    {"German keeps the hyphen before a capital", de, 128, nullptr, "Ein Tokay-\nGlasauge\nda.", 1,
     "Ein Tokay-Glasauge da."},
    {"German keeps a learned compound's hyphen", de, 128, "Das Tokay-glasauge.", "Ein Ober-\nglasauge\nda.", 1,
     "Ein Ober-glasauge da."},
    {"English joins a word written whole", en, 128, nullptr, "The after-\nlife is\nnear.", 1, "The afterlife is near."},
    {"English keeps a compound whose part stands alone", en, 128, "Look at the sea.", "The sea-\nshell\nshone.", 1,
     "The sea-shell shone."},
    {"English joins a compound whose parts never stand alone", en, 128, nullptr, "The sea-\nshell\nshone.", 1,
     "The seashell shone."},
    {"two hyphens keep both", fr, 128, nullptr, "Oui--\nnon\nsi", 1, "Oui--non si"},
    {"a break after a full stop pays no 900", en, 60, nullptr, "aaaaaa.\nbbbb\ncccc", 1, "aaaaaa.\nbbbb cccc"},
    {"a break after a word pays 900", en, 60, nullptr, "aaaaaaa\nbbbb\ncccc", 1, "aaaaaaa bbbb\ncccc"},
    {"a break inside a coloured phrase pays 4096", en, 60, nullptr, "{aaaaaa.\n}bbbb\ncccc", 1, "{aaaaaa. }bbbb\ncccc"},
    {"a line of 65 glyphs is never a candidate", en, 256, nullptr,
     "x\n............................................................@\ny", 2, nullptr},
    {"a line of 64 glyphs is one", en, 256, nullptr,
     "x\n...........................................................@\ny", 0, nullptr},
    {"a layout needing one more box", en, 40, nullptr, "aaaa bbbb cccc\ndddd\neeee", 2, nullptr},
    {"a word wider than 8 pixels", en, 8, nullptr, "aaaa\nbb\ncc", 2, nullptr},
    {"two spaces keep their page", en, 128, nullptr, "ab  cd\nef\ngh", 0, nullptr},
    {"a line beginning with a space keeps the page before it", en, 128, nullptr, "ab\n cd|\nab\ncd\nef", 1,
     "ab\n cd|\nab cd ef"},
    {"a page beginning with a line break is kept", en, 128, nullptr, "ab\ncd|\n\nab\ncd\nef", 1,
     "ab cd|\n\nab\ncd\nef"},
    {"a name and a number are measured as widest glyphs", en, 64, nullptr, "@ and\n# and\nab", 1, "@ and\n# and ab"},
    {"a text continued with another is copied from the page on", en, 128, nullptr, "ab\ncd\nef|\ngh\nij\x07\x05", 1,
     "ab cd ef|\ngh\nij\x07\x05"},
    {"a dictionary reference keeps its page", en, 128, nullptr, "ab\ncd\x02\x05\nef", 0, nullptr},
    {"the text begins with its end", en, 128, nullptr, "", 0, nullptr},
    {"equal costs: the line starting at the lower piece wins", en, 128, nullptr, "AAaaaaaaaaaaaaa.\nM\ncccccccc", 1,
     "AAaaaaaaaaaaaaa.\nM cccccccc"},
    {"one line more when it costs more than 1600 less", en, 128, nullptr,
     "aaaaaaaaa.\n{AAAAbbbbbbbbbbb\n}CCccccc.\n{DDDDDDDDDDDDd\n}EEEEeee.\nff", 1,
     "aaaaaaaaa.\n{AAAAbbbbbbbbbbb }CCccccc.\n{DDDDDDDDDDDDd }EEEEeee.\nff"},
    {"a tie with the line more keeps the fewer lines", en, 128, nullptr,
     "aaaaaaa.\n{AAAAbbbbbbbbbbb\n}CCccccc.\n{DDDDDDDDDDDDd\n}EEEEeee.\nff", 1,
     "aaaaaaa. {AAAAbbbbbbbbbbb\n}CCccccc. {DDDDDDDDDDDDd\n}EEEEeee. ff"},
    {"the fewer lines when the line more costs more", en, 128, nullptr,
     "aaaaaa.\n{AAAAbbbbbbbbbbb\n}CCccccc.\n{DDDDDDDDDDDDd\n}EEEEeee.\nff", 1,
     "aaaaaa. {AAAAbbbbbbbbbbb\n}CCccccc. {DDDDDDDDDDDDd\n}EEEEeee. ff"},
    {"a line that fits one colour and not the other is not a candidate", en, 24, nullptr, "ab\n{cd}\nef", 1,
     "ab\n{cd} ef"},
    {"a known colour measures one line", en, 24, nullptr, "}ab\n{cd}\nef", 1, "}ab {cd}\nef"},
};

TEST(LanguageWrap, LaysTextsOutAsTheRulesSay) {
  for (const Case &c : layout_cases) {
    // Each case gets a fresh wrap, because learned words change the result: once "sea" has been
    // seen alone, "sea-\nshell" keeps its hyphen, and the next case expects "seashell".
    Wrap w(c.pixels, c.language);
    ASSERT_NE(w.wrap, nullptr) << c.what;
    if (c.learned != nullptr) w.learn(T(c.learned));
    const std::vector<uint8_t> text = T(c.text);
    const Laid laid = lay(w, text);
    EXPECT_EQ(laid.answer, c.answer) << c.what;
    if (c.answer == language_wrap_laid_out) {
      // T adds the end byte to the expected text too, so the layout must carry its own 0x00.
      EXPECT_EQ(laid.text, T(c.laid)) << c.what;
    } else {
      // The other two answers must report a length of 0, leaving the caller to use the text it
      // passed in.
      EXPECT_TRUE(laid.text.empty()) << c.what;
    }
  }
}

TEST(LanguageWrap, TextsOverFourKibibytesAreNotTakenUp) {
  Wrap w(128, en);
  std::vector<uint8_t> text = T("ab\ncd\nef");
  const Laid short_one = lay(w, text);
  EXPECT_EQ(short_one.answer, language_wrap_laid_out);
  // Takes off the end byte, fills up with letters and ends the text again, which gives exactly
  // 4096 bytes with the 0x00 counted.
  text.pop_back();
  text.resize(4096, 'a');
  text.back() = 0x00;
  std::vector<uint8_t> over = text;
  // One letter in front makes 4097 bytes, the first size that is turned away.
  over.insert(over.begin(), 'a');
  EXPECT_EQ(lay(w, over).answer, language_wrap_unchanged);
  EXPECT_EQ(lay(w, {}).answer, language_wrap_unchanged);
  // An end of box that ends the buffer.
  std::vector<uint8_t> unended = T("ab\ncd\ne|\nf\ng\nh|");
  // Without its last byte the text stops right after 0x0C 0x18. It is then left unchanged, and
  // putting the 0x00 back is enough to have it laid out.
  unended.pop_back();
  EXPECT_EQ(lay(w, unended).answer, language_wrap_unchanged);
  unended.push_back(0x00);
  EXPECT_EQ(lay(w, unended).answer, language_wrap_laid_out);
  // 4096 bytes are taken up (a word of 4000 letters cannot be laid out at 128 pixels).
  EXPECT_EQ(lay(w, text).answer, language_wrap_not_held);
}

TEST(LanguageWrap, PagesAreRecordedUpToTheCapacityWhileTheCountGoesOn) {
  Wrap w(128, en);
  const std::vector<uint8_t> text = T("ab\ncd\nef|\ng\nh\ni|\nx\ny^|\nk\nl\nm");
  std::vector<uint8_t> out(4096);
  size_t length = 0;
  // There is room for two pages although three are laid out. The value 77 is none of the expected
  // offsets, so an entry left unwritten would show.
  uint32_t starts[2] = {77, 77}, ends[2] = {77, 77}, count = 0;
  ASSERT_EQ(language_wrap_text_pages(w.wrap, text.data(), text.size(), out.data(), out.size(), &length, starts, ends, 2,
                                     &count),
            language_wrap_laid_out);
  out.resize(length);
  EXPECT_EQ(out, T("ab cd ef|\ng h i|\nx\ny^|\nk l m"));
  // The count exceeds the capacity of 2, so a caller must compare the two before it reads the
  // arrays.
  EXPECT_EQ(count, 3u);  // the kept page with the choice is not one laid out
  EXPECT_EQ(starts[0], 0u);
  // Offsets refer to the output, and the end is exclusive: "ab cd ef" takes 8 bytes and the end of
  // box 2, which gives 10. The line break between the pages is byte 10, so the next page starts at
  // 11.
  EXPECT_EQ(ends[0], 10u);
  EXPECT_EQ(starts[1], 11u);
  EXPECT_EQ(ends[1], 18u);
  uint32_t all_starts[4], all_ends[4];
  ASSERT_EQ(language_wrap_text_pages(w.wrap, text.data(), text.size(), out.data(), 4096, &length, all_starts, all_ends,
                                     4, &count),
            language_wrap_laid_out);
  EXPECT_EQ(count, 3u);
  // The kept page takes bytes 19 to 25 and a line break follows it. The third page therefore
  // starts at 27, and its 5 bytes end at 32, where the 0x00 stands.
  EXPECT_EQ(all_starts[2], 27u);
  EXPECT_EQ(all_ends[2], 32u);
  // An output too small to hold the layout: not held, and nothing reported.
  EXPECT_EQ(language_wrap_text_pages(w.wrap, text.data(), text.size(), out.data(), 12, &length, all_starts, all_ends, 4,
                                     &count),
            language_wrap_not_held);
  // The call before left 33 and 3 here, so both zeros were written by the call that failed.
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(count, 0u);
}

TEST(LanguageWrap, BoxesCountTwoLinesEachPage) {
  // Lines are paired within their page and an odd one takes a box to itself. In the text with
  // three pages these give 1 box for "ab", 2 for the three lines after it and 1 for "ij", 4 in
  // all. Counting stops at 0x07, so the lines behind it add none.
  const struct {
    const char *text;
    uint32_t boxes;
  } cases[] = {
      {"ab", 1},  {"ab\ncd", 1}, {"ab\ncd\nef", 2},         {"ab|\ncd\nef\ngh|\nij", 4}, {"", 0},
      {"ab|", 1}, {"ab|cd", 2},  {"ab\x07\x03\ncd\nef", 1}, {"a\nb\nc\nd\ne", 3},
  };
  for (const auto &c : cases) {
    const std::vector<uint8_t> text = T(c.text);
    EXPECT_EQ(language_text_boxes(text.data(), text.size()), c.boxes) << c.text;
  }
  // With no 0x00 in the buffer the size ends the count: three lines need two boxes.
  const uint8_t unended[] = {'a', 0x01, 'b', 0x01, 'c'};
  EXPECT_EQ(language_text_boxes(unended, sizeof unended), 2u);
  EXPECT_EQ(language_text_boxes(unended, 0), 0u);
}

TEST(LanguageWrap, InlineTargetsAreTheTextsShownOrContinuedWith) {
  const struct {
    // The lengths are given because many of these texts hold a 0x00, where a plain string would be
    // cut short.
    std::string_view text;
    // Recording stops when the output is full and the count stops with it: three targets with room
    // for 2 answer 2.
    uint32_t capacity;
    // Targets in the order they are met. In the text with 2, 3 and 4 the 0x07 records 3 and ends
    // the reading, so 4 is not seen, while 0x0F lets it go on. A parameter of 0xFC is passed over
    // and 0xFB is recorded.
    std::vector<uint8_t> targets;
  } cases[] = {
      {std::string_view("\x07\x05\x00", 3), 8, {}},  // at a line start before the end: passed over
      {std::string_view("\x0f\x05\x01"
                        "ab\x0f\x06\x00",
                        8),
       8,
       {6}},  // before a line break: passed over
      {std::string_view("\x07\x05"
                        "ab\x00",
                        5),
       8,
       {}},  // followed by text: ends unrecorded
      {std::string_view("\x0f\x03"
                        "ab\x00",
                        5),
       8,
       {3}},
      {std::string_view("ab\x07\x05", 4), 8, {5}},  // the last two bytes, inside a line
      {std::string_view("\x0f\x04", 2), 8, {}},     // the last two bytes, at a line start
      {std::string_view("ab\x0f\xfc\x0f\xfb\x00", 7), 8, {0xFB}},
      {std::string_view("a\x0f\x01\x0f\x02\x0f\x03\x00", 8), 2, {1, 2}},
      {std::string_view("ab\x08\x00\x0f\x02\x00", 7), 8, {}},
      {std::string_view("ab\x00\x0f\x02", 5), 8, {}},
      {std::string_view("ab\x0f\x02\x07\x03\x0f\x04\x00", 9), 8, {2, 3}},
      {std::string_view("ab\x01\x0f\x02"
                        "cd\x00",
                        8),
       8,
       {2}},
      {std::string_view("ab\x0f", 3), 8, {}},
  };
  for (const auto &c : cases) {
    uint8_t out[8] = {};
    const auto *bytes = reinterpret_cast<const uint8_t *>(c.text.data());
    const uint32_t count = language_text_inline_targets(bytes, c.text.size(), out, c.capacity);
    // Building the vector from the returned count checks the number of targets along with their
    // values.
    EXPECT_EQ(std::vector<uint8_t>(out, out + count), c.targets) << testing::PrintToString(c.text);
  }
}

TEST(LanguageWrap, FitsMeasuresEveryLineUnderBothColours) {
  Wrap w(24, en);
  // One line that does not fit is enough for 0, wherever it stands. Measuring ends at 0x07, which
  // is why the long run of letters behind it does no harm.
  const struct {
    const char *text;
    int fits;
  } cases[] = {
      {"ab\ncd", 1},
      {"ab{cd", 0},  // the unknown colour may be the other one: c moves to the next tile
      {"}ab{cd", 1},
      {"ab\n}ab{cd", 1},
      {"aaaaa", 1},
      {"aaaaaa", 0},
      {"aaaa\naaaaaa", 0},
      {"aaaa\x07\x02"
       "aaaaaaa",
       1},
  };
  for (const auto &c : cases) {
    const std::vector<uint8_t> text = T(c.text);
    EXPECT_EQ(language_wrap_fits(w.wrap, text.data(), text.size()), c.fits) << c.text;
  }
  // The full width of 256 pixels leaves the number of glyphs as the limit that decides.
  Wrap wide(256, en);
  // The name is measured as five letters, so 59 dots and a name are 64 glyphs, the most a line may
  // have; one more dot makes 65.
  const std::vector<uint8_t> sixty_four = T(std::string(59, '.') + "@");
  const std::vector<uint8_t> sixty_five = T(std::string(60, '.') + "@");
  EXPECT_EQ(language_wrap_fits(wide.wrap, sixty_four.data(), sixty_four.size()), 1);
  EXPECT_EQ(language_wrap_fits(wide.wrap, sixty_five.data(), sixty_five.size()), 0);
}

// Names and numbers are measured with these two glyphs, so the choice decides how much room they
// get. The advance is compared first, and for letters the ink settles a tie.
TEST(LanguageWrap, WidestLetterAndDigitFollowTheFont) {
  kestrin_game_font font = kestrin::test::wrap_font();
  kestrin_language_wrap *w = language_wrap_new(&font, 128, en);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->widest_letter, 'M');  // 'W' advances as far with as much ink: the first stays
  EXPECT_EQ(w->widest_digit, '0');
  language_wrap_free(w);
  font.width['W'] = 7;  // as far, with more ink
  font.width['3'] = 6;  // a digit with more ink only is not wider
  // The larger advance makes '7' win, whatever ink '3' was given above.
  font.advance['7'] = 7;
  w = language_wrap_new(&font, 128, en);
  EXPECT_EQ(w->widest_letter, 'W');
  EXPECT_EQ(w->widest_digit, '7');
  language_wrap_free(w);
  font.advance['@'] = 9;  // any code from 33 to 126 counts
  // This code advances furthest of all but lies above 126, so it must not be chosen.
  font.advance[0xC0] = 12;
  w = language_wrap_new(&font, 128, en);
  EXPECT_EQ(w->widest_letter, '@');
  language_wrap_free(w);
}

TEST(LanguageWrap, NewRefusesWidthsAndCodesOutsideItsRange) {
  const kestrin_game_font font = kestrin::test::wrap_font();
  // Widths run from 1 to 256 pixels: 0 and 257 are the nearest values outside, and the loop
  // further down takes both ends.
  for (uint32_t pixels : {0u, 257u, 1000u}) EXPECT_EQ(language_wrap_new(&font, pixels, en), nullptr) << pixels;
  EXPECT_EQ(language_wrap_new(&font, 128, 6), nullptr);
  EXPECT_EQ(language_wrap_new(nullptr, 128, en), nullptr);
  for (uint32_t pixels : {1u, 8u, 256u}) {
    kestrin_language_wrap *w = language_wrap_new(&font, pixels, en);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pixels, pixels);
    language_wrap_free(w);
  }
  language_wrap_free(nullptr);
}

// One line measured glyph by glyph on fresh pens, apart from the breaker: under 0x80 and 0x81 when the colour it
// starts under is not known. True when every glyph lies inside the width and there are at most 64.
bool line_fits(const kestrin_game_font &font, uint32_t pixels, const std::vector<uint8_t> &line, uint8_t first,
               uint8_t second, uint8_t widest_letter, uint8_t widest_digit) {
  // Both possible colours are tried, and the line has to fit under each. When the colour is known
  // the caller passes it twice.
  for (const uint8_t start : {first, second}) {
    // The pen and the attribute start anew for each colour, since both change as glyphs are
    // placed.
    kestrin_text_pen pen{};
    uint8_t attribute = start;
    uint32_t glyphs = 0;
    bool fits = true;
    const auto place = [&](uint8_t code, int kept) {
      uint32_t x = 0, column = 0, width = 0;
      kestrin_text_place(&pen, &font, code, attribute, kept, &x, &column, &width);
      // The first comparison is needed for a glyph without width: at x equal to the line's width
      // the second alone would let it pass.
      fits = fits && x < pixels && x + width <= pixels;
      ++glyphs;
    };
    for (size_t at = 0; at < line.size(); ++at) {
      const uint8_t byte = line[at];
      if (byte >= 0x10) {
        place(byte, 0);
        continue;
      }
      // 0x00 and 0x01 take no parameter and place nothing, and a command that ends the line has no
      // parameter to read.
      if (byte < 0x02 || at + 1 >= line.size()) continue;
      const uint8_t parameter = line[++at];
      if (byte == 0x0A && parameter <= 1) {
        for (int i = 0; i < 5; ++i) place(widest_letter, 0);
      } else if (byte == 0x0C && ((parameter >> 3) == 1 || (parameter >> 3) == 6)) {
        // A shift by 3 groups parameters by eight, so 0x08 to 0x0F and 0x30 to 0x37 stand for
        // numbers. The end of box, 0x18, shifts to 3 and places nothing.
        for (int i = 0; i < 3; ++i) place(widest_digit, 0);
      } else if (byte == 0x06) {
        // Here the parameter is itself the code of a glyph, so it takes up room like a letter.
        place(parameter, 1);
      } else if (byte == 0x09 && (parameter < 5 || parameter >= 0x80)) {
        // Parameters 0 and 1 share one attribute and 2 to 4 the other, values from 0x80 on are
        // taken as they are, and 5 to 0x7F leave the colour alone.
        attribute = parameter < 2 ? 0x80 : parameter < 5 ? 0x81 : parameter;
      }
    }
    if (!fits || glyphs > 64) return false;
  }
  return true;
}

TEST(LanguageWrapCorpus, LaidOutTextsKeepTheirBytesAndFitEveryLine) {
  const kestrin_game_font font = kestrin::test::wrap_font();
  for (const uint32_t pixels : {64u, 96u, 128u, 160u, 256u}) {
    kestrin_language_wrap *wrap = language_wrap_new(&font, pixels, 0);
    ASSERT_NE(wrap, nullptr);
    std::vector<std::vector<uint8_t>> texts;
    for (uint32_t i = 0; i < 400; ++i) texts.push_back(kestrin::test::wrap_synthetic_text(i));
    // The whole corpus is learned before any text is laid out, so each layout draws on the same
    // words whatever its place in the list.
    for (const auto &text : texts) language_wrap_learn(wrap, text.data(), text.size());
    uint32_t laid_out = 0;
    for (const auto &text : texts) {
      const Laid laid = [&] {
        std::vector<uint8_t> out(4096);
        size_t length = 0;
        const int answer = language_wrap_text(wrap, text.data(), text.size(), out.data(), out.size(), &length);
        out.resize(length);
        return Laid{answer, out};
      }();
      if (laid.answer != language_wrap_laid_out) continue;
      ++laid_out;
      // Every byte but spaces, line breaks and hyphens stays, in order.
      const auto strip = [](const std::vector<uint8_t> &t) {
        std::vector<uint8_t> s;
        for (size_t at = 0; at < t.size(); ++at) {
          // A command is copied with its parameter, since a parameter may equal a byte dropped
          // below: in 0x09 0x01 the 0x01 is a colour and not a line break.
          if (t[at] >= 0x02 && t[at] <= 0x0F && at + 1 < t.size()) {
            s.insert(s.end(), {t[at], t[at + 1]});
            ++at;
          } else if (t[at] != ' ' && t[at] != 0x01 && t[at] != '-') {
            s.push_back(t[at]);
          }
        }
        return s;
      };
      ASSERT_EQ(strip(laid.text), strip(text));
      // A layout may save boxes but must not need more than the text did before.
      EXPECT_LE(language_text_boxes(laid.text.data(), laid.text.size()), language_text_boxes(text.data(), text.size()));
      // Each line fits when measured apart, the colour carried from line to line as the game carries it.
      uint8_t first = 0x80, second = 0x81;
      std::vector<uint8_t> line;
      for (size_t at = 0; at < laid.text.size() && laid.text[at] != 0x00; ++at) {
        const uint8_t byte = laid.text[at];
        if (byte == 0x01) {
          ASSERT_TRUE(line_fits(font, pixels, line, first, second, wrap->widest_letter, wrap->widest_digit)) << pixels;
          // Runs after the line has been measured, since a colour set within it holds for the
          // lines that follow. From then on both starts are the same, and the last colour in the
          // line wins.
          for (size_t i = 0; i + 1 < line.size(); ++i) {
            if (line[i] == 0x09) first = second = line[i + 1] < 2 ? 0x80 : 0x81;
            // Steps over the parameter, so that one equal to 0x09 is not read as a colour command.
            if (line[i] >= 0x02 && line[i] <= 0x0F) ++i;
          }
          line.clear();
          continue;
        }
        line.push_back(byte);
        // The parameter joins the line together with its command. Left to the loop, a 0x01 there
        // would split the line and a 0x00 would end the text.
        if (byte >= 0x02 && byte <= 0x0F && at + 1 < laid.text.size()) line.push_back(laid.text[++at]);
      }
      // The last line ends with the text and not with a line break, so the loop has not measured
      // it.
      ASSERT_TRUE(line_fits(font, pixels, line, first, second, wrap->widest_letter, wrap->widest_digit)) << pixels;
    }
    // Texts that are not laid out are skipped above, so without this floor the test could pass
    // having checked nothing.
    EXPECT_GT(laid_out, pixels >= 128 ? 300u : 20u) << pixels;  // narrower lines need more boxes for many
    language_wrap_free(wrap);
  }
}

}  // namespace
}  // namespace language_wrap_test
