// File dialogs: what a dialog of each kind is shown with, its answers (from SDL's callback with fake lists, on
// this thread or another, delivered as an event or through the answer slot when no event can carry them, and
// once through SDL's own road where no dialog service answers), the folder addresses, the free-name copies
// and the split of a path.
#include "launcher/file_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/failing_file_ops.h"
#include "support/temp_dir.h"

namespace file_dialog_test {

using kestrin::test::temp_dir;

// Drives the launcher's file dialogs, folder opener and save copies with SDL's dialog and URL
// opener replaced by fakes. A dialog test sets the fake's answer, calls a choose function, and
// then collects the result either from the event queue or from the slot that holds answers no
// event could carry. The fakes keep what they were given in globals, which the fixtures set before
// each test and tests change between calls. The copy tests need no SDL events: they write into
// temporary folders, with file operations that can be made to fail at a chosen step.
struct answer {
  int32_t state = -1, kind = -1, game = -1, copied = -1;
  std::string path;
};

// What the replaced dialog was shown with, and the fake answer it gives: null for SDL's error, else a list.
struct shown {
  std::string title, location, filter_names, filter_patterns;
  // Stays at -1 when the dialog is given no filter count, since the property is read with the same
  // default.
  int64_t filters = -1;
  SDL_Window *window = nullptr;
  bool has_location = false;
};
shown last_shown;
// Read when the dialog is shown, so a test sets it before choosing a file. A list whose first
// entry is null is a cancelled dialog, which is different from a null list.
const char *const *fake_files = nullptr;
bool answer_on_a_thread = false;

void fake_show(SDL_DialogFileCallback callback, void *user, SDL_PropertiesID props) {
  shown s;
  s.title = SDL_GetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, "");
  // Asked separately because the default below is also an empty string: the text alone cannot tell
  // a missing location from an empty one.
  s.has_location = SDL_HasProperty(props, SDL_PROP_FILE_DIALOG_LOCATION_STRING);
  s.location = SDL_GetStringProperty(props, SDL_PROP_FILE_DIALOG_LOCATION_STRING, "");
  s.filters = SDL_GetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, -1);
  s.window = static_cast<SDL_Window *>(SDL_GetPointerProperty(props, SDL_PROP_FILE_DIALOG_WINDOW_POINTER, nullptr));
  const auto *filters = static_cast<const SDL_DialogFileFilter *>(
      SDL_GetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, nullptr));
  // With no filters the pointer is null or the count is -1, and both strings stay empty. Each name
  // and pattern ends with a bar, so two filters read as "a|b|".
  for (int64_t i = 0; filters != nullptr && i < s.filters; ++i) {
    s.filter_names += std::string(filters[i].name) + "|";
    s.filter_patterns += std::string(filters[i].pattern) + "|";
  }
  last_shown = s;
  if (fake_files == nullptr) SDL_SetError("no dialog service here");
  if (answer_on_a_thread) {
    // The join makes the callback finish before the choose function returns. Tests can therefore
    // look for the answer at once and change fake_files for the next dialog.
    std::thread([=] { callback(user, fake_files, -1); }).join();
  } else {
    callback(user, fake_files, -1);
  }
}

class FileDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    kestrin_dialog_test_show(fake_show);
    fake_files = nullptr;
    answer_on_a_thread = false;
  }
  void TearDown() override {
    kestrin_dialog_test_show(nullptr);
    SDL_SetEventFilter(nullptr, nullptr);
    // An answer a failed test left in the slot would otherwise be the first one the next test
    // reads. Events need no such loop, as the queue ends with SDL_Quit.
    answer leftover;
    while (slot(&leftover)) {
    }
    SDL_Quit();
  }

  // The answers waiting as events, each taken by kestrin_dialog_answer; other events are dropped.
  static std::vector<answer> events() {
    // Polling until the queue is empty means that a second call returns only answers that came
    // after the first.
    std::vector<answer> found;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      answer a;
      // The path limit is 63 bytes and the terminator, which the test of a too long path relies
      // on. The starting text would show up in the comparison if an answer were taken without its
      // path being written.
      char path[64] = "untouched";
      if (kestrin_dialog_answer(&event, &a.state, &a.kind, &a.game, path, sizeof path, &a.copied)) {
        a.path = path;
        found.push_back(a);
      }
    }
    return found;
  }

  // Takes one waiting answer, or returns false and leaves the path alone. Tests call it again to
  // see that nothing is left.
  static bool slot(answer *a) {
    char path[64] = "untouched";
    if (!kestrin_dialog_answer_undelivered(&a->state, &a->kind, &a->game, path, sizeof path, &a->copied)) return false;
    a->path = path;
    return true;
  }
};

