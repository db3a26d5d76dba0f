// The program's messages as a user meets them: each refusal names its real cause (a file that is missing, a
// limit, a file cut short, a value the option does not take), with its exit status and nothing made.
#include "session_fixture.h"

#include "game/sha1.h"
#include "launcher/home_frame.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace kestrin::test::program_messages {

const std::string program = KESTRIN_PROGRAM;

size_t count_lines(const std::string &text, const std::string &line) {
  size_t found = 0;
  std::istringstream in(text);
  for (std::string read; std::getline(in, read);) found += read == line ? 1 : 0;
  return found;
}

bool write_text(const std::string &path, const std::string &text) {
  return write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(ProgramMessagesTest, EachRefusalNamesItsRealCause) {
  ScratchDir dir, logs;
  ASSERT_FALSE(dir.path.empty());
  const std::vector<uint8_t> image = session_plain_rom();
  const std::string rom = dir.file("fixture.gbc");
  ASSERT_TRUE(write_bytes(rom, image));
  char digest[41];
  kestrin_sha1_hex(image.data(), image.size(), digest);
  const std::string header = "kestrin-route 2\ngame ages\nrom_sha1 " + std::string(digest) + "\n";
  const std::string zeros(40, '0');

  // A route that started from a battery save, its ".sram" moved away.
  const std::string moved = dir.file("moved.route");
  ASSERT_TRUE(write_text(moved, header + "sram_sha1 " + zeros + "\ninputs\n0 keys 00\n"));
  // A route cut in the middle of its last line.
  const std::string cut = dir.file("cut.route");
  ASSERT_TRUE(write_text(cut, header + "sram_sha1 none\ninputs\n0 keys 00\n10 keys 01\n13 ke"));
  // A whole route, which a run may replay but not record over.
  const std::string whole = dir.file("whole.route");
  ASSERT_TRUE(write_text(whole, header + "sram_sha1 none\ninputs\n0 keys 00\n10 keys 01\n"));
  // A valid binary PPM one pixel wider than the game pictures taken.
  const std::string big = dir.file("big.ppm");
  std::string ppm = "P6\n4097 1\n255\n";
  ppm.append(4097 * 3, '\x40');
  ASSERT_TRUE(write_text(big, ppm));

  // A file that is no PPM at all, longer than any game picture (sparse: nothing of it is written or read).
  const std::string long_text = dir.file("notes.ppm");
  ASSERT_TRUE(write_text(long_text, "notes, not a picture\n"));
  std::filesystem::resize_file(long_text, kestrin_home_frame_file_limit + 1);
  // A screenshot path of thousands of characters in folders that are not there: the 256-byte message keeps its
  // reason, the path shortened in its middle (106 bytes on each side of the ellipsis).
  std::string deep = dir.path;
  for (int i = 0; i < 30; ++i) deep += "/" + std::string(99, static_cast<char>('a' + i % 26));
  deep += "/shot.ppm";
  const std::string deep_shown = deep.substr(0, 106) + "\xE2\x80\xA6" + deep.substr(deep.size() - 106);

  const std::string picture = dir.file("out.ppm");
  const std::string nowhere = dir.file("none/out.png");
  struct Case {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string line;
    std::string untrue = "";  // a start of a line that the refusal would make untrue, never said
  };
  const std::vector<Case> cases = {
      {"a route's starting save missing",
       {"--rom", rom, "--no-window", "--play", moved},
       1,
       "kestrin: the route's starting save " + moved + ".sram is missing (the route started from sram " + zeros + ")"},
      {"a game picture over the limit",
       {"--launcher-screenshot", picture, "--launcher-frame", big},
       1,
       "kestrin: cannot read the game's image " + big + ": larger than 4096 pixels on a side, the most it takes"},
      {"a game picture that is no PPM, longer than any picture",
       {"--launcher-screenshot", picture, "--launcher-frame", long_text},
       1,
       "kestrin: cannot read the game's image " + long_text + " (a binary PPM, as --screenshot writes): its " +
           std::to_string(kestrin_home_frame_file_limit + 1) + " bytes are no such picture"},
      {"a screenshot path of thousands of characters",
       {"--rom", rom, "--no-window", "--frames", "10", "--screenshot", deep},
       1,
       "kestrin: cannot write " + deep_shown + ": No such file or directory"},
      {"a route cut in its last line",
       {"--rom", rom, "--no-window", "--play", cut},
       1,
       "kestrin: route " + cut +
           ", line 8: the file ends in the middle of this line, cut short (unknown verb for this route format)"},
      {"a language that is none",
       {"--rom", rom, "--no-window", "--frames", "10", "--language", "xx"},
       2,
       "kestrin: --language xx: en, en-eu, fr, de, it or es"},
      // What a refused start would have done is never said before the refusal.
      {"a game picture of another name that cannot be written",
       {"--rom", rom, "--no-window", "--frames", "10", "--screenshot", nowhere},
       1,
       "kestrin: cannot write " + nowhere + ": No such file or directory",
       "kestrin: --screenshot"},
      {"a launcher picture of another name that cannot be written",
       {"--launcher-screenshot", nowhere},
       1,
       "kestrin: cannot write " + nowhere + ": No such file or directory",
       "kestrin: --launcher-screenshot"},
      {"a route replayed and recorded over",
       {"--rom", rom, "--no-window", "--play", whole, "--record", whole},
       1,
       "kestrin: --play and --record name the same route",
       "kestrin: replaying"},
      {"a value joined by an '=' where a space goes",
       {"--rom", rom, "--scale=3"},
       2,
       "kestrin: --scale=3: its value follows a space (--scale 3)"},
      {"the import dialog without a ROM",
       {"--launcher-screenshot", picture, "--launcher-input", "down,ok,import"},
       1,
       "kestrin: import: no ROM chosen for Ages: the Cartridge page imports a save once its ROM is chosen"},
  };
  int runs = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A game's runs take the core; the launcher's picture plays none and refuses the option.
    std::vector<std::string> args = {program};
    if (c.args.front() == "--rom") args.insert(args.end(), {"--core", "mgba"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const program_result result = run_program(args, {"KESTRIN_SETTINGS_DIR=" + dir.file("settings")},
                                              logs.file("output-" + std::to_string(++runs)));
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_EQ(count_lines(result.output, c.line), 1u) << result.output;
    if (!c.untrue.empty()) {
      EXPECT_EQ(result.output.find(c.untrue), std::string::npos) << result.output;
    }
    // A wrong command line is followed by the usage; nothing ran, nothing was drawn.
    EXPECT_EQ(result.output.find("usage: the-kestrin-project") != std::string::npos, c.status == 2);
    EXPECT_EQ(result.output.find("kestrin: version"), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists(picture));
    EXPECT_FALSE(std::filesystem::exists(dir.file("fixture.sav")));
  }
}

// A picture under a name that is not ".ppm" is told its format once it is written, in one line.
TEST(ProgramMessagesTest, APictureOfAnotherNameIsToldItsFormatOnceWritten) {
  ScratchDir dir, logs;
  ASSERT_FALSE(dir.path.empty());
  const std::string rom = dir.file("fixture.gbc");
  ASSERT_TRUE(write_bytes(rom, session_plain_rom()));
  const std::string game = dir.file("game.png"), home = dir.file("home");
  const std::vector<std::vector<std::string>> lines = {
      {program, "--core", "mgba", "--rom", rom, "--no-window", "--frames", "10", "--screenshot", game},
      {program, "--launcher-screenshot", home, "--launcher-size", "320x240"}};
  const std::string told[] = {"kestrin: --screenshot " + game, "kestrin: --launcher-screenshot " + home};
  for (size_t i = 0; i < lines.size(); ++i) {
    const program_result result = run_program(lines[i], {"KESTRIN_SETTINGS_DIR=" + dir.file("settings")},
                                              logs.file("output-" + std::to_string(i)));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(std::filesystem::exists(i == 0 ? game : home));
    EXPECT_EQ(count_lines(result.output, told[i] + ": written as a PPM picture, whatever its name says"), 1u)
        << result.output;
  }
}

}  // namespace kestrin::test::program_messages
