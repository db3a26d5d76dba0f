#include "engine/language/language_corrections.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/language/language_config.h"
#include "syntax_text.h"

namespace language_corrections_test {
namespace {

using Bytes = std::vector<uint8_t>;
using kestrin::test::syntax_text;
constexpr uint32_t en_eu = 1, fr = 2, de = 3, es = 5;

struct Corrections {
  char message[160] = "";
  kestrin_language_correction_set *set;
  explicit Corrections(uint32_t game) : set(language_corrections_load(game, message, sizeof message)) {}
  Corrections(const std::string &table, uint32_t game)
      : set(language_corrections_parse(table.c_str(), game, message, sizeof message)) {}
  ~Corrections() { language_corrections_free(set); }

  // Corrects the text given in the syntax; the answer, and the text in the syntax's bytes.
  int correct(uint32_t language, uint32_t identifier, std::string_view syntax, Bytes *text, size_t spare = 64) {
    *text = syntax_text(syntax);
    size_t length = text->size();
    text->resize(length + spare);
    const int result = language_correct(set, language, identifier, text->data(), &length, text->size());
    text->resize(length);
    return result;
  }
};

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    lines.emplace_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\r\n";
  return text;
}

// The compiled table's lines, and the index of the first row whose line begins with `start`.
struct TableLines {
  std::vector<std::string> lines = lines_of(kestrin_language_corrections);
  size_t row(std::string_view start) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].starts_with(start)) return i;
    }
    ADD_FAILURE() << start;
    return 0;
  }
  // The table with one row's field n replaced.
  std::string with_field(size_t line, size_t n, const std::string &value) const {
    std::vector<std::string> copy = lines;
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) start = copy[line].find('\t', start) + 1;
    const size_t end = copy[line].find('\t', start);
    copy[line].replace(start, end == std::string::npos ? std::string::npos : end - start, value);
    return joined(copy);
  }
};

TEST(LanguageCorrections, EachGameLoadsItsRows) {
  Corrections ages(1), seasons(2), other(3);
  ASSERT_NE(ages.set, nullptr) << ages.message;
  ASSERT_NE(seasons.set, nullptr) << seasons.message;
  ASSERT_NE(other.set, nullptr) << other.message;
  EXPECT_EQ(language_corrections_count(ages.set), 11u);
  EXPECT_EQ(language_corrections_count(seasons.set), 1u);
  EXPECT_EQ(language_corrections_count(other.set), 0u);
  // Seasons' one row: 4c11 4c12 in English (EU).
  const kestrin_language_correction_row &row = seasons.set->rows[0];
  EXPECT_EQ(row.range_count, 2u);
  EXPECT_EQ(row.languages, 1u << en_eu);
  EXPECT_EQ(Bytes(row.from, row.from + row.from_length + 1), syntax_text("undertand"));
  EXPECT_EQ(language_corrections_named(seasons.set, 0), 2u);
  // Ages' first row: 2f10-2f12 in Spanish, three pairs; the row of 4309 430d in French, two.
  EXPECT_EQ(language_corrections_named(ages.set, 0), 3u);
  EXPECT_EQ(language_corrections_named(ages.set, 2), 2u);
  EXPECT_EQ(language_corrections_named(ages.set, 99), 0u);
}

TEST(LanguageCorrections, AMalformedRowFailsTheLoadNamingItsLine) {
  const TableLines table;
  const size_t sirloin = table.row("ages\t094d\t"), onox = table.row("ages\t2f10-2f12\t"),
               seasons = table.row("seasons\t");
  const std::string ids17 = "0001 0002 0003 0004 0005 0006 0007 0008 0009 000a 000b 000c 000d 000e 000f 0010 0011";
  const std::string ids16 = ids17.substr(0, ids17.size() - 5);
  const struct {
    std::string table;
    size_t line;  // the failing line's index, or SIZE_MAX when the table loads
  } cases[] = {
      {table.with_field(sirloin, 0, ""), sirloin},
      {table.with_field(sirloin, 1, ""), sirloin},
      {table.with_field(sirloin, 2, ""), sirloin},
      {table.with_field(sirloin, 3, ""), sirloin},
      {table.with_field(onox, 4, ""), onox},
      {table.with_field(onox, 5, ""), SIZE_MAX},           // the why may be empty
      {table.with_field(seasons, 0, "Seasons"), seasons},  // a row of the other game is checked too
      {table.with_field(onox, 1, ids17), onox},
      {table.with_field(onox, 1, ids16), SIZE_MAX},
      {table.with_field(onox, 1, "2f12-2f10"), onox},
      {table.with_field(onox, 1, "2f10,2f11"), onox},
      {table.with_field(onox, 1, "2f10-2f12x"), onox},
      {table.with_field(onox, 1, "  2f10  2f11 "), SIZE_MAX},
      {table.with_field(onox, 1, std::string(252, ' ') + "2f10"), onox},  // 256 characters
      {table.with_field(onox, 2, "en"), onox},
      {table.with_field(onox, 2, "es,en"), onox},
      {table.with_field(onox, 2, "es,"), onox},
      {table.with_field(onox, 2, "all"), SIZE_MAX},
      {table.with_field(onox, 2, "es,fr,de"), SIZE_MAX},
      {table.with_field(onox, 3, std::string(128, 'a')), onox},
      {table.with_field(onox, 3, std::string(127, 'a')), SIZE_MAX},
      {table.with_field(onox, 3, std::string(63, 'a') + "\\stop" + std::string(63, 'a')), onox},  // 128 bytes
      {table.with_field(onox, 4, std::string(128, 'a')), onox},
      {table.with_field(onox, 3, "\\q"), onox},
      {table.with_field(onox, 4, "ã"), onox},
  };
  for (const auto &c : cases) {
    Corrections corrections(c.table, 1);
    if (c.line == SIZE_MAX) {
      EXPECT_NE(corrections.set, nullptr) << corrections.message;
      continue;
    }
    EXPECT_EQ(corrections.set, nullptr) << c.line;
    EXPECT_EQ(std::string(corrections.message), "the corrections' row " + std::to_string(c.line + 1) + " is not one");
  }
  // A row without its fifth field is not one; without its sixth it is.
  std::vector<std::string> lines = table.lines;
  lines[onox] = "ages\t2f10\tes\tOnox";
  Corrections four(joined(lines), 1);
  EXPECT_EQ(four.set, nullptr);
  lines[onox] = "ages\t2f10\tes\tOnox\tVeran";
  Corrections five(joined(lines), 1);
  EXPECT_NE(five.set, nullptr) << five.message;
}

