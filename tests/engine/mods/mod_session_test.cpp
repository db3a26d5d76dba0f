// The mod session as the game session drives it: folders loaded into a set, houses composed, the storage file
// beside the save (read, kept, written once a change, failures retried), the route's records and checks, every
// save file started at a house, the host loop's links and the end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/host.h"
#include "engine/mods/mod_compose.h"
#include "engine/mods/mod_session.h"
#include "engine/mods/mod_store.h"
#include "game/save.h"
#include "game/sha1.h"
#include "support/failing_file_ops.h"
#include "support/fake_core.h"
#include "support/heap_in_use.h"
#include "support/house_image.h"
#include "support/temp_dir.h"
#include "tests/engine/mods/mod_fixture.h"

namespace mod_session_test {

using kestrin::test::failing_file_ops;
using kestrin::test::temp_dir;
using step = kestrin::test::file_step;

// The storage format's first line, 22 bytes with its newline. A storage without a single slot is
// this line alone, and a file whose first line ends in another number is refused.
constexpr const char *header = "kestrin-mod-storage 1\n";
// A mod with one house for Ages and a keeper in it whose conversation does nothing. Tests that
// need a house to compose or to start at use this text; the others load mods without one.
const std::string house_main =
    "mod.house('shop', { ages = { room = '0/48', col = 2, row = 1 } })\n"
    "mod.npc('keeper', { house = 'shop' }, function(talk) end)\n";
// What '0/48', col 2 and row 1 of house_main become in a save: the room's digits are read as
// hexadecimal, y is 1 * 16 + 56 = 72 and x is 2 * 16 + 24 = 56. Change them together with
// house_main.
constexpr uint8_t door_room = 0x48, door_y = 1 * 16 + 56, door_x = 2 * 16 + 24;

// Ends a session that a test did not stop itself. The summary the stop prints is swallowed.
// googletest allows one capture of standard error at a time, so a session_ptr must not be
// destroyed while a test is capturing.
struct session_stop {
  void operator()(kestrin_mod_session *session) const {
    testing::internal::CaptureStderr();
    kestrin_mod_session_stop(session, nullptr, nullptr, 0);
    testing::internal::GetCapturedStderr();
  }
};
using session_ptr = std::unique_ptr<kestrin_mod_session, session_stop>;

// The whole file as bytes, without newline translation. A file that cannot be opened gives "", the
// same as an empty one, so tests that care about the difference ask for the file's existence
// separately.
std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the parent folders and replaces what the file held. The stream is a temporary that
// closes at the end of its statement, so the bytes can be read back as soon as this returns.
void write_text(const std::string &path, const std::string &text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// One entry of the storage file as the writer must produce it: a line of kind, mod name, file
// number and the value's length in bytes, then the value and a newline. record("slot", "alpha", 1,
// "{i1;t}") gives "slot alpha 1 6", a newline, "{i1;t}" and a newline.
std::string record(const char *kind, const char *name, int file, const std::string &value) {
  return std::string(kind) + " " + name + " " + std::to_string(file) + " " + std::to_string(value.size()) + "\n" +
         value + "\n";
}

std::string sha1_of(const std::string &bytes) {
  // Forty hexadecimal digits and the terminating zero.
  char out[41];
  kestrin_sha1_hex(bytes.data(), bytes.size(), out);
  return out;
}

// The outcome of one start. The session is null when it was refused, and message holds text only
// then; log is what the start printed in either case.
struct started {
  session_ptr session;
  std::string message;
  std::string log;
};

// Mod folders under a test's temporary folder, each a main.lua.
class Mods {
 public:
  // Tests declare Mods ahead of their sessions. Locals are destroyed in reverse order, so a
  // session stops, and may still write its storage under dir, before dir itself goes.
  Mods() : dir("mod-session") {}

  // Writes the mod's folder and returns its path. Calling it again with the same name rewrites
  // main.lua, which is how one() can be called twice in a test for two sessions of the same mod.
  std::string folder(const std::string &name, const std::string &main) {
    const std::string path = dir.file("mods/" + name);
    write_text(path + "/main.lua", main);
    return path;
  }

  started start(const std::vector<std::string> &folders, const std::vector<uint8_t> *rom = nullptr) {
    std::vector<const char *> paths;
    // The pointers borrow from the strings in folders, which the caller keeps alive for the length
    // of the call.
    for (const std::string &f : folders) paths.push_back(f.c_str());
    char message[512] = "";
    testing::internal::CaptureStderr();
    kestrin_mod_session *session =
        kestrin_mod_session_start(paths.data(), static_cast<uint32_t>(paths.size()), 1, rom ? rom->data() : nullptr,
                                  rom ? rom->size() : 0, message, sizeof message);
    // Braced initialisers run from left to right, so the capture ends last, after the session has
    // its owner and the message is copied. The raw pointer is still good for the test in the
    // second one.
    started s{session_ptr(session), session ? "" : message, testing::internal::GetCapturedStderr()};
    return s;
  }

  // A session of one mod named "alpha" (main.lua given), failing the test when it does not start.
  session_ptr one(const std::string &main = "mod.description('keeps things')\n") {
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
    // has one to return. After a refused start the caller gets a null pointer along with the
    // failure.
    started s = start({folder("alpha", main)});
    EXPECT_TRUE(s.session) << s.message;
    // A member of a local is not moved implicitly on return, and a unique_ptr cannot be copied,
    // hence the explicit move.
    return std::move(s.session);
  }

  temp_dir dir;
};

struct opened {
  int result;
  std::string message;
  std::string log;
};

// Opens the storage at path and collects the result, the refusal's sentence and the log. With keep
// 0 the storage is read but later changes are not written, as a replay needs it.
opened open_storage(kestrin_mod_session *session, const std::string &path, int keep = 1) {
  char message[512] = "";
  testing::internal::CaptureStderr();
  const int result = kestrin_mod_session_storage_open(session, path.c_str(), keep, message, sizeof message);
  return {result, result == 0 ? "" : message, testing::internal::GetCapturedStderr()};
}

// One frame's sync, returning what it logged: "" when nothing was written or when a failure has
// already been reported. A null session is accepted.
std::string sync(kestrin_mod_session *session) {
  testing::internal::CaptureStderr();
  kestrin_mod_session_storage_sync(session);
  return testing::internal::GetCapturedStderr();
}

// A change of the storage as the game's file operations make one: alpha's slot of file `file` set to value.
void change(kestrin_mod_session *session, uint32_t file, const std::string &value = "{}") {
  // Works on mod 0, which is alpha in the sessions of one(). The ASSERT below leaves only this
  // helper, not the test that called it.
  kestrin_mod *mod = kestrin_mod_set_mod(session->set, 0);
  char message[256] = "";
  ASSERT_EQ(mod_store_set_slot(mod, file, reinterpret_cast<const uint8_t *>(value.data()), value.size(), message,
                               sizeof message),
            0)
      << message;
  // The count goes up together with the slot's bytes, standing for one change by the game. The
  // tests rely on the next sync making one attempt to write for it.
  ++mod->storage_changes;
}

// ---- Starting

TEST(ModSession, StartsWithTheFoldersModsAndLogsEachOne) {
  Mods mods;
  const std::string alpha = mods.folder("alpha", "mod.description('a')\n");
  const std::string bravo = mods.folder("bravo", house_main);
  // Given as bravo, then alpha, to tell two orders apart: the "loaded from" lines follow the order
  // given, while the set and its identity string put alpha first. The line about a missing NPC
  // comes after both loads and names only alpha, since bravo declares a keeper.
  started s = mods.start({bravo, alpha});
  ASSERT_TRUE(s.session) << s.message;
  kestrin_mod_set *set = s.session->set;
  ASSERT_EQ(kestrin_mod_set_count(set), 2u);
  const std::string a = kestrin_mod_set_mod(set, 0)->identity, b = kestrin_mod_set_mod(set, 1)->identity;
  EXPECT_EQ(s.log, "kestrin: mod " + b + " loaded from " + bravo + "\nkestrin: mod " + a + " loaded from " + alpha +
                       "\nkestrin: mod " + a + " declares no NPC for Ages\n");
  EXPECT_EQ(std::string(kestrin_mod_session_identity(s.session.get())), a + "," + b);
  EXPECT_STREQ(kestrin_mod_session_identity(nullptr), "");
  EXPECT_EQ(kestrin_mod_session_busy(s.session.get()), 0);
  EXPECT_EQ(kestrin_mod_session_busy(nullptr), 0);
}

TEST(ModSession, NineFoldersAreRefused) {
  Mods mods;
  std::vector<std::string> folders;
  // 'a' to 'i' makes nine folders, one over the limit. Dropping the last one below leaves exactly
  // eight, which must start, so both sides of the limit are tested.
  for (char c = 'a'; c <= 'i'; ++c) folders.push_back(mods.folder(std::string(1, c), ""));
  started nine = mods.start(folders);
  EXPECT_FALSE(nine.session);
  EXPECT_EQ(nine.message, "at most 8 mods at once");
  EXPECT_EQ(nine.log, "");  // refused before any folder is read
  folders.pop_back();
  started eight = mods.start(folders);
  ASSERT_TRUE(eight.session) << eight.message;
  EXPECT_EQ(kestrin_mod_set_count(eight.session->set), 8u);
}

TEST(ModSession, TheFirstFolderThatFailsEndsTheStartAndFreesTheModsBefore) {
  Mods mods;
  const std::string alpha = mods.folder("alpha", "");
  const std::string bravo = mods.folder("bravo", "");
  const std::string broken = mods.folder("broken", "error('no')");
  const std::string missing = mods.dir.file("mods/missing");
  // The result is not kept, so this session is stopped again at the end of the statement, before
  // the first measurement.
  mods.start({alpha, bravo});  // the prelude's and Lua's own first-time allocations are behind us
  const size_t before = kestrin::test::heap_in_use();
  size_t held = 0;
  {
    // Lives only in this block. Its mods are measured while loaded and are gone again when the
    // next reading is taken.
    started both = mods.start({alpha, bravo});
    held = kestrin::test::heap_in_use() - before;  // what the two mods hold while loaded
  }
  const size_t between = kestrin::test::heap_in_use();
  // The missing folder comes before the broken one, so the start must end there: its message names
  // the missing folder and the log has no word of "broken".
  started s = mods.start({alpha, bravo, missing, broken});
  // Read while s is still alive. Its session is null, so apart from two short strings whatever
  // stays on the heap was left by the refused start.
  const size_t after = kestrin::test::heap_in_use();
  EXPECT_FALSE(s.session);
  EXPECT_EQ(s.message, "cannot open the mod directory " + missing + ": No such file or directory");
  EXPECT_NE(s.log.find("loaded from " + bravo), std::string::npos);
  EXPECT_EQ(s.log.find("broken"), std::string::npos);
  // The two mods loaded before the failing folder were freed: what stays is a small part of what they held.
  EXPECT_GT(held, size_t{200000});
  // The sizes are unsigned, so a heap that shrank would wrap to a huge number; std::min turns that
  // case into 0. With 400000 bytes held by two loaded mods, fewer than 100000 may stay behind.
  EXPECT_LT(after - std::min(after, between), held / 4);
  // The set's own refusal is the start's.
  started twins = mods.start({alpha, alpha});
  EXPECT_FALSE(twins.session);
  EXPECT_EQ(twins.message, "two mods are named alpha");
}

// A launcher start: a refused mod plays as off, its sentence for the toast and its line in the log; the set's
// own refusal still ends the start.
TEST(ModSession, ARefusedModPlaysAsOffWhenAskedTo) {
  Mods mods;
  const std::string alpha = mods.folder("alpha", "");
  // Level 0 keeps Lua from putting the script's position in front of the error, so the expected
  // sentence is just "mod broken: no".
  const std::string broken = mods.folder("broken", "error('no', 0)");
  const std::string missing = mods.dir.file("mods/missing");
  // The good mod stands between two refused ones, which shows that a refusal neither ends the
  // loading nor drops a mod that comes later. The refusals are joined with "; " in this order.
  const char *paths[] = {broken.c_str(), alpha.c_str(), missing.c_str()};
  char refused[256] = "x";
  char message[512] = "";
  testing::internal::CaptureStderr();
  session_ptr session(
      kestrin_mod_session_start_refused_off(paths, 3, 1, nullptr, 0, refused, sizeof refused, message, sizeof message));
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(session) << message;
  ASSERT_EQ(kestrin_mod_set_count(session->set), 1u);
  EXPECT_STREQ(kestrin_mod_set_mod(session->set, 0)->name, "alpha");
  EXPECT_EQ(std::string(refused),
            "Mod broken is off: mod broken: no; Mod missing is off: cannot open the mod directory " + missing +
                ": No such file or directory");
  EXPECT_NE(log.find("kestrin: mod " + broken + " is refused and plays off: mod broken: no\n"), std::string::npos) << log;
  EXPECT_NE(log.find("loaded from " + alpha), std::string::npos);

  // Each folder loads by itself; only the pair is impossible. That is no refusal of a single mod,
  // so no session comes back, and the buffer that still held the sentences of the first start must
  // be emptied.
  const char *twins[] = {alpha.c_str(), alpha.c_str()};
  testing::internal::CaptureStderr();
  session_ptr none(
      kestrin_mod_session_start_refused_off(twins, 2, 1, nullptr, 0, refused, sizeof refused, message, sizeof message));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(none);
  EXPECT_STREQ(message, "two mods are named alpha");
  EXPECT_STREQ(refused, "");
}

// ---- Composing

TEST(ModSession, HousesComposeOnlyIntoTheUsRom) {
  Mods mods;
  kestrin::test::HouseImage image(kestrin::test::Game::ages);
  started with_house = mods.start({mods.folder("alpha", house_main)});
  started without = mods.start({mods.folder("bravo", "mod.description('b')\n")});
  ASSERT_TRUE(with_house.session && without.session);
  struct Case {
    kestrin_mod_session *session;
    int released;
    const char *message;  // "" composed or left
    size_t size;
  };
  const std::string refusal = std::string("mods ") + kestrin_mod_session_identity(with_house.session.get()) +
                              " add a house, which needs the US ROM of the game as the port recognises it; this ROM "
                              "is not one";
  // Two questions crossed: does a loaded mod add a house, and is the ROM a recognised one. A house
  // with an unrecognised ROM is refused, a house with a recognised one yields the composed size,
  // and a session without houses leaves the ROM alone either way.
  const Case cases[] = {
      {with_house.session.get(), 0, refusal.c_str(), image.bytes.size()},
      {with_house.session.get(), 1, "", kestrin_mod_compose_size},
      {without.session.get(), 0, "", image.bytes.size()},
      {without.session.get(), 1, "", image.bytes.size()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.released);
    // Allocated with malloc because the call receives the address of the pointer and may put
    // another buffer there. Whatever rom points to afterwards is released with free at the end of
    // the round.
    auto *rom = static_cast<uint8_t *>(std::malloc(image.bytes.size()));
    std::memcpy(rom, image.bytes.data(), image.bytes.size());
    uint8_t *given = rom;
    size_t size = image.bytes.size();
    char message[512] = "";
    testing::internal::CaptureStderr();
    const int result = kestrin_mod_session_compose(c.session, c.released, &rom, &size, message, sizeof message);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.message[0] ? -1 : 0);
    EXPECT_STREQ(c.message[0] ? message : "", c.message);
    EXPECT_EQ(size, c.size);
    // Size unchanged means refused or nothing to compose. Then the caller must still have the very
    // buffer it passed in, with the same bytes, and not an equal copy.
    if (c.size == image.bytes.size()) {
      EXPECT_EQ(rom, given);
      EXPECT_EQ(std::memcmp(rom, image.bytes.data(), size), 0);
    }
    std::free(rom);
  }
}

// ---- The storage file

TEST(ModSession, StorageFilesAreReadOnlyWhenWholeAndReadableAndNeverTouchedOtherwise) {
  Mods mods;
  const std::string valid = header + record("slot", "alpha", 1, "{i1;t}");
  // Kept slots of mods not loaded make a storage beyond 1 MiB: 2 MiB of them.
  std::string large = header;
  // A value of 16013 bytes: 12 of opening text, the 16000 characters and the closing brace. The
  // number after each s is the length of the string that follows, so it must change with the
  // filler.
  const std::string filler = "{s1:xs16000:" + std::string(16000, 'k') + "}";
  // Each name is used once and belongs to no loaded mod, so these entries are kept slots. It takes
  // 131 of them to pass 2 MiB, comfortably above the hundred asked for further down.
  for (int i = 0; large.size() < 2 * 1048576; ++i)
    large += record("slot", ("gone" + std::to_string(i)).c_str(), i % 3, filler);
  struct Case {
    const char *name;
    std::string content;  // of the file at the storage path
    int kind;             // 0 a file, 1 none, 2 a folder, 3 a file over the limit, 4 a file without read rights
    const char *reason;   // the refusal's reason after "PATH: ", "" read
    std::string slot1;    // alpha's slot of file 1 after the open
    uint32_t kept;
  };
  const Case cases[] = {
      {"missing", "", 1, "", "", 0},
      {"valid", valid, 0, "", "{i1;t}", 0},
      {"two MiB", large, 0, "", "", 0},
      {"a folder", "", 2, "it is a folder", "", 0},
      {"over the limit", "", 3, "it holds more than 16 MiB", "", 0},
      {"unreadable", valid, 4, "Permission denied", "", 0},
      {"not a storage", "kestrin-mod-storage 2\n", 0, "", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == 4 && geteuid() == 0) continue;  // root reads every file
    session_ptr session = mods.one();
    // Each case has a path of its own, so no case finds the file another one left.
    const std::string path = mods.dir.file(std::string("storage-") + c.name);
    if (c.kind == 0 || c.kind == 4) write_text(path, c.content);
    if (c.kind == 2) std::filesystem::create_directories(path);
    // One byte over the limit, the smallest file that must be refused for its size.
    if (c.kind == 3) mods.dir.sized(std::string("storage-") + c.name, {'k'}, kestrin_mod_session_read_limit + 1);
    // Rights are taken away only around the open. They are given back right after it, because the
    // comparison at the end of the loop has to read the file.
    if (c.kind == 4) chmod(path.c_str(), 0);
    const opened result = open_storage(session.get(), path);
    if (c.kind == 4) chmod(path.c_str(), 0600);
    // Handled first because this case has no reason in the table and would otherwise be taken for
    // one that opens. It is refused for its content, and its sentence carries no path, unlike the
    // refusals below.
    if (std::string(c.name) == "not a storage") {
      EXPECT_EQ(result.result, -1);
      EXPECT_EQ(result.message, "not a storage of mods (kestrin-mod-storage 1)");
    } else if (c.reason[0]) {
      EXPECT_EQ(result.result, -1);
      EXPECT_EQ(result.message, path + ": " + c.reason);
      EXPECT_EQ(result.log, "");
    } else {
      ASSERT_EQ(result.result, 0) << result.message;
      // A missing file is a normal start with an empty storage, so it opens without a line in the
      // log.
      EXPECT_EQ(result.log, c.kind == 1 ? "" : "kestrin: mods' storage read from " + path + "\n");
      const kestrin_mod_slot &slot = kestrin_mod_set_mod(session->set, 0)->slots[1];
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(slot.bytes), slot.length), c.slot1);
      if (c.content == large) {
        EXPECT_GT(session->set->kept_count, 100u);
      }
      // What was read is what a change writes back (kept slots after the loaded mods').
      change(session.get(), 2);
      const std::string log = sync(session.get());
      EXPECT_EQ(log, "kestrin: mods' storage written to " + path + "\n");
      const std::string written = read_text(path);
      EXPECT_EQ(written.rfind(header, 0), 0u);
      if (c.content == large) {
        // The rewritten file is longer by exactly the new entry, "slot alpha 2 2" and "{}" with
        // their newlines, 18 bytes. A kept slot dropped or shortened on the way would show here.
        EXPECT_EQ(written.size(), large.size() + record("slot", "alpha", 2, "{}").size());
      }
      // This file has just been rewritten on purpose, so the checks for an untouched file below
      // apply to the refused cases only.
      continue;
    }
    // The file is as it was.
    if (c.kind == 0 || c.kind == 4) {
      EXPECT_EQ(read_text(path), c.content);
    }
    if (c.kind == 2) {
      EXPECT_TRUE(std::filesystem::is_directory(path));
    }
    if (c.kind == 3) {
      EXPECT_EQ(std::filesystem::file_size(path), kestrin_mod_session_read_limit + 1);
    }
  }
}