TEST_F(FileDialogTest, EachKindShowsItsTitleFiltersAndStartingFolder) {
  struct kind_case {
    int32_t kind;
    const char *title, *names, *patterns;
  };
  const kind_case kinds[] = {
      {0, "Choose ROM", "Game Boy Color ROM|All files|", "gbc;gb;zip|*|"},
      {1, "Choose patch", "BPS patch|All files|", "bps;zip|*|"},
      {2, "Choose European ROM", "Game Boy Color ROM|All files|", "gbc;gb;zip|*|"},
      {3, "Import save", "Game Boy save|All files|", "sav;srm|*|"},
      {4, "Export save", "Game Boy save|All files|", "sav;srm|*|"},
      {5, "Export save with mods", "Game Boy save|All files|", "sav;srm|*|"},
  };
  // A cancelled dialog is enough here, since what matters is how it was shown. It still answers
  // once.
  const char *const cancelled[] = {nullptr};
  fake_files = cancelled;
  for (const kind_case &c : kinds) {
    SCOPED_TRACE(c.title);
    ASSERT_EQ(kestrin_choose_file(nullptr, c.kind, "/home/player/Games", 2), 1);
    EXPECT_EQ(last_shown.title, c.title);
    EXPECT_EQ(last_shown.filters, 2);
    EXPECT_EQ(last_shown.filter_names, c.names);
    EXPECT_EQ(last_shown.filter_patterns, c.patterns);
    EXPECT_EQ(last_shown.location, "/home/player/Games/");
    // Emptying the queue on each pass keeps the count at one for the next kind.
    ASSERT_EQ(events().size(), 1u);
  }
  struct folder_case {
    const char *folder;
    bool has_location;
    const char *location;
  };
  // An empty or null folder sets no location at all. A folder without a closing separator gets a
  // slash, even after backslashes, while one that ends in either separator is passed on as it is.
  const folder_case folders[] = {
      {"", false, ""},
      {nullptr, false, ""},
      {"/home/player/", true, "/home/player/"},
      {"D:\\Games\\", true, "D:\\Games\\"},
      {"D:\\Games", true, "D:\\Games/"},
  };
  for (const folder_case &c : folders) {
    ASSERT_EQ(kestrin_choose_file(nullptr, 0, c.folder, 0), 1);
    EXPECT_EQ(last_shown.has_location, c.has_location) << (c.folder ? c.folder : "none");
    EXPECT_EQ(last_shown.location, c.location);
  }
  // The loop above takes no answers, so all five dialogs' answers are waiting here.
  EXPECT_EQ(events().size(), std::size(folders));
  // A kind the launcher does not have shows nothing and answers nothing.
  last_shown = {};
  // The kinds run from 0 to 5, and these two lie just outside each end. The record was blanked
  // first, so an empty title shows that the dialog was not reached.
  EXPECT_EQ(kestrin_choose_file(nullptr, 6, "/x", 0), 0);
  EXPECT_EQ(kestrin_choose_file(nullptr, -1, "/x", 0), 0);
  EXPECT_EQ(last_shown.title, "");
  EXPECT_TRUE(events().empty());
}

