/*
 * Runs a game's window, picture, sound and timing through SDL behind the kestrin_backend
 * operations. Init only allocates a kestrin_sdl_context and takes in the configuration; start then
 * opens a window of its own or takes over the launcher's, and the later operations and setters
 * work on that same context. Stop gives the SDL objects back, and release, which must come after
 * it, frees the context. Sound is optional: when no device opens, silent is set and the game goes
 * on. The reports at the end read counters gathered in the context during play.
 */
#include "platform/sdl_backend.h"
#include "core/log.h"

#include "platform/run_signals.h"
#include "platform/sdl_present.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t size_limit = 1u << 28;  // frame sides at or above this are refused
// Samples are two bytes each, so 2^30 of them would be 2^31 bytes, one more than the int length
// SDL takes can hold.
constexpr uint64_t chunk_samples_limit = uint64_t{1} << 30;
constexpr uint64_t ns_per_s = 1000000000;
constexpr int bytes_per_frame = 4;  // stereo signed 16-bit

kestrin_sdl_context *context_of(kestrin_backend *backend) {
  return backend ? static_cast<kestrin_sdl_context *>(backend->context) : nullptr;
}

// Has to run again after each change of the fill choice or of fullscreen, since fill_in_force is
// stored, not worked out on reading. The texture test lets the choice be set before start has made
// one.
void apply_scale_mode(kestrin_sdl_context *c) {
  // The picture itself is always sampled nearest: under fill it is enlarged by a whole factor first and
  // that enlargement is sampled linearly (see sdl_present.cpp).
  c->fill_in_force = c->fill_chosen && sb_window_fullscreen(c);
  if (c->game_texture) SDL_SetTextureScaleMode(c->game_texture, SDL_SCALEMODE_NEAREST);
}

// Sizes a window to the game picture times the scale and centres it where its centre was.
void resize_around_centre(kestrin_sdl_context *c) {
  // Position and size are read before the resize, as the old centre cannot be found afterwards: a
  // window at x 100 and 640 wide has its centre at 420.
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(c->window, &x, &y);
  SDL_GetWindowSize(c->window, &w, &h);
  kestrin_sdl_size_window(c->window, c->game_width * c->window_scale, c->game_height * c->window_scale);
  kestrin_sdl_place_window(c->window, x + w / 2, y + h / 2);
}

// The audio subsystem is started only when the game is heard: a muted game plays on a machine without a sound device.
SDL_InitFlags subsystems_for(int audio_on) { return SDL_INIT_GAMEPAD | (audio_on ? SDL_INIT_AUDIO : 0); }

// A game heard on a machine whose sound cannot be had (no device, or a busy one) plays on without it: the player
// is told once, and the audio queue accepts every chunk as with audio off.
bool play_silent(kestrin_sdl_context *c) {  // true: the start goes on
  // SDL_GetError holds the latest failure, so this must follow the failed call before another SDL
  // call can replace the text.
  kestrin_log("kestrin: no sound device could be opened (%s): the game plays without sound\n", SDL_GetError());
  c->silent = 1;
  return true;
}

// The subsystems a game needs, the audio apart so that its failure only silences the game.
bool start_subsystems(kestrin_sdl_context *c, SDL_InitFlags others, int audio_on) {
  if (!SDL_InitSubSystem(others)) return false;
  // The chain stops at the first true: a muted game never touches the audio subsystem, and
  // play_silent ends it with true, so a sound failure cannot fail the start.
  return !audio_on || SDL_InitSubSystem(SDL_INIT_AUDIO) || play_silent(c);
}

// The display gone since the entry found it (the entry refuses a run without one): the start fails with its line.
bool display_refused() {
  // With video running, something other than the display failed and no line is logged. Both ways
  // out answer false, so that the caller can return the result directly.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return false;
  char message[512];
  kestrin_sdl_display_refused(0, message, sizeof message);
  kestrin_log("kestrin: %s\n", message);
  return false;
}

