/*
 * Tests for rendering the launcher's home screen to a PPM file without a display, driven by a
 * comma-separated list of input words. Most tests go through one helper that makes the call and
 * returns its result code with its message, then compare the files left in a temporary folder.
 * Where pixels cannot tell enough, the model variant of the call fills a home structure whose
 * fields are checked directly. Result 0 means a picture was written, and 1 goes with a message
 * giving the reason. The update check keeps its answer between calls, so the test that uses it
 * resets it before and after.
 */
#include "launcher/home_screenshot.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/home_nav.h"
#include "launcher/update_check.h"
#include "platform/sdl_test_kit.h"
#include "support/temp_dir.h"

namespace home_screenshot_test {

using kestrin::test::temp_dir;

std::vector<uint8_t> read_all(const std::string &path) { return kestrin::test::read_bytes(path); }

struct shot {
  int result;
  std::string message;
};

shot take(const std::string &path, int width, int height, const char *inputs, const kestrin_home_host *host = nullptr) {
  sdl_test::headless_drivers();
  // Filled beforehand so that an empty message after a success proves the call cleared the buffer,
  // not that nobody wrote to it.
  char message[256] = "untouched";
  // The null after the inputs is the path of the game's picture; only the last test passes one,
  // and so calls the function directly.
  const int result =
      kestrin_home_screenshot(host, path.c_str(), width, height, inputs, nullptr, message, sizeof message);
  return {result, message};
}

// Tail of the unknown-input message, compared word for word and in order, so a change to the
// accepted words has to be made here too. The leading space separates it from the quoted word.
const std::string kWords =
    " (up, down, left, right, ok, back, slow, key, pad, android, moonrise, mods, import, imported, reminder, saved)";

TEST(HomeScreenshotTest, WritesTheWholePictureAsABinaryPpm) {
  temp_dir dir("kestrin-shot");
  const std::string path = dir.file("home.ppm");
  const shot s = take(path, 1920, 1080, nullptr);
  ASSERT_EQ(s.result, 0) << s.message;
  EXPECT_EQ(s.message, "");
  const std::vector<uint8_t> bytes = read_all(path);
  // The header takes 17 bytes: 3 for "P6\n", 10 for "1920 1080\n" and 4 for "255\n". Three bytes
  // per pixel follow, with no padding.
  ASSERT_EQ(bytes.size(), 17u + 1920u * 1080u * 3u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 17), "P6\n1920 1080\n255\n");
  // The picture is the sole entry, so a successful write leaves no temporary file beside it
  // either.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"home.ppm"});
}

TEST(HomeScreenshotTest, UnknownInputsAreRefusedWholeAndWriteNothing) {
  temp_dir dir("kestrin-shot");
  const std::string path = dir.file("home.ppm");
  struct refusal {
    const char *inputs;
    const char *word;
  };
  // Each row pairs an input list with the word the message must quote. Empty words count as
  // unknown, including the one after a trailing comma; a space does not separate words; matching
  // is exact, so a shortened, lengthened or upper-case form is refused. In "down,dow" the valid
  // first word does not save the list.
  for (const refusal r : {refusal{",,", ""},
                          {"a b", "a b"},
                          {"down,dow", "dow"},
                          {"downs", "downs"},
                          {"up,", ""},
                          {"OK", "OK"}}) {
    SCOPED_TRACE(r.inputs);
    const shot s = take(path, 320, 180, r.inputs);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.message, std::string("unknown input '") + r.word + "'" + kWords);
    EXPECT_TRUE(dir.names().empty());
  }
  // A word of the list out of its place says where it applies, never that it is unknown.
  const std::string cartridge = "applies only on a game's Cartridge page, which the inputs before it open (as ok does)";
  const std::string picture = "applies only over a game's picture, given with --launcher-frame";
  // Here the second field holds the expected reason instead of a word. The pointers borrow from
  // the two strings above, which outlive the loop.
  for (const refusal r : {refusal{"import", cartridge.c_str()},
                          {"down,imported", cartridge.c_str()},
                          {"moonrise", picture.c_str()},
                          {"reminder", picture.c_str()}}) {
    SCOPED_TRACE(r.inputs);
    const shot s = take(path, 320, 180, r.inputs);
    EXPECT_EQ(s.result, 1);
    // Takes the last word of the list: "down,imported" has its comma at 4, so the word starts at
    // 5. With no comma, rfind gives npos, and adding 1 wraps to 0, which keeps the whole string.
    const std::string word = std::string(r.inputs).substr(std::string(r.inputs).rfind(',') + 1);
    EXPECT_EQ(s.message, "input '" + word + "' " + r.word);
    EXPECT_TRUE(dir.names().empty());
  }
}

