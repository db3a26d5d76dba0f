#include "game/whole_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/failing_file_ops.h"
#include "support/kill_trial.h"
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
  const std::vector<reason_case> cases = {{step::open, EACCES},      {step::write, ENOSPC}, {step::flush, EDQUOT},
                                          {step::sync, EIO},         {step::close, ENOSPC}, {step::rename, EXDEV},
                                          {step::sync_folder, EROFS}};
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

TEST(WholeFileTest, FailedFolderSyncAfterTheRenameAnswersZero) {
  temp_dir dir("kestrin-file");
  const std::string target = dir.write("game.state", seeded_bytes(100, 3));
  const bytes data = seeded_bytes(200, 8);
  kestrin::test::failing_step = step::sync_folder;
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestrin_file_write_whole(&failing_file_ops, target.c_str(), ".tmp", data.data(), data.size()), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  kestrin::test::failing_step = step::none;
  EXPECT_EQ(log, "kestrin: " + target +
                     " was written but its folder could not be synced to the disk: " + std::strerror(EIO) + "\n");
  // The rename took place: the new bytes are there, the temporary is not.
  EXPECT_EQ(read_bytes(target), data);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"game.state"});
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
// is killed at a random moment; the file must then hold one of the two whole, and the next write must leave
// no temporary behind. The moments spread over a few of the child's write cycles, measured first. The folder is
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

  constexpr int trials = 1000;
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
    // The next write removes any temporary the killed child left: its process is gone, its lock free.
    ASSERT_EQ(kestrin_session_write_file(target.c_str(), small.data(), small.size()), 1);
    ASSERT_EQ(dir.names(), std::vector<std::string>{"killed.state"}) << "trial " << trial;
  }
  std::printf("kill test: %d trials, %d ended on the small content, %d on the large, %d left a temporary\n", trials,
              small_seen, large_seen, temporary_left);
  EXPECT_GT(large_seen, 0);
  EXPECT_GT(temporary_left, 0);
}

}  // namespace
