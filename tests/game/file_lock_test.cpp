#include "game/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "game/file_names.h"
#include "support/temp_dir.h"

namespace kestrin::game {
namespace {

using std::chrono::milliseconds;
using test::temp_dir;

std::string locked_path;  // the lock file the replacing operations take from under their taker

// Takes the lock, then another taker removes the file and makes a new one at its name, as a holder letting go
// and a third taking it do between a taker's open and its lock.
int lock_then_replaced(int descriptor, int operation) {
  if (kestrin_file_ops_system.lock(descriptor, operation) != 0) return -1;
  ::unlink(locked_path.c_str());
  const int fresh = ::open(locked_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fresh >= 0) ::close(fresh);
  return 0;
}

int lock_unsupported(int, int) {
  errno = ENOLCK;
  return -1;
}

// One holder at a time: a second taker gives up after its wait, and the file goes with the holder's release.
TEST(FileLockTest, OneHolderAtATime) {
  temp_dir dir("kestrin-lock");
  const std::string path = (dir.path / "r.route.ending.lock").string();
  {
    const file_lock first(&kestrin_file_ops_system, path.c_str(), milliseconds(0));
    ASSERT_TRUE(first.held());
    EXPECT_FALSE(first.busy());
    const file_lock second(&kestrin_file_ops_system, path.c_str(), milliseconds(120));
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.busy());
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  const file_lock third(&kestrin_file_ops_system, path.c_str(), milliseconds(0));
  EXPECT_TRUE(third.held());
}

// A taker whose every locked file was replaced at its name meanwhile holds nothing and says the lock is busy: the
// change it guards must not go on as if nobody could lock. A file system that cannot lock at all is no holder:
// the change goes on, and the file is not left behind.
TEST(FileLockTest, ATakerThatNeverHoldsTheNamedFileIsBusy) {
  temp_dir dir("kestrin-lock");
  locked_path = (dir.path / "r.route.ending.lock").string();
  kestrin_file_ops replaced = kestrin_file_ops_system;
  replaced.lock = lock_then_replaced;
  const file_lock raced(&replaced, locked_path.c_str(), milliseconds(0));
  EXPECT_FALSE(raced.held());
  EXPECT_TRUE(raced.busy());

  std::filesystem::remove(locked_path);
  kestrin_file_ops unsupported = kestrin_file_ops_system;
  unsupported.lock = lock_unsupported;
  const file_lock none(&unsupported, locked_path.c_str(), milliseconds(0));
  EXPECT_FALSE(none.held());
  EXPECT_FALSE(none.busy());
  EXPECT_FALSE(std::filesystem::exists(locked_path));
}

// Anything but a plain file at the lock's name is left as it is and no lock is taken, with the reason: the change
// it guards fails rather than going on unguarded. A lock whose every try is interrupted gives up after its wait.
TEST(FileLockTest, WhatIsNoLockFileStaysAndInterruptsCountAgainstTheWait) {
  temp_dir dir("kestrin-lock");
  const std::string path = (dir.path / "r.route.ending.lock").string();
  struct Case {
    const char *name;
    void (*make)(const std::string &);
    int error;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, kestrin_file_not_plain},
      {"a folder", [](const std::string &p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, EISDIR},
      {"a link to a file", [](const std::string &p) {
         ASSERT_EQ(::symlink((p + ".file").c_str(), p.c_str()), 0);
       }, kestrin_file_not_plain},
      {"a dangling link", [](const std::string &p) { ASSERT_EQ(::symlink("none", p.c_str()), 0); },
       kestrin_file_not_plain},
      {"a socket", [](const std::string &p) {
         // Bound at a short name (a socket's path is short), then moved to the lock's.
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/kestrin-lock-%d.socket", ::getpid());
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
         ::close(fd);
         ASSERT_EQ(::rename(address.sun_path, p.c_str()), 0);
       }, kestrin_file_not_plain},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path);
    c.make(path);
    const auto kind = std::filesystem::symlink_status(path).type();
    {
      const file_lock lock(&kestrin_file_ops_system, path.c_str(), milliseconds(0));
      EXPECT_FALSE(lock.held());
      EXPECT_FALSE(lock.busy());
      EXPECT_EQ(lock.error(), c.error);
    }
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), kind);
  }
  EXPECT_FALSE(std::filesystem::exists(path + ".file"));

  std::filesystem::remove_all(path);
  kestrin_file_ops interrupted = kestrin_file_ops_system;
  interrupted.lock = [](int, int) {
    errno = EINTR;
    return -1;
  };
  const auto started = std::chrono::steady_clock::now();
  {
    const file_lock lock(&interrupted, path.c_str(), milliseconds(200));
    EXPECT_FALSE(lock.held());
    EXPECT_TRUE(lock.busy());
  }
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, milliseconds(200));
  EXPECT_LT(took, milliseconds(2000));
}

