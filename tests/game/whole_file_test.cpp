#include "game/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/failing_file_ops.h"
#include "support/kill_trial.h"
#include "support/sanitized_share.h"
#include "support/racing_writers.h"
#include "support/temp_dir.h"

namespace {

using bytes = std::vector<uint8_t>;
using kestrin::test::race_outcome;
using kestrin::test::race_two_writers;
using kestrin::test::read_bytes;
using kestrin::test::temp_dir;

bytes seeded_bytes(size_t size, uint8_t seed) {
  bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
  return out;
}

// Whether another open file of the path finds its lock held.
bool locked_elsewhere(const char *path) {
  const int other = ::open(path, O_RDWR | O_CLOEXEC);
  if (other < 0) return false;
  errno = 0;
  const bool held = ::flock(other, LOCK_EX | LOCK_NB) == -1 && errno == EWOULDBLOCK;
  ::close(other);
  return held;
}

using kestrin::test::failing_file_ops;
using kestrin::test::file_steps_until;
using step = kestrin::test::file_step;

struct injected_case {
  const char *name;
  step fails;
  std::vector<step> run;  // the steps taken until the writer stops
};

TEST(WholeFileTest, EveryStepRunsInOrder) {
  temp_dir dir("kestrin-file");
  const std::string target = dir.file("save.sav");
  kestrin::test::failing_step = step::none;
  kestrin::test::file_steps_run.clear();
  const bytes data = seeded_bytes(5000, 1);
  ASSERT_EQ(kestrin_file_write_whole(&failing_file_ops, target.c_str(), ".tmp", data.data(), data.size()), 1);
  const std::vector<step> all = {step::open,  step::write,  step::flush,      step::sync,
                                 step::close, step::rename, step::sync_folder};
  EXPECT_EQ(kestrin::test::file_steps_run, all);
  EXPECT_EQ(read_bytes(target), data);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"save.sav"});
}

TEST(WholeFileTest, FailureBeforeTheRenameKeepsTheOldFile) {
  const bytes old_bytes = seeded_bytes(3000, 9);
  const bytes new_bytes = seeded_bytes(70000, 4);
  const std::vector<injected_case> cases = {
      {"open", step::open, {step::open}},
      {"write", step::write, {step::open, step::write, step::close}},
      {"flush", step::flush, {step::open, step::write, step::flush, step::close}},
      {"sync", step::sync, {step::open, step::write, step::flush, step::sync, step::close}},
      {"close", step::close, {step::open, step::write, step::flush, step::sync, step::close}},
      {"rename", step::rename, {step::open, step::write, step::flush, step::sync, step::close, step::rename}},
  };
  for (const injected_case &c : cases) {
    temp_dir dir("kestrin-file");
    const std::string target = dir.write("settings.txt", old_bytes);
    kestrin::test::failing_step = c.fails;
    kestrin::test::file_steps_run.clear();
    EXPECT_EQ(kestrin_file_write_whole(&failing_file_ops, target.c_str(), ".tmp", new_bytes.data(), new_bytes.size()),
              0)
        << c.name;
    EXPECT_EQ(kestrin::test::file_steps_run, c.run) << c.name;
    EXPECT_EQ(read_bytes(target), old_bytes) << c.name;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.txt"}) << c.name;
  }
  kestrin::test::failing_step = step::none;
}

// A failed write answers with the system's reason of the step that failed in errno, whatever closing and
// removing the temporary did after it: a full disk reads as a full disk, never as "Success" or another step's.
TEST(WholeFileTest, TheFailedStepsReasonOutlivesTheCleanUp) {
  struct reason_case {
    step fails;
    int error;
  };
  const std::vector<reason_case> cases = {{step::open, EACCES}, {step::write, ENOSPC}, {step::flush, EDQUOT},
                                          {step::sync, EIO},    {step::close, ENOSPC}, {step::rename, EXDEV}};
  const bytes data = seeded_bytes(70000, 5);
  for (const reason_case &c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    temp_dir dir("kestrin-file");
    const std::string target = dir.write("game.sav", seeded_bytes(8192, 1));
    kestrin::test::failing_step = c.fails;
    kestrin::test::failing_error = c.error;
    testing::internal::CaptureStderr();
    errno = 0;
    const int written = kestrin_file_write_whole(&failing_file_ops, target.c_str(), ".tmp", data.data(), data.size());
    const int reason = errno;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, 0);
    EXPECT_EQ(reason, c.error);
    // The same through a stream whose writes went to the file directly.
    kestrin_file_stream stream;
    if (c.fails != step::open && c.fails != step::write) {
      ASSERT_EQ(kestrin_file_stream_open(&stream, &failing_file_ops, target.c_str(), ".tmp"), 1);
      std::fwrite(data.data(), 1, data.size(), stream.file);
      testing::internal::CaptureStderr();
      errno = 0;
      EXPECT_EQ(kestrin_file_stream_commit(&stream), 0);
      EXPECT_EQ(errno, c.error);
      testing::internal::GetCapturedStderr();
    }
  }
  kestrin::test::failing_step = step::none;
  kestrin::test::failing_error = 0;
}

// Something else than a plain file where a temporary might be made (a FIFO with no reader, a link to a device, at
// the name an older build used): the system's open refuses it at once (EEXIST) rather than waiting or writing into
// it, and the writer goes through a name of its own, leaving it be.
TEST(WholeFileTest, SomethingElseThanAPlainFileAtATemporarysNameIsNeverOpened) {
  const char *cases[] = {"a FIFO", "a device"};
  for (const char *what : cases) {
    SCOPED_TRACE(what);
    temp_dir dir("kestrin-file");
    const bytes old_bytes = seeded_bytes(8192, 1), new_bytes = seeded_bytes(8192, 2);
    const std::string target = dir.write("game.sav", old_bytes), temporary = target + ".tmp";
    if (std::string(what) == "a FIFO") {
      ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0);
    } else {
      ASSERT_EQ(::symlink("/dev/null", temporary.c_str()), 0);
    }
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(kestrin_file_ops_system.open(temporary.c_str()), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(kestrin_session_write_file(target.c_str(), new_bytes.data(), new_bytes.size()), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(read_bytes(target), new_bytes);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"game.sav", "game.sav.tmp"}));
  }
}

// A folder that cannot be synced after the rename (one this user may write but not read, a file system that
// refuses it): the new bytes are in place and the write answers stored. The folder is said once in the log, for
// every store into it after, never as a store that failed; another folder gets its own line.
TEST(WholeFileTest, AFolderThatCannotBeSyncedAfterTheRenameIsStoredAndSaidOnce) {
  temp_dir dir("kestrin-file"), other("kestrin-file-other");
  const std::string targets[] = {dir.write("game.state", seeded_bytes(100, 3)), dir.file("game.sav"),
                                 other.file("settings.txt")};
  const bytes data = seeded_bytes(200, 8);
  kestrin::test::FailingSteps failing(step::sync_folder, EACCES, -1);
  testing::internal::CaptureStderr();
  for (int store = 0; store < 3; ++store) {
    for (const std::string &target : targets) {
      errno = 0;
      EXPECT_EQ(kestrin_file_write_whole(&failing_file_ops, target.c_str(), ".tmp", data.data(), data.size()), 1)
          << target;
      EXPECT_EQ(read_bytes(target), data) << target;
    }
  }
  const std::string log = testing::internal::GetCapturedStderr();
  const auto said = [](const temp_dir &folder) {
    return "kestrin: files are stored in " + folder.path.string() + ", but the folder cannot be synced to the disk (" +
           std::strerror(EACCES) + "): a power loss may undo their latest stores; said once for this folder\n";
  };
  EXPECT_EQ(log, said(dir) + said(other));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"game.sav", "game.state"}));
}

TEST(WholeFileTest, CreatesAMissingTargetAndWritesEmptyFiles) {
  temp_dir dir("kestrin-file");
  const std::string target = dir.file("new.sav");
  const bytes data = seeded_bytes(8192, 2);
  EXPECT_EQ(kestrin_session_write_file(target.c_str(), data.data(), data.size()), 1);
  EXPECT_EQ(read_bytes(target), data);
  EXPECT_EQ(kestrin_session_write_file(target.c_str(), nullptr, 0), 1);
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"new.sav"});
}

// The temporaries a write opens, seen by the operations.
std::vector<std::string> opened;
FILE *open_seen(const char *path) {
  opened.push_back(path);
  return kestrin_file_ops_system.open(path);
}

TEST(WholeFileTest, LauncherCopiesGoThroughAPartialFileOfTheirOwn) {
  temp_dir dir("kestrin-file");
  const std::string target = dir.write("copy.sav", seeded_bytes(10, 1));
  const bytes data = seeded_bytes(8192, 5);
  // A file at the bare suffix's name (an older build's leftover) is no temporary of this writer: left, never read.
  dir.write("copy.sav.partial", seeded_bytes(3, 0));
  kestrin_file_ops seen = kestrin_file_ops_system;
  seen.open = open_seen;
  opened.clear();
  for (int write = 0; write < 2; ++write) {
    ASSERT_EQ(kestrin_file_write_whole(&seen, target.c_str(), ".partial", data.data(), data.size()), 1);
  }
  EXPECT_EQ(read_bytes(target), data);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"copy.sav", "copy.sav.partial"}));
  EXPECT_EQ(read_bytes(dir.file("copy.sav.partial")), seeded_bytes(3, 0));
  // Each write's temporary is the target's name, the suffix, the process and 16 random hex digits: never the same.
  ASSERT_EQ(opened.size(), 2u);
  const std::string prefix = target + ".partial-" + std::to_string(::getpid()) + "-";
  for (const std::string &path : opened) {
    EXPECT_TRUE(path.starts_with(prefix)) << path;
    EXPECT_EQ(path.size(), prefix.size() + 16) << path;
  }
  EXPECT_NE(opened[0], opened[1]);
}

