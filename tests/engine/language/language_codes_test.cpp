/*
 * Checks the small tables that turn a language's number into its code and back, a source's number
 * into its name, and a text's group and index into its identifier.
 */
#include "engine/language/language.h"

#include <gtest/gtest.h>

#include <string>

namespace language_codes_test {
namespace {

TEST(LanguageCodes, TheSixCodesParseWholeAndCaseSensitive) {
  const char *codes[] = {"en", "en-eu", "fr", "de", "it", "es"};
  for (uint32_t n = 0; n < 6; ++n) {
    uint32_t parsed = 99;
    EXPECT_EQ(kestrin_language_parse(codes[n], &parsed), 0) << codes[n];
    EXPECT_EQ(parsed, n);
    EXPECT_STREQ(kestrin_language_code(n), codes[n]);
  }
  for (const char *other : {"EN", "fr ", " fr", "en-", "en-EU", "", "e", "de,", "english"}) {
    // 99 is no language's number, so a refused parse is seen to leave the output untouched.
    uint32_t parsed = 99;
    EXPECT_EQ(kestrin_language_parse(other, &parsed), -1) << '"' << other << '"';
    EXPECT_EQ(parsed, 99u);
  }
  uint32_t parsed = 99;
  EXPECT_EQ(kestrin_language_parse(nullptr, &parsed), -1);
  // The view ends after two characters, so the parse must go by its length and read fr, not fr,de.
  EXPECT_EQ(language_code_parse(std::string_view("fr,de", 2), &parsed), 0);
  EXPECT_EQ(parsed, 2u);
  EXPECT_STREQ(kestrin_language_code(6), "?");
  EXPECT_STREQ(kestrin_language_code(0xFFFFFFFF), "?");
}

TEST(LanguageCodes, EuropeanIndexAndSourceNames) {
  for (uint32_t n = 1; n <= 5; ++n) EXPECT_EQ(language_european_index(n), n - 1);
  EXPECT_EQ(language_european_index(0), 0u);
  const char *names[] = {"same", "moved", "adapted", "own", "kept", "refused", "missing", "fan"};
  for (uint32_t s = 0; s < 8; ++s) EXPECT_STREQ(kestrin_language_source_name(s), names[s]);
  EXPECT_STREQ(kestrin_language_source_name(8), "?");
  // The identifier's high byte is the group less 4: group 0x0E gives 0x0A.
  EXPECT_EQ(language_text_identifier(4, 0x53), 0x0053u);
  EXPECT_EQ(language_text_identifier(0x0E, 0x51), 0x0A51u);
}

}  // namespace
}  // namespace language_codes_test