// Opening a path where no file exists must not create one. The hundred silent syncs on each side
// of the change stand for frames, of which only the one after the change may write.
TEST(ModSession, AStorageThatNeverChangesIsNeverWrittenAndOneChangeWritesOnce) {
  Mods mods;
  session_ptr session = mods.one();
  const std::string path = mods.dir.file("game.store");
  ASSERT_EQ(open_storage(session.get(), path).result, 0);
  for (int frame = 0; frame < 100; ++frame) EXPECT_EQ(sync(session.get()), "");
  EXPECT_FALSE(std::filesystem::exists(path));
  change(session.get(), 0, "{i5;}");
  EXPECT_EQ(sync(session.get()), "kestrin: mods' storage written to " + path + "\n");
  for (int frame = 0; frame < 100; ++frame) EXPECT_EQ(sync(session.get()), "");
  EXPECT_EQ(read_text(path), header + record("slot", "alpha", 0, "{i5;}"));
  // Only the storage and the folder of mods are left in the directory, so the write has cleaned up
  // its temporary.
  EXPECT_EQ(mods.dir.names(), (std::vector<std::string>{"game.store", "mods"}));
  EXPECT_EQ(sync(nullptr), "");

  // Opened without keeping (a replay): read, never written.
  session_ptr replay = mods.one();
  ASSERT_EQ(open_storage(replay.get(), path, 0).result, 0);
  // File 0's slot was really read, which makes the next check meaningful: the change that follows
  // is dropped because of keep 0 and not because the open did nothing.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(kestrin_mod_set_mod(replay->set, 0)->slots[0].bytes), 5), "{i5;}");
  change(replay.get(), 1);
  EXPECT_EQ(sync(replay.get()), "");
  EXPECT_EQ(read_text(path), header + record("slot", "alpha", 0, "{i5;}"));
}