TEST(LanguageCorrections, MatchesWholeWordsWhereThePhraseHasLetters) {
  Corrections ages(1);
  ASSERT_NE(ages.set, nullptr) << ages.message;
  const struct {
    uint32_t language, identifier;
    std::string_view text, corrected;
  } cases[] = {
      // Row 13: after a space or a line break, never inside a word.
      {fr, 0x4309, "Tu as planté la", "Tu as plantée la"},
      {fr, 0x4309, "Tu as\\nplanté la\\ngraine", "Tu as\\nplantée la\\ngraine"},
      {fr, 0x4309, "Tu as implanté la", ""},
      {fr, 0x4309, "\\col(01)planté la", "\\col(01)plantée la"},  // after a command, not a letter
      {fr, 0x4309, "planté las", ""},                             // runs on into a letter
      // Row 68 starts with a digit: it matches after a letter; it ends with a letter.
      {fr, 0x541e, "x1/2 dégâts!", "xAucun dégât!"},
      {fr, 0x541e, "1/2 dégâts", "Aucun dégât"},
      {fr, 0x541e, "1/2 dégâtsé", ""},
      // Row 15 runs over a line break and a colour.
      {fr, 0x430c, "la force des\\n\\col(01)Graines\\col(00).", "la force des\\n\\col(01)Noix\\col(00)."},
      // Rows 12 then 13 on TX_4309; row 12 alone on 430d; every occurrence.
      {fr, 0x4309, "Graines, planté la Graines", "Noix, plantée la Noix"},
      {fr, 0x430d, "Graines planté la", "Noix planté la"},
      // Other texts and languages are left alone.
      {de, 0x4309, "Graines", ""},
      {fr, 0x430a, "Graines", ""},
      {es, 0x2f11, "Onox!", "Veran!"},
      {es, 0x2f13, "Onox!", ""},
      {en_eu, 0x094d, "Rock Sirloin", "Rock Brisket"},
      {de, 0x0071, "Die Harfe der Zeit.", "Die Harfe der\\nZeiten."},
      {de, 0x0071, "Die Harfe der Zeiten.", ""},
      {fr, 0x3448, "Roi des\\col(00)\\nZora", "Roi des\\nZora\\col(00)"},
  };
  for (const auto &c : cases) {
    Bytes text;
    const int result = ages.correct(c.language, c.identifier, c.text, &text);
    EXPECT_EQ(result, c.corrected.empty() ? 0 : 1) << c.text;
    EXPECT_EQ(text, syntax_text(c.corrected.empty() ? c.text : c.corrected)) << c.text;
  }
}

TEST(LanguageCorrections, RowsApplyInOrderAndCount) {
  Corrections ages(1);
  ASSERT_NE(ages.set, nullptr) << ages.message;
  Bytes text;
  ASSERT_EQ(ages.correct(fr, 0x4309, "Graines planté la", &text), 1);
  ASSERT_EQ(ages.correct(fr, 0x4309, "Graines", &text), 1);
  ASSERT_EQ(ages.correct(fr, 0x4309, "rien", &text), 0);
  EXPECT_EQ(language_corrections_applied(ages.set, 2), 2u);  // row 12
  EXPECT_EQ(language_corrections_applied(ages.set, 3), 1u);  // row 13
  EXPECT_EQ(language_corrections_applied(ages.set, 0), 0u);
  EXPECT_EQ(language_corrections_refused(ages.set), 0u);
  language_corrections_refuse(ages.set);
  EXPECT_EQ(language_corrections_refused(ages.set), 1u);

  // The second row reads what the first wrote, and the scan goes on after a replacement.
  Corrections chain("# two rows\r\nages\t0001\tfr\tab\tcd\r\nages\t0001\tfr\tcd\tef\r\nages\t0002\tfr\taa\taaa\r\n", 1);
  ASSERT_NE(chain.set, nullptr) << chain.message;
  ASSERT_EQ(chain.correct(fr, 0x0001, "ab", &text), 1);
  EXPECT_EQ(text, syntax_text("ef"));
  ASSERT_EQ(chain.correct(fr, 0x0002, "aa", &text), 1);
  EXPECT_EQ(text, syntax_text("aaa"));
}

TEST(LanguageCorrections, AReplacementPastTheCapacityFails) {
  Corrections ages(1);
  ASSERT_NE(ages.set, nullptr) << ages.message;
  Bytes text;
  EXPECT_EQ(ages.correct(fr, 0x4309, "planté la", &text, 1), 1);  // one more byte fits
  EXPECT_EQ(ages.correct(fr, 0x4309, "planté la", &text, 0), -1);
  EXPECT_EQ(ages.correct(fr, 0x430c, "force des\\n\\col(01)Graines", &text, 0), 1);  // shorter always fits
}

}  // namespace
}  // namespace language_corrections_test
