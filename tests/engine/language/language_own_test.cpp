/*
 * Checks how written text with escapes is encoded into the game's font bytes, and reads the texts
 * that the port brings itself. The encode helper runs language_text_encode into a marked buffer,
 * so each test compares only bytes that were reported as written. The rows of own texts are read
 * in order, encoded and measured against the classic box, then looked up by key and language
 * through language_own_text, which returns them already encoded.
 */
#include "engine/language/language_own.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/language/language_rules.h"
#include "game/text.h"

namespace language_own_test {
namespace {

using Bytes = std::vector<uint8_t>;

int encode(std::string_view text, Bytes *out, size_t capacity = 256) {
  // 0xEE and the length of 99 are marks: an output left unwritten shows up as wrong instead of
  // passing for a zero.
  out->assign(capacity, 0xEE);
  size_t length = 99;
  const int result = language_text_encode(text.data(), text.size(), out->data(), capacity, &length);
  // After a refusal out is empty, so a partial result is not mistaken for text. The length must
  // then be 0 too, in place of the 99.
  out->resize(result == 0 ? length : 0);
  if (result != 0) {
    EXPECT_EQ(length, 0u);
  }
  return result;
}

TEST(LanguageEncode, TheSyntaxGivesTheFontsBytes) {
  // Each result ends in 0x00, even for an empty text. The two-byte commands are written out in
  // full: \stop gives 0C 18 and \col(0a) gives 09 0A. Hexadecimal digits may be of either case.
  const struct {
    std::string_view text;
    Bytes bytes;
  } cases[] = {
      {"", {0x00}},
      {"A b~", {'A', ' ', 'b', '~', 0x00}},
      {"a\\nb", {'a', 0x01, 'b', 0x00}},
      {"\\stop", {0x0C, 0x18, 0x00}},
      {"\\col(0a)\\col(0A)", {0x09, 0x0A, 0x09, 0x0A, 0x00}},
      {"\\\\", {0x5C, 0x00}},
      {"\\x41\\xAb\\xab", {0x41, 0xAB, 0xAB, 0x00}},
      {"éñô", {0xA6, 0xAB, 0xD0, 0x00}},
      {"ÀÛÜß¡¿àü´ÔÅôå°ª",
       {0x80, 0x8F, 0x90, 0x91, 0x98, 0x99, 0xA0, 0xB0, 0xB1, 0xC0, 0xC8, 0xD0, 0xD8, 0xC1, 0xD1, 0x00}},
      {"Œœ", {0x8D, 0xAD, 0x00}},
  };
  for (const auto &c : cases) {
    Bytes out;
    ASSERT_EQ(encode(c.text, &out), 0) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

TEST(LanguageEncode, RefusesWhatBreaksTheSyntax) {
  // Names are matched by case, unlike hexadecimal digits, and \x00 is refused because 0x00 ends a
  // text. The rest are characters without a font code and broken UTF-8: sequences cut short, wrong
  // following bytes, and overlong forms such as C1 81, which would decode to the plain letter A.
  const std::string_view cases[] = {
      "\\col(1)", "\\COL(01)", "\\col(01", "\\col(0g)",    "\\x00", "\\x4", "\\xg1",    "\\q",
      "\\",       "ab\\",      "\\Stop",   "\\sto",        "ã",     "€",    "\t",       "\x7f",
      "\xc3",     "\xe2\x82",  "\xc3\x41", "\xe2\x41\x82", "\x80",  "\xff", "\xc1\x81", "\xf0\x80\x80\xa9",
  };
  for (std::string_view text : cases) {
    Bytes out;
    EXPECT_EQ(encode(text, &out), -1) << text;
  }
  Bytes out;
  // The length is given because the view would otherwise stop at the zero and hold just the a.
  EXPECT_EQ(encode(std::string_view("a\0b", 3), &out), -1);  // U+0000
  // Three bytes and the 0x00 need four: one byte short is refused, also for a two-byte escape.
  EXPECT_EQ(encode("abc", &out, 4), 0);
  EXPECT_EQ(encode("abc", &out, 3), -1);
  EXPECT_EQ(encode("a\\stop", &out, 3), -1);
  // Even an empty text needs one byte for its ending 0x00.
  EXPECT_EQ(encode("", &out, 0), -1);
}

TEST(LanguageOwn, RowsReadInOrder) {
  const std::string_view keys[] = {"rounds-cleared", "biggoron-forge", "fairy-note"};
  for (uint32_t n = 0; n < 3; ++n) {
    // The row is returned as pointers with lengths, so key and text are read by length and not up
    // to a zero.
    const char *key = nullptr, *text = nullptr;
    size_t key_length = 0, text_length = 0;
    uint32_t language = 99;
    ASSERT_EQ(language_own_nth(n, &key, &key_length, &language, &text, &text_length), 0) << n;
    EXPECT_EQ(std::string_view(key, key_length), keys[n]);
    EXPECT_EQ(language, 2u);  // fr
    // Each encodes into a text that fits the classic box.
    Bytes out(512);
    size_t length = 0;
    ASSERT_EQ(language_text_encode(text, text_length, out.data(), out.size(), &length), 0) << keys[n];
    EXPECT_LE(kestrin_text_longest_line(out.data(), length), 16u) << keys[n];
    EXPECT_EQ(language_text_fits(out.data(), length), 1) << keys[n];
  }
  const char *key = nullptr, *text = nullptr;
  size_t key_length = 0, text_length = 0;
  uint32_t language = 0;
  // Three rows exist, 0 to 2. A row added to the table has to be added to keys and to this number.
  EXPECT_EQ(language_own_nth(3, &key, &key_length, &language, &text, &text_length), -1);
}

TEST(LanguageOwn, TextsFoundByKeyAndLanguage) {
  Bytes out(512);
  size_t length = 0;
  ASSERT_EQ(language_own_text("fairy-note", 2, out.data(), out.size(), &length), 0);
  ASSERT_GE(length, 3u);
  EXPECT_EQ(out[0], 0x0C);
  EXPECT_EQ(out[1], 0x38);
  EXPECT_EQ(out[length - 1], 0x00);
  // The text follows the two command bytes 0C 38, so its first ten letters are at 2 to 11.
  EXPECT_EQ(std::string(out.begin() + 2, out.begin() + 12), "Note de la");

  ASSERT_EQ(language_own_text("rounds-cleared", 2, out.data(), out.size(), &length), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{0x0E, 0xC7, 'T'}));

  // Near misses: the right key in another language, a key one letter short, one letter long and an
  // empty one. A comparison of beginnings alone would find some of them.
  for (const auto &[key, language] : {std::pair{"fairy-note", 3u}, {"fairy-not", 2u}, {"fairy-notes", 2u}, {"", 2u}}) {
    EXPECT_EQ(language_own_text(key, language, out.data(), out.size(), &length), -1) << key;
    EXPECT_EQ(length, 0u);
  }
  EXPECT_EQ(language_own_text("fairy-note", 2, out.data(), 8, &length), -1);  // too small an output
}

}  // namespace
}  // namespace language_own_test
