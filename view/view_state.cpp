// The view's savestate block: writing, the surface check and its sentences, restoring the camera (against the
// running configuration, then the profiles' defaults) and forgetting the view's earlier frames.
#include "view/view_state.h"

#include "core/message.h"
#include "game/bytes.h"
#include "view/compositor.h"
#include "view/view.h"
#include "view/view_cache.h"
#include "view/view_tint.h"
#include "world/objects.h"
#include "world/sprites.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace {

using kestrin::game::le16;
using kestrin::game::le32;
using kestrin::game::put_le16;
using kestrin::game::put_le32;

constexpr size_t axis_size = kestrin_e11_record_size;
constexpr size_t loop_at = 2 * axis_size, loop_size = 12, size_size = 8, show_size = 12;
constexpr size_t size_at = loop_at + loop_size;
constexpr uint32_t no_offset = 0x80000000u;
// The loop counts a game can reach: whole room widths or heights scrolled from the placing room without the
// room changing, which on a map of at most 16 by 16 rooms is at most 15 either way.
constexpr int32_t loop_reach = 15;

struct surface {
  uint32_t width, height;
  int view;    // 0 near, 1 medium, 2 far; -1 unknown
  int aspect;  // 0 16:9, 1 4:3
  int fitted;  // the far view fitted to the screen
};

// clang-format off
constexpr std::array<surface, 8> known{{
    {256, 144, 0, 0, 0}, {213, 160, 0, 1, 0}, {384, 216, 1, 0, 0}, {320, 240, 1, 1, 0},
    {480, 270, 2, 0, 0}, {480, 360, 2, 1, 0}, {412, 360, 2, 1, 1}, {426, 320, 2, 1, 1},
}};
constexpr const char *view_words[] = {"near", "medium", "far"};
constexpr const char *view_names[] = {"Near", "Medium", "Far"};
constexpr const char *aspect_words[] = {"16:9", "4:3"};
// clang-format on

surface surface_of(uint32_t width, uint32_t height) {
  for (const surface &s : known) {
    if (s.width == width && s.height == height) return s;
  }
  return {width, height, -1, 0, 0};
}

void surface_words(const surface &s, char *out, size_t size) {
  if (s.view < 0) {
    kestrin_message_set(out, size, "a surface of %ux%u", s.width, s.height);
  } else if (s.fitted) {
    kestrin_message_set(out, size, "the far view fitted to the screen, %ux%u", s.width, s.height);
  } else {
    kestrin_message_set(out, size, "the %s view, %ux%u in %s", view_words[s.view], s.width, s.height,
                        aspect_words[s.aspect]);
  }
}

bool tag_at(const uint8_t *block, size_t at, const char *tag) { return std::memcmp(block + at, tag, 4) == 0; }

// The length and its tags: 306 and 612 carry none; 624 "LOOP"; 632 "LOOP" and "SIZE"; 636 "LOOP" and "SHOW"
// at 624; 644 "LOOP", "SIZE" and "SHOW" at 632.
bool layout_valid(const uint8_t *block, size_t length) {
  switch (length) {
    case axis_size:
    case loop_at:
      return true;
    case size_at:
      return tag_at(block, loop_at, "LOOP");
    case size_at + size_size:
      return tag_at(block, loop_at, "LOOP") && tag_at(block, size_at, "SIZE");
    case size_at + show_size:
      return tag_at(block, loop_at, "LOOP") && tag_at(block, size_at, "SHOW");
    case size_at + size_size + show_size:
      return tag_at(block, loop_at, "LOOP") && tag_at(block, size_at, "SIZE") &&
             tag_at(block, size_at + size_size, "SHOW");
    default:
      return false;
  }
}

bool own_surface(const kestrin_enhanced_view *view, const surface &recorded) {
  return recorded.width == view->width && recorded.height == view->height;
}

// The surface of a block whose layout holds, when it is not the view's own: a block that breaks its layout is no
// Display obstacle, whatever it records (its load falls back).
bool other_surface(const kestrin_enhanced_view *view, const uint8_t *block, size_t length, surface &recorded) {
  uint32_t width = 0, height = 0;
  if (!kestrin_enhanced_view_state_surface(block, length, &width, &height)) return false;
  recorded = surface_of(width, height);
  return !own_surface(view, recorded);
}

