/*
 * Checks a cache of file contents, looked up by path and kind, against real files in a temporary
 * folder. The cache tests read through a small holder and then compare the cache's reads counter,
 * which is how they tell an answer from memory from one that went to the file. Between reads they
 * rewrite a file, set its time or drop the entries, so the order of the calls decides the expected
 * counts. The last test checks the stamps by themselves: the size and modification time that show
 * whether a file has changed.
 */
#include "launcher/home_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace home_files_test {
namespace {

using kestrin::test::temp_dir;

// The destructor's body runs before the unique_ptr member is destroyed, so the entries are dropped
// while the struct still exists.
struct cache_holder {
  std::unique_ptr<kestrin_home_files> cache = std::make_unique<kestrin_home_files>();
  ~cache_holder() { kestrin_home_files_forget(cache.get()); }
  // The bytes read as a string ("" for none), with the message.
  std::string read(const std::string &path, int32_t kind, std::string *message = nullptr) {
    // Both outputs start with values no test expects: a success that left the size unset would
    // give a 99-byte string, and one that left the message alone would show "untouched" instead of
    // "".
    size_t size = 99;
    char why[256] = "untouched";
    const uint8_t *bytes = kestrin_home_file(cache.get(), path.c_str(), kind, &size, why, sizeof why);
    if (message != nullptr) *message = why;
    // The string is a copy, so a result stays valid after later reads or a forget. An empty file
    // and a failure both come back as "", which only the message can tell apart.
    return bytes != nullptr ? std::string(reinterpret_cast<const char *>(bytes), size) : std::string();
  }
};

std::vector<uint8_t> bytes_of(const std::string &text) { return {text.begin(), text.end()}; }

// Sets the file's modification time to the given second and nanosecond.
void set_time(const std::string &path, time_t seconds, long nanoseconds) {
  // The first element is the access time, the second the modification time.
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(HomeFilesTest, AnUnchangedFileIsReadOnceAndAChangedOneAgain) {
  temp_dir dir("kestrin-files");
  const std::string rom = dir.write("ages.gbc", bytes_of("first"));
  set_time(rom, 1700000000, 100);
  cache_holder c;
  std::string message;
  EXPECT_EQ(c.read(rom, kestrin_home_file_rom, &message), "first");
  EXPECT_EQ(message, "");
  EXPECT_EQ(c.read(rom, kestrin_home_file_rom), "first");
  EXPECT_EQ(c.cache->reads, 1u);
  // The same size written within the same second: only the nanoseconds tell.
  dir.write("ages.gbc", bytes_of("other"));
  // The rewrite gave the file the current time, so it is set back to the same second, 100
  // nanoseconds after the first stamp.
  set_time(rom, 1700000000, 200);
  EXPECT_EQ(c.read(rom, kestrin_home_file_rom), "other");
  EXPECT_EQ(c.cache->reads, 2u);
  // The same path as a patch is another entry, and the ROM's stays.
  EXPECT_EQ(c.read(rom, kestrin_home_file_patch), "other");
  EXPECT_EQ(c.cache->reads, 3u);
  // Had the patch replaced the ROM's entry, these two reads would take the counter past 3.
  EXPECT_EQ(c.read(rom, kestrin_home_file_rom), "other");
  EXPECT_EQ(c.read(rom, kestrin_home_file_patch), "other");
  EXPECT_EQ(c.cache->reads, 3u);
}

TEST(HomeFilesTest, AFailedReadAnswersItsMessageAgainWithoutReading) {
  temp_dir dir("kestrin-files");
  // The text begins with the ZIP signature but has no archive behind it. The space after \x04 also
  // ends the escape, which would otherwise take in any hex digit that followed.
  const std::string zip = dir.write("broken.zip", bytes_of("PK\x03\x04 not really an archive"));
  cache_holder c;
  std::string first, second;
  EXPECT_EQ(c.read(zip, kestrin_home_file_rom, &first), "");
  EXPECT_EQ(c.read(zip, kestrin_home_file_rom, &second), "");
  EXPECT_NE(first, "");
  EXPECT_EQ(first, second);
  EXPECT_EQ(c.cache->reads, 1u);
}

TEST(HomeFilesTest, AFileThatCannotBeExaminedIsReadEachTime) {
  temp_dir dir("kestrin-files");
  cache_holder c;
  std::string message;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.read(dir.file("missing.gbc"), kestrin_home_file_rom, &message), "");
  EXPECT_NE(message, "");
  EXPECT_EQ(c.cache->reads, 3u);
  // An empty path and one of 5000 characters are refused before they count as a read, so the
  // counter stays at the 3 of the missing file.
  EXPECT_EQ(c.read("", kestrin_home_file_rom, &message), "");
  EXPECT_EQ(message, "no file");
  EXPECT_EQ(c.read(std::string(5000, 'a'), kestrin_home_file_rom, &message), "");
  EXPECT_EQ(message, "its path is too long");
  EXPECT_EQ(c.cache->reads, 3u);
}

TEST(HomeFilesTest, TheLeastRecentlyUsedEntryMakesRoomForANinthFile) {
  temp_dir dir("kestrin-files");
  std::vector<std::string> paths;
  for (int i = 0; i < 9; ++i) paths.push_back(dir.write("rom" + std::to_string(i) + ".gbc", bytes_of("rom" + std::to_string(i))));
  cache_holder c;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c.read(paths[i], kestrin_home_file_rom), "rom" + std::to_string(i));
  EXPECT_EQ(c.read(paths[0], kestrin_home_file_rom), "rom0");  // rom1 is now the oldest
  EXPECT_EQ(c.cache->reads, 8u);
  // The ninth file takes the place of rom1, not of rom0, which was just used again. So rom0 still
  // answers from memory at 9 reads, and rom1 needs the tenth.
  EXPECT_EQ(c.read(paths[8], kestrin_home_file_rom), "rom8");
  EXPECT_EQ(c.read(paths[0], kestrin_home_file_rom), "rom0");
  EXPECT_EQ(c.cache->reads, 9u);
  EXPECT_EQ(c.read(paths[1], kestrin_home_file_rom), "rom1");
  EXPECT_EQ(c.cache->reads, 10u);
  // Forgotten, everything is read again.
  kestrin_home_files_forget(c.cache.get());
  // Forgetting drops the entries but not the counter, which goes on from 10 to 11.
  EXPECT_EQ(c.read(paths[0], kestrin_home_file_rom), "rom0");
  EXPECT_EQ(c.cache->reads, 11u);
}