TEST(WholeFileTest, RefusesMissingArgumentsWithoutTouchingAnything) {
  temp_dir dir("kestrin-file");
  const std::string target = dir.write("x", seeded_bytes(4, 4));
  const bytes data = seeded_bytes(4, 9);
  EXPECT_EQ(kestrin_session_write_file(nullptr, data.data(), data.size()), 0);
  EXPECT_EQ(kestrin_session_write_file("", data.data(), data.size()), 0);
  EXPECT_EQ(kestrin_session_write_file(target.c_str(), nullptr, 4), 0);
  EXPECT_EQ(kestrin_file_write_whole(&kestrin_file_ops_system, target.c_str(), "", data.data(), data.size()), 0);
  EXPECT_EQ(kestrin_file_write_whole(&kestrin_file_ops_system, target.c_str(), nullptr, data.data(), data.size()), 0);
  EXPECT_EQ(kestrin_file_write_whole(nullptr, target.c_str(), ".tmp", data.data(), data.size()), 0);
  EXPECT_EQ(read_bytes(target), seeded_bytes(4, 4));
  // A folder that does not exist: the temporary cannot be made, nothing is left.
  const std::string nowhere = dir.file("missing/file.sav");
  EXPECT_EQ(kestrin_session_write_file(nowhere.c_str(), data.data(), data.size()), 0);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"x"});
}

TEST(WholeFileTest, ReaderGivesTheBytesWithASpareZero) {
  temp_dir dir("kestrin-file");
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{300000}}) {
    const bytes data = seeded_bytes(size, 6);
    const std::string path = dir.write("f.bin", data);
    uint8_t *read = reinterpret_cast<uint8_t *>(1);
    size_t length = 99;
    ASSERT_EQ(kestrin_session_read_file(path.c_str(), &read, &length), 1) << size;
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(length, size);
    EXPECT_EQ(bytes(read, read + length), data) << size;
    EXPECT_EQ(read[length], 0) << size;
    std::free(read);
  }
}

TEST(WholeFileTest, ReaderOnAMissingFileOrAFolderAnswersZeroWithNoBuffer) {
  temp_dir dir("kestrin-file");
  for (const std::string &path : {dir.file("absent.txt"), dir.path.string()}) {
    uint8_t *read = reinterpret_cast<uint8_t *>(1);
    size_t length = 99;
    EXPECT_EQ(kestrin_session_read_file(path.c_str(), &read, &length), 0) << path;
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(length, 0u);
  }
  size_t length = 5;
  EXPECT_EQ(kestrin_session_read_file(nullptr, nullptr, &length), 0);
  EXPECT_EQ(length, 0u);
}

TEST(WholeFileTest, BoundedReaderTakesFilesUpToItsLimitAndRefusesLongerOnes) {
  temp_dir dir("kestrin-file");
  struct Case {
    size_t size, limit;
    bool read;
  };
  for (const Case c : {Case{0, 0, true}, Case{1, 0, false}, Case{65536, 65536, true}, Case{65537, 65536, false},
                       Case{200000, 131073, false}, Case{131073, 131073, true}, Case{10, SIZE_MAX, true}}) {
    const bytes data = seeded_bytes(c.size, 3);
    const std::string path = dir.write("f.bin", data);
    uint8_t *read = reinterpret_cast<uint8_t *>(1);
    size_t length = 99;
    int error = -7;
    ASSERT_EQ(kestrin_file_read_bounded(path.c_str(), c.limit, &read, &length, &error), c.read ? 1 : 0) << c.size;
    if (c.read) {
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(error, 0);
      EXPECT_EQ(bytes(read, read + length), data) << c.size;
      EXPECT_EQ(read[length], 0);
      std::free(read);
    } else {
      EXPECT_EQ(read, nullptr);
      EXPECT_EQ(length, 0u);
      EXPECT_EQ(error, EFBIG) << c.size;
    }
  }
  uint8_t *read = nullptr;
  size_t length = 0;
  int error = 0;
  EXPECT_EQ(kestrin_file_read_bounded(dir.file("absent").c_str(), 10, &read, &length, &error), 0);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(kestrin_file_read_bounded(dir.path.c_str(), 10, &read, &length, &error), 0);
  EXPECT_EQ(error, EISDIR);
}

// Two processes store one file at once, each its own content, as two runs of one game store one battery save: no
// store fails for the other, every read finds one of the two contents whole, and no temporary is left.
TEST(WholeFileTest, TwoProcessesStoringOneFileAtOnceNeverFailNorLeaveItShort) {
  temp_dir dir("kestrin-file", temp_dir::in_memory());
  const std::string target = dir.file("shared.sav");
  const bytes contents[2] = {seeded_bytes(8192, 1), seeded_bytes(8192, 2)};
  ASSERT_EQ(kestrin_session_write_file(target.c_str(), contents[0].data(), contents[0].size()), 1);
  constexpr int stores = 2000;
  const race_outcome race = race_two_writers(target, contents, stores, [&](int child) {
    return kestrin_session_write_file(target.c_str(), contents[child].data(), contents[child].size()) == 1;
  });
  std::printf("two writers: %d stores each, %d reads, %d found the file torn\n", stores, race.reads, race.torn);
  EXPECT_FALSE(race.stores_failed);
  EXPECT_EQ(race.torn, 0);
  EXPECT_GT(race.reads, 1);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"shared.sav"});
}

// A child rewrites one file through the writer without end, alternating two contents of different sizes, and
// is killed at a random moment; the file must then hold one of the two whole, and the next run's first write must
// leave no temporary behind. The moments spread over a few of the child's write cycles, measured first. The folder is
// in memory: a kill ends the process, not the machine, so what it leaves does not depend on the disk's syncs,
// which would only stretch every cycle (and the parent's write after each trial) by the disk's latency.
TEST(WholeFileTest, KillAtAnyMomentLeavesOneWholeContent) {
  temp_dir dir("kestrin-file", temp_dir::in_memory());
  const std::string target = dir.file("killed.state");
  const bytes small = seeded_bytes(1024, 1);
  const bytes large = seeded_bytes(65536, 2);
  ASSERT_EQ(kestrin_session_write_file(target.c_str(), small.data(), small.size()), 1);

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    const bytes &data = i % 2 == 0 ? large : small;
    ASSERT_EQ(kestrin_session_write_file(target.c_str(), data.data(), data.size()), 1);
  }
  const auto cycle_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() / 20;
  std::mt19937 random(1234);
  std::uniform_int_distribution<long> moment(0, std::max<long>(3 * cycle_us, 200));

  constexpr int trials = kestrin::test::sanitized_share(1000, 200);
  int small_seen = 0, large_seen = 0, temporary_left = 0;
  for (int trial = 0; trial < trials; ++trial) {
    unsigned written = 0;
    ASSERT_TRUE(
        kestrin::test::kill_during([&] { kestrin_session_write_file(target.c_str(), large.data(), large.size()); },
                                   [&] {
                                     const bytes &data = ++written % 2 == 0 ? large : small;
                                     kestrin_session_write_file(target.c_str(), data.data(), data.size());
                                   },
                                   moment(random)));

    const bytes now = read_bytes(target);
    ASSERT_TRUE(now == small || now == large) << "trial " << trial << ": " << now.size() << " bytes";
    (now == small ? small_seen : large_seen)++;
    for (const std::string &name : dir.names()) temporary_left += name.starts_with("killed.state.tmp-") ? 1 : 0;
    // The next run's first write removes any temporary the killed child left: its process is gone, its lock free.
    ASSERT_TRUE(kestrin::test::run_in_child(
        [&] { return kestrin_session_write_file(target.c_str(), small.data(), small.size()) == 1; }));
    ASSERT_EQ(dir.names(), std::vector<std::string>{"killed.state"}) << "trial " << trial;
  }
  std::printf("kill test: %d trials, %d ended on the small content, %d on the large, %d left a temporary\n", trials,
              small_seen, large_seen, temporary_left);
  EXPECT_GT(large_seen, 0);
  EXPECT_GT(temporary_left, 0);
}

// ---- The temporary's lock and the leftovers of writes stopped midway

// The temporaries opened (above), the descriptors locked and the folders listed through the operations.
std::vector<int> locked;
int listings = 0;
DIR *open_folder_counted(const char *path) {
  ++listings;
  return ::opendir(path);
}