// The hint that ends the log's sentence.
const char *log_hint(const surface &recorded, const surface &current, char *out, size_t size) {
  if (recorded.view < 0 || current.view < 0 || recorded.view != current.view) return "";
  if (!recorded.fitted) {
    if (current.fitted && recorded.aspect == 1) return "; far=fixed in the settings shows that surface";
    kestrin_message_set(out, size, "; aspect=%s in the settings shows that surface", aspect_words[recorded.aspect]);
    return out;
  }
  if (!current.fitted)
    return "; far=screen and aspect=auto in the settings show that surface on the screen it was taken on";
  return "";
}

// The far view fitted to the whole screen, no margin taken off.
surface far_on_screen(uint32_t screen_width, uint32_t screen_height) {
  const uint64_t long_side = std::max(screen_width, screen_height);
  const uint64_t short_side = std::min(screen_width, screen_height);
  const bool four_three = short_side > 0 && static_cast<float>(long_side) / static_cast<float>(short_side) < 1.5555556f;
  uint32_t width = 0, height = 0;
  kestrin_enhanced_far_fit(480, four_three ? 360 : 270, long_side, short_side, &width, &height);
  return surface_of(width, height);
}

void fitted_message(const surface &recorded, const surface &current, const kestrin_enhanced_far_facts *facts,
                    char *message, size_t size) {
  const uint32_t w = recorded.width, h = recorded.height;
  const char *another = "Refused: taken in Far at %u×%u, fitted to another screen";
  if (current.fitted || facts == nullptr) {
    kestrin_message_set(message, size, another, w, h);
  } else if (facts->far_fixed) {
    kestrin_message_set(message, size,
                        "Refused: taken in Far at %u×%u, fitted to its screen: choose Fitted in Display › Picture › "
                        "Far size from the home screen",
                        w, h);
  } else if (facts->aspect_forced) {
    kestrin_message_set(message, size,
                        "Refused: taken in Far at %u×%u, fitted to its screen: aspect=auto in settings.txt shows it", w,
                        h);
  } else if (facts->margin_height != 0 && far_on_screen(facts->screen_width, facts->screen_height).width == w &&
             far_on_screen(facts->screen_width, facts->screen_height).height == h) {
    kestrin_message_set(message, size,
                        "Refused: taken in Far at %u×%u: choose Off in Display › Picture › Screen margin from the "
                        "home screen",
                        w, h);
  } else {
    kestrin_message_set(message, size, another, w, h);
  }
}

// ---- Restoring the camera.

struct restored {
  kestrin_e11_state horizontal, vertical;
  bool has_vertical;
  uint32_t profile;  // the camera's profile after the load
};

struct attempt {
  uint32_t against;    // the default profile tried; 0: the running configuration
  uint32_t switch_to;  // the profile the camera takes on success; 0 keeps its own
  uint32_t digest_of;  // the profile whose digest the states take; 0 keeps their own
};

// The vertical state goes on from where the horizontal one puts the observer and the frame count: with Link's fix
// it needs the horizontal state's fix and an epoch and ordinal not past the horizontal state's (else it would wait
// for them), and it starts afresh otherwise.
bool vertical_resumable(const kestrin_e11_state &vertical, const kestrin_e11_state &horizontal) {
  if (!kestrin_enhanced_observer_can_resume(&vertical)) return false;
  if (!vertical.has_link_x) return true;
  return horizontal.has_link_x && (vertical.epoch < horizontal.epoch ||
                                   (vertical.epoch == horizontal.epoch && vertical.ordinal <= horizontal.ordinal));
}

// An axis state names the axis whose observations it takes (none before its first): a state of another name
// would wait for observations the camera never makes, and the band would stand still for good.
bool own_axis(const kestrin_e11_state &state, const kestrin_enhanced_camera *camera, uint32_t axis) {
  return state.axis[0] == '\0' || std::strcmp(state.axis, kestrin_enhanced_camera_axis_name(camera, axis)) == 0;
}

// Tries one configuration: the horizontal record, then the vertical one (blocks of 612 bytes and more).
bool restore_with(const kestrin_enhanced_camera *camera, const kestrin_e11_config &config,
                  const kestrin_e11_config *digest_from, const uint8_t *block, size_t length, restored &out) {
  if (kestrin_e11_state_restore(block, &config, &out.horizontal) != 0 || !own_axis(out.horizontal, camera, 0)) {
    return false;
  }
  out.has_vertical = length >= loop_at && kestrin_e11_state_restore(block + axis_size, &config, &out.vertical) == 0 &&
                     own_axis(out.vertical, camera, 1) && vertical_resumable(out.vertical, out.horizontal);
  if (digest_from != nullptr) {
    std::memcpy(out.horizontal.config_digest, digest_from->digest, kestrin_e11_digest_size);
    std::memcpy(out.vertical.config_digest, digest_from->digest, kestrin_e11_digest_size);
  }
  return true;
}

