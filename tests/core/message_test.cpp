#include "core/message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A sentence naming a path keeps what follows the path whole: the path gives up its middle, never the reason.
TEST(MessageTest, APathGivesUpItsMiddleSoThatTheReasonIsKept) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string deep = "/home/player/" + std::string(3000, 'd') + "/shot.ppm";
  struct path_case {
    const char *what;
    size_t size;
    std::string path;
    std::string expected;
  };
  const path_case cases[] = {
      {"a path that fits is whole", 64, "/tmp/shot.ppm", "cannot write /tmp/shot.ppm: No such file or directory"},
      {"exactly the buffer, its zero counted", 54, "/tmp/shot.ppm",
       "cannot write /tmp/shot.ppm: No such file or directory"},
      // One byte short: 13 path bytes become 12, the ellipsis counted: 4 + ellipsis + 5.
      {"a byte short", 53, "/tmp/shot.ppm", "cannot write /tmp" + ellipsis + "t.ppm: No such file or directory"},
      {"a path of thousands", 256, deep,
       "cannot write " + deep.substr(0, 106) + ellipsis + deep.substr(deep.size() - 106) +
           ": No such file or directory"},
      // Cut, and marked as cut.
      {"no room for the path", 40, "/tmp/shot.ppm", "cannot write /tmp/shot.ppm: No such " + ellipsis},
      {"no path", 64, "", "cannot write : No such file or directory"},
  };
  for (const path_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string message(c.size, 'x');
    kestrin_message_path(message.data(), c.size, "cannot write ", c.path.c_str(), ": %s", "No such file or directory");
    EXPECT_EQ(std::string(message.c_str()), c.expected);
    EXPECT_LT(std::string(message.c_str()).size(), c.size);
  }
}

// The cut moves to character starts: no character of the path is split by the ellipsis.
TEST(MessageTest, APathIsCutBetweenCharacters) {
  const std::string path = "/m\u00FAsica/\u00E9t\u00E9/pl\u00FBs/\u00E9cran.ppm";  // ú, é, û: two bytes each
  for (size_t size = 12; size < path.size() + 20; ++size) {
    std::string message(size, '\0');
    kestrin_message_path(message.data(), size, "at ", path.c_str(), ": %d", 5);
    const std::string said = message.c_str();
    ASSERT_TRUE(said.ends_with(": 5")) << said;
    for (size_t i = 0; i + 1 < said.size(); ++i) {
      const auto byte = static_cast<unsigned char>(said[i]);
      const auto next = static_cast<unsigned char>(said[i + 1]);
      if (byte >= 0xC0) {
        EXPECT_EQ(next & 0xC0, 0x80) << "a character split at " << i << " in " << said;
      }
      if ((next & 0xC0) == 0x80) {
        EXPECT_GE(byte, 0x80) << "a character split at " << i + 1 << " in " << said;
      }
    }
  }
  kestrin_message_path(nullptr, 0, "at ", path.c_str(), "%s", "");
}

}  // namespace