TEST_F(FileDialogTest, TheCallbacksListsBecomeOneAnswerEach) {
  const char *const none[] = {nullptr};
  // An empty first name counts as cancelled, so no answer of state 0 arrives without a path.
  const char *const empty_name[] = {"", nullptr};
  const char *const two[] = {"/home/player/Oracle of Ages.gbc", "/home/player/other.gbc", nullptr};
  struct list_case {
    const char *const *files;
    bool thread;
    int32_t state;
    const char *path;
  };
  const list_case cases[] = {
      {nullptr, false, 2, ""},  // SDL's error: no dialog on this system
      {none, false, 1, ""},     // cancelled
      {empty_name, false, 1, ""},
      {two, false, 0, "/home/player/Oracle of Ages.gbc"},  // the first file
      {two, true, 0, "/home/player/Oracle of Ages.gbc"},   // answered on another thread
      {nullptr, true, 2, ""},
  };
  for (const list_case &c : cases) {
    fake_files = c.files;
    answer_on_a_thread = c.thread;
    // Kind 1 and game 3 must come back in each answer, also in the cancelled and failed ones, as
    // they are what ties an answer to its request.
    ASSERT_EQ(kestrin_choose_file(nullptr, 1, "", 3), 1);
    const std::vector<answer> got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].state, c.state);
    EXPECT_EQ(got[0].kind, 1);
    EXPECT_EQ(got[0].game, 3);
    EXPECT_EQ(got[0].copied, 0);
    EXPECT_EQ(got[0].path, c.path);
    answer none_left;
    // An answer travels one way only: once an event has carried it, the slot must be empty.
    EXPECT_FALSE(slot(&none_left));
  }
}

TEST_F(FileDialogTest, AnswersFromOtherThreadsWaitInTheSlotWhenNoEventCanCarryThem) {
  // Every pushed event is refused, as a full queue would refuse it.
  SDL_SetEventFilter([](void *, SDL_Event *) { return false; }, nullptr);
  const char *const chosen[] = {"/saves/Ages.sav", nullptr};
  fake_files = chosen;
  answer_on_a_thread = true;
  ASSERT_EQ(kestrin_choose_file(nullptr, 3, "/saves", 0), 1);
  // The first dialog has already answered, so this changes only the second one's answer, to SDL's
  // error.
  fake_files = nullptr;
  ASSERT_EQ(kestrin_choose_file(nullptr, 0, "", 1), 1);
  // An export is answered without the fake's thread, and its refused event falls back to the slot
  // in the same way.
  ASSERT_EQ(kestrin_choose_export("Ages.sav", 5, 0), 1);
  EXPECT_TRUE(events().empty());
  answer a;
  ASSERT_TRUE(slot(&a));  // the oldest first
  EXPECT_EQ(a.state, 0);
  EXPECT_EQ(a.kind, 3);
  EXPECT_EQ(a.path, "/saves/Ages.sav");
  // The three answers come out in the order they were asked for: kind 3 with a path, kind 0 for
  // game 1, then the export of kind 5.
  ASSERT_TRUE(slot(&a));
  EXPECT_EQ(a.state, 2);
  EXPECT_EQ(a.kind, 0);
  EXPECT_EQ(a.game, 1);
  ASSERT_TRUE(slot(&a));
  EXPECT_EQ(a.state, 2);
  EXPECT_EQ(a.kind, 5);
  EXPECT_FALSE(slot(&a));
}

// An answer whose event cannot be pushed waits in the slot, and an empty event of the answers' type wakes the
// loop that waits for events: kestrin_dialog_answer does not take it, the slot gives the answer.
TEST_F(FileDialogTest, AnAnswerLeftInTheSlotWakesTheLoopWithAnEmptyEvent) {
  // Refuses an event that carries an answer, whose data1 is set, and lets one with a null data1
  // through. The answer goes to the slot while the waking event still reaches the queue.
  SDL_SetEventFilter([](void *, SDL_Event *event) { return event->user.data1 == nullptr; }, nullptr);
  const char *const chosen[] = {"/saves/Ages.sav", nullptr};
  fake_files = chosen;
  answer_on_a_thread = true;
  ASSERT_EQ(kestrin_choose_file(nullptr, 3, "/saves", 0), 1);
  SDL_Event event;
  ASSERT_TRUE(SDL_WaitEventTimeout(&event, 1000)) << "nothing woke the loop";
  // Event types registered with SDL start at SDL_EVENT_USER, so the exact number is not fixed.
  EXPECT_GE(event.type, static_cast<uint32_t>(SDL_EVENT_USER));
  EXPECT_EQ(event.user.data1, nullptr);
  answer a;
  char path[64] = "";
  EXPECT_EQ(kestrin_dialog_answer(&event, &a.state, &a.kind, &a.game, path, sizeof path, &a.copied), 0);
  ASSERT_TRUE(slot(&a));
  EXPECT_EQ(a.state, 0);
  EXPECT_EQ(a.path, "/saves/Ages.sav");
}

