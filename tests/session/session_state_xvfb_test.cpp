// A damaged savestate loaded from the pause menu in a real X11 window of a private Xvfb server, as a player meets
// it: the fixture world started in Enhanced (far) by the real games host in the launcher's window, F5 pressed
// while Link walks, one byte of the savestate's camera block changed (the "SIZE" tag, which once read as a block
// taken in Near), then the next start's Escape and the menu's Load state. The game goes on from the savestate with
// its camera restarted, Display's view stays far in settings.txt, and the window is read back with xwd a second
// after the load, written to the gallery as damaged-savestate-window. Skipped only when Xvfb is not installed.
#include "launcher_world_kit.h"

#include "game/whole_file.h"
#include "guest/guest.h"
#include "view/view.h"
#include "support/gallery_picture.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kestrin::test {
namespace session_state_xvfb {

using namespace launcher_game;

constexpr const char *window_name = "The Kestrin Project";
constexpr size_t size_tag = 624;  // in a far view's block of 644 bytes: after the two axis records and "LOOP"

// The savestate's field 6 (the view's block): where it begins and its length.
bool view_block_of(const std::vector<uint8_t> &state, size_t *at, size_t *length) {
  size_t pos = 13;
  for (int field = 1; field <= 6; ++field) {
    if (pos + 4 > state.size()) return false;
    const size_t n = state[pos] | state[pos + 1] << 8 | state[pos + 2] << 16 | size_t{state[pos + 3]} << 24;
    if (field == 6) {
      *at = pos + 4;
      *length = n;
      return pos + 4 + n <= state.size();
    }
    pos += 4 + n;
  }
  return false;
}

TEST(SessionStateXvfbTest, ADamagedCameraBlockLoadedFromTheMenuLetsTheGameGoOnAndKeepsDisplay) {
  const std::string program = find_program("Xvfb");
  if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
  sdl_test::keep_system_libraries();
  xvfb_display server(program, "1920x1080x24");
  ASSERT_TRUE(server.running()) << "Xvfb did not start";
  WorldStart start;
  start.status_bar = true;
  start.objects = true;  // Link and the enemies drawn
  start.sprites = true;
  enhanced_world e(start);
  ASSERT_TRUE(e.ready) << e.fixture.error << e.w.why;
  e.w.settings->window_scale = 2;
  e.w.settings->view = 2;  // far
  ASSERT_EQ(kestrin_settings_store(e.w.settings.get()), 1);
  window win;
  ASSERT_TRUE(win.ok()) << SDL_GetError();
  ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  SDL_ShowWindow(win.sdl);
  SDL_SyncWindow(win.sdl);

  // The first start: Link walks down, F5 on the way.
  std::string state_path;
  e.w.frames.at[10] = [&](kestrin_session *s) {
    state_path = s->state_path;
    sdl_test::push_key(SDLK_DOWN, true);
  };
  e.w.frames.at[40] = [](kestrin_session *) { push_key_press(SDLK_F5); };
  e.w.frames.at[50] = [](kestrin_session *) { sdl_test::push_key(SDLK_DOWN, false); };
  e.w.options.frames = 60;
  const start_result saved = e.w.start(win);
  ASSERT_EQ(saved.answer, 0) << saved.message << saved.log;
  ASSERT_TRUE(saved.has_line("kestrin: state saved to " + state_path)) << saved.log;

  // One byte of the camera block's "SIZE" tag changed.
  std::vector<uint8_t> state = read_bytes(state_path);
  size_t at = 0, length = 0;
  ASSERT_TRUE(view_block_of(state, &at, &length));
  ASSERT_EQ(length, 644u);
  ASSERT_EQ(std::string(state.begin() + static_cast<long>(at + size_tag),
                        state.begin() + static_cast<long>(at + size_tag + 4)),
            "SIZE");
  state[at + size_tag] = 'X';
  ASSERT_TRUE(write_bytes(state_path, state));

  // The second start: Escape, Load state; a second of play after it, then the window read back.
  xwd_image shot;
  bool shot_taken = false;
  std::vector<uint64_t> pictures;  // the view's picture at each frame of the second after the load
  std::vector<int> link_x;         // Link's pixel across his room, at each frame of it
  e.w.frames = {};
  e.w.frames.at[30] = [](kestrin_session *) { push_escape(); };
  e.w.pauses.push_back([](kestrin_pause *pause, const kestrin_pause_callbacks &) { push_menu(open_item(pause, 12)); });
  for (uint32_t f = 32; f <= 91; ++f) {
    e.w.frames.at[f] = [&, f](kestrin_session *s) {
      if (f == 32) sdl_test::push_key(SDLK_RIGHT, true);
      const size_t n = size_t{kestrin_enhanced_view_width(s->view)} * kestrin_enhanced_view_height(s->view) * 4;
      pictures.push_back(kestrin_guest_hash(kestrin_enhanced_view_surface(s->view), n, 0));
      link_x.push_back(kestrin_guest_wram(s->guest, 1)[world_link_x + 1 - 0xD000]);
      if (f == 91) shot_taken = shoot_window(server.display(), window_name, &shot);
    };
  }
  e.w.options.frames = 100;
  const start_result loaded = e.w.start(win);
  EXPECT_EQ(loaded.answer, 0) << loaded.message << loaded.log;  // no restart asked
  EXPECT_TRUE(loaded.has_line("kestrin: state loaded from " + state_path)) << loaded.log;
  EXPECT_TRUE(loaded.has_line("kestrin: the savestate carries no usable Enhanced camera state; the camera restarts"))
      << loaded.log;
  EXPECT_EQ(loaded.log.find("taken in"), std::string::npos) << loaded.log;
  EXPECT_EQ(e.w.settings->view, 2u);
  const std::vector<uint8_t> settings = read_bytes(e.w.settings->path);
  EXPECT_NE(std::string(settings.begin(), settings.end()).find("\nview=far\n"), std::string::npos);
  // The game goes on: Link walks right through the second after the load, drawn in the view's picture.
  ASSERT_EQ(pictures.size(), 60u);
  EXPECT_GT(std::set<int>(link_x.begin(), link_x.end()).size(), 30u);
  EXPECT_GT(std::set<uint64_t>(pictures.begin(), pictures.end()).size(), 30u);
  ASSERT_TRUE(shot_taken) << "the game's window cannot be read back";

  const gallery_folder gallery(KESTRIN_GALLERY_DIR);
  const std::string base = gallery.base("damaged-savestate-window");
  EXPECT_EQ(kestrin_session_write_ppm(&kestrin_file_ops_system, (base + ".ppm").c_str(), shot.pixels.data(), shot.width,
                                      shot.height, shot.width),
            1);
  EXPECT_EQ(gallery.png_of(base), 0);
}

}  // namespace session_state_xvfb
}  // namespace kestrin::test