// A failure part way leaves what was already opened in the context, where sdl_stop finds it.
bool open_own_window(kestrin_sdl_context *c, uint32_t width, uint32_t height, int audio_on) {
  kestrin_run_signals_catch();  // before SDL's start, which would otherwise take SIGINT and SIGTERM until SDL_Quit
  if (!start_subsystems(c, SDL_INIT_VIDEO | SDL_INIT_GAMEPAD, audio_on)) return display_refused();
  kestrin_run_signals_wake_start();  // the launcher's window has its own
  // Remembers that this context started a wake-up, so that sdl_stop undoes exactly one; the starts
  // and stops are counted across the process.
  c->signals_waking = 1;
  int w = static_cast<int>(width) * c->window_scale, h = static_cast<int>(height) * c->window_scale;
  uint64_t flags = kestrin_sdl_window_flags() | SDL_WINDOW_RESIZABLE | (c->fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
  c->window = kestrin_sdl_create_window(w, h, flags);
  if (!c->window) return false;
  c->renderer = kestrin_sdl_create_renderer(c->window, c->vsync);
  if (!c->renderer) return false;
  // Only a finished window tells its pixel ratio. On a display where it is not 1 the window is
  // sized again and, its size having changed, centred again.
  if (!c->fullscreen && kestrin_sdl_pixel_ratio(c->window) != 1.0f) {
    kestrin_sdl_size_window(c->window, w, h);
    SDL_SetWindowPosition(c->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  return true;
}

bool adopt_launcher_window(kestrin_sdl_context *c, uint32_t width, uint32_t height, int audio_on) {
  if (!start_subsystems(c, SDL_INIT_GAMEPAD, audio_on)) return false;
  // Records just what was started here, without audio when that failed, so that sdl_stop takes
  // back these references and leaves the launcher's own alone.
  c->started_subsystems = subsystems_for(audio_on && !c->silent);
  float ratio = kestrin_sdl_pixel_ratio(c->window);
  // Window sizes are in points, so the game's pixels are divided by the ratio and rounded up: 160
  // pixels at ratio 1.5 need 107 points, as 106 would fall short.
  SDL_SetWindowMinimumSize(c->window, static_cast<int>(std::ceil(static_cast<float>(width) / ratio)),
                           static_cast<int>(std::ceil(static_cast<float>(height) / ratio)));
  if (SDL_GetWindowFlags(c->window) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(c->window);
  if (c->fullscreen) SDL_SetWindowFullscreen(c->window, true);
  // SDL may carry out window changes later than the call, so this waits for them; otherwise the
  // fullscreen test and the size read below could see the old state.
  SDL_SyncWindow(c->window);
  // resize_around_centre multiplies these by the scale, so they are set here although sdl_start
  // sets them again.
  c->game_width = static_cast<int32_t>(width);
  c->game_height = static_cast<int32_t>(height);
  if (!sb_window_fullscreen(c)) resize_around_centre(c);
  // The renderer comes with the launcher's settings, so vsync, clipping and blending are put to
  // what the game needs.
  SDL_SetRenderVSync(c->renderer, c->vsync ? 1 : 0);
  SDL_SetRenderClipRect(c->renderer, nullptr);
  SDL_SetRenderDrawBlendMode(c->renderer, SDL_BLENDMODE_NONE);
  return true;
}

// The default playback device's stream, or none (the game then plays silent).
void open_audio(kestrin_sdl_context *c, uint32_t rate) {
  // The hint is read when a device is opened, so it must be set before the stream is. At 48000 Hz,
  // 512 frames are about 10.7 ms.
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_SAMPLE_FRAMES, "512");
  SDL_AudioSpec format{SDL_AUDIO_S16, 2, static_cast<int>(rate)};
  c->audio = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &format, nullptr, nullptr);
  if (!c->audio) {
    play_silent(c);
    return;
  }
  // Set only with an open stream, so a rate of 0 tells kestrin_sdl_backend_audio_report that there
  // was no sound to measure.
  c->sample_rate = rate;
}

int sdl_start(void *context, uint32_t width, uint32_t height, uint32_t rate, int audio_on) {
  auto *c = static_cast<kestrin_sdl_context *>(context);
  if (width >= size_limit || height >= size_limit || width == 0 || height == 0) return 0;
  bool opened = c->launcher_window ? adopt_launcher_window(c, width, height, audio_on)
                                   : open_own_window(c, width, height, audio_on);
  if (!opened) return 0;
  const char *name = SDL_GetRendererName(c->renderer);
  std::snprintf(c->renderer_name, sizeof c->renderer_name, "%s", name ? name : "unknown");
  int vsync = 0;
  // Asks the renderer what it really does, as a request for vsync can be refused.
  c->renderer_vsync = SDL_GetRenderVSync(c->renderer, &vsync) && vsync != 0;
  SDL_SetRenderDrawColor(c->renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);

  c->game_texture = SDL_CreateTexture(c->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      static_cast<int>(width), static_cast<int>(height));
  if (!c->game_texture) return 0;
  c->game_width = static_cast<int32_t>(width);
  c->game_height = static_cast<int32_t>(height);

  // Needs the window, whose display gives the scale; until here the context holds only the margin
  // and a scale of 1.
  kestrin_safe_area_edges(c->window, c->touch.safe_area.margin, &c->touch.safe_area);
  apply_scale_mode(c);
  sb_present_as(c, c->game_width, c->game_height);

  kestrin_safe_area_report(c->window, "game", "started", &c->touch.safe_area);
  kestrin_sdl_pads_open(&c->gamepads);
  char pads[256];
  kestrin_sdl_pads_describe(&c->gamepads, pads, sizeof pads);
  kestrin_log("kestrin: game controllers: %s\n", pads);
  c->menu_trigger_held = kestrin_sdl_trigger_held(c->menu_axis);

  // A stream that fails to open sets silent but not a failed start, and sdl_queue_audio then
  // accepts chunks without playing them.
  if (audio_on && !c->silent) open_audio(c, rate);
  kestrin_sdl_display_holds_game(kestrin_sdl_display_game_plays);
  return 1;
}

// The game's end: the display stays held until the session's files are finished (the backend's release), so that
// a loss met here, SDL's destruction of the window included, is noted as part of the end; a lost display is asked
// nothing more, its textures, renderer and window going with the process.
void sdl_stop(void *context) {
  auto *c = static_cast<kestrin_sdl_context *>(context);
  kestrin_sdl_display_holds_game(kestrin_sdl_display_game_ends);
  // The wake-up thread calls into SDL's waits, so it is ended before the window and SDL itself go.
  if (c->signals_waking) kestrin_run_signals_wake_stop();
  c->signals_waking = 0;
  if (c->audio) SDL_DestroyAudioStream(c->audio);
  c->audio = nullptr;
  kestrin_sdl_pads_close(&c->gamepads);
  // Sound and controllers are closed before this test because they do not depend on the display.
  if (kestrin_sdl_display_lost()) return;
  SDL_DestroyTexture(c->game_texture);
  SDL_DestroyTexture(c->layer_texture);
  SDL_DestroyTexture(c->prescale_texture);
  c->game_texture = nullptr;
  c->layer_texture = nullptr;
  c->prescale_texture = nullptr;
  c->layer_width = 0;
  c->layer_height = 0;
  // The window and renderer belong to the launcher here: only the logical presentation is reset
  // and the borrowed subsystems returned, and both pointers stay.
  if (c->launcher_window) {
    if (c->renderer && !kestrin_sdl_display_lost())
      kestrin_sdl_logical_presentation(c->renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    if (c->started_subsystems) SDL_QuitSubSystem(c->started_subsystems);
    c->started_subsystems = 0;
    return;
  }
  // The loss is asked about again before each step, because destroying one object may be what
  // brings it to light.
  if (c->renderer && !kestrin_sdl_display_lost()) SDL_DestroyRenderer(c->renderer);
  if (c->window && !kestrin_sdl_display_lost()) SDL_DestroyWindow(c->window);
  if (kestrin_sdl_display_lost()) return;
  c->renderer = nullptr;
  c->window = nullptr;
  if (SDL_WasInit(0) != 0) kestrin_sdl_quit(nullptr, nullptr);
}

// SDL reports a failure as -1, which counts as an empty queue.
int32_t queued_bytes(const kestrin_sdl_context *c) { return std::max(0, SDL_GetAudioStreamQueued(c->audio)); }

void record_underrun(kestrin_sdl_context *c, uint64_t now) {
  // Only the first kestrin_sdl_underrun_records underruns get a record; the count itself goes on.
  if (c->underruns < kestrin_sdl_underrun_records) {
    kestrin_sdl_underrun &r = c->underrun_records[c->underruns];
    r.frames = c->frames_presented;
    r.since_chunk_ns = now - c->last_chunk_ns;
    // Bytes to milliseconds, widened to 64 bits before multiplying: 9600 bytes at 48000 Hz are
    // 9600 * 1000 / 192000 = 50 ms.
    r.queued_ms =
        static_cast<uint32_t>(uint64_t{c->queued_after_chunk} * 1000 / (uint64_t{c->sample_rate} * bytes_per_frame));
    r.present_ns = c->last_present_ns;
  }
  ++c->underruns;
  // Pausing and clearing playing make sdl_queue_audio fill the queue up again before sound
  // resumes, and keep one dry spell from being counted twice.
  SDL_PauseAudioStreamDevice(c->audio);
  c->playing = 0;
}

int sdl_queue_audio(void *context, const kestrin_backend_audio *chunk) {
  auto *c = static_cast<kestrin_sdl_context *>(context);
  if (!c->audio) return 1;
  int32_t queued = queued_bytes(c);
  // The statistics take the queue as it stands before this chunk is added, its lowest point
  // between two chunks.
  c->queue_largest = std::max(c->queue_largest, static_cast<uint32_t>(queued));
  c->queue_sum += static_cast<uint64_t>(queued);
  ++c->queue_samples;
  uint64_t now = sb_sdl_monotonic_ns(c);
  uint64_t one_second = uint64_t{c->sample_rate} * bytes_per_frame;
  if (c->playing && queued <= 0) {
    record_underrun(c, now);
  } else if (static_cast<uint64_t>(queued) > one_second) {
    // More than a second of sound is waiting, so the chunk is left out to keep the delay from
    // growing. That still answers 1, as it is no failure of the device.
    ++c->chunks_dropped;
    return 1;
  }
  if (!chunk || chunk->sample_count >= chunk_samples_limit) return 0;
  if (chunk->sample_count > 0 &&
      !SDL_PutAudioStreamData(c->audio, chunk->samples, static_cast<int>(chunk->sample_count * 2))) {
    return 0;
  }
  c->last_chunk_ns = now;
  c->queued_after_chunk = static_cast<uint32_t>(queued_bytes(c));
  // The device plays only with at least 50 ms queued, so a queue that ran dry refills before it resumes.
  if (!c->playing && c->queued_after_chunk >= c->sample_rate / 5) {
    SDL_ResumeAudioStreamDevice(c->audio);
    c->playing = 1;
  }
  return 1;
}

uint32_t sdl_audio_queued_frames(void *context) {
  auto *c = static_cast<kestrin_sdl_context *>(context);
  return c->audio ? static_cast<uint32_t>(queued_bytes(c)) / bytes_per_frame : 0;
}

int sdl_sleep_ns(void *context, uint64_t ns) {
  uint64_t start = sb_sdl_monotonic_ns(context);
  // Wake a millisecond early and spin the rest: SDL_Delay may oversleep by a scheduler tick.
  if (ns >= 2000000) SDL_Delay(static_cast<Uint32>(ns / 1000000 - 1));
  while (sb_sdl_monotonic_ns(context) - start < ns) {
  }
  return 1;
}

void sdl_present_unpaced(void *context) {
  auto *c = static_cast<kestrin_sdl_context *>(context);
  // c->vsync keeps the configured choice; only the renderer changes.
  if (c->renderer) SDL_SetRenderVSync(c->renderer, 0);
}

// An event watch runs as soon as the event is raised, not at the next poll, so the callback is
// done before the system may freeze the process. SDL ignores a watch's return value.
bool SDLCALL sb_suspension(void *userdata, SDL_Event *event) {
  auto *c = static_cast<kestrin_sdl_context *>(userdata);
  if (event->type == SDL_EVENT_WILL_ENTER_BACKGROUND) {
    if (c->suspend_callback) c->suspend_callback(c->suspend_data);
    c->suspended = 1;
  }
  return true;
}

void sdl_watch_suspend(void *context, kestrin_backend_suspend_fn callback, void *data) {
  auto *c = static_cast<kestrin_sdl_context *>(context);
  // The old callback tells whether a watch is installed, so it is tested before being replaced.
  // This keeps at most one watch per context, and a null callback just removes it.
  if (c->suspend_callback) SDL_RemoveEventWatch(sb_suspension, c);
  c->suspend_callback = callback;
  c->suspend_data = data;
  if (callback) SDL_AddEventWatch(sb_suspension, c);
}

void resolve_all(kestrin_sdl_context *c, const kestrin_sdl_config *config) {
  sb_resolve_bindings(c, config);
  sb_resolve_hotkeys(c, config);
  sb_resolve_menu(c, config);
}

uint32_t sdl_continues(void *) { return kestrin_run_signals_continues(); }

double presenting_seconds(const kestrin_sdl_context *c) {
  if (c->frames_presented < 2) return 0.0;
  // The time away is taken out of the span between the first and last present: 9 s with 4 s away
  // give 5. The comparison keeps the unsigned subtraction from wrapping.
  const uint64_t span = c->last_present_end - c->first_present_end;
  return c->away_ns < span ? static_cast<double>(span - c->away_ns) / 1e9 : 0.0;
}

}  // namespace

uint64_t sb_sdl_monotonic_ns(void *) {
  uint64_t f = SDL_GetPerformanceFrequency();
  if (f == 0) return 0;
  uint64_t counter = SDL_GetPerformanceCounter();
  // Whole seconds and remainder are converted apart, because counter * 10^9 would overflow 64 bits
  // after about 18 s of a 1 GHz counter. A counter of 25000000 at 10 MHz gives 2000000000 +
  // 500000000 + 1; the added 1 keeps a working clock from ever reading 0.
  return (counter / f) * ns_per_s + (counter % f) * ns_per_s / f + 1;
}

// The backend must not be null. It is left untouched when memory runs out, and no window is opened
// before start.
int kestrin_sdl_backend_init(kestrin_backend *backend, const kestrin_sdl_config *config) {
  auto *c = new (std::nothrow) kestrin_sdl_context{};
  if (!c) return 0;
  kestrin_sdl_config none{};
  const kestrin_sdl_config &cfg = config ? *config : none;
  // A scale of 0 means unset and becomes 4, so a 160x144 game asks for 640x576.
  c->window_scale = cfg.window_scale != 0 ? cfg.window_scale : 4;
  c->fullscreen = cfg.fullscreen || kestrin_sdl_fullscreen_only();
  // A window in the configuration stays its giver's property; launcher_window is what makes start
  // adopt it and stop leave it standing.
  if (cfg.window) {
    c->window = cfg.window;
    c->renderer = cfg.renderer;
    c->launcher_window = 1;
  }
  c->vsync = cfg.vsync;
  c->pause_available = cfg.pause_available;
  c->fill_chosen = cfg.fill;
  c->touch.safe_area.margin = cfg.screen_margin;
  c->touch.safe_area.scale = 1.0f;
  c->overlay = cfg.overlay;
  c->overlay_user = cfg.overlay_user;
  c->touch_in_use = cfg.touch_controls;
  resolve_all(c, config);
  *backend = kestrin_backend{};
  backend->context = c;
  backend->start = sdl_start;
  backend->poll_event = sb_sdl_poll_event;
  backend->present_frame = sb_sdl_present_frame;
  backend->queue_audio = sdl_queue_audio;
  backend->queued_frames = sdl_audio_queued_frames;
  backend->monotonic_ns = sb_sdl_monotonic_ns;
  backend->sleep_ns = sdl_sleep_ns;
  backend->present_unpaced = sdl_present_unpaced;
  backend->watch_suspend = sdl_watch_suspend;
  backend->stop = sdl_stop;
  backend->continues = sdl_continues;
  return 1;
}

void kestrin_sdl_backend_release(kestrin_backend *backend) {
  kestrin_sdl_context *c = context_of(backend);
  if (!c) return;
  // The watch holds a pointer to the context, so it must go before the context is deleted, or the
  // next event would reach freed memory.
  if (c->suspend_callback) SDL_RemoveEventWatch(sb_suspension, c);
  delete c;
  kestrin_sdl_display_holds_game(kestrin_sdl_display_no_game);
  backend->context = nullptr;
}

void kestrin_sdl_backend_set_vsync(kestrin_backend *backend, int on) {
  kestrin_sdl_context *c = context_of(backend);
  if (!c) return;
  c->vsync = on;
  // Before start there is no renderer, and the stored choice is then used when one is created or
  // adopted.
  if (c->renderer) SDL_SetRenderVSync(c->renderer, on ? 1 : 0);
}

void kestrin_sdl_backend_set_fill(kestrin_backend *backend, int fill) {
  kestrin_sdl_context *c = context_of(backend);
  if (!c) return;
  c->fill_chosen = fill;
  apply_scale_mode(c);
}

void kestrin_sdl_backend_set_window(kestrin_backend *backend, int fullscreen, int scale) {
  kestrin_sdl_context *c = context_of(backend);
  if (!c || !c->window || scale == 0 || kestrin_sdl_fullscreen_only()) return;
  c->window_scale = scale;
  c->fullscreen = fullscreen;
  SDL_SetWindowFullscreen(c->window, fullscreen != 0);
  // Waits for the mode change to take effect, because the resize and the fill in force both depend
  // on whether the window is fullscreen now.
  SDL_SyncWindow(c->window);
  if (!sb_window_fullscreen(c)) resize_around_centre(c);
  apply_scale_mode(c);
}

void kestrin_sdl_backend_set_screen_margin(kestrin_backend *backend, int margin) {
  kestrin_sdl_context *c = context_of(backend);
  if (!c) return;
  kestrin_safe_area_edges(c->window, margin, &c->touch.safe_area);
  kestrin_safe_area_report(c->window, "game", "screen margin changed", &c->touch.safe_area);
}

void kestrin_sdl_backend_set_window_closed(kestrin_backend *backend) {
  if (kestrin_sdl_context *c = context_of(backend)) c->window_closed = 1;
}

void kestrin_sdl_backend_rebind(kestrin_backend *backend, const kestrin_sdl_config *config) {
  kestrin_sdl_context *c = context_of(backend);
  if (!c) return;
  resolve_all(c, config);
  // Cleared so that no direction recorded under the former bindings carries over.
  c->stick_bits = 0;
}

void kestrin_sdl_backend_suspend_audio(kestrin_backend *backend) {
  kestrin_sdl_context *c = context_of(backend);
  if (!c || !c->audio) return;
  SDL_PauseAudioStreamDevice(c->audio);
  // With the queue emptied on purpose, playing must be 0 as well: otherwise the next chunk would
  // find a dry queue and count an underrun.
  SDL_ClearAudioStream(c->audio);
  c->playing = 0;
}

void kestrin_sdl_backend_hold(kestrin_backend *backend, int on) {
  kestrin_sdl_context *c = context_of(backend);
  if (!c) return;
  if (on) {
    c->held = 1;
    c->away = 1;
    // The touches are let go and their buttons cleared, so that none stays pressed through the
    // hold.
    kestrin_touch_release(&c->touch);
    c->touch_buttons = 0;
    return;
  }
  c->held = 0;
  c->suspended = 0;
  // Controllers may have come or gone during the hold, so they are opened again before the menu
  // trigger is read.
  kestrin_sdl_pads_open(&c->gamepads);
  c->menu_trigger_held = kestrin_sdl_trigger_held(c->menu_axis);
  if (!c->window) return;
  // A copy of the old values, since the next call overwrites them in place; the area is logged
  // only when something differs.
  kestrin_safe_area before = c->touch.safe_area;
  kestrin_safe_area_edges(c->window, before.margin, &c->touch.safe_area);
  const kestrin_safe_area &after = c->touch.safe_area;
  if (before.margin != after.margin || before.scale != after.scale || before.inset_above != after.inset_above ||
      before.inset_below != after.inset_below) {
    kestrin_safe_area_report(c->window, "game", "resumed", &after);
  }
}

int kestrin_sdl_backend_scaling(kestrin_backend *backend, int *fill_chosen, int *fill_in_force) {
  kestrin_sdl_context *c = context_of(backend);
  // Reports what apply_scale_mode last stored. Either pointer may be null, and no context counts
  // as no fill.
  int chosen = c ? c->fill_chosen : 0;
  int in_force = c ? c->fill_in_force : 0;
  if (fill_chosen) *fill_chosen = chosen;
  if (fill_in_force) *fill_in_force = in_force;
  return in_force;
}

int kestrin_sdl_backend_whole_scale(kestrin_backend *backend) {
  kestrin_sdl_context *c = context_of(backend);
  int w = 0, h = 0;
  if (!c || !c->renderer || c->game_width <= 0 || c->game_height <= 0) return 0;
  if (!SDL_GetRenderOutputSize(c->renderer, &w, &h) || w <= 0 || h <= 0) return 0;
  kestrin_screen_band band;
  kestrin_touch_band(&band, w, h, &c->touch.safe_area);
  // The tighter side decides and the fraction is dropped: a 160x144 game in a 1920x1080 band has
  // min(12, 7.5), so 7. A band too small for the game still gives 1, while 0 means that the size
  // is not known yet.
  float scale =
      std::min(band.width / static_cast<float>(c->game_width), band.height / static_cast<float>(c->game_height));
  return std::max(1, static_cast<int>(scale));
}

int kestrin_sdl_backend_window_closed(kestrin_backend *backend) {
  kestrin_sdl_context *c = context_of(backend);
  return c && c->window_closed ? 1 : 0;
}

int kestrin_sdl_backend_silent(kestrin_backend *backend) {
  kestrin_sdl_context *c = context_of(backend);
  return c && c->silent ? 1 : 0;
}

int kestrin_sdl_backend_menu_source(kestrin_backend *backend) {
  kestrin_sdl_context *c = context_of(backend);
  return c ? c->menu_source : 0;
}

int kestrin_sdl_backend_last_input(kestrin_backend *backend) {
  kestrin_sdl_context *c = context_of(backend);
  return c ? c->last_input : 0;
}

void kestrin_sdl_backend_audio_report(kestrin_backend *backend, uint32_t *underruns, uint32_t *dropped,
                                      uint32_t *largest_ms, uint32_t *average_ms) {
  kestrin_sdl_context *c = context_of(backend);
  *underruns = c ? c->underruns : 0;
  *dropped = c ? c->chunks_dropped : 0;
  *largest_ms = 0;
  *average_ms = 0;
  if (!c || c->sample_rate < 250) return;
  // Four bytes a frame over 1000 ms make rate / 250 bytes a millisecond, 192 at 48000 Hz, so a
  // largest queue of 19200 bytes reports 100 ms. A rate below 250 would make this divisor 0, hence
  // the return above.
  uint32_t bytes_per_ms = c->sample_rate / 250;
  *largest_ms = c->queue_largest / bytes_per_ms;
  if (c->queue_samples > 0) *average_ms = static_cast<uint32_t>(c->queue_sum / c->queue_samples / bytes_per_ms);
}

uint32_t kestrin_sdl_backend_underruns(kestrin_backend *backend, const kestrin_sdl_underrun **records) {
  kestrin_sdl_context *c = context_of(backend);
  *records = c ? c->underrun_records : nullptr;
  // The count is capped to the records really filled. They lie inside the context, so the pointer
  // is good only until release.
  return c ? std::min<uint32_t>(c->underruns, kestrin_sdl_underrun_records) : 0;
}

void kestrin_sdl_backend_present_report(kestrin_backend *backend, uint32_t *frames, double *seconds,
                                        const char **renderer_name, int *renderer_vsync) {
  kestrin_sdl_context *c = context_of(backend);
  *frames = c ? c->frames_presented : 0;
  *seconds = 0.0;
  *renderer_name = c && c->renderer_name[0] ? c->renderer_name : "unknown";
  *renderer_vsync = c ? c->renderer_vsync : 0;
  if (c) *seconds = presenting_seconds(c);
}

double kestrin_sdl_backend_present_rate(kestrin_backend *backend) {
  kestrin_sdl_context *c = context_of(backend);
  const double seconds = c ? presenting_seconds(c) : 0.0;
  if (seconds <= 0.0) return 0.0;
  // A positive time already proves a context and at least two frames. 301 frames have 300
  // intervals; with one of them away and 5 s left, the rate is 299 / 5 = 59.8.
  const uint32_t intervals = c->frames_presented - 1 - c->intervals_away;
  return static_cast<double>(intervals) / seconds;
}

void kestrin_sdl_backend_present_steps(kestrin_backend *backend, double averages[3], double worst[3]) {
  kestrin_sdl_context *c = context_of(backend);
  for (int i = 0; i < 3; ++i) {
    // The sums are nanoseconds, so dividing by 10^6 gives milliseconds: 600 timed presents
    // totalling 1200000000 ns average 2.0.
    averages[i] = c && c->timed_presents
                      ? static_cast<double>(c->step_sum[i]) / static_cast<double>(c->timed_presents) / 1e6
                      : 0.0;
    worst[i] = c ? static_cast<double>(c->step_max[i]) / 1e6 : 0.0;
  }
}
