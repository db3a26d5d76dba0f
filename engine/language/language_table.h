// The language tables compiled into the program as text, and the table of exceptions of each game.
//
// Every table is text, one row a line: a line ends with a line feed, a carriage return before it is not part
// of the line, lines are numbered from 1 counting comments ("#" first) and empty lines, and fields are
// separated by tabs. The readers below are shared by the tables' parsers.
//
// A table of exceptions says, for a text and a European language, where its translation comes from when it is
// not the European text of the same identifier: another European text, the same one adapted by a rule, the
// program's own text, or the US English. Its first row pins the European ROM it was measured on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Kinds of an exceptions row; they are also the pack sources "moved", "adapted", "own" and "kept".
enum : uint32_t {
  kestrin_language_row_eu = 1,
  kestrin_language_row_rule = 2,
  kestrin_language_row_own = 3,
  kestrin_language_row_english = 4,
};

// One text item of a row (a row of several items gives one record each).
struct kestrin_language_table_row {
  uint32_t first;      // first identifier of the item's range
  uint32_t last;       // last identifier, not below first
  uint32_t languages;  // bit n for language n; "all" is 0x3E
  uint32_t kind;       // kestrin_language_row_*
  uint32_t european;   // an eu row's European identifier
  uint32_t rule;       // a rule row's rule number
  char key[32];        // an own row's key, 1 to 31 characters, terminated
};

// A loaded table of exceptions; made by language_table_load or language_table_parse, freed by
// language_table_free.
struct kestrin_language_table {
  char rom[41];  // the pinned SHA-1 of the European ROM, 40 digits
  kestrin_language_table_row *rows;
  uint32_t count;
  uint32_t capacity;
};

// The table of exceptions of game 1 (Ages) or 2 (Seasons), parsed; none with "no table of exceptions for this
// game" for another game, or with the parser's sentence.
kestrin_language_table *language_table_load(uint32_t game, char *message, size_t size);
#if KESTRIN_TEST_SEAMS
// Test builds only: language_table_load pins the tables it loads to this European ROM's digest, so that the
// program's extraction runs on a built European image ("" or none: the compiled pin again).
void kestrin_language_seam_table_rom(const char *digest);
#endif

// Parses a table's text (terminated); none with a sentence naming the failing line.
kestrin_language_table *language_table_parse(const char *text, char *message, size_t size);

// The pinned SHA-1 (40 hexadecimal digits).
const char *language_table_rom(const kestrin_language_table *table);

// 1 with the first row whose languages hold the language and whose range holds the identifier copied into *row;
// 0 when none does.
int language_table_find(const kestrin_language_table *table, uint32_t language, uint32_t identifier,
                        kestrin_language_table_row *row);

// Eight counts by kind: each row adds the number of its languages (bits 1 to 5) times its range's length.
void language_table_tally(const kestrin_language_table *table, uint32_t counts[8]);

// Accepts null.
void language_table_free(kestrin_language_table *table);

// The tables' shared reading: lines one at a time, with their numbers.
struct language_line_reader {
  std::string_view text;
  size_t at = 0;
  uint32_t number = 0;

  // The next line without its line feed and the carriage return before it; false after the last.
  bool next(std::string_view *line);
};

// A comment ("#" first) or an empty line.
bool language_line_is_comment(std::string_view line);

// Splits the first tab-separated field off *rest; false when *rest holds no tab (the field is then all of it).
bool language_next_field(std::string_view *rest, std::string_view *field);

// Four hexadecimal digits, either case.
bool language_hex4(std::string_view text, uint32_t *value);

// A languages field of the European languages: "all" (0x3E), or codes separated by commas, each 1 to 7
// characters, one of the five of a European ROM ("en" refused). 0 with the mask, or -1.
int language_european_languages(std::string_view field, uint32_t *mask);

// A texts field of one to 16 entries separated by spaces, at most 255 characters: four hexadecimal digits, or
// two such joined by "-" (first not above last). 0 with the ranges, or -1.
constexpr uint32_t language_text_ranges_max = 16;
int language_text_ranges(std::string_view field, uint32_t first[language_text_ranges_max],
                         uint32_t last[language_text_ranges_max], uint32_t *count);