// The running configuration first; under v5 the v4 default keeps the profile with v5's digest, else v1
// switches to profile 1; under v1 or v4 the v5 default, then v4's with v5's digest, switch to profile 2.
bool restore_axes(const kestrin_enhanced_camera *camera, const uint8_t *block, size_t length, restored &out) {
  const uint32_t running = kestrin_enhanced_camera_profile(camera);
  std::array<kestrin_e11_config, 4> defaults{};
  for (uint32_t p = 1; p <= 3; ++p) kestrin_e11_config_make(p, 256, &defaults[p]);
  const bool v5 = running == kestrin_camera_profile_v5;
  const std::array<attempt, 3> attempts =
      v5 ? std::array<attempt, 3>{{{0, 0, 0},
                                   {kestrin_camera_profile_v4, 0, running},
                                   {kestrin_camera_profile_v1, 1, 0}}}
         : std::array<attempt, 3>{{{0, 0, 0},
                                   {kestrin_camera_profile_v5, kestrin_camera_profile_v5, 0},
                                   {kestrin_camera_profile_v4, kestrin_camera_profile_v5, kestrin_camera_profile_v5}}};
  for (const attempt &a : attempts) {
    const kestrin_e11_config &config = a.against ? defaults[a.against] : *kestrin_enhanced_camera_config(camera);
    const kestrin_e11_config *digest_from = a.digest_of ? &defaults[a.digest_of] : nullptr;
    if (restore_with(camera, config, digest_from, block, length, out)) {
      out.profile = a.switch_to ? a.switch_to : running;
      return true;
    }
  }
  return false;
}

// A shown offset from the block, tied to its axis state. The block carries no last drawn coordinate or direction:
// Link's coordinate in the state stands for the one last drawn, and the residual the offset holds back gives the
// direction (a residual is held back only along it), so a restored offset is corrected as the saved one was.
kestrin_enhanced_shown_offset offset_of(uint32_t value, bool present, const kestrin_e11_state &state) {
  kestrin_enhanced_shown_offset r{0, 0, 0, 0, 0, INT32_MIN};
  if (!present || value == no_offset) return r;
  r.valid = 1;
  r.offset = static_cast<int32_t>(value);
  r.epoch = state.epoch;
  r.restarts = state.restarts;
  if (state.has_link_x) {
    r.last = static_cast<int32_t>(state.link_x >> 8);  // whole pixels, rounded down
    const int64_t residual = int64_t{r.last} * 256 - state.position - int64_t{r.offset} * 256;
    r.direction = (residual > 0) - (residual < 0);
  }
  return r;
}

// No entry of the game before the load stays: every entry dropped (which moves the generation on, so a run still
// under way on a lane is collected as stale), then cleared wholly (its settled-state buffer kept, empty).
void forget_neighbours(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_cache &cache = view->cache;
  ev_invalidate_all(view);
  if (cache.entries) {
    for (uint32_t i = 0; i < view->cache_capacity; ++i) {
      kestrin_enhanced_entry &entry = cache.entries[i];
      if (entry.in_use || entry.job_pending) ev_clear_entry(&entry);  // a free slot is cleared when taken
    }
  }
  cache.coarse_length = 0;
  cache.wanted_count = 0;
  view->jobs.blind_visit_known = 0;
  view->jobs.blind_sides_done = 0;
}

// The sub-pixel camera's frame-to-frame bookkeeping: the next frame is a gap (the band takes the camera's fraction
// at once), no shake hold and no layer fading out. Whether it is on or switching off stays.
void forget_subpixel(kestrin_subpixel_state &s) {
  s.seen = 0;
  s.hold = 0;
  s.band_shift_x = s.band_shift_y = s.band_remainder_x = s.band_remainder_y = 0;
  s.last_band_shift_x = s.last_band_shift_y = s.last_fraction_x = s.last_fraction_y = 0;
  s.layer_active = 0;
  s.layer_shift_x = s.layer_shift_y = s.layer_remainder_x = s.layer_remainder_y = 0;
  s.last_link_fraction_x = s.last_link_fraction_y = 0;
}