TEST(HomeFilesTest, StampsCompareSizeAndTimeToTheNanosecond) {
  temp_dir dir("kestrin-files");
  const std::string path = dir.write("a.gbc", bytes_of("abc"));
  set_time(path, 1700000000, 5);
  kestrin_home_stamp a, b, missing;
  ASSERT_EQ(kestrin_home_stamp_of(path.c_str(), &a), 1);
  EXPECT_EQ(a.size, 3);
  EXPECT_EQ(a.seconds, 1700000000);
  EXPECT_EQ(a.nanoseconds, 5);
  EXPECT_EQ(kestrin_home_stamp_of(dir.file("none").c_str(), &missing), 0);
  EXPECT_EQ(missing.size, -1);
  // A missing file's stamp does not even match itself, so two failed looks at a file never pass
  // for "unchanged".
  EXPECT_EQ(kestrin_home_stamp_same(&missing, &missing), 0);
  // One nanosecond later with the size still 3: the time alone must make the stamps differ.
  set_time(path, 1700000000, 6);
  kestrin_home_stamp_of(path.c_str(), &b);
  EXPECT_EQ(kestrin_home_stamp_same(&a, &a), 1);
  EXPECT_EQ(kestrin_home_stamp_same(&a, &b), 0);
}

}  // namespace
}  // namespace home_files_test