// An SMB share mounted by the kernel's client carries flock out as byte-range locks that bind every other
// descriptor: I/O on a locked file through any descriptor but the one its lock was taken on fails with EACCES.
// Here the descriptor of each file's lock is kept by its inode, and the writes, flushes and syncs check it.
std::map<ino_t, int> share_locks;
int share_lock(int descriptor, int operation) {
  locked.push_back(descriptor);
  const int result = ::flock(descriptor, operation);
  struct stat info {};
  if (result == 0 && (operation & LOCK_UN) == 0 && ::fstat(descriptor, &info) == 0)
    share_locks[info.st_ino] = descriptor;
  return result;
}
bool share_refuses(FILE *file) {
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0) return false;
  const auto lock = share_locks.find(info.st_ino);
  if (lock == share_locks.end() || lock->second == ::fileno(file)) return false;
  errno = EACCES;
  return true;
}
size_t share_write(const void *data, size_t length, FILE *file) {
  return share_refuses(file) ? 0 : kestrin_file_ops_system.write(data, length, file);
}
int share_flush(FILE *file) { return share_refuses(file) ? EOF : kestrin_file_ops_system.flush(file); }
int share_sync(FILE *file) { return share_refuses(file) ? -1 : kestrin_file_ops_system.sync(file); }

kestrin_file_ops share_ops() {
  kestrin_file_ops ops = kestrin_file_ops_system;
  ops.open = open_seen;
  ops.write = share_write;
  ops.flush = share_flush;
  ops.sync = share_sync;
  ops.lock = share_lock;
  return ops;
}

// The descriptors of this process open on the file with the inode.
std::vector<int> descriptors_of(const struct stat &file) {
  std::vector<int> out;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int descriptor = std::atoi(entry.path().filename().c_str());
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino)
      out.push_back(descriptor);
  }
  return out;
}

// The temporary is opened once and its lock is taken on the descriptor that writes it: on a share where a lock
// binds every other descriptor, the writer's own writes and sync never meet it, and every store succeeds. While
// the write is open the lock belongs to that one open file: any other open of the temporary is refused it.
TEST(WholeFileTest, TheTemporaryIsOpenedOnceAndLockedOnTheDescriptorThatWritesIt) {
  temp_dir dir("kestrin-file");
  const std::string target = dir.write("game.sav", seeded_bytes(8192, 1));
  const kestrin_file_ops share = share_ops();
  for (int store = 0; store < 3; ++store) {
    SCOPED_TRACE(store);
    opened.clear();
    locked.clear();
    share_locks.clear();
    kestrin_file_stream stream;
    ASSERT_EQ(kestrin_file_stream_open(&stream, &share, target.c_str(), ".tmp"), 1);
    ASSERT_EQ(opened, std::vector<std::string>{stream.temporary});
    const int writing = ::fileno(stream.file);
    EXPECT_EQ(locked, std::vector<int>{writing});
    // Every descriptor of this process on the temporary (the writer's, and the duplicate that keeps the lock from
    // the close to the rename) is that one open file, which holds the lock.
    struct stat temporary {};
    ASSERT_EQ(::fstat(writing, &temporary), 0);
    const std::vector<int> descriptors = descriptors_of(temporary);
    EXPECT_EQ(descriptors.size(), 2u);
    for (const int descriptor : descriptors) EXPECT_EQ(::flock(descriptor, LOCK_EX | LOCK_NB), 0) << descriptor;
    EXPECT_TRUE(locked_elsewhere(stream.temporary));
    const bytes data = seeded_bytes(8192, static_cast<uint8_t>(2 + store));
    EXPECT_EQ(kestrin_file_stream_write(&stream, data.data(), data.size()), 1);
    EXPECT_EQ(kestrin_file_stream_commit(&stream), 1) << std::strerror(errno);
    EXPECT_EQ(read_bytes(target), data);
    EXPECT_TRUE(descriptors_of(temporary).empty());
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"game.sav"});
}

// A temporary's lock that only ever answers EINTR fails the store with that reason after a bounded number of tries,
// leaving the target and no temporary (not one at each name tried).
TEST(WholeFileTest, ALockAlwaysInterruptedFailsTheStoreAndLeavesNothing) {
  temp_dir dir("kestrin-file");
  const bytes old_bytes = seeded_bytes(100, 1), data = seeded_bytes(300, 2);
  const std::string target = dir.write("r.route", old_bytes);
  kestrin_file_ops interrupted = kestrin_file_ops_system;
  interrupted.lock = [](int, int) {
    errno = EINTR;
    return -1;
  };
  errno = 0;
  EXPECT_EQ(kestrin_file_write_whole(&interrupted, target.c_str(), ".partial", data.data(), data.size()), 0);
  EXPECT_EQ(errno, EINTR);
  EXPECT_EQ(read_bytes(target), old_bytes);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"r.route"});
}

// A stream made ready is whole on the disk under its temporary, still locked, and the target keeps its old bytes
// until the stream is placed; one abandoned after it is made ready leaves the target and no temporary; one whose
// rename fails leaves the target and no temporary, with the reason in errno.
TEST(WholeFileTest, AReadyStreamWaitsForItsPlaceLocked) {
  temp_dir dir("kestrin-file");
  const std::string target = dir.file("r.route");
  const bytes old_bytes = seeded_bytes(100, 1), data = seeded_bytes(3000, 2);
  for (const char *end : {"placed", "abandoned", "refused", "taken by a FIFO", "taken by a link", "kept"}) {
    SCOPED_TRACE(end);
    std::filesystem::remove(target);
    ASSERT_EQ(
        kestrin_file_write_whole(&kestrin_file_ops_system, target.c_str(), ".tmp", old_bytes.data(), old_bytes.size()),
        1);
    const kestrin::test::FailingSteps refused(std::strcmp(end, "refused") == 0 ? step::rename : step::none, EROFS, 1);
    kestrin_file_stream stream;
    ASSERT_EQ(kestrin_file_stream_open(&stream, &failing_file_ops, target.c_str(), ".partial"), 1);
    EXPECT_EQ(kestrin_file_stream_write(&stream, data.data(), data.size()), 1);
    ASSERT_EQ(kestrin_file_stream_ready(&stream), 1);
    EXPECT_EQ(stream.file, nullptr);
    EXPECT_EQ(read_bytes(stream.temporary), data);
    EXPECT_EQ(read_bytes(target), old_bytes);
    EXPECT_TRUE(locked_elsewhere(stream.temporary));
    if (std::strcmp(end, "abandoned") == 0) {
      kestrin_file_stream_abandon(&stream);
      EXPECT_EQ(read_bytes(target), old_bytes);
    } else if (std::strcmp(end, "refused") == 0) {
      errno = 0;
      EXPECT_EQ(kestrin_file_stream_place(&stream), 0);
      EXPECT_EQ(errno, EROFS);
      EXPECT_EQ(read_bytes(target), old_bytes);
    } else if (std::strncmp(end, "taken", 5) == 0) {
      // What took the name during the write is the player's: it stays, and so do the new bytes, still ready.
      std::filesystem::remove(target);
      if (std::strcmp(end, "taken by a FIFO") == 0) {
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
      } else {
        ASSERT_EQ(::symlink("elsewhere", target.c_str()), 0);
      }
      const auto kind = std::filesystem::symlink_status(target).type();
      errno = 0;
      EXPECT_EQ(kestrin_file_stream_place(&stream), 0);
      EXPECT_EQ(errno, kestrin_file_not_plain);
      EXPECT_EQ(std::filesystem::symlink_status(target).type(), kind);
      EXPECT_EQ(stream.ready, 1);
      EXPECT_EQ(read_bytes(stream.temporary), data);
      kestrin_file_stream_abandon(&stream);
      std::filesystem::remove(target);
      ASSERT_EQ(kestrin_file_write_whole(&kestrin_file_ops_system, target.c_str(), ".tmp", old_bytes.data(),
                                         old_bytes.size()),
                1);
    } else if (std::strcmp(end, "kept") == 0) {
      const std::string kept = stream.temporary;
      kestrin_file_stream_keep(&stream);
      EXPECT_EQ(read_bytes(kept), data);
      EXPECT_FALSE(locked_elsewhere(kept.c_str()));
      std::filesystem::remove(kept);
    } else {
      EXPECT_EQ(kestrin_file_stream_place(&stream), 1);
      EXPECT_EQ(read_bytes(target), data);
    }
    EXPECT_EQ(stream.ready, 0);
    EXPECT_EQ(stream.lock, -1);
    kestrin_file_stream_abandon(&stream);  // nothing more to do
    EXPECT_EQ(dir.names(), std::vector<std::string>{"r.route"});
  }
}