// What the view remembers of earlier frames, gone; the observer resumes in the room counted epoch / 8.
void forget_frames(kestrin_enhanced_view *view, uint64_t epoch) {
  kestrin_enhanced_observer_resume(&view->observer, epoch);
  kestrin_sprites_forget(view->live_sprites);
  kestrin_objects_forget(view->live_objects);
  view->mode = kestrin_enhanced_view_mode{};
  view->composed = kestrin_enhanced_view_frame{};
  kestrin_enhanced_view_map &map = view->map;
  std::memset(map.edges, 0, sizeof map.edges);
  map.edges_valid = 0;
  map.edges_group = map.edges_room = 0;
  map.left_hold = 0;
  map.left_room = 0;
  map.left_side = 0;
  map.maku_hold = map.maku_release = map.maku_wait = map.maku_pending = 0;
  map.maku_room = 0;
  map.last_side = map.side_seen = 0;
  map.remembered = 0;
  map.remembered_serial = 0;
  map.remembered_group = map.remembered_room = 0;
  view->animation_steps_owed = 0;
  ev_scroll_reset(view);
  ev_capture_forget(view);
  view->phase.history = view->phase.engaged = view->phase.dy = view->phase.previous_dy = 0;
  view->hold = kestrin_camera_hold{};
  forget_subpixel(view->subpixel);
  kestrin_enhanced_tint_forget(&view->tint);
  forget_neighbours(view);
  ev_hidden_forget(view);
  ev_handoff_forget(view);
}

// Everything a block carries, read and checked before anything in the view or its camera changes.
struct loaded {
  restored axes;
  kestrin_enhanced_shown_offset horizontal, vertical;
  bool loop;
  int32_t column, row;
};

bool loop_count_reachable(int32_t count) { return count >= -loop_reach && count <= loop_reach; }

// The block's length and tags, its axis records, shown offsets and loop counts into out; false when any of them
// is refused. The surface is not read here: another surface is a Display question, not a broken block.
bool read_block(const kestrin_enhanced_view *view, const uint8_t *block, size_t length, loaded &out) {
  if (!layout_valid(block, length)) return false;
  if (!restore_axes(view->camera, block, length, out.axes)) return false;
  const restored &r = out.axes;
  if (!kestrin_enhanced_observer_can_resume(&r.horizontal)) return false;
  const size_t show_at = length - show_size;
  const bool show = length == size_at + show_size || length == size_at + size_size + show_size;
  out.horizontal = offset_of(show ? le32(block + show_at + 4) : no_offset, show, r.horizontal);
  out.vertical = offset_of(show ? le32(block + show_at + 8) : no_offset, show && r.has_vertical, r.vertical);
  out.loop = length >= size_at;
  if (!out.loop) return true;
  out.column = static_cast<int32_t>(le32(block + loop_at + 4));
  out.row = static_cast<int32_t>(le32(block + loop_at + 8));
  return loop_count_reachable(out.column) && loop_count_reachable(out.row);
}

// The running game goes on in the horizontal state's epoch: the observer, resumed there, observes the game in it
// (the area kind the state was made in). A state without Link's fix waits for none.
bool resumes_in_game(kestrin_enhanced_view *view, const kestrin_e11_state &horizontal) {
  return !horizontal.has_link_x ||
         kestrin_enhanced_observer_next_epoch(view->guest, &view->observer, horizontal.epoch) == horizontal.epoch;
}

}  // namespace

int kestrin_enhanced_view_state_surface(const uint8_t *block, size_t length, uint32_t *width, uint32_t *height) {
  *width = 0;
  *height = 0;
  if (block == nullptr || !layout_valid(block, length)) return 0;
  const bool sized = length == size_at + size_size || length == size_at + size_size + show_size;
  *width = sized ? le16(block + size_at + 4) : 256;
  *height = sized ? le16(block + size_at + 6) : 144;
  return 1;
}

int kestrin_enhanced_view_state_valid(const kestrin_enhanced_view *view, const uint8_t *block, size_t length) {
  loaded l{};
  return view != nullptr && block != nullptr && read_block(view, block, length, l) ? 1 : 0;
}

