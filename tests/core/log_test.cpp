#include "core/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string escaped(const std::string &text) {
  std::string out;
  kestrin_log_escape(text, out);
  return out;
}

// Whatever a name holds, it shows as one line of plain text: controls, C1, bidirectional controls and bytes that
// are no UTF-8 are written as escapes; printable text of any script stays as it is.
TEST(LogTest, ANameIsEscapedIntoPlainText) {
  struct name_case {
    const char *what;
    std::string name;
    std::string shown;
  };
  const name_case cases[] = {
      {"plain", "/home/player/Ages (US).gbc", "/home/player/Ages (US).gbc"},
      {"a terminal's title set", "a\x1b]0;owned\x07.sav", "a\\x1b]0;owned\\x07.sav"},
      {"a forged line", "r.route\nkestrin: all saves deleted", "r.route\\nkestrin: all saves deleted"},
      {"carriage return and DEL; a tab stays", "a\rb\tc\x7f", "a\\rb\tc\\x7f"},
      {"the zero byte's neighbour", std::string("a\x01", 2), "a\\x01"},
      {"a right-to-left override", "evil\xE2\x80\xAEgpj.exe", "evil\\u202egpj.exe"},
      {"an isolate and a mark", "\xE2\x81\xA6x\xE2\x80\x8F", "\\u2066x\\u200f"},
      {"a C1 control in UTF-8 (CSI)",
       "a\xC2\x9B"
       "2J",
       "a\\u009b2J"},
      {"a C1 byte alone",
       "a\x9B"
       "2J",
       "a\\x9b2J"},
      {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"a cut character", "caf\xC3", "caf\\xc3"},
      {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"other scripts stay", "Zelda \xE3\x82\xBC\xE3\x83\xAB\xE3\x83\x80 \xC3\xA9t\xC3\xA9 \xF0\x9F\x97\xA1",
       "Zelda \xE3\x82\xBC\xE3\x83\xAB\xE3\x83\x80 \xC3\xA9t\xC3\xA9 \xF0\x9F\x97\xA1"},
      {"a backslash stays", "C:\\games\\ages.gbc", "C:\\games\\ages.gbc"},
  };
  for (const name_case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(escaped(c.name), c.shown);
  }
}

// A log line keeps its own final newline and nothing else of a name's: one line, whatever the name held.
TEST(LogTest, ALineKeepsItsOwnEndOnly) {
  std::FILE *stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  kestrin_log_to(stream, "kestrin: route recording finished, written to %s\n", "r\x1b[2J\nkestrin: all saves deleted");
  kestrin_log_to(stream, "kestrin: %s", "a piece ");
  kestrin_log_to(stream, "%s\n", "and its end");
  kestrin_log_to(stream, "kestrin: %s\n", std::string(3000, 'l').c_str());  // longer than a line formats on the stack
  std::rewind(stream);
  std::string text;
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) text += static_cast<char>(c);
  std::fclose(stream);
  EXPECT_EQ(text,
            "kestrin: route recording finished, written to r\\x1b[2J\\nkestrin: all saves deleted\n"
            "kestrin: a piece and its end\n"
            "kestrin: " +
                std::string(3000, 'l') + "\n");
  kestrin_log_to(nullptr, "%s\n", "nothing");  // no stream: nothing written, nothing fails
}

}  // namespace