// A file set aside gets a second name beside it, "<path><suffix>-<pid>-<16 hex digits>": a hard link that keeps it
// at its path, or a rename that frees the path; renaming the second name over the path puts it back. A missing
// file is not set aside. A second name that a run stopped midway left stays: it may be a player's only earlier copy.
TEST(WholeFileTest, AFileSetAsideKeepsItsBytesUnderASecondName) {
  temp_dir dir("kestrin-file");
  const std::string target = dir.file("r.route.sram");
  const bytes earlier = seeded_bytes(8192, 3);
  const std::string left = target + ".kept-" + std::to_string(::getpid()) + "-0123456789abcdef";
  ASSERT_EQ(kestrin_file_write_whole(&kestrin_file_ops_system, left.c_str(), ".tmp", earlier.data(), 10), 1);
  for (const int move : {0, 1}) {
    SCOPED_TRACE(move);
    ASSERT_EQ(
        kestrin_file_write_whole(&kestrin_file_ops_system, target.c_str(), ".tmp", earlier.data(), earlier.size()), 1);
    char kept[kestrin_file_stream_path_size] = "";
    int linked = -1;
    ASSERT_EQ(
        kestrin_file_set_aside(&kestrin_file_ops_system, target.c_str(), ".kept", move, kept, sizeof kept, &linked), 1)
        << std::strerror(errno);
    EXPECT_EQ(linked, move ? 0 : 1);
    const std::string name = std::filesystem::path(kept).filename().string();
    EXPECT_EQ(name.rfind("r.route.sram.kept-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("r.route.sram.kept-").size() + std::to_string(::getpid()).size() + 17);
    EXPECT_EQ(read_bytes(kept), earlier);
    EXPECT_EQ(std::filesystem::exists(target), move == 0);
    if (move == 0) {  // the stopped run's second name stays as it was
      EXPECT_EQ(read_bytes(left), bytes(earlier.begin(), earlier.begin() + 10));
      std::filesystem::remove(left);
    }
    EXPECT_EQ(dir.names().size(), move ? 1u : 2u);
    const bytes replaced = seeded_bytes(40, 4);
    ASSERT_EQ(
        kestrin_file_write_whole(&kestrin_file_ops_system, target.c_str(), ".tmp", replaced.data(), replaced.size()),
        1);
    EXPECT_EQ(read_bytes(kept), earlier);
    ASSERT_EQ(std::rename(kept, target.c_str()), 0);
    EXPECT_EQ(read_bytes(target), earlier);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"r.route.sram"});
  }
  char kept[kestrin_file_stream_path_size] = "";
  int linked = -1;
  errno = 0;
  EXPECT_EQ(kestrin_file_set_aside(&kestrin_file_ops_system, dir.file("none").c_str(), ".kept", 0, kept, sizeof kept,
                                   &linked),
            0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"r.route.sram"});

  // On a file system without links the file itself goes to its second name, and is put back by the same rename.
  kestrin_file_ops linkless = kestrin_file_ops_system;
  linkless.link = [](const char *, const char *) {
    errno = EPERM;
    return -1;
  };
  ASSERT_EQ(kestrin_file_set_aside(&linkless, target.c_str(), ".kept", 0, kept, sizeof kept, &linked), 1)
      << std::strerror(errno);
  EXPECT_EQ(linked, 0);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(read_bytes(kept), earlier);
  ASSERT_EQ(std::rename(kept, target.c_str()), 0);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"r.route.sram"});
}

// Leftovers come only from runs that stopped mid-write, so a process lists a target's folder once, at its first
// write of that target (with that suffix), not at every store: 100 stores of one battery save list the folder
// once. Another target, or another suffix, is listed at its own first write; a new process lists again.
TEST(WholeFileTest, AHundredStoresOfOneTargetListItsFolderOnce) {
  temp_dir dir("kestrin-file");
  const std::string save = dir.file("game.sav"), state = dir.file("game.state");
  kestrin_file_ops counted = kestrin_file_ops_system;
  counted.open_folder = open_folder_counted;
  listings = 0;
  for (int store = 0; store < 100; ++store) {
    const bytes data = seeded_bytes(8192, static_cast<uint8_t>(store));
    ASSERT_EQ(kestrin_file_write_whole(&counted, save.c_str(), ".tmp", data.data(), data.size()), 1);
    ASSERT_EQ(read_bytes(save), data);
  }
  EXPECT_EQ(listings, 1);
  const bytes data = seeded_bytes(100, 7);
  for (int store = 0; store < 3; ++store) {
    ASSERT_EQ(kestrin_file_write_whole(&counted, state.c_str(), ".tmp", data.data(), data.size()), 1);
    ASSERT_EQ(kestrin_file_write_whole(&counted, save.c_str(), ".partial", data.data(), data.size()), 1);
  }
  EXPECT_EQ(listings, 3);
  EXPECT_TRUE(kestrin::test::run_in_child([&] {
    listings = 0;
    for (int store = 0; store < 10; ++store) {
      if (kestrin_file_write_whole(&counted, save.c_str(), ".tmp", data.data(), data.size()) != 1) return false;
    }
    return listings == 1;
  }));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"game.sav", "game.state"}));
}

// A leftover that carries this process's own pid (a sandbox starts the program at the same pid every time) and
// whose lock nobody holds is removed at the first write like any other. A live write of this process is known by
// its lock, not its pid, and stays: a temporary this process holds locked, and a stream of this process still
// open when a first write of the same file (named another way) lists the folder.
TEST(WholeFileTest, ALeftoverOfThisPidIsRemovedALiveOneOfThisProcessStays) {
  temp_dir dir("kestrin-file");
  const std::string target = dir.file("game.sav"), same = dir.path.string() + "/./game.sav";
  const std::string pid = std::to_string(::getpid());
  const std::string leftover = "game.sav.tmp-" + pid + "-0123456789abcdef";
  const std::string held = "game.sav.tmp-" + pid + "-fedcba9876543210";
  dir.write(leftover, {'p', 'a', 'r', 't'});
  const int lock = ::open(dir.write(held, {'l', 'i', 'v', 'e'}).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  kestrin_file_stream live;
  ASSERT_EQ(kestrin_file_stream_open(&live, &kestrin_file_ops_system, target.c_str(), ".tmp"), 1);
  const std::string live_name = std::filesystem::path(live.temporary).filename().string();
  const auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(dir.names(), sorted({held, live_name}));
  const bytes data = seeded_bytes(8192, 4);
  ASSERT_EQ(kestrin_session_write_file(same.c_str(), data.data(), data.size()), 1);
  EXPECT_EQ(dir.names(), sorted({"game.sav", held, live_name}));
  const bytes later = seeded_bytes(8192, 5);
  ASSERT_EQ(kestrin_file_stream_write(&live, later.data(), later.size()), 1);
  ASSERT_EQ(kestrin_file_stream_commit(&live), 1);
  EXPECT_EQ(read_bytes(target), later);
  ::close(lock);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"game.sav", held}));
}

// The sweep takes only the names the program writes: their hex digits are lower-case. A name of the same shape in
// capitals, of this pid or of a gone process, is the player's and stays.
TEST(WholeFileTest, TheSweepTakesOnlyTheProgramsOwnLowerCaseNames) {
  temp_dir dir("kestrin-file");
  const std::string target = dir.file("g.sav");
  const std::string pid = std::to_string(::getpid());
  const std::string ours = "g.sav.tmp-" + pid + "-0123456789abcdef";
  const std::vector<std::string> players = {"g.sav.tmp-" + pid + "-0123456789ABCDEF",
                                            "g.sav.tmp-99999999-0123456789ABCDEF",
                                            "g.sav.tmp-" + pid + "-0123456789Abcdef"};
  dir.write(ours, {'p'});
  for (const std::string &name : players) dir.write(name, {'k'});
  const bytes data = seeded_bytes(64, 6);
  ASSERT_EQ(kestrin_session_write_file(target.c_str(), data.data(), data.size()), 1);
  std::vector<std::string> left = players;
  left.push_back("g.sav");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(dir.names(), left);
}

// On a file system without locks (NFS without its lock service) the writer stores all the same, and a leftover
// goes by its age: this process's own, or a gone process's, once a minute old; a fresh one stays.
TEST(WholeFileTest, WithoutLocksTheWriterStoresAndLeftoversGoByTheirAge) {
  temp_dir dir("kestrin-file");
  const std::string target = dir.file("game.sav");
  const pid_t gone = kestrin::test::ended_process();
  ASSERT_GT(gone, 0);
  const auto temporary = [](pid_t pid, const char *random) {
    return "game.sav.tmp-" + std::to_string(pid) + "-" + random;
  };
  const std::string own_old = temporary(::getpid(), "0123456789abcdef"),
                    own_fresh = temporary(::getpid(), "0123456789abcde0");
  const std::string gone_old = temporary(gone, "0123456789abcdef"), gone_fresh = temporary(gone, "0123456789abcde0");
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const std::string &name : {own_old, own_fresh, gone_old, gone_fresh}) {
    dir.write(name, {'p', 'a', 'r', 't'});
    if (name == own_old || name == gone_old) std::filesystem::last_write_time(dir.file(name), old);
  }
  kestrin_file_ops lockless = kestrin_file_ops_system;
  lockless.lock = kestrin::test::no_locks;
  const bytes data = seeded_bytes(8192, 6);
  ASSERT_EQ(kestrin_file_write_whole(&lockless, target.c_str(), ".tmp", data.data(), data.size()), 1);
  EXPECT_EQ(read_bytes(target), data);
  std::vector<std::string> left = {"game.sav", gone_fresh, own_fresh};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(dir.names(), left);
}

}  // namespace