TEST_F(FileDialogTest, AnExportAnswersAtOnceThatThereIsNoDocumentPicker) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(kestrin_choose_export("Ages.sav", 4, 0), 1);
  ASSERT_EQ(kestrin_choose_export("Ages.mods.sav", 5, 1), 1);
  // Kind 3 is an import, so it is refused with 0. It adds neither a log line nor an answer, which
  // is why two of each are expected below.
  EXPECT_EQ(kestrin_choose_export("Ages.sav", 3, 0), 0);
  // The program's log says why, as its every line.
  const std::string why = "kestrin: no file dialog: this system has no document picker for saving\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), why + why);
  const std::vector<answer> got = events();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].state, 2);
  EXPECT_EQ(got[0].kind, 4);
  EXPECT_EQ(got[0].game, 0);
  EXPECT_EQ(got[1].state, 2);
  EXPECT_EQ(got[1].kind, 5);
  EXPECT_EQ(got[1].game, 1);
}

TEST_F(FileDialogTest, APathLongerThanTheBufferIsNotTakenCut) {
  // 13 bytes of folder, 100 of name and 4 of extension make the 117 in the message, well past the
  // 63 that fit.
  const std::string long_path = "/home/player/" + std::string(100, 'x') + ".gbc";
  const char *const chosen[] = {long_path.c_str(), nullptr};
  fake_files = chosen;
  ASSERT_EQ(kestrin_choose_file(nullptr, 0, "", 0), 1);
  // The capture starts after the dialog has answered, so the message must come from taking the
  // answer, where the buffer's size is known. The player's choice then reads as cancelled, state
  // 1, and not as a cut path.
  testing::internal::CaptureStderr();
  const std::vector<answer> got = events();  // a 64-byte buffer
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].state, 1);
  EXPECT_EQ(got[0].path, "");
  EXPECT_EQ(err, "kestrin: the file chosen is not taken: its path of 117 bytes is too long\n");
}

TEST_F(FileDialogTest, OtherEventsAreNotAnswers) {
  SDL_Event event{};
  // A zeroed user event, a quit and a null pointer all give 0 and leave the outputs as they were,
  // so a loop can offer any event it polls.
  event.type = SDL_EVENT_USER;
  answer a;
  char path[8] = "keep";
  EXPECT_EQ(kestrin_dialog_answer(&event, &a.state, &a.kind, &a.game, path, sizeof path, &a.copied), 0);
  event.type = SDL_EVENT_QUIT;
  EXPECT_EQ(kestrin_dialog_answer(&event, &a.state, &a.kind, &a.game, path, sizeof path, &a.copied), 0);
  EXPECT_EQ(kestrin_dialog_answer(nullptr, &a.state, &a.kind, &a.game, path, sizeof path, &a.copied), 0);
  EXPECT_STREQ(path, "keep");
  EXPECT_EQ(a.state, -1);
}

// SDL's own road, where this machine has no dialog service: the dialog still answers once, "no dialog".
TEST_F(FileDialogTest, WithoutADialogServiceTheRealDialogAnswersNoDialog) {
  // Puts SDL's own dialog back in place of the fake that SetUp installed.
  kestrin_dialog_test_show(nullptr);
  ASSERT_EQ(kestrin_choose_file(nullptr, 0, "/tmp", 0), 1);
  std::vector<answer> got;
  answer a;
  // SDL may answer later and from another thread, so both ways are tried every 10 ms, for about 10
  // seconds at most. The loop stops at the first answer found.
  for (int waited = 0; got.empty() && waited < 10000; waited += 10) {
    got = events();
    if (got.empty() && slot(&a)) got.push_back(a);
    if (got.empty()) SDL_Delay(10);
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].state, 2);
  EXPECT_EQ(got[0].kind, 0);
  EXPECT_EQ(got[0].path, "");
}

