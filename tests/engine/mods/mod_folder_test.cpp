// Mod folders on disk: reading one, and listing a mods directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/mods/mod_folder.h"
#include "support/temp_dir.h"
#include "tests/engine/mods/mod_fixture.h"

namespace mod_folder_test {

using kestrin::test::temp_dir;
using mod_fixture::mod_ptr;

// Builds real mod folders beneath a temporary directory and checks how the engine reads, refuses
// and lists them. write_text lays out the files, load reads one folder as a mod, and list_kept
// lists a directory through the cache; each test then compares messages, rows or load counts
// exactly. Steps within a test depend on their order, as later ones rewrite or remove files that
// earlier ones used. Game 1 is Ages and game 2 is Seasons throughout.
void write_text(const std::string &path, const std::string &text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Mode "wb" empties an existing file, so a second call for the same path replaces its text; the
  // tests change a mod's files that way.
  FILE *file = std::fopen(path.c_str(), "wb");
  // A fatal assertion returns from this function alone, which is why it has to return void; the
  // calling test carries on after it.
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// The message is a string of its own because the buffer it comes from ends with load. On a refusal
// mod is null and message holds the reason.
struct folder_load {
  mod_ptr mod;
  std::string message;
};

// Hands the new mod straight to its owning pointer, so it is freed with the result. What the load
// prints is captured and dropped; googletest allows one capture of standard error at a time, so
// callers must not have one open here.
folder_load load(const std::string &path, int32_t game = 1) {
  char message[512] = "";
  testing::internal::CaptureStderr();
  kestrin_mod *mod = kestrin_mod_folder_load(path.c_str(), game, nullptr, 0, message, sizeof message);
  testing::internal::GetCapturedStderr();
  return {mod_ptr(mod), message};
}

TEST(ModFolder, ReadsTheLuaFilesOfAFolderAndIgnoresTheOthers) {
  temp_dir dir("mod-folder");
  // The name uses each kind of character a mod's directory may have: a-z, a digit, - and _.
  const std::string folder = dir.file("my_mod-2");
  // The require makes the load succeed only if shop.lua was read as well.
  write_text(folder + "/main.lua", "require('shop')\nmod.description('A shop')\n");
  write_text(folder + "/shop.lua", "return true\n");
  write_text(folder + "/notes", "not Lua");
  // The suffix is matched by case. Were this file or one of the next two run, its error would
  // refuse the load.
  write_text(folder + "/OLD.LUA", "error('never run')");
  write_text(folder + "/.hidden.lua", "error('never run')");
  write_text(folder + "/sub/x.lua", "error('never run')");
  const folder_load loaded = load(folder + "/");  // a trailing slash is no part of the name
  ASSERT_TRUE(loaded.mod) << loaded.message;
  EXPECT_EQ(loaded.mod->file_count, 2u);
  EXPECT_STREQ(loaded.mod->name, "my_mod-2");
  EXPECT_STREQ(kestrin_mod_description(loaded.mod.get()), "A shop");
  // rfind from position 0 can match only at the start, so this tests for the prefix "my_mod-2@".
  EXPECT_EQ(std::string(kestrin_mod_identity(loaded.mod.get())).rfind("my_mod-2@", 0), 0u);

  // The same files in a folder of another name: another identity.
  const std::string other = dir.file("other");
  // copy_file creates no directories, so the target folder must exist first.
  std::filesystem::create_directories(other);
  for (const char *name : {"main.lua", "shop.lua"}) std::filesystem::copy_file(folder + "/" + name, other + "/" + name);
  const folder_load copy = load(other);
  ASSERT_TRUE(copy.mod) << copy.message;
  const std::string identity = kestrin_mod_identity(loaded.mod.get());
  const std::string copied = kestrin_mod_identity(copy.mod.get());
  EXPECT_NE(identity, copied);
  // From the @ on, the identity depends on the files and not on the folder's name.
  EXPECT_EQ(identity.substr(identity.find('@')), copied.substr(copied.find('@')));
}

TEST(ModFolder, RefusesWhatItCannotReadWithTheFilesPath) {
  temp_dir dir("mod-folder");
  const std::string missing = dir.file("missing");
  EXPECT_EQ(load(missing).message, "cannot open the mod directory " + missing + ": No such file or directory");
  // A folder that is a link to itself: another sentence, with its reason.
  const std::string loop = dir.file("loop");
  // A relative target is resolved from the link's own directory, so "loop" leads back to the link.
  std::filesystem::create_symlink("loop", loop);
  EXPECT_EQ(load(loop).message, "cannot open the mod directory " + loop + ": Too many levels of symbolic links");
  const std::string plain = dir.file("plain");
  write_text(plain, "not a folder");
  EXPECT_EQ(load(plain).message, "cannot open the mod directory " + plain + ": Not a directory");

  const std::string large = dir.file("large");
  // One byte over the limit, the smallest size that is refused.
  write_text(large + "/main.lua", std::string(kestrin_mod_file_size_limit + 1, '-'));
  EXPECT_EQ(load(large).message, "cannot read " + large + "/main.lua: it holds more than 1 MiB");
  // 50 MB, refused by its size at once.
  std::filesystem::resize_file(large + "/main.lua", 50000000);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(load(large).message, "cannot read " + large + "/main.lua: it holds more than 1 MiB");
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  const std::string itself = dir.file("itself");
  std::filesystem::create_directories(itself);
  std::filesystem::create_symlink("main.lua", itself + "/main.lua");
  EXPECT_EQ(load(itself).message, "cannot read " + itself + "/main.lua: Too many levels of symbolic links");
  const std::string folder = dir.file("folder");
  std::filesystem::create_directories(folder + "/main.lua");
  EXPECT_EQ(load(folder).message, "cannot read " + folder + "/main.lua: it is a folder");
  // Exactly the limit: 2 dashes plus limit - 2 more. They form a single Lua comment, so the mod
  // loads and does nothing.
  write_text(large + "/main.lua", "--" + std::string(kestrin_mod_file_size_limit - 2, '-'));
  EXPECT_TRUE(load(large).mod);

  // A FIFO, and a link to one, are no regular files: refused at once, never waited on.
  const std::string fifo = dir.file("fifo");
  // An empty main.lua leaves x.lua as the one cause for refusal, and writing it creates the folder
  // that mkfifo needs.
  write_text(fifo + "/main.lua", "");
  ASSERT_EQ(mkfifo((fifo + "/x.lua").c_str(), 0600), 0);
  EXPECT_EQ(load(fifo).message, "cannot read " + fifo + "/x.lua: it is not a plain file");
  const std::string linked = dir.file("linked");
  write_text(linked + "/main.lua", "");
  std::filesystem::create_symlink(fifo + "/x.lua", linked + "/y.lua");
  // The message names the link inside the mod's folder, not the FIFO it leads to.
  EXPECT_EQ(load(linked).message, "cannot read " + linked + "/y.lua: it is not a plain file");
  const std::string device = dir.file("device");
  write_text(device + "/main.lua", "");
  std::filesystem::create_symlink("/dev/zero", device + "/z.lua");
  EXPECT_EQ(load(device).message, "cannot read " + device + "/z.lua: it is not a plain file");

  const std::string many = dir.file("many");
  // Files f0 to f64 pass the folder's own limit. Without f64 there are 64, which the folder
  // reading accepts, and the mod's lower limit of 32 refuses them with another message.
  for (int i = 0; i < 65; ++i) write_text(many + "/f" + std::to_string(i) + ".lua", "");
  EXPECT_EQ(load(many).message, many + ": too many files");
  std::filesystem::remove(many + "/f64.lua");
  EXPECT_EQ(load(many).message, "mod many: a mod has at most 32 files");

  const std::string named = dir.file("My-Mod");
  write_text(named + "/main.lua", "");
  EXPECT_EQ(load(named).message, "a mod's directory is named with a-z, 0-9, - and _ (My-Mod)");
}

TEST(ModFolderList, RowsForTheFoldersInNameOrderWithTheRefusalOfTheGameAsked) {
  temp_dir dir("mod-list");
  const std::string mods = dir.path.string();
  write_text(mods + "/notes", "a file, not a mod");
  write_text(mods + "/.hidden/main.lua", "");
  // A name of 64 characters gets no row, like the plain file and the hidden folder above.
  write_text(mods + "/" + std::string(64, 'l') + "/main.lua", "");
  write_text(mods + "/shop/main.lua",
             "mod.description('A shop by the sea')\n"
             "mod.house('shop', { ages = { room = '0/48', col = 2, row = 1 } })\n"
             "mod.house('stall', { ages = { room = '0/49', col = 2, row = 1 }, seasons = { room = '0/10', col = 1,"
             " row = 1 } })\n");
  // The description comes after the check, so a load for Seasons stops before setting it and its
  // row has an empty one.
  write_text(mods + "/ages_only/main.lua",
             "if game.name == 'seasons' then error('this mod plays in Ages') end\nmod.description('Ages')\n");
  write_text(mods + "/piped/main.lua", "");
  ASSERT_EQ(mkfifo((mods + "/piped/x.lua").c_str(), 0600), 0);

  kestrin_mod_folder_row rows[8];
  testing::internal::CaptureStderr();
  const uint32_t ages = kestrin_mod_folder_list(mods.c_str(), 1, rows, 8);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(ages, 3u);
  EXPECT_STREQ(rows[0].name, "ages_only");
  EXPECT_STREQ(rows[0].description, "Ages");
  EXPECT_STREQ(rows[0].refusal, "");
  EXPECT_STREQ(rows[1].name, "piped");
  EXPECT_EQ(std::string(rows[1].refusal), "Refused: cannot read " + mods + "/piped/x.lua: it is not a plain file");
  EXPECT_STREQ(rows[2].name, "shop");
  EXPECT_STREQ(rows[2].description, "A shop by the sea");
  // Both games' houses are counted though Ages was asked: shop and stall make 2 for Ages, stall
  // alone 1 for Seasons.
  EXPECT_EQ(rows[2].houses_ages, 2);
  EXPECT_EQ(rows[2].houses_seasons, 1);

  testing::internal::CaptureStderr();
  const uint32_t seasons = kestrin_mod_folder_list(mods.c_str(), 2, rows, 2);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(seasons, 2u);  // the capacity
  EXPECT_STREQ(rows[0].description, "");
  EXPECT_EQ(std::string(rows[0].refusal), "Refused: mod ages_only: main.lua:1: this mod plays in Ages");
  EXPECT_STREQ(rows[1].name, "piped");

  EXPECT_EQ(kestrin_mod_folder_list((mods + "/missing").c_str(), 1, rows, 8), 0u);
}

// Lists through the cache and answers the loads made, each mod printing one line a load.
struct kept_listing {
  // The 8 must match the capacity that list_kept passes.
  std::vector<kestrin_mod_folder_row> rows = std::vector<kestrin_mod_folder_row>(8);
  uint32_t count = 0;
  size_t loads = 0;
};

kept_listing list_kept(kestrin_mod_folder_cache *cache, const std::string &directory, int32_t game, int load) {
  kept_listing out;
  testing::internal::CaptureStderr();
  out.count = kestrin_mod_folder_list_kept(cache, directory.c_str(), game, out.rows.data(), 8, load);
  const std::string printed = testing::internal::GetCapturedStderr();
  // Counts the word in all captured output, so no mod's name or message in this test may contain
  // "loading".
  for (size_t at = printed.find("loading"); at != std::string::npos; at = printed.find("loading", at + 1)) ++out.loads;
  return out;
}

// Through the cache a mod is loaded once for each game while its files stay the same; listing the other game
// or again loads nothing, a changed file loads that mod alone again, and a listing without loads runs no mod.
TEST(ModFolder, AKeptListingLoadsAModOncePerGameUntilItsFilesChange) {
  temp_dir dir("mod-list-kept");
  const std::string mods = dir.file("mods");
  const std::string main = "print('loading') mod.description('for ' .. game.name)\n"
                           "if game.name == 'ages' then mod.house('h', { ages = { room = '0/48', col = 2, row = 1 } }) "
                           "end\n";
  write_text(mods + "/alpha/main.lua", main);
  write_text(mods + "/bravo/main.lua", main + "if game.name == 'seasons' then error('no') end\n");
  kestrin_mod_folder_cache *cache = kestrin_mod_folder_cache_create();
  ASSERT_NE(cache, nullptr);
  const kept_listing ages = list_kept(cache, mods, 1, 1);
  // Two mods times two games: the first listing loads for both games at once. bravo's refused load
  // counts too, since it prints before its error.
  EXPECT_EQ(ages.loads, 4u);
  ASSERT_EQ(ages.count, 2u);
  const kept_listing seasons = list_kept(cache, mods, 2, 1);
  EXPECT_EQ(seasons.loads, 0u);
  // The rows are those of a listing without the cache.
  for (const auto &[game, listed] : {std::pair{1, &ages}, std::pair{2, &seasons}}) {
    std::vector<kestrin_mod_folder_row> plain(8);
    testing::internal::CaptureStderr();
    ASSERT_EQ(kestrin_mod_folder_list(mods.c_str(), game, plain.data(), 8), 2u);
    testing::internal::GetCapturedStderr();
    for (uint32_t i = 0; i < 2; ++i) {
      EXPECT_STREQ(listed->rows[i].name, plain[i].name);
      EXPECT_STREQ(listed->rows[i].description, plain[i].description);
      EXPECT_STREQ(listed->rows[i].refusal, plain[i].refusal);
      EXPECT_EQ(listed->rows[i].houses_ages, plain[i].houses_ages);
      EXPECT_EQ(listed->rows[i].houses_seasons, plain[i].houses_seasons);
    }
  }
  EXPECT_STREQ(seasons.rows[1].refusal, "Refused: mod bravo: main.lua:3: no");
  EXPECT_EQ(list_kept(cache, mods, 1, 1).loads, 0u);

  write_text(mods + "/bravo/main.lua", main);
  const kept_listing changed = list_kept(cache, mods, 2, 1);
  // bravo once for each game; alpha's unchanged files add nothing.
  EXPECT_EQ(changed.loads, 2u);
  EXPECT_STREQ(changed.rows[1].refusal, "");
  EXPECT_STREQ(changed.rows[1].description, "for seasons");

  write_text(mods + "/charlie/main.lua", main);
  // With load 0 the directory is still read, so charlie gets a row with its name but no
  // description, while alpha's row comes from the cache.
  const kept_listing paused = list_kept(cache, mods, 1, 0);
  EXPECT_EQ(paused.loads, 0u);
  ASSERT_EQ(paused.count, 3u);
  EXPECT_STREQ(paused.rows[0].description, "for ages");
  EXPECT_STREQ(paused.rows[2].name, "charlie");
  EXPECT_STREQ(paused.rows[2].description, "");
  kestrin_mod_folder_cache_free(cache);
}

}  // namespace mod_folder_test