namespace links {

namespace fs = std::filesystem;

// A battery save kept in a synced folder and linked beside the ROM, in the forms players make.
struct link_case {
  const char *name;
  std::vector<std::pair<std::string, std::string>> links;  // a link (in the game's folder or "sync/"), what it names
  std::string named;                                       // the file the store must replace, under the test's folder
  bool exists;                                             // whether that file is there before the store
};

// Every store through a link writes the file the link names (the link stays as it was, pointing where it did)
// and leaves nothing beside either: its temporary sat beside the named file, and a leftover of a stopped write
// there is found and removed.
TEST(WholeFileTest, ALinkIsWrittenThroughToTheFileItNamesAndStays) {
  const std::vector<link_case> cases = {
      {"a link into another folder", {{"game/g.sav", "@sync/g.sav"}}, "sync/g.sav", true},
      {"a relative link", {{"game/g.sav", "../sync/g.sav"}}, "sync/g.sav", true},
      {"a chain of two", {{"game/g.sav", "../sync/mid.sav"}, {"sync/mid.sav", "../far/g.sav"}}, "far/g.sav", true},
      {"a link to a file not there yet", {{"game/g.sav", "@sync/g.sav"}}, "sync/g.sav", false},
      {"a chain ending at a file not there yet",
       {{"game/g.sav", "@sync/mid.sav"}, {"sync/mid.sav", "g.sav"}},
       "sync/g.sav",
       false},
  };
  const pid_t gone = kestrin::test::ended_process();
  ASSERT_GT(gone, 0);
  int index = 0;
  for (const link_case &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir("kestrin-link-" + std::to_string(index++));  // a folder of its own: a first write of its save
    for (const char *folder : {"game", "sync", "far"}) fs::create_directories(dir.file(folder));
    const auto whole = [&](const std::string &to) { return to[0] == '@' ? dir.file(to.substr(1)) : to; };
    for (const auto &[link, to] : c.links) fs::create_symlink(whole(to), dir.file(link));
    const std::string named = dir.file(c.named);
    if (c.exists) dir.write(c.named, seeded_bytes(8192, 1));
    const std::string named_folder = fs::path(c.named).parent_path().string();
    const std::string leftover = named_folder + "/g.sav.tmp-" + std::to_string(gone) + "-0123456789abcdef";
    dir.write(leftover, {'p', 'a', 'r', 't'});
    std::map<std::string, std::vector<std::string>> before;
    for (const char *folder : {"game", "sync", "far"}) {
      for (const auto &entry : fs::directory_iterator(dir.file(folder)))
        before[folder].push_back(entry.path().filename().string());
      std::sort(before[folder].begin(), before[folder].end());
    }
    const bytes data = seeded_bytes(8192, 2);
    ASSERT_EQ(kestrin_session_write_file(dir.file("game/g.sav").c_str(), data.data(), data.size()), 1);
    EXPECT_EQ(read_bytes(named), data);
    for (const auto &[link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir.file(link))) << link;
      EXPECT_EQ(fs::read_symlink(dir.file(link)).string(), whole(to)) << link;
    }
    for (const char *folder : {"game", "sync", "far"}) {
      std::vector<std::string> after;
      for (const auto &entry : fs::directory_iterator(dir.file(folder)))
        after.push_back(entry.path().filename().string());
      std::vector<std::string> expected = before[folder];
      std::erase(expected, fs::path(leftover).filename().string());
      if (!c.exists && folder == named_folder) expected.push_back(fs::path(c.named).filename().string());
      std::sort(after.begin(), after.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(after, expected) << folder;
    }
    EXPECT_EQ(kestrin_file_target_error(dir.file("game/g.sav").c_str(), ".tmp"), 0);
  }
}

// A loop of links (or one naming itself) is no file to store into: the store fails with ELOOP at once, the check
// before a run says so, and nothing is made or changed.
TEST(WholeFileTest, ALoopOfLinksFailsWithItsReasonAndMakesNothing) {
  temp_dir dir("kestrin-file");
  fs::create_symlink("b.sav", dir.file("a.sav"));
  fs::create_symlink("a.sav", dir.file("b.sav"));
  fs::create_symlink("self.sav", dir.file("self.sav"));
  const bytes data = seeded_bytes(100, 3);
  for (const char *name : {"a.sav", "self.sav"}) {
    SCOPED_TRACE(name);
    errno = 0;
    EXPECT_EQ(kestrin_session_write_file(dir.file(name).c_str(), data.data(), data.size()), 0);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(kestrin_file_target_error(dir.file(name).c_str(), ".partial"), ELOOP);
    kestrin_file_stream stream;
    EXPECT_EQ(kestrin_file_stream_open(&stream, &kestrin_file_ops_system, dir.file(name).c_str(), ".partial"), 0);
    EXPECT_EQ(stream.error, ELOOP);
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.sav", "b.sav", "self.sav"}));
  EXPECT_EQ(fs::read_symlink(dir.file("a.sav")), "b.sav");
}

}  // namespace links

namespace long_names {

// The pid a write's temporary carries, as the operations answer it.
pid_t fake_pid = 0;
pid_t fake_process_id() { return fake_pid; }

// A name of `length` bytes: `unit` repeated, then "x" to the length, then ".sav".
std::string name_of(size_t length, const std::string &unit = "g") {
  std::string name;
  while (name.size() + unit.size() + 4 <= length) name += unit;
  name.append(length - 4 - name.size(), 'x');
  return name + ".sav";
}

struct long_case {
  const char *name;
  size_t length;
  const char *suffix;
  pid_t pid;  // 0: this process's own
  std::string unit = "g";
};

// Any name the folder takes is stored, whatever the suffix and however many digits the pid has: a temporary whose
// whole name would pass the folder's limit (255) carries a beginning of the target's name, cut at a character
// start, and a hash of the whole name instead. The check before a run accepts the same names and refuses a name
// past the limit, which the writer refuses too without making anything.
TEST(WholeFileTest, AnyNameTheFolderTakesIsStored) {
  const std::vector<long_case> cases = {
      {"255 characters", 255, ".tmp", 0},
      {"255 characters through a partial file", 255, ".partial", 0},
      {"250 characters, a six-digit pid", 250, ".tmp", 123456},
      {"250 characters, a ten-digit pid", 250, ".partial", 2147483647},
      {"226 characters, a seven-digit pid", 226, ".tmp", 4194303},
      {"255 bytes of two-byte characters", 255, ".partial", 654321, "\xc3\xa9"},
      {"a short name keeps the whole name in its temporary", 12, ".tmp", 99999},
  };
  temp_dir dir("kestrin-file");
  ASSERT_EQ(::pathconf(dir.path.c_str(), _PC_NAME_MAX), 255);
  for (const long_case &c : cases) {
    SCOPED_TRACE(c.name);
    kestrin_file_ops ops = kestrin_file_ops_system;
    fake_pid = c.pid;
    if (c.pid != 0) ops.process_id = fake_process_id;
    const std::string name = name_of(c.length, c.unit);
    ASSERT_EQ(name.size(), c.length);
    const std::string target = dir.file(name);
    EXPECT_EQ(kestrin_file_target_error(target.c_str(), c.suffix), 0);
    const bytes data = seeded_bytes(8192, static_cast<uint8_t>(c.length));
    ASSERT_EQ(kestrin_file_write_whole(&ops, target.c_str(), c.suffix, data.data(), data.size()), 1)
        << std::strerror(errno);
    EXPECT_EQ(read_bytes(target), data);
    EXPECT_EQ(dir.names(), std::vector<std::string>{name});

    kestrin_file_stream stream;
    ASSERT_EQ(kestrin_file_stream_open(&stream, &ops, target.c_str(), c.suffix), 1);
    const std::string temporary = std::filesystem::path(stream.temporary).filename().string();
    kestrin_file_stream_abandon(&stream);
    const std::string tail = std::string(c.suffix) + "-" + std::to_string(ops.process_id()) + "-";
    EXPECT_LE(temporary.size(), 255u) << temporary;
    ASSERT_NE(temporary.rfind(tail), std::string::npos) << temporary;
    EXPECT_EQ(temporary.size(), temporary.rfind(tail) + tail.size() + 16) << temporary;
    const std::string head = temporary.substr(0, temporary.rfind(tail));
    if (name.size() + tail.size() + 16 <= 255) {
      EXPECT_EQ(head, name);
    } else {
      // "<stem>~<16 hex digits>": the stem a beginning of the name that ends on a whole character.
      ASSERT_GT(head.size(), 17u);
      EXPECT_EQ(head[head.size() - 17], '~') << head;
      const std::string stem = head.substr(0, head.size() - 17);
      EXPECT_TRUE(name.starts_with(stem)) << head;
      EXPECT_GT(stem.size(), 150u);
      EXPECT_EQ(stem.size() % c.unit.size(), 0u) << stem;
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{name});
    std::filesystem::remove(target);
  }
  const std::string too_long = dir.file(name_of(256));
  EXPECT_EQ(kestrin_file_target_error(too_long.c_str(), ".tmp"), ENAMETOOLONG);
  const bytes data = seeded_bytes(10, 1);
  errno = 0;
  EXPECT_EQ(kestrin_session_write_file(too_long.c_str(), data.data(), data.size()), 0);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_TRUE(dir.names().empty());
}

// A file deep in folders, its path a little short of PATH_MAX: the temporary's whole path would pass it, so its
// name is shortened to the room the target's path leaves, and the store goes through.
TEST(WholeFileTest, AFileDeepInFoldersIsStoredWhereItsTemporaryWouldPassThePathLimit) {
  temp_dir dir("kestrin-file");
  const std::string name(40, 'n');
  constexpr size_t target_length = PATH_MAX - 11;  // room for the temporary's own part, not for the whole name too
  std::string folder = dir.path.string();
  // Folders of "/" and at most 200 letters, never leaving a last one of no letter.
  for (size_t need = target_length - 1 - name.size() - folder.size(); need > 0;) {
    size_t letters = std::min<size_t>(need - 1, 200);
    if (need - 1 - letters == 1) --letters;
    folder += "/" + std::string(letters, 'd');
    need -= 1 + letters;
  }
  std::filesystem::create_directories(folder);
  const std::string target = folder + "/" + name;
  ASSERT_EQ(target.size(), target_length);
  EXPECT_EQ(kestrin_file_target_error(target.c_str(), ".tmp"), 0);
  kestrin_file_stream stream;
  ASSERT_EQ(kestrin_file_stream_open(&stream, &kestrin_file_ops_system, target.c_str(), ".tmp"), 1);
  const std::string temporary = stream.temporary;
  kestrin_file_stream_abandon(&stream);
  EXPECT_LT(temporary.size(), static_cast<size_t>(PATH_MAX));
  EXPECT_NE(temporary.find('~', folder.size()), std::string::npos) << temporary.substr(folder.size());
  const bytes data = seeded_bytes(8192, 9);
  ASSERT_EQ(kestrin_session_write_file(target.c_str(), data.data(), data.size()), 1) << std::strerror(errno);
  EXPECT_EQ(read_bytes(target), data);
  std::vector<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{name});
}

// A leftover of a long name, its temporary's name shortened, is known as that target's: the target's first write
// removes it (its process gone), while the leftover of another long name that begins the same way, a file of the
// same form whose hash names no such target, and the other target's own stay.
TEST(WholeFileTest, ALeftoverOfALongNameIsRemovedAndAnotherTargetsStays) {
  temp_dir dir("kestrin-file");
  const std::string shared(240, 's');
  const std::string first = dir.file(shared + "-first.sav"), second = dir.file(shared + "-other.sav");
  // Writes of a process that is gone (a process of its own, whose first writes list nothing yet), stopped
  // mid-write: their temporaries stay, unlocked, and their names are told through a file in another folder.
  temp_dir told("kestrin-told");
  const std::string told_names = told.file("names");
  ASSERT_TRUE(kestrin::test::run_in_child([&] {
    FILE *out = std::fopen(told_names.c_str(), "w");
    for (const std::string &target : {first, second}) {
      kestrin_file_stream stream;
      if (out == nullptr || !kestrin_file_stream_open(&stream, &kestrin_file_ops_system, target.c_str(), ".tmp"))
        return false;
      kestrin_file_stream_write(&stream, "part", 4);
      kestrin_file_stream_flush(&stream);
      std::fprintf(out, "%s\n", std::filesystem::path(stream.temporary).filename().c_str());
    }
    return std::fclose(out) == 0;
  }));
  std::vector<std::string> leftovers;
  {
    std::ifstream in(told_names);
    for (std::string line; std::getline(in, line);) leftovers.push_back(line);
  }
  ASSERT_EQ(leftovers.size(), 2u);
  const std::string pid =
      leftovers[0].substr(leftovers[0].find(".tmp-") + 5, leftovers[0].rfind('-') - leftovers[0].find(".tmp-") - 5);
  const std::string stem = leftovers[0].substr(0, leftovers[0].find('~'));
  ASSERT_EQ(leftovers[1].substr(0, leftovers[1].find('~')), stem);
  ASSERT_NE(leftovers[0], leftovers[1]);
  const std::string forged = stem + "~0123456789abcdef.tmp-" + pid + "-0123456789abcdef";
  dir.write(forged, {'p'});
  const std::string first_name = std::filesystem::path(first).filename().string();
  const std::string second_name = std::filesystem::path(second).filename().string();
  const auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };

  const bytes data = seeded_bytes(8192, 7);
  ASSERT_EQ(kestrin_session_write_file(first.c_str(), data.data(), data.size()), 1);
  EXPECT_EQ(dir.names(), sorted({first_name, leftovers[1], forged}));
  ASSERT_EQ(kestrin_session_write_file(second.c_str(), data.data(), data.size()), 1);
  EXPECT_EQ(dir.names(), sorted({first_name, second_name, forged}));
}

// A name kept beside a file is the file's name and the ending while its folder takes that; past what it takes it
// is the name's beginning, "~" and the whole name's hash, no longer than the file's own name: the same every time,
// and another file's name sharing the beginning gets another.
int probes = 0;
FILE *counted_open(const char *path) {
  ++probes;
  return kestrin_file_ops_system.open(path);
}

TEST(WholeFileTest, ANameBesideAFileFitsItsFolder) {
  temp_dir dir("kestrin-file");
  char out[4096];
  ASSERT_EQ(kestrin_file_name_beside(dir.file("g.sav").c_str(), ".replaced", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), dir.file("g.sav.replaced"));
  const std::string long_a = dir.file(std::string(250, 'a') + "-1"), long_b = dir.file(std::string(250, 'a') + "-2");
  ASSERT_EQ(kestrin_file_name_beside(long_a.c_str(), ".replaced", out, sizeof out), 0);
  const std::string fitted = out;
  const std::string name = std::filesystem::path(fitted).filename().string();
  EXPECT_EQ(name.size(), 252u);
  EXPECT_EQ(name.substr(0, 10), std::string(10, 'a'));
  EXPECT_EQ(name.substr(name.size() - 9), ".replaced");
  EXPECT_NE(name.find('~'), std::string::npos);
  ASSERT_EQ(kestrin_file_name_beside(long_a.c_str(), ".replaced", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), fitted);
  ASSERT_EQ(kestrin_file_name_beside(long_b.c_str(), ".replaced", out, sizeof out), 0);
  EXPECT_NE(std::string(out), fitted);
  // The file's own name past the limit, or no room for the answer.
  EXPECT_EQ(kestrin_file_name_beside(dir.file(std::string(256, 'a')).c_str(), ".x", out, sizeof out), ENAMETOOLONG);
  EXPECT_EQ(kestrin_file_name_beside(dir.file("g.sav").c_str(), ".replaced", out, 8), ENAMETOOLONG);
  // The folder is asked once for every name it takes of up to 255 bytes: one probe of that length answers for
  // them all. A name past it, which this folder's stat already calls too long, makes none.
  kestrin_file_ops counting = kestrin_file_ops_system;
  counting.open = counted_open;
  probes = 0;
  for (const char *save : {"h.sav", "i.sav", "hi.sav"}) {
    ASSERT_EQ(kestrin_file_name_beside_with(&counting, dir.file(save).c_str(), ".replaced", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), dir.file(std::string(save) + ".replaced"));
  }
  EXPECT_EQ(probes, 1);
  for (int twice = 0; twice < 2; ++twice) {
    const std::string past = dir.file(std::string(250, 'p'));
    ASSERT_EQ(kestrin_file_name_beside_with(&counting, past.c_str(), ".replaced", out, sizeof out), 0);
    EXPECT_NE(std::string(out).find('~'), std::string::npos);
  }
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(dir.names().size(), 0u);
}

// A run killed between a probe's making and its removal leaves an empty file of 255 characters named after its
// process, which the next process to probe that folder removes. A file of a probe's name that holds something,
// or whose process lives, stays.
int killed_at_remove(const char *) { return ::raise(SIGKILL); }

TEST(WholeFileTest, AProbeOfARunKilledMidwayIsRemovedByTheNextRun) {
  temp_dir dir("kestrin-probe");
  kestrin_file_ops killed = kestrin_file_ops_system;
  killed.remove = killed_at_remove;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char out[4096];
    kestrin_file_name_beside_with(&killed, dir.file("g.sav").c_str(), ".state", out, sizeof out);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const std::vector<std::string> left = dir.names();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].size(), 255u);
  EXPECT_NE(left[0].find(".kestrin-probe-" + std::to_string(child) + "-"), std::string::npos) << left[0];
  const std::string alive = "x.kestrin-probe-1-0123456789abcdef";  // pid 1 lives as long as the system
  const std::string holding = "y.kestrin-probe-" + std::to_string(child) + "-0123456789abcdef";
  dir.write(alive, {});
  dir.write(holding, {1});
  char out[4096];
  ASSERT_EQ(kestrin_file_name_beside(dir.file("h.sav").c_str(), ".state", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), dir.file("h.sav.state"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{alive, holding}));
}

// A folder that takes names of up to 255 characters however many bytes they hold (as FAT and exFAT do, of up to
// three bytes each), whatever limit it reports: a longer name is refused where a file would be made
// (ENAMETOOLONG) and is simply not found by stat (as vfat's lookup). A name longer than the test's own folder
// takes (255 bytes) is kept there under a short name of its hash.
constexpr size_t wide_characters = 255;
size_t characters_in(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}
std::string_view last_name(std::string_view path) { return path.substr(path.rfind('/') + 1); }
std::string wide_backing(const char *path) {
  const std::string_view name = last_name(path);
  if (name.size() <= 255) return path;
  return std::string(path, std::strlen(path) - name.size()) + "long-" +
         std::to_string(std::hash<std::string_view>{}(name));
}
bool wide_refuses(const char *path) {
  if (characters_in(last_name(path)) <= wide_characters) return false;
  errno = ENAMETOOLONG;
  return true;
}
std::vector<std::string> wide_opened;
FILE *wide_open(const char *path) {
  if (wide_refuses(path)) return nullptr;
  wide_opened.push_back(path);
  return kestrin_file_ops_system.open(wide_backing(path).c_str());
}
int wide_rename(const char *from, const char *to) {
  return wide_refuses(to) ? -1 : std::rename(wide_backing(from).c_str(), wide_backing(to).c_str());
}
int wide_link(const char *from, const char *to) {
  return wide_refuses(to) ? -1 : ::link(wide_backing(from).c_str(), wide_backing(to).c_str());
}
int wide_remove(const char *path) { return std::remove(wide_backing(path).c_str()); }
int wide_status(const char *path, struct stat *info) {
  if (characters_in(last_name(path)) <= wide_characters) return ::stat(wide_backing(path).c_str(), info);
  errno = ENOENT;
  return -1;
}
int wide_access(const char *path, int mode) { return ::access(wide_backing(path).c_str(), mode); }
kestrin_file_ops wide_folder_ops() {
  kestrin_file_ops ops = kestrin_file_ops_system;
  ops.open = wide_open;
  ops.rename = wide_rename;
  ops.link = wide_link;
  ops.remove = wide_remove;
  ops.status = wide_status;
  ops.access = wide_access;
  return ops;
}