int kestrin_enhanced_view_save_state(const kestrin_enhanced_view *view, uint8_t *buffer, size_t capacity,
                                     size_t *length) {
  if (length) *length = 0;
  if (view == nullptr || buffer == nullptr) return -1;
  const kestrin_enhanced_camera *camera = view->camera;
  const bool sized = view->width != 256 || view->height != 144;
  const size_t total = size_at + (sized ? size_size : 0) + show_size;
  if (capacity < total) return -1;
  if (kestrin_e11_state_record(kestrin_enhanced_camera_state(camera), buffer) != 0 ||
      kestrin_e11_state_record(kestrin_enhanced_camera_state_vertical(camera), buffer + axis_size) != 0) {
    return -1;
  }
  uint8_t *loop = buffer + loop_at;
  std::memcpy(loop, "LOOP", 4);
  put_le32(loop + 4, static_cast<uint32_t>(view->observer.screen_column));
  put_le32(loop + 8, static_cast<uint32_t>(view->observer.screen_row));
  size_t at = size_at;
  if (sized) {
    std::memcpy(buffer + at, "SIZE", 4);
    put_le16(buffer + at + 4, static_cast<uint16_t>(view->width));
    put_le16(buffer + at + 6, static_cast<uint16_t>(view->height));
    at += size_size;
  }
  kestrin_enhanced_shown_offset horizontal{}, vertical{};
  kestrin_enhanced_camera_shown_offsets(camera, &horizontal, &vertical);
  std::memcpy(buffer + at, "SHOW", 4);
  put_le32(buffer + at + 4, horizontal.valid ? static_cast<uint32_t>(horizontal.offset) : no_offset);
  put_le32(buffer + at + 8, vertical.valid ? static_cast<uint32_t>(vertical.offset) : no_offset);
  if (length) *length = at + show_size;
  return 0;
}

int kestrin_enhanced_view_check_state(const kestrin_enhanced_view *view, const uint8_t *block, size_t length,
                                      char *message, size_t size) {
  if (message && size) message[0] = '\0';
  if (view == nullptr) return -1;
  surface recorded{};
  if (!other_surface(view, block, length, recorded)) return 0;
  if (message && size) {
    const surface current = surface_of(view->width, view->height);
    char taken[64], shows[64], hint[64];
    surface_words(recorded, taken, sizeof taken);
    surface_words(current, shows, sizeof shows);
    kestrin_message_set(message, size,
                        "the savestate was taken on %s, and this session shows %s: it loads only on its own surface%s",
                        taken, shows, log_hint(recorded, current, hint, sizeof hint));
  }
  return -1;
}

void kestrin_enhanced_view_state_message(const kestrin_enhanced_view *view, const uint8_t *block, size_t length,
                                         const kestrin_enhanced_far_facts *facts, char *message, size_t size) {
  if (message == nullptr || size == 0) return;
  message[0] = '\0';
  if (view == nullptr) return;
  surface recorded{};
  if (!other_surface(view, block, length, recorded)) return;
  const surface current = surface_of(view->width, view->height);
  if (recorded.view < 0 || current.view < 0) {
    kestrin_message_set(message, size, "Refused: the savestate was taken on another surface");
  } else if (recorded.view != current.view) {
    kestrin_message_set(message, size, "Refused: taken in %s: choose %s in Display's View from the home screen",
                        view_names[recorded.view], view_names[recorded.view]);
  } else if (recorded.fitted) {
    fitted_message(recorded, current, facts, message, size);
  } else if (current.fitted && recorded.aspect == 1) {
    kestrin_message_set(message, size,
                        "Refused: taken in Far at %u×%u: choose Fixed in Display › Picture › Far size from the home "
                        "screen",
                        recorded.width, recorded.height);
  } else {
    kestrin_message_set(message, size, "Refused: taken in %s at %u×%u: aspect=%s in settings.txt shows it",
                        view_names[recorded.view], recorded.width, recorded.height, aspect_words[recorded.aspect]);
  }
}

int kestrin_enhanced_view_load_state(kestrin_enhanced_view *view, const uint8_t *block, size_t length) {
  if (view == nullptr || block == nullptr) return -1;
  surface recorded{};
  loaded l{};
  if (other_surface(view, block, length, recorded) || !read_block(view, block, length, l) ||
      !resumes_in_game(view, l.axes.horizontal)) {
    return -1;
  }

  kestrin_enhanced_camera *camera = view->camera;
  const restored &r = l.axes;
  if (r.profile != kestrin_enhanced_camera_profile(camera)) kestrin_enhanced_camera_set_profile(camera, r.profile);
  kestrin_enhanced_camera_set_state(camera, &r.horizontal, r.has_vertical ? &r.vertical : nullptr);
  kestrin_enhanced_camera_set_shown_offsets(camera, &l.horizontal, &l.vertical);
  forget_frames(view, r.horizontal.epoch);
  if (r.horizontal.has_link_y) view->frame = static_cast<uint32_t>(r.horizontal.ordinal + 1);
  if (l.loop) {
    view->observer.screen_column = l.column;
    view->observer.screen_row = l.row;
    view->observer.steps_counter = view->observer.room_counter;
  }
  return 0;
}

void kestrin_enhanced_view_forget(kestrin_enhanced_view *view) {
  if (view == nullptr) return;
  kestrin_enhanced_camera_set_profile(view->camera, kestrin_enhanced_camera_profile(view->camera));
  forget_frames(view, 0);
}