// ---------------------------------------------------------------------------------------------------------
// Open a folder

std::vector<std::string> opened;
bool open_fails = false;

bool fake_open(const char *address) {
  // Recorded before the failure is decided, so a refused address that never reaches the opener can
  // be told from one the opener failed on.
  opened.push_back(address);
  if (open_fails) SDL_SetError("no file manager");
  return !open_fails;
}

class OpenFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    opened.clear();
    open_fails = false;
    kestrin_dialog_test_url_opener(fake_open);
  }
  void TearDown() override { kestrin_dialog_test_url_opener(nullptr); }
};

TEST_F(OpenFolderTest, FoldersBecomeFileAddresses) {
  const std::string here = std::filesystem::current_path().string();
  // Backslashes become slashes, and a drive path gets the slash it lacks at its start. Other bytes
  // outside the plain set are escaped one by one: É is C3 89 in UTF-8 and becomes %C3%89. A
  // relative folder is put under the working folder, and "." leaves just that folder and a slash.
  const std::pair<std::string, std::string> cases[] = {
      {"D:\\Games\\Ages", "file:///D:/Games/Ages"},
      {"/home/player/My Games", "file:///home/player/My%20Games"},
      {"/home/player/Jeux/Été", "file:///home/player/Jeux/%C3%89t%C3%A9"},
      {"/a/-._~:b/#?%&+", "file:///a/-._~:b/%23%3F%25%26%2B"},
      {"\\\\server\\share", "file://///server/share"},
      {".", "file://" + here + "/"},
      {"Saves", "file://" + here + "/Saves"},
  };
  char message[256] = "untouched";
  for (const auto &[folder, address] : cases) {
    opened.clear();
    EXPECT_EQ(kestrin_open_folder(folder.c_str(), message, sizeof message), 0) << folder;
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], address);
  }
  // A success writes no message, so the buffer still holds its starting text after every case.
  EXPECT_STREQ(message, "untouched");
}

TEST_F(OpenFolderTest, AnAddressPastItsLimitIsRefusedAndAFailureNamesSdlsError) {
  char message[256] = "";
  // "file://" and 8184 bytes make 8191: the longest address.
  const std::string longest = "/" + std::string(8183, 'a');
  ASSERT_EQ(kestrin_open_folder(longest.c_str(), message, sizeof message), 0);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].size(), 8191u);
  // Emptied once for both refusals below: the check after them shows that neither address reached
  // the opener.
  opened.clear();
  const std::string one_more = longest + "b";
  EXPECT_EQ(kestrin_open_folder(one_more.c_str(), message, sizeof message), -1);
  EXPECT_STREQ(message, "its path is too long");
  // A byte written as three counts as three.
  const std::string escaped = "/" + std::string(8181, 'a') + " ";
  EXPECT_EQ(kestrin_open_folder(escaped.c_str(), message, sizeof message), -1);
  EXPECT_TRUE(opened.empty());
  open_fails = true;
  EXPECT_EQ(kestrin_open_folder("/home", message, sizeof message), -1);
  EXPECT_STREQ(message, "no file manager");
}

// ---------------------------------------------------------------------------------------------------------
// Copies under a free name

struct copy_result {
  int result;
  std::string path;
  int32_t written;
  std::string error;
};

// Runs one copy and gathers all its outputs. The path and the written flag start at values that a
// finished call replaces, so an output left alone would show in the checks.
copy_result store(const std::string &folder, const char *name, const std::vector<uint8_t> &data,
                  const kestrin_file_ops *ops = &kestrin_file_ops_system) {
  char path[4096] = "untouched";
  int32_t written = -1;
  // SDL keeps an old error until it is replaced, so it is cleared here for the error returned
  // below to belong to this copy.
  SDL_ClearError();
  const int result = kestrin_dialog_store_copy_through(ops, folder.c_str(), name, data.data(), data.size(), path,
                                                       sizeof path, &written);
  return {result, path, written, SDL_GetError()};
}

