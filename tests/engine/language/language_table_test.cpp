/*
 * Checks tables of language exceptions, both those compiled in for two games and those parsed from
 * text written in the tests. A Table holds what loading or parsing returned beside a message
 * buffer; the tests then read its rows directly or ask find for a language and a text identifier.
 * Failure is a null table with a sentence in the message, so a test asserts that the pointer is
 * set before it reads through it. Rows name texts singly or in ranges and languages as a bit mask,
 * and no text may be named twice for one language.
 */
#include "engine/language/language_table.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/language/language_config.h"
#include "engine/language/language_rules.h"
#include "game/rom.h"

namespace language_table_test {
namespace {

// These numbers are also bit positions in a row's language mask: fr and de together are 1 << 2 | 1
// << 3 = 12. Language 0 has no part in "all", whose mask is 0x3E, bits 1 to 5.
constexpr uint32_t en_eu = 1, fr = 2, de = 3, it = 4, es = 5;
// A table has to pin its ROM by 40 hex digits before any other row. This line counts as row 1, so
// a bad row written right after it is reported as row 2.
const std::string rom_line = "rom\t0123456789abcdef0123456789abcdef01234567\r\n";

struct Table {
  // Declared before the table on purpose: members are initialised in this order, so the buffer is
  // emptied first and the sentence written while the table is made survives.
  char message[160] = "";
  kestrin_language_table *table;
  explicit Table(const std::string &text) : table(language_table_parse(text.c_str(), message, sizeof message)) {}
  explicit Table(uint32_t game) : table(language_table_load(game, message, sizeof message)) {}
  ~Table() { language_table_free(table); }
  // Answers 1 when a row covers the text in that language and 0 when none does. Callers that need
  // only the answer leave the row out, and a local one takes the result.
  int find(uint32_t language, uint32_t identifier, kestrin_language_table_row *row = nullptr) const {
    kestrin_language_table_row found{};
    return language_table_find(table, language, identifier, row != nullptr ? row : &found);
  }
};

TEST(LanguageTable, CompiledTablesPinTheEuropeanReleases) {
  const struct {
    uint32_t game;
    const char *rom;
    uint32_t kind;
  } games[] = {{1, "9f2dff3c46406839f839a8d535353dfc1e3e8670", 6}, {2, "360b9408e569ba826212eac1ebea1b09573cb48c", 7}};
  for (const auto &g : games) {
    Table t(g.game);
    ASSERT_NE(t.table, nullptr) << t.message;
    EXPECT_STREQ(language_table_rom(t.table), g.rom);
    kestrin_rom_identity identity{};
    // Ties the pin to the list of known ROMs: the digits must be found there, and must belong to
    // the same game that the table was asked for.
    ASSERT_EQ(kestrin_rom_known(language_table_rom(t.table), &identity), 0);
    EXPECT_EQ(identity.family, g.game);
    EXPECT_EQ(identity.kind, g.kind);
  }
  Table none(3);
  EXPECT_EQ(none.table, nullptr);
  EXPECT_STREQ(none.message, "no table of exceptions for this game");
}

TEST(LanguageTable, FindAnswersTheCompiledRows) {
  Table ages(1), seasons(2);
  ASSERT_NE(ages.table, nullptr) << ages.message;
  ASSERT_NE(seasons.table, nullptr) << seasons.message;
  kestrin_language_table_row row{};
  // Starts at a value the parser has to overwrite, so the comparison below rests on the number
  // that "lead" parses to and not on one fixed here.
  uint32_t lead = 99;
  ASSERT_EQ(language_rule_parse("lead", 4, &lead), 0);
  for (uint32_t language : {de, es}) {
    ASSERT_EQ(ages.find(language, 0x2106, &row), 1) << language;
    EXPECT_EQ(row.kind, uint32_t{kestrin_language_row_rule});
    EXPECT_EQ(row.rule, lead);
  }
  EXPECT_EQ(ages.find(fr, 0x2106), 0);
  for (uint32_t identifier : {0x0400u, 0x2d00u}) {
    for (uint32_t language : {fr, de, it, es}) {
      ASSERT_EQ(seasons.find(language, identifier, &row), 1) << identifier << " " << language;
      EXPECT_EQ(row.kind, uint32_t{kestrin_language_row_eu});
      EXPECT_EQ(row.european, 0x0900u);
    }
    // The European English release has no row for these texts, so the lookup answers 0 although
    // four other languages have one.
    EXPECT_EQ(seasons.find(en_eu, identifier), 0);
  }
  ASSERT_EQ(ages.find(fr, 0x5516, &row), 1);
  EXPECT_EQ(row.kind, uint32_t{kestrin_language_row_own});
  EXPECT_STREQ(row.key, "fairy-note");
  EXPECT_EQ(ages.find(de, 0x2f11), 1);  // inside the range 2f10-2f12
  EXPECT_EQ(ages.find(0, 0x0a53), 0);   // "all" is the five European languages
  EXPECT_EQ(ages.find(en_eu, 0x0a53), 1);
  EXPECT_EQ(ages.find(40, 0x0a53), 0);

  // Seasons: eu 0400 and 2d00 in four languages and 2e0d in five; rule 0034 in four, 0b4d 0b4e 0b50 in four,
  // 0064 in one.
  uint32_t counts[8];
  language_table_tally(seasons.table, counts);
  // One is counted for each text in each language, not for each row: 4 + 4 + 5 = 13 for the eu
  // rows, and 4 + 3 * 4 + 1 = 17 for the rule rows.
  const uint32_t expected[8] = {0, 13, 17, 0, 0, 0, 0, 0};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(counts[k], expected[k]) << k;
}

TEST(LanguageTable, RowsParseTheirFields) {
  const std::string key31(31, 'k');
  // Comments and blank lines yield no row, hex digits may be of either case, fields past the
  // fourth are ignored and the last row needs no line end. The text 0a53 may come twice because
  // fr,de and en-eu do not overlap.
  Table t(rom_line +
          "# c\r\n\r\n0A53 0b00-0B02\tfr,de\teu:TX_0A51\twhy\textra\tignored\r\n0a53\ten-eu\tenglish\tw\r\n" +
          "0c00\tall\town:" + key31 + "\tw\n0d00\tes\trule:symbols\tw");
  ASSERT_NE(t.table, nullptr) << t.message;
  EXPECT_STREQ(language_table_rom(t.table), "0123456789abcdef0123456789abcdef01234567");
  // Four written rows give five entries, since the first names a single text and a range and each
  // becomes an entry with the same languages and action.
  ASSERT_EQ(t.table->count, 5u);
  const kestrin_language_table_row &first = t.table->rows[0];
  EXPECT_EQ(first.first, 0x0a53u);
  EXPECT_EQ(first.languages, 1u << fr | 1u << de);
  EXPECT_EQ(first.european, 0x0a51u);
  EXPECT_EQ(t.table->rows[1].first, 0x0b00u);
  EXPECT_EQ(t.table->rows[1].last, 0x0b02u);
  EXPECT_EQ(t.table->rows[2].kind, uint32_t{kestrin_language_row_english});
  EXPECT_EQ(t.table->rows[3].languages, 0x3Eu);
  // 31 characters are the longest key taken; the malformed cases below refuse one of 32.
  EXPECT_EQ(std::string(t.table->rows[3].key), key31);
  EXPECT_EQ(t.table->rows[4].rule, 8u);
}

TEST(LanguageTable, GrowsPastItsFirstCapacity) {
  std::string text = rom_line;
  // The decimal digits are read as hex, so i = 99 writes "1099" and names text 0x1099. Finding
  // that one shows that the last row outlived the growth.
  for (int i = 0; i < 100; ++i) text += std::to_string(1000 + i) + "\tall\tenglish\tw\r\n";
  Table t(text);
  ASSERT_NE(t.table, nullptr) << t.message;
  EXPECT_EQ(t.table->count, 100u);
  EXPECT_EQ(t.find(es, 0x1099), 1);
}

TEST(LanguageTable, MalformedTablesFailWithTheirSentence) {
  // The row number in a sentence counts lines, comments included: a comment after the pin moves
  // the bad row from 2 to 3. Repetition is judged by overlap, so 2f11 beside 2f10-2f12 in one row
  // fails, as does 0a40-0a60 after 0a53 when both name de.
  const struct {
    std::string text;
    const char *message;
  } cases[] = {
      {"# comment\r\n0a53\tall\teu:TX_0a51\twhy\r\n", "the table's first row does not pin its European ROM"},
      {"rom\t0123\r\n", "the table's first row does not pin its European ROM"},
      {"# only\r\n\r\n# comments\r\n", "the table does not pin its European ROM"},
      {"", "the table does not pin its European ROM"},
      {rom_line + "0a53\tall\teu:TX_0a51\t\r\n", "the table's row 2 is not one"},
      {rom_line + "0a53\tall\teu:TX_0a51\r\n", "the table's row 2 is not one"},
      {rom_line + "0a53\tall\trule:leads\tw\r\n", "the table's row 2 is not one"},
      {rom_line + "0a53\tall\trule:lea\tw\r\n", "the table's row 2 is not one"},
      {rom_line + "0a53\tall\teu:TX_0a5\tw\r\n", "the table's row 2 is not one"},
      {rom_line + "0a53\tall\teu:TX_0a511\tw\r\n", "the table's row 2 is not one"},
      {rom_line + "0a53\tfr,en\tenglish\tw\r\n", "the table's row 2 is not one"},
      {rom_line + "0a53\tfr,\tenglish\tw\r\n", "the table's row 2 is not one"},
      {rom_line + "0a53\t\tenglish\tw\r\n", "the table's row 2 is not one"},
      {rom_line + "0a53\tfr\town:" + std::string(32, 'k') + "\tw\r\n", "the table's row 2 is not one"},
      {rom_line + "0a53\tfr\town:\tw\r\n", "the table's row 2 is not one"},
      {rom_line + "0a53\tfr\tEnglish\tw\r\n", "the table's row 2 is not one"},
      {rom_line + "# c\r\n2f10-2f12 2f11\tde\trule:lead\tw\r\n",
       "the table's row 3 names a text and a language a row before it names"},
      {rom_line + "2f12-2f10\tde\trule:lead\tw\r\n", "the table's row 2 has a range that is not one"},
      {rom_line + "2f10-2f1\tde\trule:lead\tw\r\n", "the table's row 2 has a range that is not one"},
      {rom_line + "2f10-2f120\tde\trule:lead\tw\r\n", "the table's row 2 has a range that is not one"},
      {rom_line + "2f100\tde\trule:lead\tw\r\n", "the table's row 2 names a text that is not one"},
      {rom_line + "2f1g\tde\trule:lead\tw\r\n", "the table's row 2 names a text that is not one"},
      {rom_line + "2f10,2f11\tde\trule:lead\tw\r\n", "the table's row 2 names a text that is not one"},
      {rom_line + "  \tde\trule:lead\tw\r\n", "the table's row 2 names no text"},
      {rom_line + "0a53\tfr,de\tenglish\tw\r\n0a40-0a60\tde\tenglish\tw\r\n",
       "the table's row 3 names a text and a language a row before it names"},
  };
  for (const auto &c : cases) {
    Table t(c.text);
    EXPECT_EQ(t.table, nullptr) << c.text;
    EXPECT_STREQ(t.message, c.message) << c.text;
  }
  // The same texts in other languages are no repetition.
  Table apart(rom_line + "0a53\tfr,de\tenglish\tw\r\n0a40-0a60\tit,es\tenglish\tw\r\n");
  EXPECT_NE(apart.table, nullptr) << apart.message;
  char message[8] = "x";
  EXPECT_EQ(language_table_parse(nullptr, message, sizeof message), nullptr);
  // Freeing null has to do nothing, because the destructor of Table does it after each parse that
  // fails.
  language_table_free(nullptr);
}

}  // namespace
}  // namespace language_table_test