// A host whose refresh makes Ages ready.
void ready_ages(void *, kestrin_home *home, SDL_Window *) {
  home->games[0].ready = 1;
  home->games[0].rom_state = 1;
  std::strcpy(home->games[0].rom_name, "ages.gbc");
}

TEST(HomeScreenshotTest, InputsReachThePagesTheirActionsReach) {
  temp_dir dir("kestrin-shot");
  const std::string home_path = dir.file("home.ppm"), page_path = dir.file("page.ppm");
  ASSERT_EQ(take(home_path, 480, 270, nullptr).result, 0);
  ASSERT_EQ(take(page_path, 480, 270, "down,down,ok").result, 0);
  // Both pictures have the same size and so the same header; a difference has to come from the
  // pixels.
  EXPECT_NE(read_all(home_path), read_all(page_path));
  // The same actions on a model of its own reach the Controls page.
  std::unique_ptr<kestrin_home, decltype(&std::free)> home(
      static_cast<kestrin_home *>(std::calloc(1, sizeof(kestrin_home))), &std::free);
  kestrin_home_init(home.get());
  // Action 1 matches the word "down" and 4 matches "ok", repeating the list used for the second
  // picture.
  for (int action : {1, 1, 4}) kestrin_home_act(home.get(), action);
  EXPECT_EQ(home->state, 3);
  // Every word the home knows, and the Cartridge page's import words there (the import for a game with its ROM).
  kestrin_home_host ready{};
  ready.refresh = ready_ages;
  for (const char *inputs : {"up,down,left,right,ok,back", "key", "pad,slow", "mods,android", "down,ok,import",
                             "mods,down,ok,imported", "android,down,ok,import"}) {
    SCOPED_TRACE(inputs);
    const shot s = take(page_path, 480, 270, inputs, &ready);
    EXPECT_EQ(s.result, 0) << s.message;
  }
}

// The import dialog names the file the page would: the ROM's name with ".sav"; without a ROM the page offers no
// import, and the word says so, nothing written.
TEST(HomeScreenshotTest, TheImportDialogNeedsTheGamesRom) {
  temp_dir dir("kestrin-shot");
  kestrin_home_host ready{};
  ready.refresh = ready_ages;
  auto home = std::make_unique<kestrin_home>();
  char message[256] = "";
  // Fills the caller's home and takes no output path, which lets the dialog's state and file name
  // be read back. "ages.gbc" from the host's refresh becomes "ages.sav".
  ASSERT_EQ(kestrin_home_screenshot_model(&ready, 480, 270, "down,ok,import", home.get(), message, sizeof message), 0)
      << message;
  EXPECT_EQ(home->dialog_state, kestrin_home_dialog_confirm);
  EXPECT_STREQ(home->dialog_name, "ages.sav");
  const std::string path = dir.file("import.ppm");
  // No host is passed this time, so no refresh supplies a ROM. The leading "right" moves to the
  // other game, which is why the first letter of the list picks the name expected in the message.
  for (const char *inputs : {"down,ok,import", "right,down,ok,import"}) {
    SCOPED_TRACE(inputs);
    const shot s = take(path, 480, 270, inputs);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.message, std::string("import: no ROM chosen for ") + (inputs[0] == 'r' ? "Seasons" : "Ages") +
                             ": the Cartridge page imports a save once its ROM is chosen");
    EXPECT_TRUE(dir.names().empty());
  }
}

TEST(HomeScreenshotTest, TheHostsRefreshFillsTheHome) {
  temp_dir dir("kestrin-shot");
  kestrin_home_host host{};
  host.refresh = ready_ages;
  ASSERT_EQ(take(dir.file("ready.ppm"), 480, 270, nullptr, &host).result, 0);
  ASSERT_EQ(take(dir.file("none.ppm"), 480, 270, nullptr).result, 0);
  EXPECT_NE(read_all(dir.file("ready.ppm")), read_all(dir.file("none.ppm")));
  const kestrin_home_host empty{};
  ASSERT_EQ(take(dir.file("empty.ppm"), 480, 270, nullptr, &empty).result, 0);
  // A host with a null refresh must draw exactly what no host draws. Byte equality also relies on
  // two runs with the same state giving identical pictures.
  EXPECT_EQ(read_all(dir.file("empty.ppm")), read_all(dir.file("none.ppm")));
}

