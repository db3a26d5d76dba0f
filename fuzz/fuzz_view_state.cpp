// Fuzz target: the view's savestate block. A view on the fake core at one of the view's sizes and camera profiles,
// its camera holding walked axis states and shown offsets, is handed an arbitrary block: the surface it records,
// the log's and the player's sentences, the check and the load. Only a block whose layout holds records a surface
// or is a Display obstacle. The check and the load agree: a load succeeds exactly when the check passes, the
// surface is the view's own and a horizontal state with Link's fix is in the fake game's area kind. A refused load
// must leave the camera and the view's memory of earlier frames as they were; an accepted one must leave states
// the camera could write again and the observer can go on from, with the frame count after the horizontal one's.
//
// Input: the first byte picks the size (bits 0-2), the camera profile (bits 3-4, 3 taken as 0) and the far facts (bits
// 5-7), the rest is the block.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/camera_model.h"
#include "support/fake_guest.h"
#include "view/view.h"
#include "view/view_state.h"

namespace {

constexpr uint32_t sizes[8][2] = {{256, 144}, {213, 160}, {384, 216}, {320, 240},
                                  {480, 270}, {480, 360}, {412, 360}, {426, 320}};
// In the horizontal axis record: the flag of Link's fix and the area kind plus 1.
constexpr size_t horizontal_fix = kestrin::test::e11_record_fix, horizontal_kind = kestrin::test::e11_record_kind;

struct fixture {
  kestrin::test::FakeGuest guest;
  std::array<kestrin_enhanced_view *, 8> views{};
  kestrin_enhanced_view *view(uint32_t which) {
    if (!views[which]) {
      views[which] = kestrin_enhanced_view_start(guest.core, guest.guest, nullptr, 0);
      if (!views[which]) std::abort();
      kestrin_enhanced_view_set_size(views[which], uint64_t{sizes[which][1]} << 32 | sizes[which][0]);
    }
    return views[which];
  }
};

struct snapshot {
  uint8_t horizontal[kestrin_e11_record_size], vertical[kestrin_e11_record_size];
  uint32_t profile, frame;
  kestrin_enhanced_shown_offset offsets[2];
  kestrin_enhanced_observer observer;
  uint32_t generation;
};

snapshot take(const kestrin_enhanced_view *view) {
  snapshot s{};
  const kestrin_enhanced_camera *camera = kestrin_enhanced_view_camera(view);
  if (kestrin_e11_state_record(kestrin_enhanced_camera_state(camera), s.horizontal) != 0 ||
      kestrin_e11_state_record(kestrin_enhanced_camera_state_vertical(camera), s.vertical) != 0) {
    std::abort();  // the camera holds only states it can write
  }
  s.profile = kestrin_enhanced_camera_profile(camera);
  s.frame = view->frame;
  kestrin_enhanced_camera_shown_offsets(camera, &s.offsets[0], &s.offsets[1]);
  std::memcpy(&s.observer, &view->observer, sizeof s.observer);
  s.generation = view->cache.generation;
  return s;
}

// The view as a running game leaves it: walked states, shown offsets and an observer that counted rooms.
void prepare(kestrin_enhanced_view *view, uint32_t profile) {
  kestrin_enhanced_camera *camera = kestrin_enhanced_view_camera(view);
  kestrin_enhanced_view_set_camera_profile(view, profile);
  static std::array<kestrin_e11_state, 8> walked{};  // horizontal and vertical of each profile, made once
  static std::array<bool, 4> made{};
  if (!made[profile]) {
    const kestrin_e11_config config = *kestrin_enhanced_camera_config(camera);
    walked[profile * 2] = kestrin::test::e11_walked(config, 12);
    walked[profile * 2 + 1] = kestrin::test::e11_walked(config, 5, 9, "ages-y");
    made[profile] = true;
  }
  const kestrin_e11_state &h = walked[profile * 2], &v = walked[profile * 2 + 1];
  kestrin_enhanced_camera_set_state(camera, &h, &v);
  const kestrin_enhanced_shown_offset oh{1, 7, h.epoch, h.restarts, 1, 300}, ov{0, 0, 0, 0, 0, INT32_MIN};
  kestrin_enhanced_camera_set_shown_offsets(camera, &oh, &ov);
  view->frame = 4000;
  view->observer.room_counter = 77;
  view->observer.group = 2;
  view->observer.screen_column = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static fixture f;
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  kestrin_enhanced_view *view = f.view(pick & 7);
  prepare(view, ((pick >> 3) & 3) % 3 + 1);
  const uint8_t *block = data + 1;
  const size_t length = size - 1;

  uint32_t width = 1, height = 1;
  const int laid_out = kestrin_enhanced_view_state_surface(block, length, &width, &height);
  if (!laid_out && (width != 0 || height != 0)) std::abort();  // a broken block records no surface
  const bool own = laid_out && width == view->width && height == view->height;
  char log[320], player[256];
  const int obstacle = kestrin_enhanced_view_check_state(view, block, length, log, sizeof log);
  if ((obstacle != 0) != (laid_out && !own)) std::abort();
  const kestrin_enhanced_far_facts facts{(pick >> 5) & 1u, (pick >> 6) & 1u, (pick & 0x80) ? 1280u : 1920u, 960u,
                                         (pick >> 5) & 2u};
  kestrin_enhanced_view_state_message(view, block, length, (pick & 0x20) ? &facts : nullptr, player, sizeof player);
  if (std::strlen(log) >= sizeof log || std::strlen(player) >= sizeof player) std::abort();
  if ((player[0] != '\0') != (laid_out && !own)) std::abort();

  const snapshot before = take(view);
  const int valid = kestrin_enhanced_view_state_valid(view, block, length);
  if (valid && !laid_out) std::abort();
  const snapshot checked = take(view);
  if (std::memcmp(&before, &checked, sizeof before) != 0) std::abort();  // the check changes nothing
  // The fake game's area kind, and whether the block's horizontal state has Link's fix in another one.
  const uint64_t kind = kestrin_enhanced_observer_next_epoch(f.guest.guest, &view->observer, 8) % 8;
  const bool elsewhere = valid && block[horizontal_fix] == 1 && block[horizontal_kind] != kind + 1;
  const bool loaded = kestrin_enhanced_view_load_state(view, block, length) == 0;
  if (loaded != (valid && own && !elsewhere)) std::abort();
  if (!loaded) {
    const snapshot after = take(view);
    if (std::memcmp(&before, &after, sizeof before) != 0) std::abort();  // a refusal changes nothing
    return 0;
  }
  take(view);  // the restored states are ones the camera can write again
  const kestrin_enhanced_camera *camera = kestrin_enhanced_view_camera(view);
  const kestrin_e11_state *horizontal = kestrin_enhanced_camera_state(camera);
  if (!kestrin_enhanced_observer_can_resume(horizontal) ||
      !kestrin_enhanced_observer_can_resume(kestrin_enhanced_camera_state_vertical(camera)))
    std::abort();
  if (horizontal->has_link_x && (horizontal->epoch % 8 != kind || view->frame != horizontal->ordinal + 1)) std::abort();
  uint8_t out[kestrin_enhanced_view_block_max];
  size_t written = 0;
  if (kestrin_enhanced_view_save_state(view, out, sizeof out, &written) != 0) std::abort();
  return 0;
}