std::string lock_of(const std::string &save, const char *suffix = kestrin_save_hold_suffix) {
  char path[4352] = "";
  return kestrin_save_lock_path(save.c_str(), suffix, path, sizeof path) == 0 ? path : "";
}

// Every name of one save meets one lock beside the file it is: a link to it, its folder through a link, and on a
// folder that folds case another spelling; another save has its own.
TEST(SaveHoldTest, EveryNameOfOneSaveMeetsOneLock) {
  temp_dir dir("kestrin-hold");
  temp_dir elsewhere("kestrin-hold-elsewhere");
  const std::string save = dir.file("g.sav"), lock = dir.file("g.sav.playing.lock");
  std::filesystem::create_symlink(save, elsewhere.file("link.sav"));
  std::filesystem::create_directory_symlink(dir.path, elsewhere.file("alias"));
  EXPECT_EQ(lock_of(save), lock);
  EXPECT_EQ(lock_of(elsewhere.file("link.sav")), lock);
  EXPECT_EQ(lock_of(elsewhere.file("alias") + "/g.sav"), elsewhere.file("alias") + "/g.sav.playing.lock");
  EXPECT_EQ(lock_of(save, kestrin_save_import_lock_suffix), dir.file("g.sav.importing.lock"));
  EXPECT_EQ(lock_of(dir.file("G.SAV")), dir.file("G.SAV.playing.lock"));
  kestrin_file_seam_folding_folder(dir.path.c_str());
  EXPECT_EQ(lock_of(dir.file("G.SAV")), lock);
  kestrin_file_seam_folding_folder(nullptr);
}

// A real folding folder where the machine has one (KESTRIN_TEST_FOLDING_DIR: an empty folder on exFAT or FAT, through
// FUSE too, where each spelling of a folder may be a file of its own): every spelling of the save's folder and name
// meets the one lock, named as the folder holds it, and a hold taken through one refuses the others.
TEST(SaveHoldTest, EverySpellingOfAFoldingFolderMeetsOneLock) {
  const char *given = std::getenv("KESTRIN_TEST_FOLDING_DIR");
  if (given == nullptr || given[0] == '\0') GTEST_SKIP() << "no folding folder given (KESTRIN_TEST_FOLDING_DIR)";
  temp_dir dir("kestrin-hold", given);
  std::filesystem::create_directories(dir.file("Sub"));
  const std::string lock = dir.file("Sub/g.sav.playing.lock");
  kestrin_save_hold *hold = nullptr, *other = nullptr;
  int error = 0;
  ASSERT_EQ(kestrin_save_hold_take(dir.file("Sub/g.sav").c_str(), nullptr, &hold, &error), kestrin_save_hold_taken);
  for (const char *spelled : {"Sub/g.sav", "SUB/g.sav", "sub/G.Sav"}) {
    EXPECT_EQ(lock_of(dir.file(spelled)), lock) << spelled;
    EXPECT_EQ(kestrin_save_hold_take(dir.file(spelled).c_str(), nullptr, &other, &error), kestrin_save_hold_busy)
        << spelled;
  }
  kestrin_save_hold_release(hold);
  EXPECT_FALSE(std::filesystem::exists(lock));
}