// A storage kept in another folder behind a link (a chain of two, a link naming a file not there yet): it is read
// through the link, written into the file the link names, and the link stays.
TEST(ModSession, AStorageThatIsALinkIsWrittenIntoTheFileItNames) {
  namespace fs = std::filesystem;
  struct Case {
    const char *name;
    // A relative target counts from the folder the link lies in. That is why sync/mid.store names
    // "g.store" and still ends at sync/g.store.
    std::vector<std::pair<std::string, std::string>> links;  // a link under the test's folder, its target
    std::string named;                                       // the file written
    bool there;                                              // a storage there before
  };
  const std::vector<Case> cases = {
      {"a link into another folder", {{"game.store", "sync/g.store"}}, "sync/g.store", true},
      {"a chain of two", {{"game.store", "sync/mid.store"}, {"sync/mid.store", "g.store"}}, "sync/g.store", true},
      {"a link naming a storage not there yet", {{"game.store", "sync/g.store"}}, "sync/g.store", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Mods mods;
    session_ptr session = mods.one();
    // Made in advance because in the last case nothing else creates it: the link points to a file
    // that does not exist, and the write can only create that file if its folder is there.
    fs::create_directories(mods.dir.file("sync"));
    for (const auto &[link, to] : c.links) fs::create_symlink(to, mods.dir.file(link));
    const std::string path = mods.dir.file("game.store"), named = mods.dir.file(c.named);
    if (c.there) write_text(named, header + record("slot", "alpha", 1, "{i1;t}"));
    ASSERT_EQ(open_storage(session.get(), path).result, 0);
    change(session.get(), 0, "{i5;}");
    // The log names the path the session was opened with, which is the link, and not the file
    // behind it.
    EXPECT_EQ(sync(session.get()), "kestrin: mods' storage written to " + path + "\n");
    // Slots are written in the order of their file numbers, so the new slot of file 0 comes before
    // the slot of file 1 that was read, though it was set later.
    const std::string expected =
        c.there ? header + record("slot", "alpha", 0, "{i5;}") + record("slot", "alpha", 1, "{i1;t}")
                : header + record("slot", "alpha", 0, "{i5;}");
    EXPECT_EQ(read_text(named), expected);
    // A rename onto the link's own path would replace the link with a plain file. Each link must
    // still be one and still have the target text it was made with.
    for (const auto &[link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(mods.dir.file(link))) << link;
      EXPECT_EQ(fs::read_symlink(mods.dir.file(link)).string(), to) << link;
    }
    // The temporary is looked for beside the file that was written, in sync; the list of names
    // after it covers the test's top folder.
    EXPECT_EQ(kestrin::test::temporaries_of(named, ".tmp"), 0);
    EXPECT_EQ(mods.dir.names(), (std::vector<std::string>{"game.store", "mods", "sync"}));
  }
}

TEST(ModSession, AStorageTooLargeToBeReadBackIsNeverWritten) {
  Mods mods;
  session_ptr session = mods.one();
  const std::string path = mods.dir.file("game.store");
  // 9 MiB of kept slots of file 0; the game saving file 0 as file 1 doubles them.
  std::string storage = header;
  const std::string filler = "{s1:xs16000:" + std::string(16000, 'k') + "}";
  for (int i = 0; storage.size() < 9 * 1048576; ++i)
    storage += record("slot", ("gone" + std::to_string(i)).c_str(), 0, filler);
  write_text(path, storage);
  ASSERT_EQ(open_storage(session.get(), path).result, 0);
  // File 0 is made the current one, so that saving as file 1 copies its kept slots. About 9 MiB
  // then become about 18, over the 16 that can be read back, although the storage was small enough
  // to open.
  session->set->kept_current_file = 0;
  mod_set_file_operation(session->set, kestrin_mod_file_save, 1);
  EXPECT_EQ(sync(session.get()), "kestrin: cannot write the mods' storage to " + path +
                                     ": it would hold more than 16 MiB, more than can be read back\n");
  // The size is refused before the old file is harmed: it keeps the 9 MiB it had.
  EXPECT_EQ(read_text(path), storage);
  const std::string copy = mods.dir.file("copy.store");
  kestrin_file_stream stream;
  ASSERT_EQ(kestrin_file_stream_open(&stream, &kestrin_file_ops_system, copy.c_str(), ".partial"), 1);
  char digest[kestrin_mod_session_sha1_size] = "";
  // Cleared first, so that the EFBIG below can only come from the copy.
  errno = 0;
  EXPECT_EQ(kestrin_mod_session_storage_copy(session.get(), &stream, digest), 0);
  EXPECT_EQ(errno, EFBIG);
  // After a failed copy the stream is abandoned instead of committed, which must leave neither the
  // file nor its ".partial".
  kestrin_file_stream_abandon(&stream);
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_EQ(kestrin::test::temporaries_of(copy, ".partial"), 0);
}

// Runs the session's file operations through a set that fails at a chosen step. With no step
// chosen the writes work, so a test can open its storage normally and switch the failure on
// afterwards.
class FailingWrites : public testing::Test {
 protected:
  void SetUp() override { kestrin_mod_session_seam_file_ops(&failing_file_ops); }
  // Runs after the test's body even when an ASSERT ended it early, so a failure switched on there
  // does not reach the next test. Sessions local to the body have already stopped by then, still
  // with the failing operations in place.
  void TearDown() override {
    kestrin::test::failing_step = step::none;
    kestrin::test::failing_error = 0;
    kestrin_mod_session_seam_file_ops(nullptr);
  }
};

TEST_F(FailingWrites, AFailedWriteKeepsTheOldStorageLogsOnceAndIsTriedAgainAtTheNextChangeAndTheStop) {
  // The steps of one write up to the rename. Whichever of them fails, the outcome must be the
  // same: the old file intact, no temporary left and one line in the log.
  for (const step fails : {step::open, step::write, step::flush, step::sync, step::close, step::rename}) {
    SCOPED_TRACE(static_cast<int>(fails));
    Mods mods;
    const std::string path = mods.dir.file("game.store");
    const std::string old = header + record("slot", "alpha", 0, "{i1;}");
    write_text(path, old);
    session_ptr session = mods.one();
    ASSERT_EQ(open_storage(session.get(), path).result, 0);
    // Switched on only after the open, so that the old storage is read before anything fails.
    kestrin::test::failing_step = fails;
    kestrin::test::failing_error = ENOSPC;
    change(session.get(), 1);
    const std::string full = "kestrin: cannot write the mods' storage to " + path + ": " + std::strerror(ENOSPC) + "\n";
    EXPECT_EQ(sync(session.get()), full);
    for (int frame = 0; frame < 10; ++frame) EXPECT_EQ(sync(session.get()), "");  // not every frame
    EXPECT_EQ(read_text(path), old);
    EXPECT_EQ(mods.dir.names(), (std::vector<std::string>{"game.store", "mods"}));  // no temporary left

    // The next change tries again, failing still: said once already, so no line more.
    change(session.get(), 2);
    EXPECT_EQ(sync(session.get()), "");
    EXPECT_EQ(read_text(path), old);
    EXPECT_EQ(mods.dir.names(), (std::vector<std::string>{"game.store", "mods"}));

    // The stop tries once more with nothing changed since, and the writer works again.
    kestrin::test::failing_step = step::none;
    testing::internal::CaptureStderr();
    char message[256] = "stale";
    // release() hands the session over, so that session_ptr does not stop it a second time. The
    // buffer starts as "stale" to show that a successful stop empties it.
    EXPECT_EQ(kestrin_mod_session_stop(session.release(), nullptr, message, sizeof message), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(message, "");
    // rfind with position 0 asks whether the log begins with this line; the session's summary
    // follows it.
    EXPECT_EQ(log.rfind("kestrin: mods' storage written to " + path + "\n", 0), 0u) << log;
    EXPECT_EQ(read_text(path), old + record("slot", "alpha", 1, "{}") + record("slot", "alpha", 2, "{}"));
  }
}

// The write at the stop is the storage's last chance: when it fails too it is said, with the file and the reason,
// though the failure was said before, and the stop fails with the same in its sentence for the game session. The
// reason of the last failure is kept for the game session's toast.
TEST_F(FailingWrites, AFinalWriteThatFailsIsAlwaysSaid) {
  Mods mods;
  const std::string path = mods.dir.file("game.store");
  session_ptr session = mods.one();
  ASSERT_EQ(open_storage(session.get(), path).result, 0);
  // The rename is what puts the file under its name, so with that step failing path must not exist
  // even at the end of the test.
  kestrin::test::failing_step = step::rename;
  kestrin::test::failing_error = EACCES;
  change(session.get(), 1);
  const std::string line = "kestrin: cannot write the mods' storage to " + path + ": " + std::strerror(EACCES) + "\n";
  EXPECT_EQ(sync(session.get()), line);
  EXPECT_EQ(session->write_failed, 1);
  // The bare reason, without the path or the rest of the sentence, unlike the line in the log.
  EXPECT_STREQ(session->write_failure, std::strerror(EACCES));
  testing::internal::CaptureStderr();
  char message[256] = "stale";
  EXPECT_EQ(kestrin_mod_session_stop(session.release(), nullptr, message, sizeof message), -1);
  const std::string log = testing::internal::GetCapturedStderr();
  // The same line as at the sync above, printed a second time. Between the two a further failure
  // would have stayed silent; at the stop it may not.
  EXPECT_EQ(log.rfind(line, 0), 0u) << log;
  EXPECT_EQ(std::string(message), "the mods' storage could not be stored in " + path + ": " + std::strerror(EACCES));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A folder that cannot be synced after the rename (one the player may write but not read): the storage is in place
// and counts as written; the folder is said once in the log, never as a storage that could not be stored.
TEST_F(FailingWrites, AFolderThatCannotBeSyncedStillCountsAsAWrittenStorage) {
  Mods mods;
  const std::string path = mods.dir.file("game.store");
  session_ptr session = mods.one();
  ASSERT_EQ(open_storage(session.get(), path).result, 0);
  kestrin::test::failing_step = step::sync_folder;
  kestrin::test::failing_error = EACCES;
  change(session.get(), 1);
  EXPECT_EQ(sync(session.get()), "kestrin: files are stored in " + mods.dir.path.string() +
                                     ", but the folder cannot be synced to the disk (" + std::strerror(EACCES) +
                                     "): a power loss may undo their latest stores; said once for this folder\n"
                                     "kestrin: mods' storage written to " +
                                     path + "\n");
  // The sync that failed comes after the rename. The file is already in its place, so this is no
  // failed write and the stop further down returns 0.
  EXPECT_EQ(session->write_failed, 0);
  const std::string stored = read_text(path);
  EXPECT_NE(stored, header);
  change(session.get(), 2);
  // The folder still cannot be synced, but its line is not repeated for the second write.
  EXPECT_EQ(sync(session.get()), "kestrin: mods' storage written to " + path + "\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestrin_mod_session_stop(session.release(), nullptr, nullptr, 0), 0);
  testing::internal::GetCapturedStderr();
}

TEST(ModSession, TheStopSyncsAndWritesTheSummaryToTheReportAndStandardError) {
  Mods mods;
  session_ptr session = mods.one();
  const std::string path = mods.dir.file("game.store");
  ASSERT_EQ(open_storage(session.get(), path).result, 0);
  change(session.get(), 0);
  const std::string report_path = mods.dir.file("report.txt");
  FILE *report = std::fopen(report_path.c_str(), "w");
  ASSERT_NE(report, nullptr);
  // Copied out first, because the stop ends the session and the string belongs to it.
  const std::string identity = kestrin_mod_session_identity(session.get());
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestrin_mod_session_stop(session.release(), report, nullptr, 0), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  // The report stays the caller's to close. Closing it before reading also flushes the summary to
  // the disk.
  std::fclose(report);
  const std::string summary = read_text(report_path);
  EXPECT_EQ(summary.rfind("mod.identity=" + identity + "\n", 0), 0u) << summary;
  EXPECT_NE(summary.find("mod.calls_run="), std::string::npos);
  // The storage is written before the summary, and standard error gets the same summary text as
  // the report.
  EXPECT_EQ(log, "kestrin: mods' storage written to " + path + "\n" + summary);
  EXPECT_EQ(read_text(path), header + record("slot", "alpha", 0, "{}"));
  char message[8] = "stale";
  // A null session has nothing to store, so its stop succeeds, and it too empties the message.
  EXPECT_EQ(kestrin_mod_session_stop(nullptr, nullptr, message, sizeof message), 0);
  EXPECT_STREQ(message, "");
}

// ---- Routes

TEST(ModSession, RouteIdentitiesAreCheckedWithTheirSentences) {
  Mods mods;
  started two = mods.start({mods.folder("alpha", ""), mods.folder("bravo", "")});
  started other = mods.start({mods.folder("charlie", "")});
  ASSERT_TRUE(two.session && other.session);
  const std::string both = kestrin_mod_session_identity(two.session.get());
  const std::string alpha = kestrin_mod_set_mod(two.session->set, 0)->identity;
  const std::string bravo = kestrin_mod_set_mod(two.session->set, 1)->identity;
  ASSERT_EQ(both, alpha + "," + bravo);
  const std::string charlie = kestrin_mod_session_identity(other.session.get());
  struct Case {
    const kestrin_mod_session *session;
    std::string recorded;
    std::string message;  // "" matches
  };
  // The recorded text must equal the session's identity exactly. The last case has the right two
  // mods in the wrong order and is still a mismatch. No session counts as the empty identity, so
  // it matches a route recorded without mods.
  const Case cases[] = {
      {nullptr, "", ""},
      {two.session.get(), both, ""},
      {nullptr, both, "the route was recorded with the mods " + both + "; replay it with --mods and those mods"},
      {two.session.get(), "", "the route was recorded without mods; replay it without --mods"},
      {other.session.get(), both,
       "the route was recorded with the mods " + both + ", not " + charlie +
           ": the set of mods or a mod's files changed since"},
      {two.session.get(), bravo + "," + alpha,
       "the route was recorded with the mods " + bravo + "," + alpha + ", not " + both +
           ": the set of mods or a mod's files changed since"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.recorded);
    char message[2048] = "";
    EXPECT_EQ(kestrin_mod_session_matches_route(c.session, c.recorded.c_str(), message, sizeof message),
              c.message.empty() ? 1 : 0);
    // The text is compared only for a mismatch; what the buffer holds after a match is left open.
    EXPECT_EQ(std::string(c.message.empty() ? "" : message), c.message);
  }
}

TEST(ModSession, ARouteStartsFromTheStorageItRecorded) {
  Mods mods;
  session_ptr session = mods.one();
  const std::string route = mods.dir.file("walk.route");
  const std::string store = route + ".store";
  kestrin_file_stream stream;
  ASSERT_EQ(kestrin_file_stream_open(&stream, &kestrin_file_ops_system, store.c_str(), ".partial"), 1);
  char recorded[kestrin_mod_session_sha1_size] = "";
  // The copy goes into the stream and its digest is returned with it. The caller decides by a
  // commit or an abandon whether the file appears, so the storage can be put in place together
  // with the route.
  ASSERT_EQ(kestrin_mod_session_storage_copy(session.get(), &stream, recorded), 1);
  EXPECT_FALSE(std::filesystem::exists(store));  // in place at the commit only
  ASSERT_EQ(kestrin_file_stream_commit(&stream), 1);
  EXPECT_EQ(read_text(store), header);
  // The session has no slots, so the copy is the 22 bytes of the header line, newline included.
  EXPECT_EQ(std::string(recorded), sha1_of(std::string(header, 22)));
  char found[kestrin_mod_session_sha1_size];
  kestrin_mod_session_file_sha1(store.c_str(), found);
  // The digest made while writing and the one read back from the finished file must agree, because
  // a replay compares the two.
  EXPECT_STREQ(found, recorded);

  char message[1024] = "";
  EXPECT_EQ(kestrin_mod_session_matches_store(store.c_str(), recorded, message, sizeof message), 1);
  // A route with no digest recorded makes no demand on the storage and matches whatever file is
  // there.
  EXPECT_EQ(kestrin_mod_session_matches_store(store.c_str(), "", message, sizeof message), 1);
  write_text(store, header + record("slot", "alpha", 0, "{}"));
  EXPECT_EQ(kestrin_mod_session_matches_store(store.c_str(), recorded, message, sizeof message), 0);
  EXPECT_EQ(std::string(message), std::string("the route starts from the mods' storage ") + recorded + ", and " +
                                      store + " is " + sha1_of(read_text(store)) + ": missing or changed since");
  // A file that is gone has the digest "none", which differs from a recorded one, so a missing
  // storage goes through the same check and sentence as a changed one.
  std::filesystem::remove(store);
  EXPECT_EQ(kestrin_mod_session_matches_store(store.c_str(), recorded, message, sizeof message), 0);
  EXPECT_EQ(std::string(message), std::string("the route starts from the mods' storage ") + recorded + ", and " +
                                      store + " is none: missing or changed since");
}

TEST(ModSession, AFilesDigestIsNoneWhenItCannotBeReadWhole) {
  temp_dir dir("mod-session");
  const std::string small = dir.file("small");
  write_text(small, "abc");
  dir.sized("large", {'x'}, kestrin_mod_session_read_limit + 1);
  dir.sized("limit", {'x'}, kestrin_mod_session_read_limit);
  struct Case {
    std::string path;
    bool digest;
  };
  // A file of exactly the limit still gets a digest, while one byte more gives "none", the same as
  // a missing file or a folder.
  for (const Case &c : {Case{small, true}, Case{dir.file("missing"), false}, Case{dir.path.string(), false},
                        Case{dir.file("large"), false}, Case{dir.file("limit"), true}}) {
    // Filled with "?" so that a call that writes nothing cannot pass for one that answers "none".
    char out[kestrin_mod_session_sha1_size] = "?";
    kestrin_mod_session_file_sha1(c.path.c_str(), out);
    EXPECT_EQ(std::string(out), c.digest ? sha1_of(read_text(c.path)) : "none") << c.path;
  }
  // The expected digests above come from the same hash function, so this known result for "abc"
  // checks the function itself.
  EXPECT_EQ(sha1_of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(ModSession, TheTraceHasALineAFrameOfItsNumberAndTheFingerprint) {
  Mods mods;
  session_ptr session = mods.one();
  const std::string path = mods.dir.file("walk.route.mod.tsv");
  write_text(path, "old lines\n");
  kestrin_file_stream stream;
  ASSERT_EQ(kestrin_file_stream_open(&stream, &kestrin_file_ops_system, path.c_str(), ".partial"), 1);
  // The session writes into the stream's file without owning it. It has to be given a null file
  // before the commit, so that it no longer holds the stream's file when the stream is finished.
  kestrin_mod_session_trace(session.get(), stream.file);
  kestrin_mod_session_frame_end(session.get(), 7);
  // The largest 32-bit frame number, which must be printed unsigned and not as -1.
  kestrin_mod_session_frame_end(session.get(), 4294967295u);
  kestrin_mod_session_frame_end(nullptr, 9);
  char fingerprint[32];
  // Sixteen hexadecimal digits, padded with zeros. Nothing changes the mods between the two
  // frames, so both lines carry this one fingerprint.
  std::snprintf(fingerprint, sizeof fingerprint, "%016llx",
                static_cast<unsigned long long>(kestrin_mod_set_fingerprint(session->set)));
  kestrin_mod_session_trace(session.get(), nullptr);
  kestrin_mod_session_frame_end(session.get(), 8);  // ended: no line after
  kestrin_mod_session_trace(nullptr, stream.file);  // no session: nothing happens
  EXPECT_EQ(read_text(path), "old lines\n");        // the file is put in place whole by its writer
  ASSERT_EQ(kestrin_file_stream_commit(&stream), 1);
  EXPECT_EQ(read_text(path), std::string("7\t") + fingerprint + "\n4294967295\t" + fingerprint + "\n");
  session_ptr other = mods.one();
  kestrin_mod_session_frame_end(other.get(), 1);  // nothing open: nothing happens
  EXPECT_EQ(other->trace, nullptr);
}

// ---- Starting at a house

struct core_free {
  void operator()(kestrin_core *core) const { kestrin_core_destroy(core); }
};
using core_ptr = std::unique_ptr<kestrin_core, core_free>;

// A core without a game behind it, with ram bytes of cartridge RAM for a test to fill; 0 gives it
// none.
core_ptr fake_core(size_t ram) {
  const std::vector<uint8_t> rom = kestrin_fake_core_rom();
  kestrin_core_options options{};
  return core_ptr(kestrin_fake_core_create(rom.data(), rom.size(), &options, ram));
}

// A save whose chosen copies are Ages files, sealed; every byte differs from copy to copy.
std::vector<uint8_t> ages_save(uint32_t copies) {
  // Bit k of copies selects copy k, so 1 << 2 | 1 << 5 makes copies 2 and 5 valid. The others keep
  // the counting pattern, which is no Ages file, and so belong to files not started.
  std::vector<uint8_t> save(kestrin_save_size);
  for (size_t i = 0; i < save.size(); ++i) save[i] = static_cast<uint8_t>(i * 13 + 5);
  for (size_t k = 0; k < kestrin_save_copy_count; ++k) {
    if ((copies & (1u << k)) == 0) continue;
    const size_t at = kestrin_save_copy_offset(k);
    // Eight bytes without a terminating zero, placed from byte 2 of the copy. The seal comes after
    // the marker; any later edit needs a new one, or the copy no longer counts as valid.
    std::memcpy(&save[at + 2], "Z21216-0", 8);
    kestrin_save_seal(save.data(), at);
  }
  return save;
}

struct at_house {
  int result;
  std::string message;
  std::string log;
};

at_house start_at(kestrin_mod_session *session, const char *name, kestrin_core *core) {
  char message[512] = "";
  testing::internal::CaptureStderr();
  const int result = kestrin_mod_session_start_at_house(session, name, core, message, sizeof message);
  return {result, result == 0 ? "" : message, testing::internal::GetCapturedStderr()};
}

TEST(ModSession, StartingAtAHouseMovesEveryStartedFileToTheDoorAndNothingElse) {
  Mods mods;
  session_ptr session = mods.one(house_main);
  core_ptr core = fake_core(kestrin_save_size);
  ASSERT_TRUE(core);
  // Only file 2 started: copies 2 and 5.
  const std::vector<uint8_t> before = ages_save(1u << 2 | 1u << 5);
  kestrin_fake_core_of(core.get())->cart_ram = before;
  const at_house done = start_at(session.get(), "alpha/shop", core.get());
  ASSERT_EQ(done.result, 0) << done.message;
  EXPECT_EQ(done.log, "kestrin: every file of the save starts in front of alpha/shop's door (0/48)\n");
  // Looks at the core's own memory, so it shows what the start wrote and not a copy taken earlier.
  const std::vector<uint8_t> &after = kestrin_fake_core_of(core.get())->cart_ram;
  ASSERT_EQ(after.size(), before.size());
  std::vector<size_t> changed;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] != before[i]) changed.push_back(i);
  }
  // Offsets within a copy and their expected bytes. Room 0/48 gives 0 and 0x48, at 123 and 124 and
  // again at 138 and 139; row 1 gives 72 at 127 and column 2 gives 56 at 128. They are checked by
  // value, since a byte that already held its value would not appear among the changed ones.
  const std::vector<std::pair<size_t, uint8_t>> placed = {
      {123, 0}, {124, door_room}, {126, 0}, {127, door_y}, {128, door_x}, {138, 0}, {139, door_room}};
  for (const size_t copy : {size_t{2}, size_t{5}}) {
    const size_t at = kestrin_save_copy_offset(copy);
    for (const auto &[offset, value] : placed) EXPECT_EQ(after[at + offset], value) << copy << ":" << offset;
    // Moving the player changes the copy's contents, so it must have been sealed again for the
    // game to accept it.
    EXPECT_EQ(kestrin_save_copy_valid(after.data(), at, 1), 1) << copy;
  }
  for (const size_t i : changed) {
    const bool in_copy = (i >= kestrin_save_copy_offset(2) && i < kestrin_save_copy_offset(3)) ||
                         (i >= kestrin_save_copy_offset(5) && i < kestrin_save_copy_offset(5) + kestrin_save_copy_size);
    EXPECT_TRUE(in_copy) << "byte " << i << " changed outside file 2's copies";
    // The copies lie end to end from byte 16, so the remainder is the offset within a copy. Bytes
    // 0 and 1 are allowed besides the placed ones, as sealing again rewrites them.
    const size_t offset = (i - 16) % kestrin_save_copy_size;
    const bool expected = offset <= 1 || offset == 123 || offset == 124 || offset == 126 || offset == 127 ||
                          offset == 128 || offset == 138 || offset == 139;
    EXPECT_TRUE(expected) << "byte " << offset << " of a copy changed";
  }
}

TEST(ModSession, StartingAtAHouseRefusesWhatItCannotDo) {
  Mods mods;
  session_ptr session = mods.one(house_main);
  struct Case {
    const char *name;
    size_t ram;
    uint32_t copies;
    const char *message;
  };
  // The house may be named alone or with its mod in front, and a mod that is not loaded is not
  // found even if another has a house of that name. Short or absent RAM is a save that cannot be
  // read, which differs from a whole save with no file in it. In the last case a single valid copy
  // is enough.
  const Case cases[] = {
      {"shop", kestrin_save_size, 0, "the save has no file to start in front of shop: start a game first"},
      {"shop", 4096, 0b111111, "the save cannot be read"},
      {"shop", 0, 0, "the save cannot be read"},
      {"inn", kestrin_save_size, 0b1, "no mod loaded has a house named inn"},
      {"bravo/shop", kestrin_save_size, 0b1, "no mod loaded has a house named bravo/shop"},
      {"shop", kestrin_save_size, 0b1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    core_ptr core = fake_core(c.ram);
    ASSERT_TRUE(core);
    std::vector<uint8_t> save = ages_save(c.copies);
    // The save is cut to the size of the core's RAM, so the copy kept for the comparison has the
    // same length as what the core holds.
    save.resize(c.ram);
    kestrin_fake_core_of(core.get())->cart_ram = save;
    const at_house result = start_at(session.get(), c.name, core.get());
    EXPECT_EQ(result.result, c.message[0] ? -1 : 0);
    EXPECT_EQ(result.message, c.message);
    if (c.message[0]) {
      // A refusal must leave the save byte for byte as it was and print nothing.
      EXPECT_EQ(kestrin_fake_core_of(core.get())->cart_ram, save);
      EXPECT_EQ(result.log, "");
    }
  }
}

// ---- The host loop's links

const uint32_t *wide_picture(void *user) { return static_cast<const uint32_t *>(user); }

// Stands for the subpixel link that was there before the session's. The number of rectangles is
// read through user on each call, so a test changes it between frames; rectangle i lies at x = i *
// 10, which puts the sixteenth at 150.
int subpixel_with(void *user, kestrin_subpixel_frame *out) {
  out->band_row = 16;
  out->band_height = 128;
  out->fixed_count = *static_cast<uint32_t *>(user);
  for (uint32_t i = 0; i < out->fixed_count; ++i) out->fixed[i] = {i * 10, 20, 5, 5};
  return 1;
}

// A mod's overlay that draws its border: the overlay's first and last row and column.
void draw_border(kestrin_mod *mod, uint32_t colour) {
  // Zero pixels let the picture show through, so only the border covers anything.
  std::fill(mod->overlay, mod->overlay + kestrin_mod_width * kestrin_mod_height, 0u);
  for (int x = 0; x < kestrin_mod_width; ++x) {
    mod->overlay[x] = colour;
    mod->overlay[(kestrin_mod_height - 1) * kestrin_mod_width + x] = colour;
  }
  for (int y = 0; y < kestrin_mod_height; ++y) {
    mod->overlay[y * kestrin_mod_width] = colour;
    mod->overlay[y * kestrin_mod_width + kestrin_mod_width - 1] = colour;
  }
  // Without this flag the frame source returns the picture itself and ignores the pixels drawn
  // here.
  mod->overlay_drawn = 1;
}

TEST(ModSession, TheOverlayLiesCentredOverTheEarlierFrameSource) {
  Mods mods;
  session_ptr session = mods.one();
  kestrin_mod *mod = kestrin_mod_set_mod(session->set, 0);
  // Wider than the overlay but equally high: (256 - 160) / 2 = 48 columns stay free on each side,
  // and the overlay covers columns 48 to 207 and all 144 rows.
  std::vector<uint32_t> picture(256 * 144, 0xFF102030);
  uint32_t fixed_in_use = 0;
  kestrin_host_config config{};
  config.frame_source = wide_picture;
  config.frame_source_user = picture.data();
  config.frame_width = 256;
  config.frame_height = 144;
  config.subpixel = subpixel_with;
  config.subpixel_user = &fixed_in_use;
  kestrin_mod_session_configure(session.get(), &config);
  kestrin_mod_session_configure(session.get(), &config);  // linked once: the overlay is not laid over itself
  // The session remembers the source it replaced. Had the second configure linked again, this
  // would be the session itself.
  EXPECT_EQ(session->source_user, picture.data());
  EXPECT_EQ(config.frame_source_user, session.get());
  EXPECT_EQ(config.key_transform_user, session.get());
  EXPECT_EQ(config.key_transform(config.key_transform_user, 1, 0x31), 0x31u);  // no conversation: the keys pass

  // Nothing drawn: the picture itself, and no screen-fixed rectangle.
  mod->overlay_drawn = 0;
  // The very same pointer and not a copy: with nothing drawn the earlier source's picture is
  // passed on.
  EXPECT_EQ(config.frame_source(config.frame_source_user), picture.data());
  kestrin_subpixel_frame frame{};
  ASSERT_EQ(config.subpixel(config.subpixel_user, &frame), 1);
  EXPECT_EQ(frame.fixed_count, 0u);

  draw_border(mod, 0xFFFFFFFF);
  const uint32_t *shown = config.frame_source(config.frame_source_user);
  ASSERT_NE(shown, picture.data());
  for (int y = 0; y < 144; ++y) {
    // Columns 47 and 208 are the nearest ones outside the overlay, 48 and 207 its own first and
    // last, so a shift by one pixel fails here.
    for (const int x : {47, 208}) EXPECT_EQ(shown[y * 256 + x], 0xFF102030u) << x << "," << y;
    for (const int x : {48, 207}) EXPECT_EQ(shown[y * 256 + x], 0xFFFFFFFFu) << x << "," << y;
  }
  EXPECT_EQ(shown[0 * 256 + 100], 0xFFFFFFFFu);
  EXPECT_EQ(shown[143 * 256 + 100], 0xFFFFFFFFu);
  EXPECT_EQ(shown[70 * 256 + 100], 0xFF102030u);
  // The screenshot's road lays the same overlay over a picture of the view's size; without a session it passes.
  const uint32_t *screen = kestrin_mod_session_screen(session.get(), picture.data(), 256, 144);
  EXPECT_EQ(screen[0 * 256 + 48], 0xFFFFFFFFu);
  EXPECT_EQ(kestrin_mod_session_screen(nullptr, picture.data(), 256, 144), picture.data());

  // On a frame a mod drew, its block is screen-fixed; with all sixteen taken it merges into the last.
  config.frame_source(config.frame_source_user);
  // Cleared before each call, so that rectangles from the call before cannot satisfy the checks.
  frame = {};
  ASSERT_EQ(config.subpixel(config.subpixel_user, &frame), 1);
  ASSERT_EQ(frame.fixed_count, 1u);
  EXPECT_EQ(frame.fixed[0].x, 48u);
  EXPECT_EQ(frame.fixed[0].y, 0u);
  EXPECT_EQ(frame.fixed[0].width, 160u);
  EXPECT_EQ(frame.fixed[0].height, 144u);
  // With no rectangle free, the last one must grow to hold both. The given one spans x 150 to 155
  // and y 20 to 25, the overlay x 48 to 208 and y 0 to 144, and together they span 48 to 208 and 0
  // to 144.
  fixed_in_use = kestrin_subpixel_fixed_max;
  frame = {};
  ASSERT_EQ(config.subpixel(config.subpixel_user, &frame), 1);
  ASSERT_EQ(frame.fixed_count, kestrin_subpixel_fixed_max);
  const kestrin_frame_rect &last = frame.fixed[kestrin_subpixel_fixed_max - 1];
  EXPECT_EQ(last.x, 48u);  // from 150 (the last given) and 48
  EXPECT_EQ(last.y, 0u);
  EXPECT_EQ(last.x + last.width, 208u);
  EXPECT_EQ(last.height, 144u);
  EXPECT_EQ(frame.fixed[0].x, 0u);  // the others as given

  // The next frame draws nothing: no block.
  mod->overlay_drawn = 0;
  // Two rectangles from the earlier link, to show that they pass through unchanged in number when
  // the overlay adds none. The frame source is called first, as the subpixel link answers for the
  // frame it last produced.
  fixed_in_use = 2;
  config.frame_source(config.frame_source_user);
  frame = {};
  ASSERT_EQ(config.subpixel(config.subpixel_user, &frame), 1);
  EXPECT_EQ(frame.fixed_count, 2u);
}

TEST(ModSession, WithoutAnEarlierFrameSourceTheOverlayLiesOverTheCoresPicture) {
  Mods mods;
  session_ptr session = mods.one();
  core_ptr core = fake_core(0);
  ASSERT_TRUE(core);
  kestrin_host_config config{};
  // Only the core is set. The session must then take the picture from the core and its size, 160
  // by 144, as the view.
  config.core = core.get();
  kestrin_mod_session_configure(session.get(), &config);
  EXPECT_EQ(config.subpixel, nullptr);  // nothing to add to without one
  EXPECT_EQ(session->width, 160u);
  EXPECT_EQ(session->height, 144u);
  EXPECT_EQ(config.frame_source(config.frame_source_user), kestrin_core_pixels(core.get()));
  kestrin_mod *mod = kestrin_mod_set_mod(session->set, 0);
  draw_border(mod, 0xFF00FF00);
  const uint32_t *shown = config.frame_source(config.frame_source_user);
  EXPECT_EQ(shown[0], 0xFF00FF00u);
  // The middle of the screen lies inside the border, where the overlay is zero, so the core's own
  // pixel must be there.
  EXPECT_EQ(shown[80 * 160 + 80], kestrin_core_pixels(core.get())[80 * 160 + 80]);
}

// ---- Savestates

TEST(ModSession, ASavestatesPartCarriesLiveValuesAndComesBack) {
  Mods mods;
  session_ptr session = mods.one();
  change(session.get(), 1, "{i3;t}");
  char message[256] = "";
  size_t length = 0;
  uint8_t *bytes = kestrin_mod_session_storage_state(session.get(), &length, message, sizeof message);
  ASSERT_NE(bytes, nullptr) << message;
  // The state is copied by its length into a string, because the buffer belongs to the caller and
  // is freed on the next line.
  const std::string state(reinterpret_cast<char *>(bytes), length);
  std::free(bytes);
  // The state begins as a storage file does, header and slots, and goes on with the mods' live
  // values. Only the start is compared, up to the name in the first live entry.
  EXPECT_EQ(state.rfind(header + record("slot", "alpha", 1, "{i3;t}") + "live alpha ", 0), 0u) << state;
  kestrin_mod_session_reset(session.get());
  kestrin_mod_session_reset(nullptr);
  change(session.get(), 1, "{i4;t}");
  ASSERT_EQ(kestrin_mod_session_storage_restore(session.get(), reinterpret_cast<const uint8_t *>(state.data()),
                                                state.size(), 1, message, sizeof message),
            0)
      << message;
  // A reference into the set, not a copy, so the last check reads the slot as it is after the
  // refused restore. That restore must leave the value it found, "{i3;t}", in place.
  const kestrin_mod_slot &slot = kestrin_mod_set_mod(session->set, 0)->slots[1];
  EXPECT_EQ(std::string(reinterpret_cast<char *>(slot.bytes), slot.length), "{i3;t}");
  const std::string damaged = "kestrin-mod-storage 9\n";
  EXPECT_EQ(kestrin_mod_session_storage_restore(session.get(), reinterpret_cast<const uint8_t *>(damaged.data()),
                                                damaged.size(), 1, message, sizeof message),
            -1);
  EXPECT_STREQ(message, "not a storage of mods (kestrin-mod-storage 1)");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(slot.bytes), slot.length), "{i3;t}");
}

}  // namespace mod_session_test