// The picture shows the update line the launcher would: a newer version the check found is the home's, in the
// model and on the picture.
TEST(HomeScreenshotTest, ANewerVersionTheCheckFoundIsShown) {
  temp_dir dir("kestrin-shot");
  auto home = std::make_unique<kestrin_home>();
  char message[256] = "";
  // Clears any answer left by earlier use in this process; otherwise the "before" model and
  // picture could already carry a newer version.
  kestrin_update_check_test_reset();
  ASSERT_EQ(kestrin_home_screenshot_model(nullptr, 960, 540, nullptr, home.get(), message, sizeof message), 0);
  EXPECT_STREQ(home->newer_version, "");
  ASSERT_EQ(take(dir.file("before.ppm"), 960, 540, nullptr).result, 0);
  // The tests' answer file names 1.5.0.
  kestrin_update_check_start(KESTRIN_UPDATE_TEST_ANSWER, "1.4.0");
  // The second model and picture depend on the answer, so the wait has to succeed before either is
  // made.
  ASSERT_EQ(kestrin_update_check_wait(10000), 1);
  ASSERT_EQ(kestrin_home_screenshot_model(nullptr, 960, 540, nullptr, home.get(), message, sizeof message), 0);
  EXPECT_STREQ(home->newer_version, "1.5.0");
  ASSERT_EQ(take(dir.file("after.ppm"), 960, 540, nullptr).result, 0);
  EXPECT_NE(read_all(dir.file("after.ppm")), read_all(dir.file("before.ppm")));
  kestrin_update_check_test_reset();
}

TEST(HomeScreenshotTest, AFailedWriteLeavesAnOldPictureAndNoTemporary) {
  temp_dir dir("kestrin-shot");
  // A folder at the path.
  const std::string folder = dir.file("folder.ppm");
  std::filesystem::create_directory(folder);
  shot s = take(folder, 320, 180, nullptr);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.message, "cannot write " + folder + ": Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // A picture cut short by the file size limit, in a child whose limit ends with it.
  const std::string path = dir.file("old.ppm");
  { std::ofstream(path, std::ios::binary) << "P6\n1 1\n255\nabc"; }
  // The stream above is a temporary, closed at the end of its own statement, so the bytes are on
  // file before they are read.
  const std::vector<uint8_t> old_bytes = read_all(path);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ would kill the child at the limit. Ignored, it lets the write fail with
    // an error that the call can report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    // At 640 by 360 the pixels need 691200 bytes, far over the limit of 65536, so the write fails
    // partway.
    const shot cut = take(path, 640, 360, nullptr);
    // The child reports through its exit status, as its test failures would not reach the parent.
    // _exit also skips destructors and exit handlers, so the child's copy of the temporary folder
    // object is never destroyed.
    _exit(cut.result == 1 && cut.message == "cannot write " + path + ": File too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_all(path), old_bytes);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"folder.ppm", "old.ppm"}));
}

// A game picture that is missing, a folder, a FIFO with no writer or a device: refused at once with the file and
// why, nothing written.
TEST(HomeScreenshotTest, AGamePictureThatCannotBeReadWritesNothing) {
  temp_dir dir("kestrin-shot");
  // The unreadable pictures live in a folder of their own, so the output folder can be checked for
  // being completely empty.
  temp_dir pictures("kestrin-shot-pictures");
  const std::string folder = pictures.file("folder.ppm"), fifo = pictures.file("pipe.ppm"),
                    device = pictures.file("zero.ppm");
  std::filesystem::create_directory(folder);
  // Opening a FIFO for reading normally blocks until a writer appears, so a call that simply
  // opened it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The link leads to a device that never reaches an end, so reading until end of file would not
  // finish. The expected reason shows that the link's target is judged, not the link.
  std::filesystem::create_symlink("/dev/zero", device);
  const std::pair<std::string, const char *> cases[] = {{"game.ppm", "No such file or directory"},
                                                        {folder, "it is a folder"},
                                                        {fifo, "it is not a plain file"},
                                                        {device, "it is not a plain file"}};
  for (const auto &[frame, reason] : cases) {
    char message[512];
    EXPECT_EQ(kestrin_home_screenshot(nullptr, dir.file("p.ppm").c_str(), 320, 180, nullptr, frame.c_str(), message,
                                      sizeof message),
              1);
    EXPECT_EQ(std::string(message), "cannot read the game's image " + frame + ": " + reason);
  }
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace home_screenshot_test
