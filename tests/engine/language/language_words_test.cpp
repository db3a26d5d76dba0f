/*
 * Checks which words a wrap remembers from the texts it learns and how it answers when asked about
 * them. There are two stores: words written whole, looked up with ASCII capitals folded, and words
 * with hyphens, looked up exactly or by the part after their last hyphen. The language decides
 * what goes in, so the same sentence fills both stores in English but only the second in German.
 * Learning has to come before the questions, and a test that counts entries relies on what a new
 * wrap of its language already knows.
 */
#include "engine/language/language_words.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/language/language_wrap.h"
#include "support/wrap_font.h"

namespace language_words_test {
namespace {

constexpr uint32_t en = 0, en_eu = 1, fr = 2, de = 3, it = 4, es = 5;

// A decoded text: '\n' stands for the line break 0x01.
std::string text_of(std::string_view written) {
  std::string text(written);
  for (char &c : text)
    if (c == '\n') c = '\x01';
  return text;
}

// The view carries no terminator, so each call has to pass the size beside this pointer.
const uint8_t *bytes(std::string_view s) { return reinterpret_cast<const uint8_t *>(s.data()); }

struct Wrap {
  kestrin_language_wrap *wrap;
  explicit Wrap(uint32_t language) {
    const kestrin_game_font font = kestrin::test::wrap_font();
    wrap = language_wrap_new(&font, 128, language);
  }
  ~Wrap() { language_wrap_free(wrap); }
  void learn(std::string_view written) {
    const std::string text = text_of(written);
    language_wrap_learn(wrap, bytes(text), text.size());
  }
  int learned(std::string_view word) const { return language_wrap_learned(wrap, bytes(word), word.size()); }
  int tail(std::string_view word) const { return language_wrap_learned_tail(wrap, bytes(word), word.size()); }
  // The two parts are joined before the lookup, which lets a caller ask about a word split at a
  // line end: "AFTER" and "LIFE" find "afterlife".
  int whole(std::string_view first, std::string_view second = {}) const {
    return language_wrap_written_whole(wrap, bytes(first), first.size(), bytes(second), second.size());
  }
};

TEST(LanguageWords, GermanLearnsNoWordWrittenWholeButItsHyphenatedWords) {
  Wrap german(de);
  ASSERT_NE(german.wrap, nullptr);
  german.learn("Das Tokay-Glasauge liegt im\nSand.");
  // Zero holds only because a new German wrap also starts without the closed compounds that an
  // English one brings.
  EXPECT_EQ(german.wrap->words.whole_count, 0u);
  EXPECT_EQ(german.whole("Sand"), 0);
  EXPECT_EQ(german.learned("Tokay-Glasauge"), 1);
  EXPECT_EQ(german.tail("Glasauge"), 1);
  // Only the part behind the hyphen is a tail; the front of the compound is not.
  EXPECT_EQ(german.tail("Tokay"), 0);
  Wrap english(en);
  english.learn("Das Tokay-Glasauge liegt im\nSand.");
  EXPECT_EQ(english.whole("Sand"), 1);
  EXPECT_EQ(english.whole("liegt"), 1);
  EXPECT_EQ(english.learned("Tokay-Glasauge"), 1);
}

TEST(LanguageWords, AWordBrokenAtALineEndTeachesNeitherHalf) {
  Wrap w(en);
  w.learn("a shiny seashell here");
  // Both halves touch the break and are left out, while "the" and "there" on the same two lines
  // are learned as usual.
  w.learn("the sea-\nshell there");
  EXPECT_EQ(w.whole("seashell"), 1);
  EXPECT_EQ(w.whole("sea"), 0);
  EXPECT_EQ(w.whole("shell"), 0);
  EXPECT_EQ(w.whole("the"), 1);
  EXPECT_EQ(w.whole("there"), 1);
  // Broken after its hyphen at a line end, a compound teaches nothing hyphenated either.
  EXPECT_EQ(w.learned("sea-"), 0);
  EXPECT_EQ(w.wrap->words.hyphenated_count, 0u);
}

TEST(LanguageWords, HyphenatedRunsOfTwentyFourBytesAreNotLearned) {
  Wrap w(fr);
  // Eleven letters, a hyphen and eleven letters make 23 bytes, the longest run that is kept.
  const std::string twenty_three = "abcdefghijk-mnopqrstuvw";
  const std::string twenty_four = "abcdefghijk-mnopqrstuvwx";
  ASSERT_EQ(twenty_three.size(), 23u);
  w.learn(twenty_three + " " + twenty_four);
  EXPECT_EQ(w.learned(twenty_three), 1);
  EXPECT_EQ(w.learned(twenty_four), 0);
  EXPECT_EQ(w.wrap->words.hyphenated_count, 1u);
  // A command ends a run; its parameter is never read as a letter or a hyphen.
  w.learn(std::string("x-y\x09-z"));
  // The byte 0x09 takes the hyphen as its parameter, so the run ends at "x-y" and the z after it
  // starts afresh.
  EXPECT_EQ(w.learned("x-y"), 1);
  EXPECT_EQ(w.learned("x-y-z"), 0);
  // Learned once, exactly and with its length.
  w.learn(twenty_three);
  // The two entries are the run of 23 bytes and "x-y"; learning the first again adds none.
  EXPECT_EQ(w.wrap->words.hyphenated_count, 2u);
  EXPECT_EQ(w.learned("x-"), 0);
  EXPECT_EQ(w.learned(""), 0);
}

TEST(LanguageWords, WrittenWholeFoldsAsciiCapitalsOnly) {
  Wrap w(es);
  w.learn("Afterlife \x82toile");
  EXPECT_EQ(w.whole("afterlife"), 1);
  EXPECT_EQ(w.whole("AFTER", "LIFE"), 1);
  EXPECT_EQ(w.whole("", "Afterlife"), 1);
  EXPECT_EQ(w.whole("\x82toile"), 1);
  EXPECT_EQ(w.whole("\xa2toile"), 0);  // an accented capital and its small letter are two words
  EXPECT_EQ(w.whole(""), 0);
  EXPECT_EQ(w.whole("after", "lifeafterlifeafterlifeaf"), 0);  // over 23 bytes joined
}

TEST(LanguageWords, TailIsTheWordAfterTheLastHyphen) {
  Wrap w(de);
  w.learn("Ober-Tokay-Glasauge und Jung-Frau");
  EXPECT_EQ(w.tail("Glasauge"), 1);
  // The learned word has two hyphens, and its tail starts after the second, so a tail never holds
  // a hyphen itself.
  EXPECT_EQ(w.tail("Tokay-Glasauge"), 0);
  EXPECT_EQ(w.tail("Frau"), 1);
  EXPECT_EQ(w.tail("Glas"), 0);
  EXPECT_EQ(w.tail(""), 0);
  EXPECT_EQ(w.tail("abcdefghijklmnopqrstuvwx"), 0);
}

TEST(LanguageWords, WrittenWholeTableGrowsPastItsFirstSlots) {
  Wrap w(it);  // no closed compounds and no learning: the table holds only what is written here
  std::string word = "aaaa";
  for (int i = 0; i < 1500; ++i) {
    // The first three letters count in base 26 and the fourth stays 'a', which makes the 1500
    // words distinct: i = 27 gives "bbaa".
    word[0] = static_cast<char>('a' + i % 26);
    word[1] = static_cast<char>('a' + i / 26 % 26);
    word[2] = static_cast<char>('a' + i / 676);
    language_wrap_write_whole(w.wrap, bytes(word), word.size());
    if (i == 0) {
      EXPECT_EQ(w.wrap->words.whole_capacity, 1024u);
    }
  }
  EXPECT_EQ(w.wrap->words.whole_count, 1500u);
  EXPECT_EQ(w.wrap->words.whole_capacity, 4096u);
  // Asks for each word again after the growth, since an entry left behind when the slots move
  // would still be counted but no longer found.
  for (int i = 0; i < 1500; ++i) {
    word[0] = static_cast<char>('a' + i % 26);
    word[1] = static_cast<char>('a' + i / 26 % 26);
    word[2] = static_cast<char>('a' + i / 676);
    ASSERT_EQ(w.whole(word), 1) << word;
  }
  EXPECT_EQ(w.whole("zzzz"), 0);
  // Lengths outside 1 to 23 and words already there change nothing.
  language_wrap_write_whole(w.wrap, bytes("AAAA"), 4);
  language_wrap_write_whole(w.wrap, bytes(""), 0);
  language_wrap_write_whole(w.wrap, bytes("abcdefghijklmnopqrstuvwx"), 24);
  // "AAAA" folds to "aaaa", the word written for i = 0, and the lengths 0 and 24 lie just outside
  // the range.
  EXPECT_EQ(w.wrap->words.whole_count, 1500u);
}

TEST(LanguageWords, NewWrapKnowsTheClosedCompoundsOfEnglishAndTheCompoundRule) {
  for (uint32_t language = 0; language < 6; ++language) {
    Wrap w(language);
    ASSERT_NE(w.wrap, nullptr);
    const int english = language == en || language == en_eu ? 1 : 0;
    EXPECT_EQ(w.whole("afterlife"), english) << language;
    EXPECT_EQ(w.whole("head", "stone"), english) << language;
    EXPECT_EQ(w.whole("UnderWater"), english) << language;
    // The three compounds asked for above are the whole of what an English wrap starts with.
    EXPECT_EQ(w.wrap->words.whole_count, english != 0 ? 3u : 0u);
    EXPECT_EQ(w.wrap->compound, language == de || language == it ? 1u : 0u) << language;
  }
}

}  // namespace
}  // namespace language_words_test