// A lock file this account may not write (left by another account's run: of mode 0444, or under root this test's
// child drops to another account) still guards the save: taken through a descriptor for reading, it meets every
// other hold; one it may not even read refuses the hold with the reason. Each answer is a child's exit status.
TEST(SaveHoldTest, ALockFileThisAccountMayNotWriteStillGuards) {
  temp_dir dir("kestrin-hold");
  std::filesystem::permissions(dir.path, std::filesystem::perms::all);
  const std::string save = dir.file("g.sav"), lock = lock_of(save);
  constexpr uid_t another = 65534;  // nobody
  constexpr int unreachable = 8, wrong = 9;
  // The hold taken by another account: its answer, after a second take of its own while it holds the save (which
  // must be busy), and the refusal's reason.
  const auto taken_elsewhere = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::geteuid() == 0 && (::setgid(another) != 0 || ::setuid(another) != 0)) ::_exit(wrong);
      if (::access(dir.path.c_str(), W_OK | X_OK) != 0) ::_exit(unreachable);
      kestrin_save_hold *hold = nullptr, *second = nullptr;
      int error = 0;
      const int answer = kestrin_save_hold_take(save.c_str(), nullptr, &hold, &error);
      if (answer == kestrin_save_hold_taken &&
          (hold == nullptr || kestrin_save_hold_take(save.c_str(), nullptr, &second, &error) != kestrin_save_hold_busy))
        ::_exit(wrong);
      if (answer == kestrin_save_hold_failed && error != EACCES) ::_exit(wrong);
      ::_exit(answer);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const auto leave = [&](mode_t mode) {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::chmod(lock.c_str(), mode), 0);
  };
  const int first = taken_elsewhere();
  if (first == unreachable) GTEST_SKIP() << "another account cannot write in " << dir.path;
  EXPECT_EQ(first, kestrin_save_hold_taken);  // no lock file there
  std::filesystem::remove(lock);
  leave(0444);
  {
    const file_lock held(&kestrin_file_ops_system, lock.c_str(), milliseconds(0));
    ASSERT_TRUE(held.held());
    EXPECT_EQ(taken_elsewhere(), kestrin_save_hold_busy);
  }
  leave(0444);
  EXPECT_EQ(taken_elsewhere(), kestrin_save_hold_taken);
  std::filesystem::remove(lock);
  leave(0);
  EXPECT_EQ(taken_elsewhere(), kestrin_save_hold_failed);
  EXPECT_TRUE(std::filesystem::exists(lock));
}

// One run holds a save: another taker is refused at once, and takes it once the holder let it go. A taker that finds
// it held by an import under way (its own lock held too) waits for that import rather than being refused.
TEST(SaveHoldTest, OneRunHoldsASaveAndAnImportUnderWayIsWaitedFor) {
  temp_dir dir("kestrin-hold");
  const std::string save = dir.file("g.sav");
  kestrin_save_hold *first = nullptr, *second = nullptr;
  int error = 0;
  ASSERT_EQ(kestrin_save_hold_take(save.c_str(), save.c_str(), &first, &error), kestrin_save_hold_taken);
  ASSERT_NE(first, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kestrin_save_hold_take(save.c_str(), save.c_str(), &second, &error), kestrin_save_hold_busy);
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(500));
  EXPECT_EQ(second, nullptr);
  kestrin_save_hold_release(first);
  EXPECT_FALSE(std::filesystem::exists(lock_of(save)));

  std::atomic<bool> tried{false}, importing{false};
  std::thread import([&] {
    const file_lock own(&kestrin_file_ops_system, lock_of(save, kestrin_save_import_lock_suffix).c_str(),
                        milliseconds(0));
    const file_lock played(&kestrin_file_ops_system, lock_of(save).c_str(), milliseconds(0));
    importing = own.held() && played.held();
    tried = true;
    std::this_thread::sleep_for(milliseconds(300));
  });
  while (!tried) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_TRUE(importing);
  EXPECT_EQ(kestrin_save_hold_take(save.c_str(), save.c_str(), &second, &error), kestrin_save_hold_taken);
  EXPECT_NE(second, nullptr);
  import.join();
  kestrin_save_hold_release(second);
}

}  // namespace
}  // namespace kestrin::game
