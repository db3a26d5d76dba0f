// A games host over fresh settings in a temporary settings folder, with every file of the two Oracles and
// their fan games counted as the release it stands for (support/game_files.h), for the games host's tests:
//
//   kestrin::test::games_world w;
//   w.set(w.settings->rom[0], w.put("Ages.gbc", w.ages));
//   w.refresh();                       // stderr kept in w.log
//   EXPECT_EQ(w.game(0).rom_state, 1);
//
// Dates are read in UTC.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "launcher/home_games.h"
#include "session/session_options.h"
#include "session/settings.h"
#include "support/game_files.h"
#include "support/temp_dir.h"

namespace kestrin::test {

inline std::vector<uint8_t> with_byte(std::vector<uint8_t> image, size_t at, uint8_t value) {
  image[at] = value;
  return image;
}

// Sets the file's modification time (seconds since 1970 and nanoseconds).
inline void set_file_time(const std::string &path, time_t seconds, long nanoseconds = 0) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct games_world {
  using bytes = std::vector<uint8_t>;
  temp_dir dir{"kestrin-games"};
  known_releases known;
  bytes ages = oracle_rom(Game::ages, 1);
  bytes seasons = oracle_rom(Game::seasons, 2);
  bytes ages_eu = oracle_rom(Game::ages, 3);
  bytes seasons_eu = oracle_rom(Game::seasons, 4);
  bytes kinomi = with_byte(ages, 0x9000, 5);
  bytes moonrise = with_byte(ages, 0x9000, 3);
  bytes temple = with_byte(seasons, 0x9000, 4);
  std::unique_ptr<kestrin_settings> settings = std::make_unique<kestrin_settings>();
  kestrin_session_options options{};
  std::unique_ptr<kestrin_home_games> games = std::make_unique<kestrin_home_games>();
  kestrin_home_host host{};
  std::unique_ptr<kestrin_home> home = std::make_unique<kestrin_home>();
  std::string log, toast;  // the last operation's stderr and message

  games_world() {
    setenv("TZ", "UTC", 1);
    tzset();
    known.add(ages, 1, 1);
    known.add(seasons, 2, 2);
    known.add(ages_eu, 1, 6);
    known.add(seasons_eu, 2, 7);
    known.add(kinomi, 1, 5);
    known.add(moonrise, 1, 3);
    known.add(temple, 2, 4);
    kestrin_settings_defaults(settings.get());
    std::snprintf(settings->path, sizeof settings->path, "%s", dir.file("settings.txt").c_str());
    kestrin_session_defaults(&options);
    games->settings = settings.get();
    games->options = &options;
    kestrin_home_games_host(games.get(), &host);
    kestrin_home_init(home.get());
  }
  ~games_world() { kestrin_home_games_end(games.get()); }
  games_world(const games_world &) = delete;
  games_world &operator=(const games_world &) = delete;

  std::string put(const std::string &name, const bytes &data) const { return dir.write(name, data); }
  std::string put_text(const std::string &name, const std::string &text) const {
    return dir.write(name, bytes(text.begin(), text.end()));
  }
  std::string put_ages() const { return put("Oracle of Ages (USA).gbc", ages); }
  std::string put_seasons() const { return put("Oracle of Seasons (USA).gbc", seasons); }
  std::string put_patch(const std::string &name, const bytes &base, const bytes &image) const {
    return put(name, bps_patch(base, image));
  }
  static void set(char (&field)[kestrin_settings_path_size], const std::string &path) {
    std::snprintf(field, sizeof field, "%s", path.c_str());
  }
  // settings.txt holding this text, read as the program reads it at its start.
  void settings_file(const std::string &text) {
    put_text("settings.txt", text);
    kestrin_settings_load(settings.get());
  }

  void refresh() {
    testing::internal::CaptureStderr();
    host.refresh(host.context, home.get(), nullptr);
    log = testing::internal::GetCapturedStderr();
  }
  int32_t drop(const std::string &path, int32_t game) {
    char message[256] = "untouched";
    testing::internal::CaptureStderr();
    const int32_t hero = host.drop(host.context, path.c_str(), game, message, sizeof message);
    log = testing::internal::GetCapturedStderr();
    toast = message;
    return hero;
  }
  void file_chosen(int32_t game, int32_t kind, int32_t state, const std::string &path, int copied) {
    char message[256] = "untouched";
    testing::internal::CaptureStderr();
    host.file_chosen(host.context, game, kind, state, path.c_str(), copied, message, sizeof message);
    log = testing::internal::GetCapturedStderr();
    toast = message;
  }
  // Stores the home's choices; the toast a failure shows goes into toast.
  int store() {
    char message[kestrin_home_message_size] = "";
    const int answer = host.store(host.context, home.get(), message, sizeof message);
    toast = message;
    return answer;
  }

  std::string stored() const {
    const bytes data = read_bytes(settings->path);
    return {data.begin(), data.end()};
  }
  // Whether settings.txt holds this line whole.
  bool stored_line(const std::string &line) const {
    return ("\n" + stored()).find("\n" + line + "\n") != std::string::npos;
  }
  const kestrin_home_game_state &game(int32_t index) const { return home->games[index]; }
};

}  // namespace kestrin::test
