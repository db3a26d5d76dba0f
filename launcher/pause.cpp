/*
 * Draws the pause menu over a stopped game and runs its event loop, and between pauses draws short
 * toasts over the running game. A kestrin_pause record outlives the single pauses: it keeps the
 * host's callbacks, the safe area, the toast timers and the size and band the glyphs were prepared
 * for. A pause builds a fresh home model, then loops: draw when needed, wait for an event, turn it
 * into an action, carry out the command the model returns, until a result is set. Glyphs are
 * rasterised ahead of the menu, and those that still come late are counted. Toasts and menu both
 * hand the renderer back in one agreed state.
 */
#include "launcher/pause.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "launcher/home_input.h"
#include "ui/ui_anim.h"
#include "pages/home_layout.h"
#include "launcher/home_nav.h"
#include "ui/ui_layout.h"
#include "pages/controls.h"
#include "pages/controls_layout.h"
#include "pages/display.h"
#include "pages/page_kit.h"
#include "platform/sdl_backend.h"

namespace {

#if KESTRIN_TEST_SEAMS
// With the seam built in, a test can put its own clock in place of the real one. Null means the
// performance counter.
double (*test_clock)() = nullptr;
void (*test_run)(void *user, kestrin_pause *pause, const kestrin_pause_callbacks *callbacks) = nullptr;
void *test_run_user = nullptr;
#endif

// The one clock in milliseconds behind the toast timers, the scene's animation and the loop's
// waits. These times are compared with each other, so a new timer here has to read it too.
double now_ms() {
#if KESTRIN_TEST_SEAMS
  if (test_clock != nullptr) return test_clock();
#endif
  return static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 /
         static_cast<double>(SDL_GetPerformanceFrequency());
}

// The menu draws at a scale of at least this on a narrow 16:9 output, overflowing it.
constexpr float kNarrowScale = 0.5f;
// While animating the menu redraws this often.
constexpr double kFrameMs = 16.0;
constexpr size_t kMessageBytes = 256;
constexpr size_t kStateTimeBytes = 16;

// The lowest scale to draw at, where 0 sets no floor. Preparing and drawing must pass the same
// value, because the atlases are frozen at the scale they were prepared for; kestrin_pause_paint
// makes the same choice from home->narrow.
float minimum_scale(int design, int32_t width) { return kestrin_ui_layout_narrow(design, width) ? kNarrowScale : 0.0f; }

// False for a missing renderer, a failed query or an empty output, and then width and height keep
// what the caller put there.
bool output_size(SDL_Renderer *renderer, int32_t *width, int32_t *height) {
  int w = 0, h = 0;
  if (renderer == nullptr || !SDL_GetRenderOutputSize(renderer, &w, &h) || w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

// The band of the output the margin leaves, in whole pixels: the nearest, as the launcher's home rounds it.
struct whole_band {
  int y, height;
};

// Rounding to whole pixels also lets kestrin_pause_run compare the band with the prepared one by
// plain integer equality.
whole_band band_of(const kestrin_safe_area &area, int32_t width, int32_t height) {
  kestrin_screen_band band;
  kestrin_touch_band(&band, width, height, &area);
  return {static_cast<int>(std::lround(band.y)), static_cast<int>(std::lround(band.height))};
}

// ---- Glyphs prepared ahead --------------------------------------------------------------------------------------

// The style slots the pause menu draws with: the home's but the 4:3 tabs and the slow-game notice's path; the page
// kit's of the page heads, Display and Cheats; every one of the Controls page.
constexpr int kHomeSlots[] = {
    kestrin_ui_home_slot_hero_over, kestrin_ui_home_slot_hero_title, kestrin_ui_home_slot_hero_state,
    kestrin_ui_home_slot_item_note, kestrin_ui_home_slot_item_label, kestrin_ui_home_slot_hint_key,
    kestrin_ui_home_slot_hint_label, kestrin_ui_home_slot_version,   kestrin_ui_home_slot_toast,
    kestrin_ui_home_slot_pad_toast, kestrin_ui_home_slot_menu_line};
constexpr int kPageSlots[] = {0, 1, 2, 3, 4, 5, 9, 10, 13, 14, 15, 16, 17, 18, 22, 23};
// Room for 11 home styles, 16 page styles and the Controls styles. It follows the two slot lists
// by itself, so adding a slot above needs no change here.
constexpr int kStyleLimit =
    static_cast<int>(std::size(kHomeSlots) + std::size(kPageSlots)) + kestrin_ui_controls_style_count;

// Appends copies of the chosen styles at out[count] and returns the new count. Without a slot list
// it takes the table's first slot_count entries in order. Null entries are skipped, so the result
// can be smaller than the number asked for.
int add_styles(const kestrin_ui_style *const *table, const int *slots, int slot_count, kestrin_ui_style *out,
               int count) {
  for (int i = 0; i < slot_count; ++i) {
    const kestrin_ui_style *style = table[slots != nullptr ? slots[i] : i];
    if (style != nullptr) out[count++] = *style;
  }
  return count;
}

// The three calls chain their count, each one appending where the last stopped, so out must hold
// kStyleLimit styles.
int pause_styles(int design, kestrin_ui_style out[kStyleLimit]) {
  int count = add_styles(kestrin_ui_home_styles(design), kHomeSlots, static_cast<int>(std::size(kHomeSlots)), out, 0);
  count = add_styles(kestrin_ui_page_styles(design), kPageSlots, static_cast<int>(std::size(kPageSlots)), out, count);
  return add_styles(kestrin_ui_controls_styles(design), nullptr, kestrin_ui_controls_style_count, out, count);
}

constexpr size_t kSampleBytes = 1024;  // at most 1023 and the zero

// Every printable ASCII character, the signs the menus and pages use, then " f" c " ff" c for each c from "!" to
// "~" while it fits, so that the f-ligatures of every pair are rasterised too.
void sample_text(char out[kSampleBytes]) {
  // In UTF-8 the 95 ASCII characters and 28 bytes of signs come to 123 bytes. The 94 pairs of 7
  // bytes bring it to 781, so as it stands each pair fits below the limit of 1024. More signs take
  // room from the last pairs, which the loop then drops rather than overrun the buffer.
  size_t n = 0;
  for (char c = ' '; c <= '~'; ++c) out[n++] = c;
  static constexpr char signs[] = "×·…—←↑→↓’›";
  std::memcpy(out + n, signs, sizeof signs - 1);
  n += sizeof signs - 1;
  for (char c = '!'; c <= '~' && n + 7 < kSampleBytes; ++c) {
    const char pair[7] = {' ', 'f', c, ' ', 'f', 'f', c};
    std::memcpy(out + n, pair, sizeof pair);
    n += sizeof pair;
  }
  out[n] = '\0';
}

// Rasterises the menu's glyphs for this output and the record's margin and freezes the atlases at that scale; the
// glyphs rasterised (0 without a draw context, -1 when an atlas cannot be had).
int prepare(kestrin_pause *pause, int32_t width, int32_t height, const char *reason) {
  if (pause->draw == nullptr) return 0;
  // The band is set before the glyphs are prepared, and draw_toast and draw_frame set it the same
  // way before they draw. A band that differed from this one would not match the prepared scale.
  const whole_band band = band_of(pause->safe_area, width, height);
  kestrin_ui_draw_band(pause->draw, band.y, band.height);
  const int design = kestrin_ui_layout_pause(width, height, pause->aspect);
  kestrin_ui_style styles[kStyleLimit];
  const int style_count = pause_styles(design, styles);
  char sample[kSampleBytes];
  sample_text(sample);
  kestrin_ui_draw_layout(pause->draw, design);
  const double start = now_ms();
  const int count = kestrin_ui_draw_prepare(pause->draw, width, height, minimum_scale(design, width), styles,
                                            style_count, sample);
  const double took = now_ms() - start;
  kestrin_ui_draw_freeze(pause->draw, 1);
  // The size and band are recorded even when count is -1, so the next pause at the same size and
  // band does not try again.
  pause->prepared_width = width;
  pause->prepared_height = height;
  pause->prepared_band_y = band.y;
  pause->prepared_band_height = band.height;
  kestrin_log("kestrin: pause menu ready for %dx%d in %s %s: %d glyphs in %.1f ms\n", width, height,
              design == 1 ? "4:3" : "16:9", reason, count, took);
  return count;
}

// ---- The renderer as the pause leaves it ------------------------------------------------------------------------

struct presentation {
  int width = 0, height = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
};

// The logical presentation as it stands, then off.
presentation take_presentation(SDL_Renderer *renderer) {
  // Menu and toasts work in output pixels, so the game's logical presentation has to be off while
  // they draw. The returned copy belongs in give_back, on the same renderer.
  presentation saved;
  SDL_GetRenderLogicalPresentation(renderer, &saved.width, &saved.height, &saved.mode);
  kestrin_sdl_logical_presentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  return saved;
}

// Clip off, the presentation put back, blend none, draw colour opaque black.
void give_back(SDL_Renderer *renderer, const presentation &saved) {
  SDL_SetRenderClipRect(renderer, nullptr);
  kestrin_sdl_logical_presentation(renderer, saved.width, saved.height, saved.mode);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
}

// ---- Toasts over the game ---------------------------------------------------------------------------------------

// Full opacity for the toast time, then the standard ease out over the fade.
float toast_opacity(double elapsed) {
  // Callers test toast_over first, which keeps x below 1 here.
  if (elapsed < kestrin_pause_toast_ms) return 1.0f;
  const float x = static_cast<float>((elapsed - kestrin_pause_toast_ms) / kestrin_pause_toast_fade_ms);
  return 1.0f - kestrin_ui_curve_at(&kestrin_ui_ease, x);
}

bool toast_over(double elapsed) { return elapsed >= kestrin_pause_toast_ms + kestrin_pause_toast_fade_ms; }

// One toast over the game picture, 16 game pixels below the picture frame's upper edge, the scene anchored at the
// top; the renderer left as the pause leaves it.
void draw_toast(kestrin_pause *pause, SDL_Renderer *renderer, const kestrin_pause_game_frame *frame,
                const char *text, bool reminder, float opacity, double now) {
  int32_t width = 0, height = 0;
  if (pause->draw == nullptr || !output_size(renderer, &width, &height)) return;
  // From here on there must be no early return, or the game would go on without its logical
  // presentation.
  const presentation saved = take_presentation(renderer);
  kestrin_ui_draw *draw = pause->draw;
  const int design = kestrin_ui_layout_pause(width, height, pause->aspect);
  const whole_band band = band_of(pause->safe_area, width, height);
  kestrin_ui_draw_band(draw, band.y, band.height);
  kestrin_ui_draw_layout(draw, design);
  kestrin_ui_draw_begin_over(draw, width, height, minimum_scale(design, width), now);
  kestrin_ui_draw_anchor(draw, 0.5f, 0.0f);
  // Without a usable frame size the toast stays at the scene's upper edge, y = 0.
  float y = 0.0f;
  if (frame != nullptr && frame->width > 0 && frame->height > 0) {
    SDL_FRect picture;
    kestrin_touch_frame(&picture, width, band.height, frame->width, frame->height, frame->fill != 0);
    // The 16 game pixels are scaled as the picture is: a frame of 240 lines shown 720 pixels high
    // puts the toast 16 * 720 / 240 = 48 output pixels below the picture's edge. The picture was
    // fitted into the band as if that began at 0, hence band.y is added.
    const float top = picture.y + static_cast<float>(band.y) + 16.0f * picture.h / static_cast<float>(frame->height);
    float x = 0.0f;
    // The conversion uses the anchor just set for drawing (middle, top); another anchor would give
    // a y that belongs elsewhere in the scene. Only y is used, and x is discarded.
    kestrin_ui_draw_to_scene_anchored(draw, 0.0f, top, 0.5f, 0.0f, &x, &y);
  }
  if (reminder)
    kestrin_ui_home_pad_toast(draw, design, text, y, opacity);
  else
    kestrin_ui_home_notice(draw, design, text, y, opacity);
  kestrin_ui_draw_end(draw);
  give_back(renderer, saved);
}

// The notice's turn; true while it shows (and holds the reminder's timer).
bool overlay_notice(kestrin_pause *pause, SDL_Renderer *renderer, const kestrin_pause_game_frame *frame,
                    double now) {
  if (pause->notice[0] == '\0') return false;
  // A start of 0.0 means not shown yet. The time runs from the first overlay call that finds the
  // notice, not from kestrin_pause_notice, so a notice set long before the game draws still gets
  // its full time.
  if (pause->notice_start == 0.0) pause->notice_start = now;
  const double elapsed = now - pause->notice_start;
  if (toast_over(elapsed)) {
    pause->notice[0] = '\0';
    pause->notice_start = 0.0;
    return false;
  }
  // A reminder already running is stopped once, at the notice's first frame over it; later frames
  // leave the mark alone. A reminder that has not started needs no hold, since its clock begins
  // when it first gets its turn.
  if (pause->reminder_pending != 0 && pause->reminder_start != 0.0 && pause->reminder_held == 0.0)
    pause->reminder_held = now;
  draw_toast(pause, renderer, frame, pause->notice, false, toast_opacity(elapsed), now);
  return true;
}

void overlay_reminder(kestrin_pause *pause, SDL_Renderer *renderer, const kestrin_pause_game_frame *frame,
                      double now) {
  // A reminder without a frame, or before the frame gives its go-ahead, stays pending and its
  // clock does not start.
  if (pause->reminder_pending == 0 || frame == nullptr || frame->go_ahead == 0) return;
  if (pause->reminder_held != 0.0) {
    // Moves the start forward by the time the notice took. Started at 1000, held at 1500 and back
    // at 4000, it now starts at 3500, so 500 ms have elapsed, just as when it was interrupted.
    pause->reminder_start += now - pause->reminder_held;
    pause->reminder_held = 0.0;
  }
  if (pause->reminder_start == 0.0) pause->reminder_start = now;
  const double elapsed = now - pause->reminder_start;
  if (toast_over(elapsed)) {
    pause->reminder_pending = 0;
    return;
  }
  char text[64];
  // The tip is worded anew for each frame, so it follows a change of input device while it shows.
  // A negative device in the frame falls back to the one the record remembers.
  kestrin_controls_menu_tip(frame->input_device >= 0 ? frame->input_device : pause->device, pause->mobile,
                            pause->reminder_text, text, sizeof text);
  draw_toast(pause, renderer, frame, text, true, toast_opacity(elapsed), now);
  // kestrin_pause_run reads this when the menu opens and then drops the reminder.
  pause->reminder_drawn = 1;
}

// ---- The menu's loop --------------------------------------------------------------------------------------------

const kestrin_pause_callbacks &no_callbacks() {
  // Zero would mean something for these two fields: set_up_home takes any input_device from 0 up
  // as a real device and a window_choice of 0 as fullscreen. With -1 both leave the home model as
  // the host filled it.
  static const kestrin_pause_callbacks none = [] {
    kestrin_pause_callbacks c{};
    c.input_device = -1;
    c.window_choice = -1;
    return c;
  }();
  return none;
}

// The state of one pause, living on the stack of kestrin_pause_run. The home model and the scene
// are not in it but in the kestrin_pause record, and home() and scene() hand out references to
// those.
struct pause_run {
  kestrin_pause *pause;
  SDL_Window *window;
  SDL_Renderer *renderer;
  SDL_Texture *texture;
  int32_t game_width, game_height;
  const kestrin_pause_callbacks *callbacks;
  int result = 0;
  bool done = false;
  bool dirty = true;
  int animating = 0;
  int32_t trigger_held = 0;
  double last_draw = 0.0;
  int64_t remembered = 0;  // glyphs rasterised before the menu opened, and those prepared again inside it

  kestrin_home &home() const { return pause->loop.home; }
  kestrin_home_scene &scene() const { return pause->loop.scene; }
};

// Guards each index into home.games in this code. A pause can have a game outside the range, and
// then its refusals count as 0 and its cheats are left alone.
bool game_valid(int32_t game) { return game >= 0 && game < kestrin_home_game_count; }

int32_t refusals_of(const pause_run &r) {
  return game_valid(r.pause->game) ? r.home().games[r.pause->game].refusals : 0;
}

void read_state_time(pause_run &r) {
  const kestrin_pause_callbacks &c = *r.callbacks;
  char time[kStateTimeBytes] = "";
  // The buffer starts empty, so a missing callback or one that writes nothing clears the text. The
  // precision in the format below keeps the read within the buffer even without a closing zero.
  if (c.state_time != nullptr) c.state_time(c.user, time, sizeof time);
  char *out = r.home().savestate_text;
  if (time[0] != '\0')
    std::snprintf(out, sizeof r.home().savestate_text, "from %.*s", static_cast<int>(sizeof time), time);
  else
    out[0] = '\0';
}

// The home model of this pause: the launcher's as the host refreshes it, paused over the game, with what the
// session may change now.
void set_up_home(pause_run &r, int32_t width, int32_t height) {
  kestrin_pause *p = r.pause;
  kestrin_home &home = r.home();
  const kestrin_pause_callbacks &c = *r.callbacks;
  // The order matters: the refresh fills in the display settings, the design is chosen from the
  // refreshed aspect, and kestrin_home_pause needs that design. What the session allows is laid
  // over the result last, so that the refresh cannot overwrite it.
  kestrin_home_init(&home);
  home.paused = 1;  // the host's refresh runs no mod for a paused game
  if (p->host.refresh != nullptr) p->host.refresh(p->host.context, &home, r.window);
  home.design = kestrin_ui_layout_pause(width, height, static_cast<uint32_t>(home.display.aspect));
  kestrin_home_pause(&home, p->game, p->profile, kestrin_ui_layout_narrow(home.design, width));
  home.cheats_locked = 0;
  kestrin_home_display &d = home.display;
  d.running_margin = p->margin + 1;
  d.core = c.core_kind;
  d.ghosts = c.neighbour_workers;
  home.cheats_unavailable = c.cheats_may_change ? 0 : 1;
  const int32_t refusals = refusals_of(r);
  // Where a refusal bit is set the line is skipped, so the session's permission does not replace
  // what the model already holds. Bit 4 covers the swim hold, 8 the item hotkeys and 16 the
  // cheats.
  if ((refusals & 4) == 0) home.swim_hold_locked = c.swim_hold_may_change ? 0 : 1;
  if ((refusals & 8) == 0) home.item_hotkeys_locked = c.item_hotkeys_may_change ? 0 : 1;
  // The session counts its windows differently from the model: -2 becomes -1, 0 becomes fullscreen
  // and 2 to 4 become 0 to 2. Other values, -1 among them, keep the stored choice. stored() makes
  // the way back, so the two must change together.
  if (c.window_choice == -2) d.window = -1;
  if (c.window_choice == 0) d.window = kestrin_display_window_fullscreen;
  if (c.window_choice >= 2 && c.window_choice <= 4) d.window = c.window_choice - 2;
  d.game_window_width = c.window_width;
  d.game_window_height = c.window_height;
  d.refused_windows = c.windows_refused;
  home.text_speed_locked = c.text_speed_may_change ? 0 : 1;
  if (game_valid(p->game) && (refusals & 16) == 0) home.games[p->game].cheats = c.cheat_bits;
  home.device = p->device;
  home.key_used = p->key_used;
  home.mobile = p->mobile;
  // Comes after the record's device is copied in, so that a device reported by the session has the
  // last word.
  if (c.input_device >= 0) kestrin_home_input(&home, c.input_device);
  read_state_time(r);
}

// Has to run after a change to the home model that should be seen: it lets the scene catch up from
// the current time and asks for a redraw.
void follow(pause_run &r) {
  kestrin_ui_home_follow(&r.scene(), &r.home(), now_ms());
  r.dirty = true;
}

// An empty text shows nothing, so a callback that fails without a message fails silently.
void toast(pause_run &r, const char *text) {
  if (text[0] == '\0') return;
  kestrin_ui_home_toast(&r.scene(), text, now_ms());
  follow(r);
}

// Results are 0 to go on with the game, 1 to quit it and 2 when the window or display is gone. The
// loop ends once the current event is handled.
void finish(pause_run &r, int result) {
  r.result = result;
  r.done = true;
}

void prepare_again(pause_run &r, int32_t width, int32_t height, const char *reason) {
  // Glyphs rasterised on purpose are added to the starting count so that they are not taken for
  // late ones. With 500 at the start, 120 prepared here and 625 at the end, 5 are late. The max
  // drops the -1 of a failure.
  r.remembered += std::max(0, prepare(r.pause, width, height, reason));
}

// Command 15: the settings stored, then what the session follows at once.
void stored(pause_run &r) {
  kestrin_pause *p = r.pause;
  kestrin_home &home = r.home();
  const kestrin_pause_callbacks &c = *r.callbacks;
  char unwritten[kestrin_home_message_size];
  if (p->host.store != nullptr && p->host.store(p->host.context, &home, unwritten, sizeof unwritten) == 0)
    toast(r, unwritten);
  if (home.display.window_chosen != 0) {
    // The reverse of the mapping in set_up_home: window 3 is sent as 0, and 0 to 2 as 2 to 4. The
    // flag is cleared even without a callback, so one choice is reported at most once.
    if (c.window_chosen != nullptr) c.window_chosen(c.user, home.display.window == 3 ? 0 : 2 + home.display.window);
    home.display.window_chosen = 0;
  }
  if (home.state == kestrin_home_page_cheats && game_valid(p->game) && c.cheats_changed != nullptr)
    c.cheats_changed(c.user, home.games[p->game].cheats);
  r.dirty = true;
  if (c.settings_changed == nullptr) return;
  const int32_t margin = c.settings_changed(c.user);
  int32_t width = 0, height = 0;
  // The size is read after the callbacks, since a new window choice may have changed it.
  if (!output_size(r.renderer, &width, &height)) return;
  // Margins outside 0 to 3 are ignored. The edges must be measured before preparing, which takes
  // its band from them. This branch prepares at the current size, so it covers a window that
  // changed along with the margin.
  if (margin != p->safe_area.margin && margin >= 0 && margin <= 3) {
    kestrin_safe_area_edges(r.window, margin, &p->safe_area);
    prepare_again(r, width, height, "at the pause (the screen margin changed)");
  } else if (width != p->prepared_width || height != p->prepared_height) {
    prepare_again(r, width, height, "at the pause (the window changed)");
  }
}

void save_state(pause_run &r) {
  const kestrin_pause_callbacks &c = *r.callbacks;
  if (c.save == nullptr) return;
  char message[kMessageBytes] = "";
  const int32_t saved = c.save(c.user, message, sizeof message);
  // Read again before the toast, whose follow() then shows the scene the new time along with the
  // message.
  read_state_time(r);
  toast(r, saved ? kestrin_pause_saved_text : message);
}

void load_state(pause_run &r) {
  const kestrin_pause_callbacks &c = *r.callbacks;
  if (c.load == nullptr) return;
  char message[kMessageBytes] = "";
  // A loaded state ends the pause just as resuming does; after a failure the menu stays open and
  // shows the message.
  if (c.load(c.user, message, sizeof message)) {
    finish(r, 0);
    return;
  }
  toast(r, message);
}

void carry_out(pause_run &r, int32_t command) {
  switch (command) {
    case kestrin_home_command_store_settings:
      stored(r);
      return;
    case kestrin_home_command_resume:
      finish(r, 0);
      return;
    case kestrin_home_command_save_state:
      save_state(r);
      return;
    case kestrin_home_command_load_state:
      load_state(r);
      return;
    case kestrin_home_command_quit:
      finish(r, 1);
      return;
    default:
      return;
  }
}

// The scene follows the model before the command is carried out, because the command may show a
// toast or end the loop.
void act(pause_run &r, int32_t action) {
  const int32_t command = kestrin_home_act(&r.home(), action);
  follow(r);
  carry_out(r, command);
}

// What a hover may move: the menu's focus, the page's focused row and choices, the Controls cursor.
struct focus_mark {
  int32_t menu, row, eu, save, dialog, column, cursor;
  bool operator==(const focus_mark &) const = default;
};

// Two of these snapshots are only ever compared with each other. A new kind of focus that hovering
// can move has to be added here, or pointer() will not redraw for it.
focus_mark focus_of(const kestrin_home &home) {
  return {home.menu_focus,  home.focus_row,
          home.eu_button,   home.save_button,
          home.dialog_choice, home.controls.cursor_column,
          home.controls.cursor_row};
}

// A point of the window in output pixels.
void to_output(const pause_run &r, float x, float y, float *px, float *py) {
  int ww = 0, wh = 0;
  int32_t ow = 0, oh = 0;
  *px = x;
  *py = y;
  // Window and output sizes differ on high-density displays: with a window of 1280x720 and an
  // output of 2560x1440, the point (100, 50) becomes (200, 100). If either size cannot be had, the
  // point passes through unchanged.
  if (r.window == nullptr || !SDL_GetWindowSize(r.window, &ww, &wh) || ww <= 0 || wh <= 0 ||
      !output_size(r.renderer, &ow, &oh))
    return;
  *px = x * static_cast<float>(ow) / static_cast<float>(ww);
  *py = y * static_cast<float>(oh) / static_cast<float>(wh);
}

kestrin_home_hit hit_at(const pause_run &r, float px, float py, float ax, float ay) {
  float x = 0.0f, y = 0.0f;
  // The anchor must be the one the part was drawn with, or the hit lands beside it.
  kestrin_ui_draw_to_scene_anchored(r.pause->draw, px, py, ax, ay, &x, &y);
  return kestrin_ui_home_hit(&r.home(), x, y);
}

// The pointer over the pause menu: its items with the scene anchored at the lower right (where the menu is drawn),
// the back mark with it anchored at the bottom's middle (where the hints are).
int32_t pointer_on_menu(pause_run &r, float px, float py, bool click) {
  kestrin_home &home = r.home();
  const kestrin_home_hit item = hit_at(r, px, py, 1.0f, 1.0f);
  if (item.kind == kestrin_home_hit_menu) {
    if (click) return kestrin_home_click(&home, item.position);
    kestrin_home_hover(&home, item.position);
    return 0;
  }
  if (click && hit_at(r, px, py, 0.5f, 1.0f).kind == kestrin_home_hit_back) return kestrin_home_act(&home, kestrin_home_action_back);
  return 0;
}

// The pointer over a page opened from the pause: its rows, the Controls cells and the back mark.
int32_t pointer_on_page(pause_run &r, float px, float py, bool click) {
  kestrin_home &home = r.home();
  float x = 0.0f, y = 0.0f;
  kestrin_ui_draw_to_scene(r.pause->draw, px, py, &x, &y);
  const kestrin_home_hit hit = kestrin_ui_home_hit(&home, x, y);
  if (hit.kind == kestrin_home_hit_back) return click ? kestrin_home_act(&home, kestrin_home_action_back) : 0;
  if (hit.kind != kestrin_home_hit_row && hit.kind != kestrin_home_hit_cell) return 0;
  const bool cell = hit.kind == kestrin_home_hit_cell;
  // A Controls cell gives its own column and row; a plain row has column 0 and its position as the
  // row.
  const kestrin_home_page_hit page{cell ? hit.column : 0, cell ? hit.row : hit.position, hit.choice};
  return click ? kestrin_home_page_click(&home, &page) : kestrin_home_page_hover(&home, &page);
}

void pointer(pause_run &r, float x, float y, bool click) {
  float px = 0.0f, py = 0.0f;
  to_output(r, x, y, &px, &py);
  const kestrin_home &home = r.home();
  const focus_mark before = focus_of(home);
  // Copied rather than read later, since home is a reference and the handlers below may open or
  // leave a page.
  const int32_t state = home.state;
  const int32_t command =
      state == kestrin_home_page_paused ? pointer_on_menu(r, px, py, click) : pointer_on_page(r, px, py, click);
  // A hover that moves nothing asks for no redraw, so sliding the mouse over one item does not
  // repaint the menu at each motion. A click is followed in any case.
  if (click || command != kestrin_home_command_none || home.state != state || !(focus_of(home) == before)) follow(r);
  carry_out(r, command);
}

void key_down(pause_run &r, const SDL_KeyboardEvent &key) {
  int32_t action = 0;
  if (!kestrin_home_key_action(key.key, &action)) return;
  // This relies on the four directions having the lowest action values, with right as the last of
  // them.
  if (key.repeat && action > kestrin_home_action_right) return;  // held keys repeat only the directions
  act(r, action);
}

void handle(pause_run &r, const SDL_Event &event) {
  kestrin_home &home = r.home();
  int32_t device = kestrin_home_device_none;
  if (kestrin_home_input_device(&event, &device) && kestrin_home_input(&home, device)) r.dirty = true;
  int32_t command = kestrin_home_command_none;
  // The capture sees each event before the menu does and may keep it, so a key or button meant for
  // a new binding does not also move the focus. This must stay ahead of the switch.
  if (kestrin_home_capture(&home, &event, &command)) {
    follow(r);
    if (command == kestrin_home_command_store_settings) {
      carry_out(r, command);
      // Takes the trigger state afresh after a finished capture, so that a trigger still down from
      // it is known as held when kestrin_home_button_action next looks.
      r.trigger_held = kestrin_home_trigger_held(&home);
    }
    return;
  }
  int32_t action = 0;
  switch (event.type) {
    case SDL_EVENT_QUIT:
      finish(r, 2);
      return;
    case SDL_EVENT_MOUSE_MOTION:
      // A window that changed size or place under a still pointer comes with a motion that did not move: it is no
      // hover, so a change of the Window row keeps the focus on it.
      if (event.motion.xrel != 0.0f || event.motion.yrel != 0.0f) pointer(r, event.motion.x, event.motion.y, false);
      return;
    case SDL_EVENT_MOUSE_BUTTON_UP:
      if (event.button.button == SDL_BUTTON_LEFT) pointer(r, event.button.x, event.button.y, true);
      return;
    case SDL_EVENT_KEY_DOWN:
      key_down(r, event.key);
      return;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
      if (kestrin_home_button_action(&home, &event, &r.trigger_held, &action)) act(r, action);
      return;
    default:
      break;
  }
  // Reached by events the switch does not return for, window events among them. Both a changed
  // safe area and any window event ask for a redraw, as the picture may have been resized or
  // uncovered.
  if (kestrin_safe_area_event(r.window, "pause", &event, &r.pause->safe_area)) r.dirty = true;
  if (event.type >= SDL_EVENT_WINDOW_FIRST && event.type <= SDL_EVENT_WINDOW_LAST) r.dirty = true;
}

void draw_frame(pause_run &r, double now) {
  int32_t width = 0, height = 0;
  // Without an output nothing is drawn and dirty stays set, so the frame is still owed.
  if (!output_size(r.renderer, &width, &height)) return;
  kestrin_home &home = r.home();
  // Chosen again for each frame, because the window can change size and the aspect can change on
  // the Display page while the menu is open.
  home.design = kestrin_ui_layout_pause(width, height, static_cast<uint32_t>(home.display.aspect));
  home.narrow = kestrin_ui_layout_narrow(home.design, width);
  const bool fullscreen = r.window != nullptr && (SDL_GetWindowFlags(r.window) & SDL_WINDOW_FULLSCREEN) != 0;
  const whole_band band = band_of(r.pause->safe_area, width, height);
  kestrin_ui_draw_band(r.pause->draw, band.y, band.height);
  r.animating = kestrin_pause_paint(r.pause->draw, r.renderer, r.texture, r.game_width, r.game_height,
                                    fullscreen && home.display.scaling == 1, width, height, &r.scene(), &home, now,
                                    r.callbacks);
  SDL_RenderPresent(r.renderer);
  r.last_draw = now;
  r.dirty = false;
}

// How long to wait for an event: while animating until the next frame or the due time, whichever comes first;
// otherwise until the due time, or -1 when nothing is due (the wait still ends within kestrin_sdl_wait_most_ms).
int32_t wait_ms(const pause_run &r, double now) {
  const double due = kestrin_ui_home_due_ms(&r.scene());
  // Something already due means no wait at all: the event queue is polled once and the loop goes
  // back to draw.
  if (due >= 0.0 && due <= now) return 0;
  if (r.animating) {
    // Last drawn at 1000 and now 1005 leaves 11 ms; something due at 1008 cuts that to 3. A frame
    // already late gives a negative wait, which the max raises to 1, so it cannot be mistaken for
    // the -1 of an open wait.
    double wait = kFrameMs - (now - r.last_draw);
    if (due >= 0.0) wait = std::min(wait, due - now);
    return std::max(1, static_cast<int32_t>(wait));
  }
  // The fraction is cut off and 1 added, so the wait does not end before the due time: 2.4 ms
  // becomes 3.
  return due >= 0.0 ? static_cast<int32_t>(due - now) + 1 : -1;
}

void loop(pause_run &r) {
  while (!r.done) {
    if (kestrin_sdl_display_lost()) {  // nothing to draw on: the game ends as at the window's close
      finish(r, 2);
      return;
    }
    double now = now_ms();
    const double due = kestrin_ui_home_due_ms(&r.scene());
    if (r.dirty || (r.animating && now - r.last_draw >= kFrameMs) || (due >= 0.0 && now >= due)) draw_frame(r, now);
    // Read again because drawing and presenting may have taken much of the frame's time.
    now = now_ms();
    SDL_Event event;
    // A wait that ends without an event goes back to the top, where a lost display, an animation
    // frame or a due time is looked at.
    if (!kestrin_sdl_wait_event(&event, wait_ms(r, now))) continue;
    handle(r, event);
    while (!r.done && SDL_PollEvent(&event)) handle(r, event);
  }
}

}  // namespace

// Returns null when memory runs out. The host's callbacks are copied, while the draw context is
// kept as a pointer and must stay valid as long as the record is used. Without one the record
// still works, but it prepares, draws and runs nothing.
kestrin_pause *kestrin_pause_create(kestrin_ui_draw *draw, const kestrin_home_host *host, int32_t game,
                                    int32_t profile, uint32_t aspect, int32_t margin, const kestrin_home *home) {
  auto *pause = new (std::nothrow) kestrin_pause{};
  if (pause == nullptr) return nullptr;
  pause->draw = draw;
  if (host != nullptr) pause->host = *host;
  pause->game = game;
  pause->profile = profile;
  pause->aspect = aspect;
  pause->margin = margin;
  pause->safe_area = {margin, 1.0f, 0, 0};
  if (home != nullptr) {
    pause->device = home->device;
    pause->key_used = home->key_used;
    pause->mobile = home->mobile;
  }
  return pause;
}

void kestrin_pause_destroy(kestrin_pause *pause) { delete pause; }

void kestrin_pause_prepare(kestrin_pause *pause, SDL_Renderer *renderer) {
  int32_t width = 0, height = 0;
  if (pause == nullptr || pause->draw == nullptr || !output_size(renderer, &width, &height)) return;
  // The edges come first, since prepare derives the band from them.
  kestrin_safe_area_edges(SDL_GetRenderWindow(renderer), pause->safe_area.margin, &pause->safe_area);
  prepare(pause, width, height, "before the first frame");
}

int kestrin_pause_run(kestrin_pause *pause, SDL_Window *window, SDL_Renderer *renderer, SDL_Texture *game_texture,
                      int32_t game_width, int32_t game_height, const kestrin_pause_callbacks *callbacks) {
  // Leaves before the renderer is touched; 0 is also the result for resuming, so the game simply
  // goes on.
  if (pause == nullptr || pause->draw == nullptr || renderer == nullptr) return 0;
  pause_run r{pause, window, renderer, game_texture, game_width, game_height,
              callbacks != nullptr ? callbacks : &no_callbacks()};
  const presentation saved = take_presentation(renderer);
  int32_t width = 0, height = 0;
  if (output_size(renderer, &width, &height)) {
    kestrin_safe_area_edges(window, pause->safe_area.margin, &pause->safe_area);
    const whole_band band = band_of(pause->safe_area, width, height);
    // Normally the glyphs are ready from kestrin_pause_prepare. They are made here only when the
    // size or the band differs, and before the count below is taken, so they are not counted as
    // late.
    if (width != pause->prepared_width || height != pause->prepared_height || band.y != pause->prepared_band_y ||
        band.height != pause->prepared_band_height)
      prepare(pause, width, height, "at the pause (the window's size or its band changed)");
  }
  r.remembered = kestrin_ui_draw_glyphs_rasterised(pause->draw);
  set_up_home(r, width, height);
  // The reminder tells how to open the menu, so it ends once it has been drawn or when a key
  // opened this menu. Otherwise it stays pending for after the pause.
  if (pause->reminder_drawn || r.callbacks->opened_by_key) pause->reminder_pending = 0;
  if (kestrin_controls_tips_opened(&r.home(), r.callbacks->opened_by_key) && pause->host.store != nullptr)
    pause->host.store(pause->host.context, &r.home(), nullptr, 0);
  // Triggers already down when the menu opens count as held, so they do not act as fresh presses.
  r.trigger_held = kestrin_home_trigger_held(&r.home());
  kestrin_ui_home_start(&r.scene(), &r.home());
#if KESTRIN_TEST_SEAMS
  // Called with the menu fully set up but before its first frame.
  if (test_run != nullptr) test_run(test_run_user, pause, r.callbacks);
#endif
  loop(r);
  const int64_t late = kestrin_ui_draw_glyphs_rasterised(pause->draw) - r.remembered;
  // Added up over the record's pauses, and never lowered when the difference is negative.
  pause->late_glyphs += static_cast<uint32_t>(std::max<int64_t>(0, late));
  pause->device = r.home().device;
  pause->key_used = r.home().key_used;
  give_back(renderer, saved);
  // Drops the keyboard, mouse, joystick and gamepad events still queued, so that input meant for
  // the menu does not reach the game. Quit and window events lie outside this range and stay in
  // the queue.
  SDL_FlushEvents(SDL_EVENT_KEY_DOWN, SDL_EVENT_GAMEPAD_REMAPPED);
  return r.result;
}

int kestrin_pause_paint(kestrin_ui_draw *draw, SDL_Renderer *renderer, SDL_Texture *game_texture, int32_t game_width,
                        int32_t game_height, int fill, int32_t output_width, int32_t output_height,
                        kestrin_home_scene *scene, const kestrin_home *home, double now_ms,
                        const kestrin_pause_callbacks *callbacks) {
  // Needed for the veil and the page fill below: geometry without a texture uses the renderer's
  // blend mode, and unblended they would hide the game.
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  // The callback may replace the size passed in, and the frame is fitted to the result. A game
  // texture is required even when game_image does the drawing.
  if (callbacks != nullptr && callbacks->game_size != nullptr)
    callbacks->game_size(callbacks->user, &game_width, &game_height);
  if (game_texture != nullptr && game_width > 0 && game_height > 0) {
    int band_y = 0, band_height = 0;
    kestrin_ui_draw_band_of(draw, output_height, &band_y, &band_height);
    SDL_FRect frame;
    kestrin_touch_frame(&frame, output_width, band_height, game_width, game_height, fill);
    frame.y += static_cast<float>(band_y);
    if (callbacks != nullptr && callbacks->game_image != nullptr)
      callbacks->game_image(callbacks->user, renderer, &frame);
    else
      SDL_RenderTexture(renderer, game_texture, nullptr, &frame);
  }
  // The veil: darker toward the right, where the menu stands.
  const float w = static_cast<float>(output_width), h = static_cast<float>(output_height);
  // Alpha 158 of 255 leaves about 38% of the game visible at the left edge, and 230 leaves about
  // 10% at the right. The corner colours are blended across the two triangles, which share the
  // diagonal from upper left to lower right.
  const SDL_FColor left = {6.0f / 255.0f, 6.0f / 255.0f, 9.0f / 255.0f, 158.0f / 255.0f};
  const SDL_FColor right = {6.0f / 255.0f, 6.0f / 255.0f, 9.0f / 255.0f, 230.0f / 255.0f};
  const SDL_Vertex veil[4] = {{{0.0f, 0.0f}, left, {0.0f, 0.0f}},
                              {{w, 0.0f}, right, {0.0f, 0.0f}},
                              {{w, h}, right, {0.0f, 0.0f}},
                              {{0.0f, h}, left, {0.0f, 0.0f}}};
  static constexpr int indices[6] = {0, 1, 2, 0, 2, 3};
  SDL_RenderGeometry(renderer, nullptr, veil, 4, indices, 6);
  // Pages in the 4:3 design get a further dark fill over the whole output, on top of the veil; the
  // pause menu itself does not.
  if (home->design == 1 && home->state != kestrin_home_page_paused) {
    SDL_SetRenderDrawColor(renderer, 9, 8, 12, 219);
    SDL_RenderFillRect(renderer, nullptr);
  }
  kestrin_ui_draw_layout(draw, home->design);
  kestrin_ui_draw_begin_over(draw, output_width, output_height, home->narrow ? kNarrowScale : 0.0f, now_ms);
  const int animating = kestrin_ui_home_draw(draw, scene, home, now_ms);
  kestrin_ui_draw_end(draw);
  return animating;
}

// The notice goes first and the reminder waits for it, so the two are not drawn in one frame.
// Returns non-zero while either is still to come or showing, even if this call drew nothing.
int kestrin_pause_overlay(kestrin_pause *pause, SDL_Renderer *renderer, const kestrin_pause_game_frame *frame) {
  if (pause == nullptr) return 0;
  const double now = now_ms();
  if (overlay_notice(pause, renderer, frame, now)) return 1;
  overlay_reminder(pause, renderer, frame, now);
  return kestrin_pause_overlay_pending(pause);
}

// Starts the reminder over, including its drawn mark. It becomes visible when
// kestrin_pause_overlay next gets a frame with the go-ahead and no notice is showing.
void kestrin_pause_reminder(kestrin_pause *pause, const char *menu_pad) {
  if (pause == nullptr) return;
  kestrin_ui_copy_whole(pause->reminder_text, sizeof pause->reminder_text, menu_pad != nullptr ? menu_pad : "");
  pause->reminder_pending = 1;
  pause->reminder_start = 0.0;
  pause->reminder_held = 0.0;
  pause->reminder_drawn = 0;
}

// Replaces a notice still showing and gives the new one its full time. Null or empty text takes
// the notice away, and a held reminder then resumes at the next overlay call.
void kestrin_pause_notice(kestrin_pause *pause, const char *text) {
  if (pause == nullptr) return;
  if (text == nullptr) text = "";
  // A notice longer than it keeps gives up its paths' middles, then its own, as the toast draws it: never its end.
  if (std::strlen(text) < sizeof pause->notice)
    std::memcpy(pause->notice, text, std::strlen(text) + 1);
  else
    kestrin_ui_toast_text(0, text, pause->notice, sizeof pause->notice);
  pause->notice_start = 0.0;
}

int kestrin_pause_reminder_pending(const kestrin_pause *pause) {
  return pause != nullptr && pause->reminder_pending != 0 ? 1 : 0;
}

int kestrin_pause_overlay_pending(const kestrin_pause *pause) {
  return pause != nullptr && (pause->reminder_pending != 0 || pause->notice[0] != '\0') ? 1 : 0;
}

int kestrin_pause_reminder_drawn(const kestrin_pause *pause) {
  return pause != nullptr && pause->reminder_drawn != 0 ? 1 : 0;
}

uint32_t kestrin_pause_late_glyphs(const kestrin_pause *pause) { return pause != nullptr ? pause->late_glyphs : 0; }

// Hands the input device last used in the pause back to the launcher's home model, the reverse of
// what kestrin_pause_create took from it.
void kestrin_pause_input(const kestrin_pause *pause, kestrin_home *home) {
  if (pause == nullptr || home == nullptr) return;
  home->device = pause->device;
  home->key_used = pause->key_used;
}

#if KESTRIN_TEST_SEAMS
// Null brings the real clock back. Changing clocks while a toast is showing mixes times of both in
// its elapsed time.
void kestrin_pause_test_clock(double (*clock)()) { test_clock = clock; }

void kestrin_pause_test_run(void (*begin)(void *user, kestrin_pause *pause, const kestrin_pause_callbacks *callbacks),
                            void *user) {
  test_run = begin;
  test_run_user = user;
}
#endif