TEST(DialogStoreCopyTest, TheSameDataFindsItsCopyOtherDataTheNextFreeName) {
  temp_dir dir("kestrin-copy");
  const std::string backups = dir.file("Saves/Backups");  // made with its parent
  // The first two differ in content at the same size, and the third equals the start of the first.
  // A comparison that ignored the length would take the third for a copy already there.
  const std::vector<uint8_t> first(8192, 0x11), second(8192, 0x22), third(100, 0x11);
  const copy_result a = store(backups, "Ages 2026-12-13 20-40.sav", first);
  ASSERT_EQ(a.result, 1) << a.error;
  EXPECT_EQ(a.path, backups + "/Ages 2026-12-13 20-40.sav");
  EXPECT_EQ(a.written, 1);
  const copy_result again = store(backups, "Ages 2026-12-13 20-40.sav", first);
  EXPECT_EQ(again.result, 1);
  EXPECT_EQ(again.path, a.path);
  EXPECT_EQ(again.written, 0);
  const copy_result b = store(backups, "Ages 2026-12-13 20-40.sav", second);
  EXPECT_EQ(b.result, 1);
  EXPECT_EQ(b.path, backups + "/Ages 2026-12-13 20-40 (2).sav");
  EXPECT_EQ(b.written, 1);
  const copy_result c = store(backups, "Ages 2026-12-13 20-40.sav", third);  // same first bytes, shorter
  EXPECT_EQ(c.path, backups + "/Ages 2026-12-13 20-40 (3).sav");
  // The plain name holds other data, so the search must go on to "(2)" and recognise its content
  // there, without writing a fourth file.
  const copy_result b_again = store(backups, "Ages 2026-12-13 20-40.sav", second);
  EXPECT_EQ(b_again.path, b.path);
  EXPECT_EQ(b_again.written, 0);
  const std::vector<std::string> names = {"Ages 2026-12-13 20-40 (2).sav", "Ages 2026-12-13 20-40 (3).sav",
                                          "Ages 2026-12-13 20-40.sav"};
  std::vector<std::string> found;
  for (const auto &entry : std::filesystem::directory_iterator(backups)) found.push_back(entry.path().filename());
  // A directory is listed in no fixed order. After sorting, the plain name comes last, because the
  // space before "(2)" sorts before the dot of ".sav".
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, names);
}

TEST(DialogStoreCopyTest, StemsExtensionsAndFoldersInTheWay) {
  temp_dir dir("kestrin-copy");
  const std::vector<uint8_t> data = {1, 2, 3}, other = {4};
  struct name_case {
    const char *name, *second;
  };
  // The number goes before the last dot only, so "a.b.sav" keeps "a.b" together. A dot at the very
  // start begins no extension, and a name without one gets the number at its end.
  const name_case cases[] = {
      {"save", "save (2)"},
      {".hidden", ".hidden (2)"},
      {"a.b.sav", "a.b (2).sav"},
      {"Ages.mods.store", "Ages.mods (2).store"},
  };
  for (const name_case &c : cases) {
    // Other data takes the plain name first, which forces the next store to the second name.
    ASSERT_EQ(store(dir.path.string(), c.name, other).result, 1);
    EXPECT_EQ(store(dir.path.string(), c.name, data).path, dir.file(c.second));
  }
  // A folder of that name is taken too.
  std::filesystem::create_directory(dir.file("Ages.state"));
  EXPECT_EQ(store(dir.path.string(), "Ages.state", data).path, dir.file("Ages (2).state"));
}

TEST(DialogStoreCopyTest, WhenAllNinetyNineNamesAreTakenNothingIsWritten) {
  temp_dir dir("kestrin-copy");
  const std::vector<uint8_t> taken = {9}, data = {1};
  dir.write("Ages.sav", taken);
  // The plain name and the numbers 2 to 99 make the 99 names that are tried.
  for (int n = 2; n <= 99; ++n) dir.write("Ages (" + std::to_string(n) + ").sav", taken);
  const copy_result r = store(dir.path.string(), "Ages.sav", data);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.written, 0);
  EXPECT_EQ(r.error, "no free name for Ages.sav in " + dir.path.string());
  // Still 99 files: the refused copy added nothing, not even a temporary file.
  EXPECT_EQ(dir.names().size(), 99u);
  // The same data as one of them is still found.
  EXPECT_EQ(store(dir.path.string(), "Ages.sav", taken).path, dir.file("Ages.sav"));
}

