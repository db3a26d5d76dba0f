#include "engine/language/language_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax_text.h"

namespace language_rules_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Texts are written in the tables' syntax: \n a line break, \xNN a byte (a command and its parameter).
#define SFX "\\x0e\\x41"
#define POS "\\x0c\\x21"
#define NUM "\\x0c\\x08"
#define CHOICE "\\x0c\\x10"
#define CONT "\\x07\\x05"
#define SYM "\\x06\\x02"

enum : uint32_t { lead, end_at_pos, us_call, shop_price, join_next, number_as_more, option_numbers, unshown, symbols };
constexpr uint32_t en = 0, fr = 2, de = 3, it = 4, es = 5;

Bytes text(std::string_view syntax) { return kestrin::test::syntax_text(syntax); }

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct Case {
  std::string us, eu;
  std::optional<std::string> next;
  std::optional<std::string> adapted;  // none: the rule fails
  uint32_t language = de;
};

std::optional<Bytes> apply(uint32_t rule, const Case &c, size_t capacity = 4096) {
  const Bytes us = text(c.us), eu = text(c.eu), next = c.next ? text(*c.next) : Bytes{};
  Bytes out(capacity + 1, 0xEE);
  size_t length = 77;
  const int result = language_rule_apply(rule, c.language, us.data(), us.size(), eu.data(), eu.size(),
                                         c.next ? next.data() : nullptr, next.size(), out.data(), capacity, &length);
  EXPECT_EQ(out[capacity], 0xEE) << "wrote past the capacity";
  if (result != 0) {
    EXPECT_EQ(length, 0u);
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

void expect_rule(uint32_t rule, const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    const std::optional<Bytes> adapted = apply(rule, c);
    SCOPED_TRACE(language_rule_name(rule) + std::string(": ") + c.eu);
    ASSERT_EQ(adapted.has_value(), c.adapted.has_value());
    if (adapted) {
      EXPECT_EQ(*adapted, text(*c.adapted));
    }
  }
}

TEST(LanguageRules, NamesParseWhole) {
  const char *names[] = {"lead",           "end-at-pos",     "us-call",        "shop-price", "join-next",
                         "number-as-more", "option-numbers", "unshown-number", "symbols"};
  for (uint32_t n = 0; n < 9; ++n) {
    const std::string name = names[n];
    EXPECT_STREQ(language_rule_name(n), names[n]);
    uint32_t parsed = 99;
    EXPECT_EQ(language_rule_parse(name.c_str(), name.size(), &parsed), 0);
    EXPECT_EQ(parsed, n);
    EXPECT_EQ(language_rule_parse(name.c_str(), name.size() - 1, &parsed), -1) << name;
    EXPECT_EQ(language_rule_parse((name + "s").c_str(), name.size() + 1, &parsed), -1) << name;
  }
  uint32_t parsed = 0;
  EXPECT_EQ(language_rule_parse("leadx", 4, &parsed), 0);
  EXPECT_EQ(language_rule_parse(nullptr, 0, &parsed), -1);
  EXPECT_STREQ(language_rule_name(9), "?");
  EXPECT_FALSE(apply(9, {"Hi", "Hallo", {}, {}}).has_value());
  EXPECT_FALSE(apply(0xFFFFFFFF, {"Hi", "Hallo", {}, {}}).has_value());
}

TEST(LanguageRules, LeadTakesTheUsTextsLead) {
  expect_rule(lead, {
                        {SFX POS "Hi", POS SFX "Hallo", {}, SFX POS "Hallo"},
                        {"Hi", POS SFX "Hallo", {}, "Hallo"},
                        {POS "Hi", "Hallo", {}, POS "Hallo"},
                        {SFX "Hi", "X", {}, SFX "X"},
                        {SFX "Hi", "", {}, SFX},
                    });
  // The US lead must fit the output with its 0x00.
  EXPECT_FALSE(apply(lead, {SFX POS "Hi", "", {}, {}}, 4).has_value());
  EXPECT_TRUE(apply(lead, {SFX POS "Hi", "", {}, {}}, 5).has_value());
}

TEST(LanguageRules, EndAtPosCutsBeforeThePlacement) {
  expect_rule(end_at_pos, {
                              {"Hi", "Hallo" POS "Welt", {}, "Hallo"},
                              {"Hi", "Hallo\\n" POS "Welt", {}, "Hallo"},
                              {"Hi", POS SFX "Hal\\nlo" POS "x", {}, POS SFX "Hal\\nlo"},
                              {"Hi", "Hallo\\n\\x09\\x01" POS "x", {}, "Hallo\\n\\x09\\x01"},
                              {"Hi", "Hallo", {}, {}},
                              {"Hi", POS "Hallo", {}, {}},
                              {"Hi", "Hallo\\x0c", {}, {}},
                          });
}

TEST(LanguageRules, UsCallGivesTheUsTargets) {
  expect_rule(us_call, {
                           {"a\\x0f\\x05b", "x\\x0f\\x09y", {}, "x\\x0f\\x05y"},
                           {"\\x0f\\x05\\x0f\\x06", "\\x0f\\x01-\\x0f\\x02", {}, "\\x0f\\x05-\\x0f\\x06"},
                           {"a\\x0f\\x05b", "\\x0f\\x01\\x0f\\x02", {}, {}},
                           {"\\x0f\\x05\\x0f\\x06", "\\x0f\\x01", {}, {}},
                           {"a", "", {}, ""},
                           {"a\\x0f\\x05", "", {}, {}},
                           {repeat("\\x0f\\x05", 64), repeat("\\x0f\\x01", 64), {}, repeat("\\x0f\\x05", 64)},
                           {repeat("\\x0f\\x05", 65), repeat("\\x0f\\x01", 65), {}, {}},
                       });
}

TEST(LanguageRules, ShopPricePrintsTheNumberAndHandsOnTheChoice) {
  const std::string us_continues = "Ring\\n" NUM " Rupees" CONT, us_alone = "Ring\\n" NUM " Rupees";
  expect_rule(
      shop_price,
      {
          // A printed price after a line break, then the choice line cut for the US choice text.
          {us_continues,
           "Ring für\\n150 Rubine\\n" CHOICE "Ja " CHOICE "Nein",
           {},
           "Ring für\\n" NUM " Rubine\\n" CONT},
          {us_alone,
           "Ring für\\n150 Rubine\\n" CHOICE "Ja " CHOICE "Nein",
           {},
           "Ring für\\n" NUM " Rubine\\n" CHOICE "Ja " CHOICE "Nein"},
          // A run followed by a letter, or not after a space, is no price.
          {us_alone, "Typ 2b für 150 Rubine", {}, "Typ 2b für " NUM " Rubine"},
          {us_alone, "Typ b2 für\\x09\\x0130.", {}, "Typ b2 für\\x09\\x01" NUM "."},
          {us_alone, "Typ b2 für 30x", {}, {}},
          // The search starts after the last end of a box before the choice.
          {us_alone, "Nur 5 Stück\\stop150 Rubine", {}, "Nur 5 Stück\\stop" NUM " Rubine"},
          // The choice's own line holds no price.
          {us_alone, "Ring!\\n" CHOICE "150", {}, {}},
          // No choice line when the continuation is wanted.
          {us_continues, "Ring für 150 Rubine", {}, {}},
          // The European text holds its own continuation: nothing is cut or added.
          {us_continues, "Für 150 Rubine\\n" CHOICE "Ja" CONT, {}, "Für " NUM " Rubine\\n" CHOICE "Ja" CONT},
          // The US's own number command: the text is kept, cut at the choice line when continued.
          {us_continues, "Ring für\\n" NUM " Rubine\\n" CHOICE "Ja", {}, "Ring für\\n" NUM " Rubine\\n" CONT},
          {us_alone, "Ring für\\n" NUM " Rubine\\n" CHOICE "Ja", {}, "Ring für\\n" NUM " Rubine\\n" CHOICE "Ja"},
          {us_continues, "Ring für " NUM " Rubine", {}, {}},
          {us_continues, CHOICE "Ja " NUM, {}, {}},  // the choice on the first line
      });
}

TEST(LanguageRules, JoinNextAppendsTheNextText) {
  expect_rule(join_next, {
                             {"Hi", "Teil 1", std::string("Teil 2"), "Teil 1\\nTeil 2"},
                             {"Hi", "Teil 1", std::string(""), "Teil 1\\n"},
                             {"Hi", "Teil 1", {}, {}},
                         });
}

TEST(LanguageRules, NumberAsMoreWritesTheWordAndWrapsAgain) {
  expect_rule(number_as_more,
              {
                  {"You have " NUM, "Hast " NUM " Ringe", {}, "Hast mehr Ringe"},
                  {"You have " NUM, "Du hast " NUM " Ringe", {}, "Du hast mehr\\nRinge"},
                  // A 17-character line breaks at its last space.
                  {"x", "Hast du " NUM " Ring", {}, "Hast du mehr\\nRing"},
                  {"x", "Hast du " NUM " Rin", {}, "Hast du mehr Rin"},
                  // No space at which the line was short enough.
                  {"x", NUM "abcdefghijklmnop", {}, {}},
                  // The word broken by a hyphen at the next line's end is joined again, a lower-case half only.
                  {"x", "Hast du " NUM " Ring-\\nlein", {}, "Hast du mehr\\nRinglein"},
                  {"x", "Hast du " NUM " Ring-\\nLein", {}, "Hast du mehr\\nRing-\\nLein"},
                  {"x", "Hast du " NUM " Ring-\\nélan", {}, "Hast du mehr\\nRingélan"},
                  // Cells: a name is 5, a number 2, a symbol and a choice 1, a colour nothing.
                  {"x", NUM " \\x0a\\x01\\x0a\\x01" SYM CHOICE "ab", {}, "mehr\\n\\x0a\\x01\\x0a\\x01" SYM CHOICE "ab"},
                  {"x", NUM " \\x0c\\x30\\x09\\x01abcdefghi", {}, "mehr \\x0c\\x30\\x09\\x01abcdefghi"},
                  {"x", NUM " \\x0c\\x30\\x09\\x01abcdefghij", {}, "mehr\\n\\x0c\\x30\\x09\\x01abcdefghij"},
                  // Nothing to replace, an empty text.
                  {"x", "Hast du Ringe", {}, {}},
                  {"x", "", {}, {}},
                  {"x", NUM, {}, "mehr", fr + 1},
                  {"x", NUM, {}, "plus", fr},
                  {"x", NUM, {}, "pi\\xae", it},
                  {"x", NUM, {}, "m\\xd2s", es},
                  {"x", NUM, {}, "more", en},
                  {"x", NUM, {}, {}, 6},
              });
  // Each pass breaks one word off: 64 words after "mehr" take 63 breaks and a last pass; 65 take too many.
  expect_rule(number_as_more, {
                                  {"x", NUM + repeat(" aaaaaaaa", 64), {}, "mehr aaaaaaaa" + repeat("\\naaaaaaaa", 63)},
                                  {"x", NUM + repeat(" aaaaaaaa", 65), {}, {}},
                              });
}

TEST(LanguageRules, OptionNumbersTakeTheUsNumbers) {
  expect_rule(option_numbers,
              {
                  {"Wähle\\n" CHOICE "10 " CHOICE "20", CHOICE "10 " CHOICE "30", {}, CHOICE "10 " CHOICE "20"},
                  {CHOICE "100 " CHOICE "20", CHOICE "50 " CHOICE "20!", {}, CHOICE "100 " CHOICE "20!"},
                  {CHOICE "10 " CHOICE "20", CHOICE "10 " CHOICE "20", {}, {}},
                  {CHOICE "10 " CHOICE "20", CHOICE "Ja " CHOICE "Nein", {}, {}},
                  {CHOICE "10 " CHOICE "20", CHOICE "15", {}, {}},
                  {repeat(CHOICE "1", 17), repeat(CHOICE "2", 17), {}, {}},
                  {repeat(CHOICE "1", 16), repeat(CHOICE "2", 16), {}, repeat(CHOICE "1", 16)},
              });
}

TEST(LanguageRules, UnshownNumberAndSymbolsKeepTheTextForTheCheck) {
  for (uint32_t rule : {unshown, symbols}) {
    expect_rule(rule, {{"Hi", "Hallo" NUM, {}, "Hallo" NUM}, {"Hi", "", {}, ""}});
  }
  const struct {
    uint32_t rule;
    std::string us, adapted;
    int accepted;
  } checks[] = {
      {unshown, "Du hast " NUM " Rubine", "Du hast Rubine", 1},
      {unshown, "Du hast \\x0c\\x30 Rubine", "Du hast Rubine", 1},
      {unshown, "Du hast " NUM " Rubine", "Du hast " NUM " Rubine", 0},
      {lead, "Du hast " NUM " Rubine", "Du hast Rubine", 0},
      {symbols, "La" SYM "la", "La" SYM SYM "la", 1},
      {symbols, "La" SYM "la", "Lala", 1},
      {unshown, "La" SYM "la", "La" SYM SYM "la", 0},
  };
  for (const auto &c : checks) {
    const Bytes us = text(c.us), adapted = text(c.adapted);
    EXPECT_EQ(language_rule_check(c.rule, us.data(), us.size(), adapted.data(), adapted.size()), c.accepted)
        << c.us << " / " << c.adapted;
  }
}

TEST(LanguageRules, CheckComparesTheListedCommandsAndTheFit) {
  const struct {
    std::string us, adapted;
    int accepted;
  } checks[] = {
      {SFX "Hi\\x0f\\x05", SFX "Hallo\\x0f\\x05", 1},
      {SFX "Hi\\x0f\\x05", "Hallo\\x0f\\x05", 0},
      {"\\col(01)Hi\\col(00)", "Hallo", 1},                      // colours are not listed
      {"Hi \\x0a\\x01\\stop", "Hallo \\x0a\\x01\\x0a\\x01", 1},  // nor names and box ends
      {"Hi \\x0a\\x02", "Hallo \\x0a\\x01", 0},                  // another command 0x0a is
      {"Hi", "Ha" POS "llo", 0},                                 // a placement past the first byte counts apart
      {"Hi" POS "x", "Ha" POS "llo", 1},
      {"Hi" POS POS "x", "Ha" POS "llo", 1},  // fewer apart is accepted
      {POS "Hi", "Hi", 0},                    // at the first byte it is listed
      {POS "Hi", POS "Hallo", 1},
      {"a" CONT "b" SFX, "a" CONT, 1},       // a continuation ends the list
      {"a" CONT "b", "a" CONT "b\\x0e", 1},  // and the text's content
      {repeat(SFX, 256), repeat(SFX, 256), 1},
      {repeat(SFX, 257), repeat(SFX, 257), 0},
      {repeat(SFX, 256), repeat(SFX, 257), 0},
      {"", "Hallo", 1},
      {"", "Hallo" SFX, 0},
      {"", "Hallo\\n", 0},
      {"Hi", "abcdefghijklmnop", 1},
      {"Hi", "abcdefghijklmnopq", 0},
      {"Hi", "abcdefghijklmnop\\nabc", 1},
  };
  for (const auto &c : checks) {
    const Bytes us = text(c.us), adapted = text(c.adapted);
    EXPECT_EQ(language_rule_check(lead, us.data(), us.size(), adapted.data(), adapted.size()), c.accepted)
        << c.us << " / " << c.adapted;
  }
}

TEST(LanguageRules, FitsTheClassicBox) {
  const struct {
    std::string text;
    int fits;
  } cases[] = {
      {"abcdefghijklmnop", 1},
      {"abcdefghijklmnopq", 0},
      {"abc\\nabcdefghijklmnopq\\nabc", 0},
      {"Hallo\\n", 0},  // an empty last line never fits
      {"Hallo\\n\\x09\\x01", 1},
      {"Hallo\\x09\\x01", 1},  // a parameter 1 is no line break
      {"", 1},
      {"abcdefghijklmn\\x0c\\x08", 1},  // a number takes two cells
      {"abcdefghijklmno\\x0c\\x08", 0},
  };
  for (const auto &c : cases) {
    const Bytes bytes = text(c.text);
    EXPECT_EQ(language_text_fits(bytes.data(), bytes.size()), c.fits) << c.text;
  }
  const uint8_t unterminated[] = {'a', 0x01};
  EXPECT_EQ(language_text_fits(unterminated, 2), 0);
  EXPECT_EQ(language_text_fits(unterminated, 1), 1);
}

}  // namespace
}  // namespace language_rules_test
