#include "game/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace kestrin::game
