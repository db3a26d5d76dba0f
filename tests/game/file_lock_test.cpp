#include "game/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace kestrin::game