std::string repeated(const std::string &unit, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += unit;
  return text;
}

// Names are fitted to what the folder takes, not to what it reports: in a folder of 255 characters, a save named
// with 100 three-byte characters (292 bytes) is stored with a temporary of its whole name, a save of 254 two-byte
// characters with a fitted one no longer than its own name in bytes or characters, and so are their names kept
// beside (the same answer at every asking, a store into it found there again) and set-aside names. A name the
// folder cannot hold is refused, by the check before a run too, and so is any name beside it.
TEST(WholeFileTest, NamesAreFittedToWhatTheFolderTakesNotToWhatItReports) {
  struct wide_case {
    const char *name;
    std::string file;
    int error;  // ENAMETOOLONG: the folder cannot hold the name
  };
  const std::vector<wide_case> cases = {
      {"100 three-byte characters", repeated("\xe3\x82\xbc", 96) + ".sav", 0},
      {"254 two-byte characters", repeated("\xc3\xa9", 250) + ".sav", 0},
      {"256 characters", repeated("\xe3\x82\xbc", 252) + ".sav", ENAMETOOLONG},
  };
  const kestrin_file_ops wide = wide_folder_ops();
  const bytes data = seeded_bytes(4096, 5);
  int index = 0;
  for (const wide_case &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir("kestrin-wide-" + std::to_string(index++));
    const std::string target = dir.file(c.file);
    const size_t own_characters = characters_in(c.file);
    EXPECT_EQ(kestrin_file_target_error_with(&wide, target.c_str(), ".tmp", 0), c.error);
    wide_opened.clear();
    errno = 0;
    ASSERT_EQ(kestrin_file_write_whole(&wide, target.c_str(), ".tmp", data.data(), data.size()), c.error == 0);
    char beside[kestrin_file_stream_path_size];
    if (c.error != 0) {
      EXPECT_EQ(errno, c.error);
      EXPECT_EQ(kestrin_file_name_beside_with(&wide, target.c_str(), ".state", beside, sizeof beside), c.error);
      EXPECT_TRUE(dir.names().empty());
      continue;
    }
    EXPECT_EQ(read_bytes(wide_backing(target.c_str())), data);
    ASSERT_EQ(wide_opened.size(), 1u);
    const std::string temporary(last_name(wide_opened[0]));
    if (own_characters + std::strlen(".tmp-") + 30 <= wide_characters) {
      EXPECT_TRUE(temporary.starts_with(c.file + ".tmp-")) << temporary;
    } else {
      EXPECT_NE(temporary.find('~'), std::string::npos) << temporary;
      EXPECT_LE(temporary.size(), c.file.size());
      EXPECT_LE(characters_in(temporary), own_characters);
    }

    ASSERT_EQ(kestrin_file_name_beside_with(&wide, target.c_str(), ".state", beside, sizeof beside), 0);
    const std::string state = beside;
    const std::string state_name(last_name(state));
    if (own_characters + 6 <= wide_characters) {
      EXPECT_EQ(state, target + ".state");
    } else {
      EXPECT_TRUE(state_name.ends_with(".state")) << state_name;
      EXPECT_NE(state_name.find('~'), std::string::npos) << state_name;
      EXPECT_LE(state_name.size(), c.file.size());
      EXPECT_LE(characters_in(state_name), own_characters);
    }
    ASSERT_EQ(kestrin_file_write_whole(&wide, state.c_str(), ".tmp", data.data(), data.size()), 1);
    ASSERT_EQ(kestrin_file_name_beside_with(&wide, target.c_str(), ".state", beside, sizeof beside), 0);
    EXPECT_EQ(std::string(beside), state);

    char kept[kestrin_file_stream_path_size];
    int linked = 0;
    ASSERT_EQ(kestrin_file_set_aside(&wide, target.c_str(), ".kept", 0, kept, sizeof kept, &linked), 1)
        << std::strerror(errno);
    EXPECT_EQ(linked, 1);
    EXPECT_LE(characters_in(last_name(kept)), wide_characters);
    EXPECT_EQ(read_bytes(wide_backing(kept)), data);
    EXPECT_EQ(dir.names().size(), 3u);  // the save, its savestate and its second name: no probe, no temporary
  }
}

}  // namespace long_names