TEST(DialogStoreCopyTest, AFailedWriteLeavesNoCopyAndNoPartialFile) {
  using kestrin::test::file_step;
  temp_dir dir("kestrin-copy");
  const std::vector<uint8_t> data(8192, 0x5A);
  // Each failure must leave the folder empty, so every pass starts from the same state and the
  // name tried is the plain one again.
  for (const file_step step :
       {file_step::open, file_step::write, file_step::flush, file_step::sync, file_step::close, file_step::rename}) {
    kestrin::test::failing_step = step;
    const copy_result r = store(dir.path.string(), "Ages.sav", data, &kestrin::test::failing_file_ops);
    EXPECT_EQ(r.result, 0) << static_cast<int>(step);
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(r.path, "");
    // The copy's path and the failed step's reason.
    const std::string named = "cannot write " + dir.file("Ages.sav") + ": ";
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The size check after it requires a reason to follow.
    EXPECT_EQ(r.error.rfind(named, 0), 0u) << r.error;
    EXPECT_GT(r.error.size(), named.size()) << r.error;
    EXPECT_TRUE(dir.names().empty()) << static_cast<int>(step);
  }
  // The failing step is shared by all users of these operations, so it is switched off before the
  // run that must succeed. The list of steps is cleared too, so that it holds that run alone.
  kestrin::test::failing_step = file_step::none;
  kestrin::test::file_steps_run.clear();
  const copy_result ok = store(dir.path.string(), "Ages.sav", data, &kestrin::test::failing_file_ops);
  EXPECT_EQ(ok.result, 1);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Ages.sav"});
  EXPECT_EQ(kestrin::test::file_steps_run, kestrin::test::file_steps_until(file_step::none));
}

TEST(DialogStoreCopyTest, AFolderThatCannotBeMadeStoresNothing) {
  temp_dir dir("kestrin-copy");
  dir.write("file", {1});
  // The parent is a regular file, so no folder can be made below it. The error must say something,
  // and the file must remain the only entry.
  const copy_result r = store(dir.file("file") + "/Backups", "Ages.sav", {1});
  EXPECT_EQ(r.result, 0);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(dir.names(), std::vector<std::string>{"file"});
}

TEST(DialogDescribeTest, NameAndFolderOfAPath) {
  struct describe_case {
    const char *path, *name, *folder;
  };
  // The split is at the last separator of either kind, which is dropped. A file directly under the
  // root therefore has an empty folder, and a path that ends in a separator has an empty name.
  const describe_case cases[] = {
      {"/home/player/Ages.sav", "Ages.sav", "/home/player"},
      {"C:\\Games\\Seasons.gbc", "Seasons.gbc", "C:\\Games"},
      {"C:\\Games/mixed\\x.bps", "x.bps", "C:\\Games/mixed"},
      {"Ages.sav", "Ages.sav", ""},
      {"/Ages.sav", "Ages.sav", ""},
      {"/home/", "", "/home"},
      {"", "", ""},
  };
  for (const describe_case &c : cases) {
    // Both start filled, so an empty result proves that it was written.
    char name[64] = "x", folder[64] = "x";
    kestrin_dialog_describe(c.path, name, sizeof name, folder, sizeof folder);
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(folder, c.folder) << c.path;
  }
  // Five bytes hold four characters and the terminator: each part is cut to fit, "longname.sav" to
  // "long" and "/longfolder" to "/lon".
  char name[5], folder[5];
  kestrin_dialog_describe("/longfolder/longname.sav", name, sizeof name, folder, sizeof folder);
  EXPECT_STREQ(name, "long");
  EXPECT_STREQ(folder, "/lon");
}

}  // namespace file_dialog_test
