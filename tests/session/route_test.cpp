/*
 * Checks how route text is read, queried, written and turned into replay data. Text goes into
 * read_route, which reads it and owns the resulting route, and the tests then look at the result
 * code, the message or the filled lists. In the other direction, written holds a writer, a header
 * and a folder of its own: a test opens the writer, adds lines in frame order, then calls text()
 * or inputs(), which close the writer before they read the file. Several writer tests feed that
 * output back to read_route, so both sides must agree on formats, bounds and the order of frames.
 */
#include "session/route.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/route_copy.h"
#include "support/temp_dir.h"

namespace {

using kestrin::test::read_bytes;
using kestrin::test::temp_dir;

// 40 hex digits, the length of a SHA-1 digest. The field size test appends two more and expects
// exactly these 40 back.
const std::string rom_digest = "0123456789abcdef0123456789abcdef01234567";
// Four lines: format, game and the two digests.
std::string header(unsigned format) {
  return "kestrin-route " + std::to_string(format) + "\ngame ages\nrom_sha1 " + rom_digest + "\nsram_sha1 none\n";
}

// A read route, freed at the end of the test.
struct read_route {
  // Owned by this object: the constructor fills it and the destructor frees it.
  kestrin_route route{};
  char message[256] = "";
  int result = 0;
  // The result is kept rather than checked, so that one helper serves both the texts that must
  // read and those that must fail. A test that goes on to use the route asserts result == 0 first.
  explicit read_route(const std::string &text) {
    std::memset(&route, 0xa5, sizeof route);  // the reader must zero it
    // Passing the length, not just a pointer, lets a NUL byte inside the text reach the reader
    // instead of ending the text there.
    result = kestrin_route_read_text(text.data(), text.size(), &route, message, sizeof message);
  }
  // Runs after a failed read as well, so the reader must leave a route that can be freed even when
  // it refuses the text.
  ~read_route() { kestrin_route_free(&route); }
  // A copy would share the list pointers, and the two destructors would free them twice.
  read_route(const read_route &) = delete;
  read_route &operator=(const read_route &) = delete;
};

// "" when the text reads, else the message.
std::string read_result(const std::string &text) {
  // The route goes away when this returns; the message is copied into the returned string before
  // that.
  read_route r(text);
  if (r.result == 0) return "";
  // A refused text must leave an empty route: no key list and format 0, even when the failing line
  // came after a good header or after entries that had already read. The 0xa5 fill in the
  // constructor makes a field that was left alone show up here.
  EXPECT_EQ(r.route.keys, nullptr);
  EXPECT_EQ(r.route.format, 0u);
  return r.message;
}

// One row of the table below. The text is a std::string and not a C string because some rows hold
// NUL bytes.
struct read_case {
  const char *name;
  std::string text;
  std::string message;  // "" for a successful read
};

// Pins the exact message and line number for each refusal, next to the closest text that still
// reads. Rows often come in such pairs, for example 4294967295 as the last frame that fits 32 bits
// and 4294967296 as the first that does not.
TEST(RouteRead, CaseTable) {
  const std::string h = header(16);
  const std::string in = h + "inputs\n";  // input lines start at line 6
  // 1 + 1098 = 1099 characters, the longest line that reads. The rows that add one more 'x' reach
  // 1100 and must fail as too long, also when the surplus ends in "inputs", which must not be
  // taken for a line of its own.
  const std::string long_comment = std::string(1, '#').append(1098, 'x');
  // Rows with a NUL give the literal's length, since the string would otherwise end at that byte:
  // "100 keys 0", the NUL, "1" and the line end make 13. That literal is split after \0 because
  // "\01" would be one octal escape instead of a NUL and a digit.
  const std::vector<read_case> cases = {
      {"header and inputs only", in, ""},
      {"carriage returns", "kestrin-route 16\r\ninputs\r\n5 keys 10\r\n", ""},
      {"a CRLF end on the last line", in + "5 keys 10\r", ""},
      {"a NUL inside an input line", in + std::string("100 keys 0\0" "1\n", 13),
       "route line 6: the line holds a NUL or carriage return byte"},
      {"a CR inside an input line", in + "100 keys 0\r1\n", "route line 6: the line holds a NUL or carriage return byte"},
      {"a lone CR as a line end", "kestrin-route 16\rinputs\n",
       "route line 1: the line holds a NUL or carriage return byte"},
      {"a NUL in a header value", h + std::string("game ag\0es\ninputs\n", 18),
       "route line 5: the line holds a NUL or carriage return byte"},
      {"a NUL ending a comment", h + std::string("# note\0\ninputs\n", 15),
       "route line 5: the line holds a NUL or carriage return byte"},
      {"inputs with a trailing space", h + "inputs \n", "route line 5: expected 'name value' or 'inputs'"},
      {"a lone word", h + "bogus\ninputs\n", "route line 5: expected 'name value' or 'inputs'"},
      {"no header line", "game ages\ninputs\n", "route line 2: missing the 'kestrin-route' header line"},
      {"cut short after its header", h, "route line 4: missing the 'inputs' line after 'kestrin-route 16'"},
      {"cut short after a format 2 header", header(2),
       "route line 4: missing the 'inputs' line after 'kestrin-route 2'"},
      {"neither", "game ages\n", "route line 1: missing the 'kestrin-route' header line and the 'inputs' line"},
      {"empty file", "", "route: missing the 'kestrin-route' header line and the 'inputs' line"},
      {"options before the format", "options swim-hold\nkestrin-route 16\ninputs\n",
       "route line 1: the swim-hold option needs format 5"},
      {"unversioned options before the format", "options continuous-transitions\nkestrin-route 1\ninputs\n", ""},
      {"format 0", "kestrin-route 0\n", "route line 1: unsupported route format"},
      {"format 17", "kestrin-route 17\n", "route line 1: unsupported route format"},
      {"format with a tail", "kestrin-route 4x\n", "route line 1: unsupported route format"},
      {"format with a sign", "kestrin-route +4\n", "route line 1: unsupported route format"},
      {"format past 32 bits", "kestrin-route 4294967300\n", "route line 1: unsupported route format"},
      {"unknown core word", h + "core fast\n", "route line 5: unknown core setting"},
      {"mgba without bouncing off", h + "core mgba\n", "route line 5: a core of mgba needs joypad-bouncing-off"},
      {"mgba with bouncing off", h + "core mgba,joypad-bouncing-off\ninputs\n", ""},
      {"a view's distance and camera", h + "view far,smooth\ninputs\n", ""},
      {"a view's camera alone", h + "view pixel\ninputs\n", ""},
      {"unknown view word", h + "view wide\n", "route line 5: unknown view setting"},
      {"two distances", h + "view near,far\n", "route line 5: a view line names one distance and one camera"},
      {"two cameras", h + "view smooth,pixel\n", "route line 5: a view line names one distance and one camera"},
      {"mods at format 2", header(2) + "mods a\n", "route line 5: a mods line needs format 3"},
      {"mods at format 3", header(3) + "mods a\nstore_sha1 none\ninputs\n", ""},
      {"unknown header name", h + "weather rain\ninputs\n", ""},
      {"header name of 32 characters", h + std::string(32, 'n') + " x\ninputs\n", ""},
      {"blank and comment lines counted", h + "\n# note\ninputs\nbad\n", "route line 8: expected '<frame> <verb> ...'"},
      {"line of 1099 characters", h + long_comment + "\ninputs\n", ""},
      {"line of 1100 characters", h + long_comment + "x\ninputs\n", "route line 5: line too long"},
      {"a long line's tail is no line", h + long_comment + "xinputs\n", "route line 5: line too long"},
      {"no verb", in + "keys 10\n", "route line 6: expected '<frame> <verb> ...'"},
      {"frame alone", in + "5\n", "route line 6: expected '<frame> <verb> ...'"},
      {"frame past 32 bits", in + "4294967296 keys 10\n", "route line 6: expected '<frame> <verb> ...'"},
      {"frame with a tail", in + "5x keys 10\n", "route line 6: expected '<frame> <verb> ...'"},
      {"last 32-bit frame", in + "4294967295 keys 10\n", ""},
      {"unknown verb", in + "5 jump 10\n", "route line 6: unknown verb for this route format"},
      {"keys without a mask", in + "5 keys\n", "route line 6: expected '<frame> keys <hex mask>'"},
      {"keys above ff", in + "5 keys 100\n", "route line 6: expected '<frame> keys <hex mask>'"},
      {"keys not whole", in + "5 keys 1g\n", "route line 6: expected '<frame> keys <hex mask>'"},
      {"use on another button", in + "5 use c 05\n", "route line 6: expected '<frame> use <b|a> <item>'"},
      {"use above ff", in + "5 use b 100\n", "route line 6: expected '<frame> use <b|a> <item>'"},
      {"use of 8 characters", in + "5 use b 00000005\n", "route line 6: expected '<frame> use <b|a> <item>'"},
      {"throw on another button", in + "5 throw x\n", "route line 6: expected '<frame> throw <b|a>'"},
      {"sound 0", in + "5 sound 00\n", "route line 6: expected '<frame> sound <hex sound>'"},
      {"sound above ff", in + "5 sound 100\n", "route line 6: expected '<frame> sound <hex sound>'"},
      {"cheat neither on nor off", in + "5 cheat ammo maybe\n", "route line 6: expected '<frame> cheat <name> on|off'"},
      {"cheat name of 16", in + "5 cheat abcdefghijklmnop on\n",
       "route line 6: expected '<frame> cheat <name> on|off'"},
      {"cheat with two spaces", in + "5 cheat ammo  on\n", "route line 6: expected '<frame> cheat <name> on|off'"},
      {"cheat name with a tab", in + "5 cheat am\tmo on\n", "route line 6: expected '<frame> cheat <name> on|off'"},
      {"set of an unknown setting", in + "5 set speed on\n",
       "route line 6: expected '<frame> set <name> <value>', a setting and a value this version knows"},
      // The order and form rows.
      {"keys at one frame", in + "5 keys 10\n5 keys 11\n", "route line 7: frames must increase"},
      {"keys and use at one frame", in + "5 keys 10\n5 use b 05\n", ""},
      {"two cheats at one frame", in + "7 cheat no-damage on\n7 cheat ammo on\n", ""},
      {"one cheat twice at one frame", in + "7 cheat no-damage on\n7 cheat no-damage off\n",
       "route line 7: frames must increase"},
      {"one slot pair", in + "9 equip b=05\n",
       std::string("route line 6: ") + "expected '<frame> equip <slot>=<item> <slot>=<item> [<variant>=<value>]'"},
      {"equip without slots", in + "9 equip harp=01\n", ""},
      {"a third slot pair", in + "9 equip b=05 a=06 s3=07\n",
       "route line 6: expected '<frame> equip <slot>=<item> <slot>=<item> [<variant>=<value>]'"},
      {"a second variant", in + "9 equip harp=01 satchel=02\n",
       "route line 6: expected '<frame> equip <slot>=<item> <slot>=<item> [<variant>=<value>]'"},
      {"slot s16", in + "9 equip b=05 s16=01\n",
       "route line 6: expected '<frame> equip <slot>=<item> <slot>=<item> [<variant>=<value>]'"},
      {"empty equip value", in + "9 equip b=05 a=\n",
       "route line 6: expected '<frame> equip <slot>=<item> <slot>=<item> [<variant>=<value>]'"},
      {"equip value not whole", in + "9 equip b=05 a=1x\n",
       "route line 6: expected '<frame> equip <slot>=<item> <slot>=<item> [<variant>=<value>]'"},
      {"equip with two spaces", in + "9 equip b=05  a=06\n",
       "route line 6: expected '<frame> equip <slot>=<item> <slot>=<item> [<variant>=<value>]'"},
      {"equip slots and variant", in + "9 equip b=05 s15=06 shooter=03\n", ""},
      {"window 1", in + "3 set window 1\n",
       "route line 6: expected '<frame> set <name> <value>', a setting and a value this version knows"},
      {"text speed at format 11", header(11) + "inputs\n3 set text-speed instant\n",
       "route line 6: expected '<frame> set <name> <value>', a setting and a value this version knows"},
      {"text speed at format 12", header(12) + "inputs\n3 set text-speed instant\n", ""},
      {"one setting twice at one frame", in + "5 set window 3\n5 set window 4\n", "route line 7: frames must increase"},
      {"two settings at one frame", in + "5 set window 3\n5 set swim-hold on\n", ""},
      {"a frame going back", in + "6 keys 10\n5 use b 05\n", "route line 7: frames must increase"},
      {"sound at format 13", header(13) + "inputs\n5 sound 05\n", "route line 6: unknown verb for this route format"},
      {"a language code of 8 characters", header(4) + "options language-abcdefgh\ninputs\n", ""},
      // A last line without its line end: a piece of a line when it does not read.
      {"cut in the last line's verb", in + "5 keys 10\n13 ke",
       "route line 7: the file ends in the middle of this line, cut short (unknown verb for this route format)"},
      {"cut before the last line's mask", in + "13 keys",
       "route line 6: the file ends in the middle of this line, cut short (expected '<frame> keys <hex mask>')"},
      {"cut in a header line", h + "rom",
       "route line 5: the file ends in the middle of this line, cut short (expected 'name value' or 'inputs')"},
      {"a whole last line without its line end", in + "5 keys 10", ""},
      {"a last line without its line end against the order", in + "6 keys 10\n5 use b 05",
       "route line 7: frames must increase"},
  };
  // EXPECT and not ASSERT, so one failing row does not hide the rows after it; the name tells
  // which row it was.
  for (const read_case &c : cases) EXPECT_EQ(read_result(c.text), c.message) << c.name;
}

// Reads each line twice, under the format just below the one it needs and under that format
// itself, so a limit that moves by one in either direction fails.
TEST(RouteRead, EachVersionedOptionAndVerbOneFormatTooEarly) {
  // The format is the first one that takes the line, and the sentence is what the reader says one
  // format earlier, without its "route line N: " part.
  struct versioned {
    std::string line;  // an option word, or an input line
    unsigned format;
    std::string sentence;
  };
  const std::vector<versioned> options = {
      {"language-de", 4, "a language option needs format 4"},
      {"swim-hold", 5, "the swim-hold option needs format 5"},
      {"continuous-diagonal", 6, "the continuous-diagonal option needs format 6"},
      {"cheat-ammo", 7, "a cheat option needs format 7"},
      {"text-compact", 9, "the text-compact option needs format 9"},
      {"text-box-wide", 11, "the text-box-wide option needs format 11"},
      {"text-instant", 12, "the text-instant option needs format 12"},
      {"continuous-steps", 13, "the continuous-steps option needs format 13"},
      {"continuous-line", 15, "the continuous-line option needs format 15"},
  };
  for (const versioned &o : options) {
    // continuous-transitions needs no particular format, so the versioned word comes second and
    // the check has to look past the first word of the list.
    const std::string line = "options continuous-transitions," + o.line + "\ninputs\n";
    // For language-de this reads format 3, which must be refused, and the next line reads format
    // 4, which must pass.
    EXPECT_EQ(read_result(header(o.format - 1) + line), "route line 5: " + o.sentence) << o.line;
    EXPECT_EQ(read_result(header(o.format) + line), "") << o.line;
  }
  const std::string unknown = "unknown verb for this route format";
  // A verb that is too new gets the same message as a misspelt one. text-speed differs: at format
  // 11 the verb "set" is already known and just the setting is not, so the message about settings
  // comes instead.
  const std::vector<versioned> verbs = {
      {"1 equip harp=01", 2, unknown},
      {"1 use b 05", 2, unknown},
      {"1 cheat ammo on", 8, unknown},
      {"1 set window 3", 10, unknown},
      {"1 set text-speed classic", 12,
       "expected '<frame> set <name> <value>', a setting and a value this version knows"},
      {"1 sound 05", 14, unknown},
      {"1 throw a", 14, unknown},
  };
  for (const versioned &v : verbs) {
    const std::string inputs = "inputs\n" + v.line + "\n";
    EXPECT_EQ(read_result(header(v.format - 1) + inputs), "route line 6: " + v.sentence) << v.line;
    EXPECT_EQ(read_result(header(v.format) + inputs), "") << v.line;
  }
  // "cheat-" alone is no cheat option.
  EXPECT_EQ(read_result(header(1) + "options cheat-\ninputs\n"), "");
}

// Overlong values are cut to the size of their field and do not fail the read, while a mods value
// of 1023 characters still fits whole.
TEST(RouteRead, HeaderFieldsKeptToTheirSizes) {
  const std::string mods(1023, 'm');
  // Format 3 is the first that takes a mods line. The 31 'n' run straight into "game seasons": a
  // reader that stopped a name after 31 characters and went on from there would find a second game
  // line and overwrite the first. The word after the 20 'g' must be dropped too.
  read_route r("kestrin-route 3\ngame " + std::string(20, 'g') + " ignored\nrom_sha1 " + rom_digest + "ff\n" +
               std::string(31, 'n') + "game seasons\nmods " + mods + "\nstore_sha1 none\ninputs\n");
  // The fields below mean something just for a route that read, so the test stops here otherwise.
  ASSERT_EQ(r.result, 0) << r.message;
  // 20 characters given, 15 kept.
  EXPECT_EQ(std::string(r.route.game), std::string(15, 'g'));
  // 42 digits given; the "ff" at the end is cut off.
  EXPECT_EQ(std::string(r.route.rom_sha1), rom_digest);
  EXPECT_EQ(std::string(r.route.mods), mods);
  EXPECT_EQ(std::string(r.route.store_sha1), "none");
  EXPECT_EQ(r.route.format, 3u);
}

// Tests both sides of the bound on a list: 200001 entries fail, and the same text without its last
// line reads.
TEST(RouteRead, TheEntryPast200000IsTooManyEvents) {
  std::string text = header(16) + "inputs\n";
  for (unsigned i = 0; i < 200001; ++i) text += std::to_string(i) + " keys " + (i % 2 ? "10" : "00") + "\n";
  EXPECT_EQ(read_result(text), "route line 200006: too many events");
  // Cuts from the start of the last entry, which leaves frames 0 to 199999, that is 200000
  // entries. rfind is needed because the place to cut is at the far end of the text.
  text.resize(text.rfind("200000 keys"));
  read_route r(text);
  ASSERT_EQ(r.result, 0) << r.message;
  EXPECT_EQ(r.route.key_count, 200000u);
  // The capacity may be larger, since how the list grows is not fixed here; it must just cover the
  // count.
  EXPECT_GE(r.route.key_capacity, 200000u);
}

// A file's failures name it: a line that fails by its number, a file that cannot be read by its reason alone.
TEST(RouteRead, AFileNamesItselfInEveryFailure) {
  // The paths below lie in this folder, and the expected messages are built from them, so the
  // folder's place does not matter.
  temp_dir dir("route");
  kestrin_route route{};
  // Larger than the 256 bytes in read_route because these messages carry a whole path.
  char message[512] = "";
  // The reason at the end of the message is the system's text for a file that does not exist.
  EXPECT_EQ(kestrin_route_read(dir.file("missing").c_str(), &route, message, sizeof message), -1);
  EXPECT_EQ(std::string(message), "cannot open the route file " + dir.file("missing") + ": No such file or directory");
  // A FIFO without a writer is refused at once, as is a folder.
  const std::string fifo = dir.file("fifo");
  // A plain blocking open of a FIFO for reading waits until a writer comes, and here none does. A
  // reader that opened it that way would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(kestrin_route_read(fifo.c_str(), &route, message, sizeof message), -1);
  EXPECT_EQ(std::string(message), "cannot open the route file " + fifo + ": it is not a plain file");
  // A folder has its own wording, apart from the one for other things that are not plain files.
  EXPECT_EQ(kestrin_route_read(dir.path.c_str(), &route, message, sizeof message), -1);
  EXPECT_EQ(std::string(message), "cannot open the route file " + dir.path.string() + ": it is a folder");
  const std::string bad = header(16) + "inputs\n5 keys 10\n5 keys 11\n";
  const std::string bad_path = dir.write("bad", std::vector<uint8_t>(bad.begin(), bad.end()));
  EXPECT_EQ(kestrin_route_read(bad_path.c_str(), &route, message, sizeof message), -1);
  EXPECT_EQ(std::string(message), "route " + bad_path + ", line 7: frames must increase");
  // With no line read there is no number to give, so the message goes straight from the path to
  // what is missing.
  const std::string empty_path = dir.write("empty", {});
  EXPECT_EQ(kestrin_route_read(empty_path.c_str(), &route, message, sizeof message), -1);
  EXPECT_EQ(std::string(message),
            "route " + empty_path + ": missing the 'kestrin-route' header line and the 'inputs' line");
  const std::string text = header(16) + "inputs\n12 keys 80\n";
  const std::string path = dir.write("r", std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_EQ(kestrin_route_read(path.c_str(), &route, message, sizeof message), 0);
  EXPECT_EQ(route.key_count, 1u);
  // A successful read hands its lists to the caller, who has to free them. Freeing also zeroes the
  // route, which is what allows the second call.
  kestrin_route_free(&route);
  kestrin_route_free(&route);  // a zeroed route frees again
}

// The file is bounded before it is read: one past the bound (a sparse file of 1 GiB too) is refused at once,
// a route of every list full of the writer's longest lines is within it.
TEST(RouteRead, AFileOverItsBoundIsRefusedUnread) {
  temp_dir dir("route");
  kestrin_route route{};
  char message[512] = "";
  // The first size is the smallest that must be refused. The second would be slow to read whole,
  // so the check has to come from the size and not from counting bytes on the way.
  for (const off_t size : {static_cast<off_t>(kestrin_route_file_max + 1), off_t{1} << 30}) {
    // The size in the name gives each pass its own file.
    const std::string path = dir.file("big" + std::to_string(size));
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Extends the empty file to the size without writing data, so the test need not fill a
    // gibibyte.
    ASSERT_EQ(ftruncate(fileno(file), size), 0);
    std::fclose(file);
    EXPECT_EQ(kestrin_route_read(path.c_str(), &route, message, sizeof message), -1);
    EXPECT_EQ(std::string(message),
              "cannot read the route file " + path + ": it holds more than 32 MiB, more than a route");
    // Refused before a list was made for it.
    EXPECT_EQ(route.keys, nullptr);
  }
}

// A mask query has two answers: the return value says whether the route still covers the frame,
// and the mask is written when it does. The end of the route is the last entry of whichever list
// goes furthest, not the last key change.
TEST(RouteQuery, MaskAtAndAfterTheLastEntryOfAnyList) {
  // Key 10 goes down at frame 10 and up at frame 20; the rows below append a later line of another
  // kind, or nothing.
  const std::string in = header(16) + "inputs\n10 keys 10\n20 keys 00\n";
  {
    // No entries at all: frame 0 is already past the end for the mask, while the last frame still
    // comes back as 0. A last frame of 0 therefore does not tell an empty route from one with an
    // entry at frame 0.
    read_route r(header(16) + "inputs\n");
    uint32_t mask = 7;
    EXPECT_EQ(kestrin_route_mask_at(&r.route, 0, &mask), 0);
    EXPECT_EQ(kestrin_route_last_frame(&r.route), 0u);
  }
  {
    // The route runs to frame 900 because of the cheat, yet without a key list there is no mask to
    // give at frame 5.
    read_route r(header(16) + "inputs\n900 cheat ammo on\n");
    uint32_t mask = 7;
    EXPECT_EQ(kestrin_route_mask_at(&r.route, 5, &mask), 0) << "no key change";
  }
  struct tail {
    const char *lines;
    uint32_t last;
  };
  // The second value is the frame where the route must end: 20 from the key release alone, or the
  // frame of the appended line.
  const std::vector<tail> tails = {
      {"", 20}, {"30 use b 05\n", 30}, {"900 cheat ammo on\n", 900}, {"40 set window 2\n", 40}};
  for (const tail &t : tails) {
    read_route r(in + t.lines);
    ASSERT_EQ(r.result, 0) << r.message;
    EXPECT_EQ(kestrin_route_last_frame(&r.route), t.last);
    // 7 is a mask these routes do not hold, so a 0 read back was really written by the call.
    uint32_t mask = 7;
    // Before the first key change the route counts as covering the frame with nothing held.
    EXPECT_EQ(kestrin_route_mask_at(&r.route, 9, &mask), 1);
    EXPECT_EQ(mask, 0u) << "before the first change";
    EXPECT_EQ(kestrin_route_mask_at(&r.route, 10, &mask), 1);
    EXPECT_EQ(mask, 0x10u);
    // Frame 19 is the last one before the release, so the key must still be held.
    EXPECT_EQ(kestrin_route_mask_at(&r.route, 19, &mask), 1);
    EXPECT_EQ(mask, 0x10u);
    mask = 7;
    // With the cheat at 900 the mask at 900 is the one released at 20, and 901 is the first frame
    // past the end. A replay that stopped at the last key change would miss the cheat.
    EXPECT_EQ(kestrin_route_mask_at(&r.route, t.last, &mask), 1) << t.lines;
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(kestrin_route_mask_at(&r.route, t.last + 1, &mask), 0) << t.lines;
  }
}

// The three count functions share one contract: they return how many entries of their list lie at
// the frame, and set the index of the first entry that is not before it.
TEST(RouteQuery, CountsAtAFrameWithTheirFirstIndex) {
  // By index the actions are use (0), use (1), equip (2), sound (3) and throw (4). Cheats and
  // settings go into lists of their own and count from 0 there, though their lines are mixed in
  // between.
  read_route r(header(16) +
               "inputs\n100 use b 05\n300 use a 06\n300 equip harp=01\n300 sound 20\n300 cheat ammo on\n"
               "300 cheat rupees on\n400 throw a\n500 cheat ammo off\n"
               "600 set window 3\n600 set swim-hold on\n700 set window full\n");
  ASSERT_EQ(r.result, 0) << r.message;
  // 99 is past the end of these lists, so a call that forgot to set the index would show.
  size_t first = 99;
  EXPECT_EQ(kestrin_route_actions_at(&r.route, 300, &first), 3u);
  EXPECT_EQ(first, 1u);
  // Nothing lies at frame 200, but the index still moves to 1, the next action after it.
  EXPECT_EQ(kestrin_route_actions_at(&r.route, 200, &first), 0u);
  EXPECT_EQ(first, 1u);
  // Past the last action, which is at 400, the index is 5, the length of the list, and must not be
  // used to read an entry.
  EXPECT_EQ(kestrin_route_actions_at(&r.route, 401, &first), 0u);
  EXPECT_EQ(first, 5u);
  // A caller who wants just the count may pass null for the index.
  EXPECT_EQ(kestrin_route_actions_at(&r.route, 100, nullptr), 1u);
  EXPECT_EQ(kestrin_route_cheats_at(&r.route, 300, &first), 2u);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(kestrin_route_cheats_at(&r.route, 500, &first), 1u);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(kestrin_route_settings_at(&r.route, 600, &first), 2u);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(kestrin_route_settings_at(&r.route, 650, &first), 0u);
  EXPECT_EQ(first, 2u);
  // Kind codes by index: 1 is equip, 3 is sound, 4 is throw. The use lines carry 2, as the writer
  // tests show.
  EXPECT_EQ(r.route.actions[2].kind, 1u);
  EXPECT_EQ(r.route.actions[3].kind, 3u);
  EXPECT_EQ(r.route.actions[3].value, 0x20);
  EXPECT_EQ(r.route.actions[4].kind, 4u);
  EXPECT_EQ(r.route.actions[4].button, 1);
  // The word "full" is stored as window value 0.
  EXPECT_EQ(r.route.settings[2].value, 0u);
  // Asks whether the route has a line for the setting at whatever frame; swim-hold is there,
  // text-speed is not.
  EXPECT_EQ(kestrin_route_sets(&r.route, kestrin_route_setting_swim_hold), 1);
  EXPECT_EQ(kestrin_route_sets(&r.route, kestrin_route_setting_text_speed), 0);
}

// Two separate questions about the language option: whether the route may be replayed with the
// language asked for, and which code it names.
TEST(RouteQuery, LanguageMatching) {
  struct language_case {
    const char *options;
    const char *asked;  // none: no language asked
    int matches;
    const char *code;  // kestrin_route_language into 16 bytes
  };
  // A route without a language option goes with whatever is asked. With one, the code must be
  // equal, and asking for none counts as asking for "en": language-en matches null, language-de
  // does not.
  const std::vector<language_case> cases = {
      {"swim-hold", nullptr, 1, ""},
      {"swim-hold", "de", 1, ""},
      {"language-de", "de", 1, "de"},
      {"language-de", "fr", 0, "de"},
      {"language-de", nullptr, 0, "de"},
      {"language-de", "en", 0, "de"},
      {"language-en", nullptr, 1, "en"},
      {"language-en", "en", 1, "en"},
      {"language-pt-br", "pt-br", 1, "pt-br"},
      // A code longer than 7 characters matches nothing; the replay refuses it.
      {"language-abcdefgh", "abcdefgh", 0, "abcdefgh"},
      {"language-abcdefgh", nullptr, 0, "abcdefgh"},
  };
  for (const language_case &c : cases) {
    read_route r(header(16) + "options " + c.options + "\ninputs\n");
    ASSERT_EQ(r.result, 0) << r.message;
    EXPECT_EQ(kestrin_route_language_matches(&r.route, c.asked), c.matches)
        << c.options << " " << (c.asked ? c.asked : "-");
    // 16 bytes hold the eight-letter code and its end, so the code comes back whole even though it
    // matches nothing.
    char code[16];
    EXPECT_STREQ(kestrin_route_language(&r.route, code, sizeof code), c.code);
  }
  read_route r(header(16) + "options language-abcdefgh,language-de\ninputs\n");
  // "abcdefgh" needs 9 bytes with its terminating NUL and is passed over for 8, so the search goes
  // on to "de" instead of returning a cut code.
  char small[8];
  EXPECT_STREQ(kestrin_route_language(&r.route, small, sizeof small), "de") << "the first code that fits";
}

// Asks one route for its option, cheat, core and scene walk answers, then two others for the
// opposite answers.
TEST(RouteQuery, OptionsCoreAndSceneWalks) {
  read_route r(header(15) + "options continuous-transitions,cheat-ammo\ncore mgba,joypad-bouncing-off\ninputs\n");
  ASSERT_EQ(r.result, 0) << r.message;
  EXPECT_EQ(kestrin_route_has_option(&r.route, "continuous-transitions"), 1);
  // The word must be equal as a whole; "continuous" is a mere prefix of the option that is there.
  EXPECT_EQ(kestrin_route_has_option(&r.route, "continuous"), 0);
  EXPECT_EQ(kestrin_route_has_cheat(&r.route), 1);
  EXPECT_EQ(kestrin_route_core_mgba(&r.route), 1);
  // The core word is joypad-bouncing-off, so its presence gives 0, and a route without a core line
  // gives 1 further down.
  EXPECT_EQ(kestrin_route_joypad_bouncing(&r.route), 0);
  // Needs both the continuous-transitions option and a format below 16. The same option at format
  // 16 gives 0, and so does format 15 without it.
  EXPECT_EQ(kestrin_route_scene_walks_taken(&r.route), 1);
  // This query accepts a null route and answers 0.
  EXPECT_EQ(kestrin_route_scene_walks_taken(nullptr), 0);
  read_route later(header(16) + "options continuous-transitions\ninputs\n");
  EXPECT_EQ(kestrin_route_scene_walks_taken(&later.route), 0);
  EXPECT_EQ(kestrin_route_joypad_bouncing(&later.route), 1);
  EXPECT_EQ(kestrin_route_core_mgba(&later.route), 0);
  EXPECT_EQ(kestrin_route_has_cheat(&later.route), 0);
  read_route without(header(15) + "options swim-hold\ninputs\n");
  EXPECT_EQ(kestrin_route_scene_walks_taken(&without.route), 0);
}

TEST(RouteQuery, ViewDistanceAndCamera) {
  // Distances are numbered near 0, medium 1, far 2, and cameras pixel 0, smooth 1. -1 means the
  // route does not say, so a caller can tell that from near or pixel. The two words may come in
  // either order.
  const struct {
    const char *line;
    int distance, camera;
  } cases[] = {{"", -1, -1},
               {"view near,pixel\n", 0, 0},
               {"view smooth,medium\n", 1, 1},
               {"view far\n", 2, -1},
               {"view smooth\n", -1, 1}};
  for (const auto &c : cases) {
    // Names the row in the failures below, including those that do not print it themselves.
    SCOPED_TRACE(c.line);
    read_route r(header(16) + c.line + "inputs\n");
    ASSERT_EQ(r.result, 0) << r.message;
    EXPECT_EQ(kestrin_route_view_distance(&r.route), c.distance);
    EXPECT_EQ(kestrin_route_subpixel_camera(&r.route), c.camera);
  }
}

// Settings are numbered 0 to 3, and each has its own set of values. A number outside them gives
// null, so a caller has to check before using the word.
TEST(RouteQuery, SettingWords) {
  EXPECT_STREQ(kestrin_route_setting_name(0), "swim-hold");
  EXPECT_STREQ(kestrin_route_setting_name(3), "text-speed");
  EXPECT_EQ(kestrin_route_setting_name(4), nullptr);
  EXPECT_STREQ(kestrin_route_setting_value(1, 2), "equip");
  EXPECT_STREQ(kestrin_route_setting_value(2, 0), "full");
  // Window values have a gap: 0 is "full" and 4 is "4", but 1 is no window size. The reader
  // refuses "set window 1" for the same reason.
  EXPECT_EQ(kestrin_route_setting_value(2, 1), nullptr);
  EXPECT_STREQ(kestrin_route_setting_value(2, 4), "4");
  EXPECT_EQ(kestrin_route_setting_value(2, 5), nullptr);
  // Setting 0, swim-hold, is just on or off, so 2 has no word.
  EXPECT_EQ(kestrin_route_setting_value(0, 2), nullptr);
  EXPECT_EQ(kestrin_route_setting_value(4, 0), nullptr);
}

// The writer's output for one route header and a few calls.
struct written {
  static inline unsigned made = 0;  // one folder each, several may live in one test
  // Must be declared before path, which is built from it: members are initialised in the order of
  // their declaration.
  temp_dir dir{"route-" + std::to_string(made++)};
  std::string path = dir.file("r.route");
  // Zeroed, which is the closed state, until a test opens it.
  kestrin_route_writer writer{};
  kestrin_route header{};

  // Fills the header fields but leaves the format at 0 and the writer closed, since the tests
  // choose how to open it. The texts are copied into arrays of fixed size, so they must fit.
  explicit written(const char *options = "", const char *mods = "") {
    std::strcpy(header.game, "ages");
    std::strcpy(header.rom_sha1, rom_digest.c_str());
    std::strcpy(header.sram_sha1, "none");
    std::strcpy(header.options, options);
    std::strcpy(header.mods, mods);
  }
  std::string text() {
    // Closing comes first because it can still add a line for a held key. After this the writer
    // takes nothing more, so a test makes its calls before it asks for the text.
    EXPECT_EQ(kestrin_route_writer_close(&writer), 0);
    const std::vector<uint8_t> bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
  }
  // The lines after "inputs".
  std::string inputs() {
    const std::string all = text();
    // 7 is the length of "inputs\n", so the result starts with the first input line and is empty
    // when there is none.
    return all.substr(all.find("inputs\n") + 7);
  }
};

// A key still held when the recording ends gets its mask again at the last frame recorded, so that a replay
// holds it to that frame instead of letting it go one frame after its last change; a released key or a
// change at the last frame adds nothing.
TEST(RouteWriter, AKeyHeldAtTheEndIsWrittenAgainAtTheLastFrame) {
  // The frame from which the mask is held, the last frame recorded, the mask, and the lines
  // expected after "0 keys 04".
  struct Case {
    uint32_t last_mask_at, end, mask;
    const char *last_lines;
  };
  const Case cases[] = {
      {10, 59, 0x10, "10 keys 10\n59 keys 10\n"},
      {10, 59, 0x00, "10 keys 00\n"},
      {59, 59, 0x81, "59 keys 81\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.last_lines);
    written w;
    ASSERT_EQ(kestrin_route_writer_open(&w.writer, w.path.c_str(), &w.header), 0);
    // A different mask first, so that the change at last_mask_at is a change in each row, the one
    // to 00 included.
    kestrin_route_writer_record(&w.writer, 0, 0x04);
    // Records each frame as a running session would. In the first row that is 50 calls, for frames
    // 10 to 59, which must give two lines: the change at 10 and the held key at 59.
    for (uint32_t frame = c.last_mask_at; frame <= c.end; ++frame)
      kestrin_route_writer_record(&w.writer, frame, c.mask);
    const std::string text = w.text();
    EXPECT_EQ(text.substr(text.find("inputs\n") + 7), std::string("0 keys 04\n") + c.last_lines);
    read_route r(text);
    ASSERT_EQ(r.result, 0) << r.message;
    // A held key lasts to the recording's last frame; nothing held needs no more than its release.
    const uint32_t end = c.mask ? c.end : c.last_mask_at;
    uint32_t mask = 0;
    ASSERT_EQ(kestrin_route_mask_at(&r.route, end, &mask), 1);
    EXPECT_EQ(mask, c.mask);
    // One frame later the route must be over, so the extra line must not stretch it past the
    // recording.
    EXPECT_EQ(kestrin_route_mask_at(&r.route, end + 1, &mask), 0);
  }
}

// The route ends at its last line of any kind: a key held past an equip, a cheat or a setting at a later
// frame is written again after that line, and the file reads back (the frames never go back).
TEST(RouteWriter, AKeyHeldPastALaterLineOfAnotherKindEndsAfterIt) {
  written w;
  // Format 8 is asked for because a cheat line needs it; with these options the writer would pick
  // 2.
  ASSERT_EQ(kestrin_route_writer_open_format(&w.writer, w.path.c_str(), &w.header, 8), 0);
  kestrin_route_writer_record(&w.writer, 0, 0x01);
  kestrin_route_writer_record(&w.writer, 1, 0x10);
  // The last mask recorded is at frame 2, well before the equip at 9 and the cheat at 12.
  kestrin_route_writer_record(&w.writer, 2, 0x10);
  // The kind stays 0, which the writer takes as an equip. With has_slots at 0 as well, just the
  // variant is written.
  kestrin_route_action equip{};
  equip.frame = 9;
  equip.variant = 1;
  equip.variant_value = 3;
  ASSERT_EQ(kestrin_route_writer_action(&w.writer, &equip), 0);
  ASSERT_EQ(kestrin_route_writer_cheat(&w.writer, 12, "x", 1), 0);
  const std::string text = w.text();
  const std::string inputs = text.substr(text.find("inputs\n") + 7);
  // Looks from the back because the cheat line starts with "12 " too, and the held key must come
  // after it. Had it been written at frame 2, the frames would go back and the reader would refuse
  // the file.
  EXPECT_EQ(inputs.substr(inputs.rfind("12 ")), "12 keys 10\n") << inputs;
  read_route r(text);
  ASSERT_EQ(r.result, 0) << r.message;
  uint32_t mask = 0;
  // Frame 12 must still be covered, with the key down.
  ASSERT_EQ(kestrin_route_mask_at(&r.route, 12, &mask), 1);
  EXPECT_EQ(mask, 0x10u);
}

// The writer stops where the reader would refuse: each list filled past its bound, with a key held to the end,
// gives a full writer that writes nothing more and a route that reads back whole, every list at its bound at
// most, within the file's bound. The same route one line longer is refused.
TEST(RouteWriter, AListFullStopsTheWriterWhereTheReaderStops) {
  // 0 fills the keys, 1 the actions, 2 the cheats and 3 the settings.
  for (uint32_t kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    written w;
    // A format that takes the four kinds of line, the sound line tried further down included.
    ASSERT_EQ(kestrin_route_writer_open_format(&w.writer, w.path.c_str(), &w.header, 16), 0);
    uint32_t frame = 0;
    for (; !kestrin_route_writer_full(&w.writer); ++frame) {
      // Ends the loop if the writer does not report that it is full.
      ASSERT_LT(frame, kestrin_route_list_max + 1);
      kestrin_route_action use{};
      use.frame = frame;
      use.kind = 2;
      switch (kind) {
        case 0:
          // The mask has to change each time: a repeated one writes no line, and the list would
          // not fill.
          kestrin_route_writer_record(&w.writer, frame, frame % 2 ? 0x10 : 0x20);
          break;
        case 1:
          EXPECT_EQ(kestrin_route_writer_action(&w.writer, &use), 0);
          break;
        case 2:
          EXPECT_EQ(kestrin_route_writer_cheat(&w.writer, frame, "ammo", frame % 2), 0);
          break;
        default:
          EXPECT_EQ(kestrin_route_writer_set(&w.writer, frame, 0, frame % 2), 0);
          break;
      }
      // Comes after the entry at the same frame and puts one key line in the file. When the other
      // list is full, closing still has to add the held key's second line.
      if (kind != 0 && frame == 0) kestrin_route_writer_record(&w.writer, 0, 0x80);  // held to the end
    }
    // Full: nothing more is written, whatever its kind.
    kestrin_route_action sound{};
    sound.frame = frame;
    sound.kind = 3;
    sound.value = 1;
    // Recording a mask returns nothing, so that it was ignored shows in the key count and the last
    // frame below.
    kestrin_route_writer_record(&w.writer, frame, 0x01);
    // A sound, while the loop filled the actions with uses: being full stops the writer as a
    // whole, not just the list or verb that filled it.
    EXPECT_EQ(kestrin_route_writer_action(&w.writer, &sound), -1);
    EXPECT_EQ(kestrin_route_writer_cheat(&w.writer, frame, "rupees", 1), -1);
    EXPECT_EQ(kestrin_route_writer_set(&w.writer, frame, 0, 1), -1);
    const std::string text = w.text();
    EXPECT_LE(text.size(), kestrin_route_file_max);
    read_route r(text);
    ASSERT_EQ(r.result, 0) << r.message;
    // In the order of kind, so counts[kind] is the list that was filled.
    const size_t counts[] = {r.route.key_count, r.route.action_count, r.route.cheat_count, r.route.setting_count};
    // The keys keep one line for the close's held key.
    EXPECT_EQ(counts[kind], kind == 0 ? kestrin_route_list_max - 1 : kestrin_route_list_max);
    // The loop's last entry was at frame - 1. The calls made at frame itself must not have moved
    // the end of the route.
    EXPECT_EQ(kestrin_route_last_frame(&r.route), frame - 1);
    uint32_t mask = 0;
    ASSERT_EQ(kestrin_route_mask_at(&r.route, frame - 1, &mask), 1);
    // The key pressed at frame 0 is still held at the end. When the keys are the filled list, the
    // mask alternates and this value does not apply.
    if (kind != 0) {
      EXPECT_EQ(mask, 0x80u);
    }
    std::string more = text;
    // Adds lines until the list is one past its bound: two for the keys, which stopped one short,
    // and one for the other kinds. The frames keep rising, so the refusal can come from the count
    // and not from the order.
    for (size_t n = counts[kind]; n <= kestrin_route_list_max; ++n, ++frame) {
      const std::string at = std::to_string(frame);
      more += kind == 0   ? at + (frame % 2 ? " keys 10\n" : " keys 20\n")
              : kind == 1 ? at + " use b 00\n"
              : kind == 2 ? at + " cheat ammo on\n"
                          : at + " set swim-hold on\n";
    }
    // Searches for the words alone because the line number depends on which list is full.
    EXPECT_NE(read_result(more).find("too many events"), std::string::npos);
  }
}

// The writer picks the highest format that one of the options or the mods needs, and not less than
// 2. The minimum can raise that but not lower it: swim-hold with 16 gives 16, and continuous-line
// with 3 still gives 15.
TEST(RouteWriter, FormatPicking) {
  struct format_case {
    const char *options;
    const char *mods;
    uint32_t minimum;
    uint32_t format;
  };
  const std::vector<format_case> cases = {
      {"", "", 0, 2},
      {"continuous-transitions,continuous-swim", "", 0, 2},
      {"", "mod-a", 0, 3},
      {"language-de", "", 0, 4},
      {"swim-hold", "", 0, 5},
      {"continuous-diagonal", "", 0, 6},
      {"cheat-ammo,swim-hold", "", 0, 7},
      {"cheat-", "", 0, 2},
      {"text-compact", "", 0, 9},
      {"text-box-wide", "", 0, 11},
      {"text-instant,swim-hold", "", 0, 12},
      {"continuous-steps", "", 0, 13},
      {"continuous-line,continuous-steps", "", 0, 15},
      {"swim-hold", "", 16, 16},
      {"continuous-line", "", 3, 15},
  };
  for (const format_case &c : cases) {
    written w(c.options, c.mods);
    ASSERT_EQ(kestrin_route_writer_open_format(&w.writer, w.path.c_str(), &w.header, c.minimum), 0);
    EXPECT_EQ(w.writer.format, c.format) << c.options;
    const std::string text = w.text();
    // The chosen number must also be the one on the file's first line, because the reader judges
    // the later lines by it.
    EXPECT_EQ(text.substr(0, text.find('\n')), "kestrin-route " + std::to_string(c.format)) << c.options;
  }
}

TEST(RouteWriter, CheatLinesNeedFormat8) {
  written w("cheat-ammo,swim-hold");
  ASSERT_EQ(kestrin_route_writer_open(&w.writer, w.path.c_str(), &w.header), 0);
  // A cheat option needs 7 but a cheat line needs 8, so a writer opened without a minimum has the
  // option and still refuses the line.
  EXPECT_EQ(w.writer.format, 7u);
  EXPECT_EQ(kestrin_route_writer_cheat(&w.writer, 5, "ammo", 1), -1);
  // A refused call leaves nothing behind in the file.
  EXPECT_EQ(w.inputs(), "");

  written raised("cheat-ammo,swim-hold");
  ASSERT_EQ(kestrin_route_writer_open_format(&raised.writer, raised.path.c_str(), &raised.header, 8), 0);
  EXPECT_EQ(kestrin_route_writer_cheat(&raised.writer, 5, "ammo", 1), 0);
  EXPECT_EQ(kestrin_route_writer_cheat(&raised.writer, 6, "ammo", 0), 0);
  // An empty name, one of 16 characters, and names holding a space, tab or line end. Such
  // characters would split the line into other fields or other lines, which the reader could not
  // take as the same cheat.
  for (const char *bad : {"", "abcdefghijklmnop", "am mo", "am\tmo", "am\rmo", "am\nmo"})
    EXPECT_EQ(kestrin_route_writer_cheat(&raised.writer, 7, bad, 1), -1) << bad;
  EXPECT_EQ(kestrin_route_writer_cheat(&raised.writer, 7, nullptr, 1), -1);
  EXPECT_EQ(raised.inputs(), "5 cheat ammo on\n6 cheat ammo off\n");
}

// A line is written when the mask changes. The first mask is written even when it is 0, so the
// route starts with a known state.
TEST(RouteWriter, ARepeatedMaskIsOneLine) {
  written w;
  ASSERT_EQ(kestrin_route_writer_open(&w.writer, w.path.c_str(), &w.header), 0);
  kestrin_route_writer_record(&w.writer, 0, 0);
  kestrin_route_writer_record(&w.writer, 1, 0);
  kestrin_route_writer_record(&w.writer, 12, 0x80);
  kestrin_route_writer_record(&w.writer, 13, 0x80);
  // 0x180 & 0xff is 0x80, the mask already held, so frame 14 gives no line.
  kestrin_route_writer_record(&w.writer, 14, 0x180);  // only the low 8 bits are a mask
  kestrin_route_writer_record(&w.writer, 15, 0x01);
  EXPECT_EQ(w.inputs(), "0 keys 00\n12 keys 80\n15 keys 01\n");
}

TEST(RouteWriter, EachActionKindAndItsRefusals) {
  // One action, the minimum format to open with, the expected return value and the expected input
  // line.
  struct action_case {
    kestrin_route_action action;
    uint32_t minimum;
    int result;
    const char *line;  // "" when nothing is written
  };
  // frame, kind, has_slots, slot_1, item_1, slot_2, item_2, variant, variant_value, button, value
  const std::vector<action_case> cases = {
      {{4, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 14, 0, "4 throw a\n"},
      {{4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 13, -1, ""},
      {{4, 4, 0, 0, 0, 0, 0, 0, 0, 2, 0}, 14, -1, ""},
      {{3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0x4d}, 14, 0, "3 sound 4d\n"},
      {{3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0x4d}, 13, -1, ""},
      {{3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 14, -1, ""},
      {{300, 2, 0, 0, 0, 0, 0, 0, 0, 0, 5}, 0, 0, "300 use b 05\n"},
      {{300, 2, 0, 0, 0, 0, 0, 0, 0, 2, 5}, 0, -1, ""},
      {{451, 1, 1, 0, 5, 5, 0x0a, 1, 2, 0, 0}, 0, 0, "451 equip b=05 s3=0a satchel=02\n"},
      {{452, 1, 1, 1, 5, 17, 0x0a, 0, 0, 0, 0}, 0, 0, "452 equip a=05 s15=0a\n"},
      {{453, 1, 0, 0, 0, 0, 0, 3, 1, 0, 0}, 0, 0, "453 equip harp=01\n"},
      {{454, 0, 0, 0, 0, 0, 0, 2, 9, 0, 0}, 0, 0, "454 equip shooter=09\n"},
      {{455, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, -1, ""},
      {{456, 1, 1, 18, 5, 0, 5, 0, 0, 0, 0}, 0, -1, ""},
      {{457, 1, 1, 0, 5, 18, 5, 0, 0, 0, 0}, 0, -1, ""},
      {{458, 1, 0, 0, 0, 0, 0, 4, 1, 0, 0}, 0, -1, ""},
  };
  for (const action_case &c : cases) {
    // A new writer for each row, so the file holds the line of that row alone. A minimum of 0
    // leaves format 2, enough for equip and use.
    written w;
    ASSERT_EQ(kestrin_route_writer_open_format(&w.writer, w.path.c_str(), &w.header, c.minimum), 0);
    EXPECT_EQ(kestrin_route_writer_action(&w.writer, &c.action), c.result) << c.line;
    EXPECT_EQ(w.inputs(), c.line);
  }
}

// Set lines need format 10, and text-speed needs 12 even though the verb is known before that.
TEST(RouteWriter, SetLinesAndTheirFormats) {
  written w;
  ASSERT_EQ(kestrin_route_writer_open_format(&w.writer, w.path.c_str(), &w.header, 10), 0);
  EXPECT_EQ(kestrin_route_writer_set(&w.writer, 5, kestrin_route_setting_window, 3), 0);
  // Refused for its value, and the next two for the format and for a setting number that does not
  // exist. The entry at frame 6 after them shows that a refusal leaves the writer usable.
  EXPECT_EQ(kestrin_route_writer_set(&w.writer, 5, kestrin_route_setting_window, 1), -1);
  EXPECT_EQ(kestrin_route_writer_set(&w.writer, 5, kestrin_route_setting_text_speed, 1), -1);
  EXPECT_EQ(kestrin_route_writer_set(&w.writer, 5, 4, 0), -1);
  EXPECT_EQ(kestrin_route_writer_set(&w.writer, 6, kestrin_route_setting_item_hotkeys, 2), 0);
  EXPECT_EQ(w.inputs(), "5 set window 3\n6 set item-hotkeys equip\n");

  written early;
  // Opens at format 2, where there are no set lines.
  ASSERT_EQ(kestrin_route_writer_open(&early.writer, early.path.c_str(), &early.header), 0);
  EXPECT_EQ(kestrin_route_writer_set(&early.writer, 5, kestrin_route_setting_swim_hold, 1), -1);
  written late;
  ASSERT_EQ(kestrin_route_writer_open_format(&late.writer, late.path.c_str(), &late.header, 12), 0);
  EXPECT_EQ(kestrin_route_writer_set(&late.writer, 5, kestrin_route_setting_text_speed, 1), 0);
  EXPECT_EQ(late.inputs(), "5 set text-speed instant\n");
}

// On a closed writer the calls return 0 and not -1, so code that is not recording can make them
// without a check of its own.
TEST(RouteWriter, AClosedWriterDoesNothing) {
  kestrin_route_writer writer{};
  // A use with button 7, which an open writer would refuse. The empty cheat name and setting 9
  // below are chosen the same way: a closed writer does not look at its arguments.
  const kestrin_route_action action{1, 2, 0, 0, 0, 0, 0, 0, 0, 7, 0};
  kestrin_route_writer_record(&writer, 1, 2);
  EXPECT_EQ(kestrin_route_writer_action(&writer, &action), 0);
  EXPECT_EQ(kestrin_route_writer_cheat(&writer, 1, "", 1), 0);
  EXPECT_EQ(kestrin_route_writer_set(&writer, 1, 9, 9), 0);
  EXPECT_EQ(kestrin_route_writer_close(&writer), 0);
  temp_dir dir("route");
  kestrin_route header{};
  // The folder "none" does not exist, so opening fails. The file must stay null, which leaves the
  // writer closed.
  EXPECT_EQ(kestrin_route_writer_open(&writer, dir.file("none/r").c_str(), &header), -1);
  EXPECT_EQ(writer.stream.file, nullptr);
}

TEST(RouteWriter, TheExampleReadWrittenAndReadBackEqual) {
  // Spelled just as the writer spells it: header lines in its order, hex in two lowercase digits,
  // and the last key released so that closing adds no line. The comparison below is byte for byte,
  // so a change to the writer's layout has to be made here as well.
  const std::string example = "kestrin-route 16\ngame ages\nrom_sha1 " + rom_digest +
                              "\nsram_sha1 none\noptions continuous-transitions,swim-hold\ncore joypad-bouncing-off\n"
                              "view medium,smooth\ninputs\n12 keys 80\n14 keys 00\n300 use b 05\n300 set window 3\n"
                              "451 equip b=05 s3=0a satchel=02\n";
  read_route first(example);
  ASSERT_EQ(first.result, 0) << first.message;
  temp_dir dir("route");
  const std::string path = dir.file("copy.route");
  ASSERT_EQ(kestrin::test::write_route_copy(first.route, path.c_str()), 0);
  const std::vector<uint8_t> bytes = read_bytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), example);
  read_route second(std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(second.result, 0) << second.message;
  // Compares the entries themselves, on top of the bytes, so that a second read is known to give
  // the same lists as the first.
  EXPECT_EQ(kestrin::test::route_lists_text(second.route, false), kestrin::test::route_lists_text(first.route, false));
  EXPECT_EQ(second.route.key_count, 2u);
  EXPECT_EQ(second.route.action_count, 2u);
  EXPECT_EQ(second.route.setting_count, 1u);
  EXPECT_EQ(std::string(second.route.options), "continuous-transitions,swim-hold");
}

}  // namespace

namespace {

// Two lists are drawn from one action list: effects takes the equips, sounds takes the sound
// lines, and both keep the route's order. The use and throw lines share frames with equips here,
// so picking by frame instead of by kind would give wrong entries.
TEST(RouteReplay, EffectsAndSoundsInRouteOrder) {
  read_route r(header(14) +
               "inputs\n"
               "5 keys 10\n"
               "9 equip b=05 s3=0a satchel=02\n"
               "9 use a 07\n"
               "12 sound 4c\n"
               "20 equip harp=01\n"
               "20 throw b\n"
               "30 sound 01\n");
  ASSERT_EQ(r.result, 0) << r.message;
  // The call sets this to a new array that the caller releases with std::free.
  kestrin_route_decision *decisions = nullptr;
  ASSERT_EQ(kestrin_route_effects(&r.route, &decisions), 2u);
  ASSERT_NE(decisions, nullptr);
  const kestrin_route_decision &first = decisions[0];
  EXPECT_EQ(first.frame, 9u);
  EXPECT_EQ(first.exchange.has_slots, 1);
  EXPECT_EQ(first.exchange.slot_1, 0);
  EXPECT_EQ(first.exchange.slot_2, 5);  // s3
  // Set for both equips, with slots or without.
  EXPECT_EQ(first.exchange.expect, 1);
  EXPECT_EQ(first.exchange.item_1, 0x05);
  EXPECT_EQ(first.exchange.item_2, 0x0a);
  EXPECT_EQ(first.exchange.variant, 1);
  EXPECT_EQ(first.exchange.variant_value, 2);
  const kestrin_route_decision &second = decisions[1];
  EXPECT_EQ(second.frame, 20u);
  // An equip of a variant alone leaves the slot and item fields at 0, and 0 is also the code of
  // slot b, so has_slots must be read first.
  EXPECT_EQ(second.exchange.has_slots, 0);
  EXPECT_EQ(second.exchange.slot_1, 0);
  EXPECT_EQ(second.exchange.item_1, 0);
  EXPECT_EQ(second.exchange.expect, 1);
  EXPECT_EQ(second.exchange.variant, 3);
  EXPECT_EQ(second.exchange.variant_value, 1);
  std::free(decisions);

  kestrin_route_sound *sounds = nullptr;
  ASSERT_EQ(kestrin_route_sounds(&r.route, &sounds), 2u);
  ASSERT_NE(sounds, nullptr);
  EXPECT_EQ(sounds[0].frame, 12u);
  // Sound values are hex in the route, so "4c" is 0x4c.
  EXPECT_EQ(sounds[0].sound, 0x4c);
  EXPECT_EQ(sounds[1].frame, 30u);
  EXPECT_EQ(sounds[1].sound, 0x01);
  std::free(sounds);
}

TEST(RouteReplay, ARouteWithoutThoseActionsGivesNone) {
  read_route r(header(14) + "inputs\n5 keys 10\n9 use a 07\n20 throw b\n");
  ASSERT_EQ(r.result, 0) << r.message;
  kestrin_route_decision decision{};
  kestrin_route_sound sound{};
  // Both pointers start at local objects, so a call that left them alone would not give null. A
  // caller can then free the result without looking at the count.
  kestrin_route_decision *decisions = &decision;  // both must be cleared
  kestrin_route_sound *sounds = &sound;
  EXPECT_EQ(kestrin_route_effects(&r.route, &decisions), 0u);
  EXPECT_EQ(decisions, nullptr);
  EXPECT_EQ(kestrin_route_sounds(&r.route, &sounds), 0u);
  EXPECT_EQ(sounds, nullptr);
}

// An exchange says which slots swap, and the action records what lay in them. The frame and the
// items come from the snapshot, so it has to be taken before the exchange is applied.
TEST(RouteReplay, TheActionOfAnExchangeTakesItsItemsFromTheSnapshot) {
  kestrin_inventory_state inventory{};
  inventory.frame = 1234;
  // A different item in each slot tells which one was read: slot 7 holds 0x27 and slot 17 holds
  // 0x31.
  for (uint8_t slot = 0; slot < 18; ++slot) inventory.slots[slot] = static_cast<uint8_t>(0x20 + slot);
  struct Case {
    kestrin_inventory_operation exchange;
    kestrin_route_action expected;
  };
  // clang-format off
  const Case cases[] = {
      // Two slots and a variant: the items are the snapshot's, before the exchange.
      {{1, 0, 7, 0, 0x99, 0x98, 1, 3}, {1234, 1, 1, 0, 0x20, 7, 0x27, 1, 3, 0, 0}},
      // A variant alone: no slots, no items, whatever the exchange's slot fields hold.
      {{0, 4, 9, 1, 0x11, 0x12, 3, 2}, {1234, 1, 0, 0, 0, 0, 0, 3, 2, 0, 0}},
      // Slot codes past the 18 slots read no item.
      {{2, 17, 18, 0, 0, 0, 0, 0}, {1234, 1, 1, 17, 0x31, 18, 0, 0, 0, 0, 0}},
  };
  // clang-format on
  for (const Case &c : cases) {
    kestrin_route_action action;
    // Fills the action with a pattern so that a field the call leaves unset is caught, the unused
    // button and value included.
    std::memset(&action, 0x5a, sizeof action);
    kestrin_route_action_of_exchange(&inventory, &c.exchange, &action);
    EXPECT_EQ(action.frame, c.expected.frame);
    EXPECT_EQ(action.kind, 1u);
    EXPECT_EQ(action.has_slots, c.expected.has_slots);
    EXPECT_EQ(action.slot_1, c.expected.slot_1);
    EXPECT_EQ(action.item_1, c.expected.item_1);
    EXPECT_EQ(action.slot_2, c.expected.slot_2);
    EXPECT_EQ(action.item_2, c.expected.item_2);
    EXPECT_EQ(action.variant, c.expected.variant);
    EXPECT_EQ(action.variant_value, c.expected.variant_value);
    EXPECT_EQ(action.button, 0);
    EXPECT_EQ(action.value, 0);
  }
}

}  // namespace