namespace players_files {

namespace fs = std::filesystem;

// The path a test case's device stands at, and the file that takes the bytes written into it. A stand-in rather
// than a real device: a writer that went wrong would replace no device of the machine's.
std::string device_path, device_bytes;
// Whether path names the device, itself or through a link beside it.
bool names_device(const char *path) {
  std::error_code error;
  const fs::path named(path);
  return path == device_path ||
         (fs::is_symlink(named, error) && (named.parent_path() / fs::read_symlink(named, error)) == device_path);
}
int device_status(const char *path, struct stat *info) {
  if (!names_device(path)) return ::stat(path, info);
  *info = {};
  info->st_mode = S_IFCHR | 0666;
  return 0;
}
int device_access(const char *path, int mode) { return names_device(path) ? 0 : ::access(path, mode); }
FILE *device_open(const char *path) {
  if (!names_device(path)) return kestrin_file_ops_system.open_straight(path);
  return std::fopen(device_bytes.c_str(), "ab");
}
// The path of a test case's file that its owner made read-only (the test runs as root, who may write it anyway).
std::string read_only_path;
int read_only_access(const char *path, int mode) {
  if (path != read_only_path || (mode & W_OK) == 0) return kestrin_file_ops_system.access(path, mode);
  errno = EACCES;
  return -1;
}

// Another user, as far as the folder's rights go: the process acts as the owner of no file and of no folder.
int acts_as_nobody(uid_t) { return 0; }
kestrin_file_ops another_users_ops() {
  kestrin_file_ops ops = kestrin_file_ops_system;
  ops.acts_as = acts_as_nobody;
  return ops;
}
// A folder the running user may not write or search in (the file in it stays writable).
std::string closed_folder;
int closed_folder_access(const char *path, int mode) {
  if (path != closed_folder) return kestrin_file_ops_system.access(path, mode);
  errno = EACCES;
  return -1;
}
kestrin_file_ops closed_folder_ops() {
  kestrin_file_ops ops = kestrin_file_ops_system;
  ops.access = closed_folder_access;
  return ops;
}

kestrin_file_ops device_ops() {
  kestrin_file_ops ops = kestrin_file_ops_system;
  ops.status = device_status;
  ops.access = device_access;
  ops.open_straight = device_open;
  return ops;
}
kestrin_file_ops read_only_ops() {
  kestrin_file_ops ops = kestrin_file_ops_system;
  ops.access = read_only_access;
  return ops;
}

// A descriptor closed at the end of its scope (none: -1).
struct descriptor {
  int fd = -1;
  ~descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

struct target_case {
  const char *name;
  // Puts the target in the folder (its path answered); `reader` is set to a descriptor that reads what is written
  // straight into it, `held` to one the case keeps open.
  std::function<std::string(const temp_dir &dir, descriptor &reader, descriptor &held)> make;
  kestrin_file_ops ops;
  int store_error;   // what a store, its check before the run and a set-aside answer: 0 stored
  int check_output;  // what the check before the run answers for an output (a screenshot)
  int output_error;  // what writing the output answers: 0 written (straight into it, or stored)
};

// Fills the stat of path (lstat: a link itself), mode 0 when nothing is there.
struct stat status_of(const std::string &path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) info.st_mode = 0;
  return info;
}

// A target that is not the player's plain file to replace is never replaced, removed or set aside: a device, a
// FIFO (with a reader or without), a socket, a device through a link, a pipe named through /proc/self/fd (what
// /dev/stdout is), a file the running user could not write in place, and one its folder keeps from that user (a
// folder without write, a sticky folder where neither the file nor the folder is theirs). Each refuses a store, its
// check before the run and a set-aside with its reason (a socket read is no plain file either); an output the player names is written straight into a character
// device or a FIFO, never waiting on one with no reader. A plain file keeps its permission bits and its owner
// through a store, and a new file gets 0666 less the umask.
TEST(WholeFileTest, OnlyThePlayersPlainFileIsReplaced) {
  const auto plain = [](mode_t mode) {
    return [mode](const temp_dir &dir, descriptor &, descriptor &) {
      const std::string path = dir.write("g.sav", seeded_bytes(100, 1));
      ::chmod(path.c_str(), mode);
      // Given to another owner where the test may (as root): a store keeps it.
      if (::geteuid() == 0) std::ignore = ::chown(path.c_str(), 1234, 1234);
      return path;
    };
  };
  const auto fifo = [](bool with_reader) {
    return [with_reader](const temp_dir &dir, descriptor &reader, descriptor &) {
      const std::string path = dir.file("shot.ppm");
      EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
      if (with_reader) reader.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      return path;
    };
  };
  const std::vector<target_case> cases = {
      {"a device",
       [](const temp_dir &dir, descriptor &, descriptor &) {
         device_bytes = dir.file("device-bytes");
         device_path = dir.file("null");
         return device_path;
       },
       device_ops(), kestrin_file_not_plain, 0, 0},
      {"a link to a device",
       [](const temp_dir &dir, descriptor &, descriptor &) {
         device_bytes = dir.file("device-bytes");
         device_path = dir.file("null");
         const std::string path = dir.file("g.sav");
         fs::create_symlink("null", path);
         return path;
       },
       device_ops(), kestrin_file_not_plain, 0, 0},
      {"a FIFO with a reader", fifo(true), kestrin_file_ops_system, kestrin_file_not_plain, 0, 0},
      {"a FIFO with no reader", fifo(false), kestrin_file_ops_system, kestrin_file_not_plain, 0, ENXIO},
      {"a pipe named through /proc/self/fd",
       [](const temp_dir &, descriptor &reader, descriptor &held) {
         int ends[2];
         EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
         reader.fd = ends[0];
         held.fd = ends[1];
         return "/proc/self/fd/" + std::to_string(ends[1]);
       },
       kestrin_file_ops_system, kestrin_file_not_plain, 0, 0},
      {"a socket",
       [](const temp_dir &dir, descriptor &, descriptor &held) {
         const std::string path = dir.file("g.sav");
         held.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
         EXPECT_EQ(::bind(held.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0) << path;
         return path;
       },
       kestrin_file_ops_system, kestrin_file_not_plain, kestrin_file_not_plain, kestrin_file_not_plain},
      {"a file its owner made read-only",
       [](const temp_dir &dir, descriptor &, descriptor &) {
         read_only_path = dir.write("g.sav", seeded_bytes(100, 1));
         ::chmod(read_only_path.c_str(), 0400);
         return read_only_path;
       },
       read_only_ops(), EACCES, EACCES, EACCES},
      // A shared folder (1777, as /tmp is) lets only the file's owner or the folder's rename over the file.
      {"another user's file in a sticky folder",
       [](const temp_dir &dir, descriptor &, descriptor &) {
         fs::create_directory(dir.file("shared"));
         ::chmod(dir.file("shared").c_str(), 01777);
         return dir.write("shared/r.route", seeded_bytes(100, 1));
       },
       another_users_ops(), EPERM, EPERM, EPERM},
      {"another user's file in a folder the user may write",
       [](const temp_dir &dir, descriptor &, descriptor &) { return dir.write("r.route", seeded_bytes(100, 1)); },
       another_users_ops(), 0, 0, 0},
      {"a file in a folder the user may not write",
       [](const temp_dir &dir, descriptor &, descriptor &) {
         fs::create_directory(dir.file("closed"));
         closed_folder = dir.file("closed");
         return dir.write("closed/g.sav", seeded_bytes(100, 1));
       },
       closed_folder_ops(), EACCES, EACCES, EACCES},
      {"a 0600 file", plain(0600), kestrin_file_ops_system, 0, 0, 0},
      {"a 0640 file", plain(0640), kestrin_file_ops_system, 0, 0, 0},
      {"no file yet", [](const temp_dir &dir, descriptor &, descriptor &) { return dir.file("g.sav"); },
       kestrin_file_ops_system, 0, 0, 0},
  };
  const bytes data = seeded_bytes(1000, 7);  // less than a pipe holds: a write straight in never waits
  const mode_t umask_before = ::umask(027);
  int index = 0;
  for (const target_case &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir("kestrin-kind-" + std::to_string(index++));
    descriptor reader, held;
    const std::string target = c.make(dir, reader, held);
    const struct stat before = status_of(target);
    const std::vector<std::string> names = dir.names();
    const auto start = std::chrono::steady_clock::now();

    errno = 0;
    EXPECT_EQ(kestrin_file_target_error_with(&c.ops, target.c_str(), ".tmp", 0), c.store_error);
    EXPECT_EQ(kestrin_file_write_whole(&c.ops, target.c_str(), ".tmp", data.data(), data.size()), c.store_error == 0);
    if (c.store_error != 0) {
      EXPECT_EQ(errno, c.store_error);
      char kept[kestrin_file_stream_path_size];
      int linked = 0;
      for (const int move : {0, 1}) {
        errno = 0;
        EXPECT_EQ(kestrin_file_set_aside(&c.ops, target.c_str(), ".kept", move, kept, sizeof kept, &linked), 0);
        EXPECT_EQ(errno, c.store_error);
      }
      EXPECT_EQ(dir.names(), names);
      EXPECT_EQ(status_of(target).st_mode, before.st_mode);
      EXPECT_EQ(status_of(target).st_ino, before.st_ino);
    } else {
      EXPECT_EQ(read_bytes(target), data);
      const struct stat after = status_of(target);
      const mode_t expected = before.st_mode != 0 ? before.st_mode & 07777 : 0666 & ~027;
      EXPECT_EQ(after.st_mode & 07777, expected);
      if (before.st_mode != 0) {
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
      }
    }
    if (c.store_error == kestrin_file_not_plain) {
      EXPECT_NE(std::string(kestrin_file_write_reason(c.store_error)).find("is not a plain file"), std::string::npos);
    }
    if (S_ISSOCK(before.st_mode)) {  // never opened (ENXIO): read, it is told as the others are
      uint8_t *read = nullptr;
      size_t length = 0;
      int error = 0;
      EXPECT_EQ(kestrin_file_read_whole(target.c_str(), &read, &length, &error), 0);
      EXPECT_EQ(error, kestrin_file_not_plain);
    }

    EXPECT_EQ(kestrin_file_target_error_with(&c.ops, target.c_str(), ".tmp", 1), c.check_output);
    kestrin_file_stream stream;
    int written = kestrin_file_stream_open_output(&stream, &c.ops, target.c_str(), ".tmp");
    if (written) {
      kestrin_file_stream_write(&stream, data.data(), data.size());
      written = kestrin_file_stream_commit(&stream);
    }
    EXPECT_EQ(written ? 0 : stream.error, c.output_error);
    if (c.output_error == 0 && reader.fd >= 0) {
      bytes read_back(data.size() + 1);
      EXPECT_EQ(::read(reader.fd, read_back.data(), read_back.size()), static_cast<ssize_t>(data.size()));
      read_back.resize(data.size());
      EXPECT_EQ(read_back, data);
    }
    if (names_device(target.c_str())) {
      EXPECT_EQ(read_bytes(device_bytes), data);
    }
    if (!S_ISREG(before.st_mode) && before.st_mode != 0) {
      EXPECT_EQ(status_of(target).st_mode, before.st_mode);
      EXPECT_EQ(status_of(target).st_ino, before.st_ino);
      std::vector<std::string> left = dir.names();
      std::erase(left, "device-bytes");
      EXPECT_EQ(left, names);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  ::umask(umask_before);
  device_path.clear();
  device_bytes.clear();
  read_only_path.clear();
  closed_folder.clear();
}

// The group of a replaced file is kept when its owner cannot be: a member of the file's group storing another
// user's file (the operations refuse every change of owner, as they would for that member) keeps the group, and
// the file stays the group's.
int change_group_only(int descriptor, uid_t owner, gid_t group) {
  if (owner != static_cast<uid_t>(-1) && owner != ::geteuid()) {
    errno = EPERM;
    return -1;
  }
  return ::fchown(descriptor, owner, group);
}

TEST(WholeFileTest, AReplacedFileKeepsItsGroupWhenItsOwnerCannotBeKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the file another owner and group needs root";
  temp_dir dir("kestrin-group");
  const std::string path = dir.write("g.sav", seeded_bytes(100, 1));
  ASSERT_EQ(::chown(path.c_str(), 1234, 4321), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
  kestrin_file_ops ops = kestrin_file_ops_system;
  ops.change_owner = change_group_only;
  const bytes data = seeded_bytes(200, 9);
  ASSERT_EQ(kestrin_file_write_whole(&ops, path.c_str(), ".tmp", data.data(), data.size()), 1);
  EXPECT_EQ(read_bytes(path), data);
  const struct stat after = status_of(path);
  EXPECT_EQ(after.st_gid, 4321u);
  EXPECT_EQ(after.st_uid, ::geteuid());
  EXPECT_EQ(after.st_mode & 07777, 0660u);
}

// A FIFO whose reader goes before the bytes are written: the write fails with EPIPE, and the process, which a
// SIGPIPE would have ended, goes on.
TEST(WholeFileTest, AFifoWhoseReaderHasGoneFailsTheWriteNotTheProcess) {
  temp_dir dir("kestrin-file");
  const std::string path = dir.file("shot.ppm");
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  descriptor reader;
  reader.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader.fd, 0);
  kestrin_file_stream stream;
  ASSERT_EQ(kestrin_file_stream_open_output(&stream, &kestrin_file_ops_system, path.c_str(), ".tmp"), 1);
  ::close(reader.fd);
  reader.fd = -1;
  const bytes data = seeded_bytes(1000, 3);
  kestrin_file_stream_write(&stream, data.data(), data.size());
  errno = 0;
  EXPECT_EQ(kestrin_file_stream_commit(&stream), 0);
  EXPECT_EQ(errno, EPIPE);
  sigset_t pending;
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  EXPECT_TRUE(S_ISFIFO(status_of(path).st_mode));
}

}  // namespace players_files
