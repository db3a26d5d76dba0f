// Window operations shared by the SDL backend and the launcher.
#include "platform/sdl_backend.h"

#include "core/log.h"
#include "platform/run_signals.h"

#include <SDL3/SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int icon_side = 64;
constexpr float wide_aspect = 1.5555556f;  // 14 / 9: below it a screen counts as 4:3

// A bird seen from above, in half pixels from the icon's centre: wings sweeping back, body and tail.
constexpr bool icon_bird(int dx, int dy) {
  int a = dx < 0 ? -dx : dx;
  bool wing = a <= 50 && 2 * dy >= -a + 2 && 2 * dy <= -a + 26 - a * a / 200;
  bool body = dx * dx * 16 + (dy - 6) * (dy - 6) <= 1600;
  bool tail = dy >= 20 && dy <= 40 && a <= 4 + (dy - 20) / 3;
  return wing || body || tail;
}

// The window icon, RGBA bytes (SDL's ABGR8888 on little-endian machines), 256 bytes a row: a pale bird on a
// russet disc.
constexpr std::array<uint8_t, icon_side * icon_side * 4> make_icon() {
  std::array<uint8_t, icon_side * icon_side * 4> pixels{};
  for (int y = 0; y < icon_side; ++y) {
    for (int x = 0; x < icon_side; ++x) {
      int dx = 2 * x + 1 - icon_side, dy = 2 * y + 1 - icon_side;
      size_t i = static_cast<size_t>(y * icon_side + x) * 4;
      if (dx * dx + dy * dy > 60 * 60) continue;
      bool bird = icon_bird(dx, dy);
      pixels[i] = bird ? 0xF2 : 0xA0;
      pixels[i + 1] = bird ? 0xE6 : 0x52;
      pixels[i + 2] = bird ? 0xCF : 0x2D;
      pixels[i + 3] = 0xFF;
    }
  }
  return pixels;
}

constexpr std::array<uint8_t, icon_side *icon_side * 4> icon_pixels = make_icon();

bool video_ready() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 || SDL_InitSubSystem(SDL_INIT_VIDEO); }

const SDL_DisplayMode *desktop_mode(SDL_Window *window) {
  SDL_DisplayID display = window ? SDL_GetDisplayForWindow(window) : SDL_GetPrimaryDisplay();
  return display ? SDL_GetDesktopDisplayMode(display) : nullptr;
}

int round_half_up(float v) { return static_cast<int>(std::floor(v + 0.5f)); }

int ceil_points(float v) { return static_cast<int>(std::ceil(v - 0.001f)); }

// What became of the display (kestrin_sdl_display_kept, _connection_lost or _window_destroyed), set by the X
// handlers below and read by the loops on the main thread; whether it came while the game was ending; what the
// display holds (kestrin_sdl_display_no_game, _game_plays, _game_ends); the X window whose destruction by another
// client ends the run: the last one given a renderer here, 0 while SDL makes it or destroys it itself.
// Process-wide, as the connection and Xlib's handlers are.
std::atomic<int> display_lost{kestrin_sdl_display_kept};
std::atomic<int> lost_in_end{0};
std::atomic<int> game_on_display{kestrin_sdl_display_no_game};
std::atomic<int> home_on_display{kestrin_sdl_display_no_home};
std::atomic<unsigned long> watched_window{0};
// The connection SDL's windows are on and the X window of the last window made here (0 once SDL destroys it), to
// which a signal sends the map that ends SDL's wait for it; the last window it was sent to (set: a signal came).
std::atomic<void *> watched_display{nullptr};
std::atomic<unsigned long> shown_window{0};
std::atomic<unsigned long> sent_window{0};

// A holder of the display (a game, the launcher's home) in its end: the end begun, or a signal not yet taken while
// it holds the display.
bool holder_ending(int state) {
  return state == kestrin_sdl_display_game_ends ||
         (state != kestrin_sdl_display_no_game && kestrin_run_signals_pending());
}

// Its end asked of the run, whatever holds the display: X errors from then on are the end's to ignore.
bool end_asked() {
  return kestrin_run_signals_pending() || game_on_display.load() == kestrin_sdl_display_game_ends ||
         home_on_display.load() == kestrin_sdl_display_home_ends;
}

// The loss noted and said once, whatever says it first. libX11 (1.7 and later) on a broken connection calls the IO
// error handler, then the display's exit handler, which by default ends the process at once (its default IO error
// handler even exits itself). The program's IO error handler returns, and its exit handler notes the loss in place
// of exit(1) while a game holds the display, from its start until its files are finished: the game goes on to end
// in order, the connection unused from then on. A loss after the game was asked to end (its quit handed out, or a
// signal not yet taken) is part of that end; so is one after the launcher's home was asked to end, whose end stores
// the settings. Without a game nor a home's end (the launcher idle, a window being made) there is nothing of the run
// to finish, and SDL, which goes on inside the broken call, is not trusted with it: the process exits with 1 as
// Xlib's own handler would. A window destroyed by another client leaves the connection whole: the loops end as at a
// lost display, the launcher's too.
void note_loss(int how) {
  int kept = kestrin_sdl_display_kept;
  if (!display_lost.compare_exchange_strong(kept, how)) return;
  const int game = game_on_display.load();
  const bool game_ending = holder_ending(game);
  const bool home_ending = game == kestrin_sdl_display_no_game && holder_ending(home_on_display.load());
  lost_in_end = game_ending || home_ending ? 1 : 0;
  const char *after = "";
  if (game_ending) after = " as the game ended: the end goes on, its files kept";
  if (home_ending) after = " as the home screen ended: the end goes on, its settings kept";
  if (game != kestrin_sdl_display_no_game && !game_ending) after = ": the game ends without it, its files kept";
  if (how == kestrin_sdl_display_window_destroyed) {
    if (game != kestrin_sdl_display_no_game)
      kestrin_log("kestrin: the game's window was destroyed by another program%s\n", after);
    else
      kestrin_log("kestrin: the window was destroyed by another program%s\n", after);
    return;
  }
  kestrin_log("kestrin: the display was lost (its connection closed)%s\n", after);
  if (game == kestrin_sdl_display_no_game && !home_ending) std::exit(1);
}

void note_display_lost(void *, void *) { note_loss(kestrin_sdl_display_connection_lost); }

int let_exit_handler_run(void *) { return 0; }

// The leading fields of Xlib's XErrorEvent and of its window events (XDestroyWindowEvent, XMapEvent, XUnmapEvent,
// whose `event` is XAnyEvent's `window`), the size of an XEvent, and the codes read from them: X11's client ABI,
// unchanged since its first release.
struct x_error_event {
  int type;
  void *display;
  unsigned long resource;
  unsigned long serial;
  unsigned char error_code;
};
struct x_window_event {
  int type;
  unsigned long serial;
  int send_event;
  void *display;
  unsigned long event;
  unsigned long window;
};
constexpr size_t x_event_longs = 24;
constexpr int x_unmap_notify = 18, x_map_notify = 19, x_destroy_notify = 17;
constexpr unsigned char x_bad_window = 3, x_bad_drawable = 9;

constexpr uint32_t x_structure_notify_mask = 1u << 17;

using error_handler_fn = int (*)(void *display, void *error);
using put_back_event_fn = int (*)(void *display, void *event);
std::atomic<error_handler_fn> next_error_handler{nullptr};
std::atomic<put_back_event_fn> put_back_event{nullptr};

// An XEvent that tells of the window's map or unmap.
std::array<long, x_event_longs> window_event(int type, void *display, unsigned long window) {
  std::array<long, x_event_longs> event{};
  auto *e = reinterpret_cast<x_window_event *>(event.data());
  e->type = type;
  e->send_event = 1;
  e->display = display;
  e->event = window;
  e->window = window;
  return event;
}

// SDL shows and hides a window by waiting, without a time limit, for its MapNotify or UnmapNotify, after asking the
// server whether it is mapped: on a window another client destroyed the question fails here, and the wait would
// never end (a window manager's late state change, a fullscreen switch's restore, lead SDL there). Both events are
// put in the queue for the window, where the wait finds the one it waits for; the hook drops what is left.
void unblock_waits(void *display, unsigned long window) {
  const put_back_event_fn put_back = put_back_event.load();
  if (put_back == nullptr) return;
  for (const int type : {x_map_notify, x_unmap_notify}) {
    std::array<long, x_event_longs> event = window_event(type, display, window);
    put_back(display, event.data());
  }
}

// Xlib's error handler for the whole process. An error naming the watched window as missing means that another
// client destroyed it (SDL's own destruction unwatches it first): noted, where Xlib's default handler (SDL's passes
// to it) would print "BadWindow" and exit. Once it is gone, what SDL still asks of it fails quietly, and so does
// every error once the run was asked to end (SDL, its wait for a map ended by a signal, asks a window that is not
// mapped for the focus): the end finishes its files. Every other error goes on to the handler that was there before.
int note_window_error(void *display, void *error) {
  const auto *e = static_cast<const x_error_event *>(error);
  const unsigned long window = watched_window.load();
  if (window != 0 && e->resource == window && (e->error_code == x_bad_window || e->error_code == x_bad_drawable)) {
    note_loss(kestrin_sdl_display_window_destroyed);
    unblock_waits(display, window);
  }
  if (display_lost.load() == kestrin_sdl_display_window_destroyed) return 0;
  if (sent_window.load() != 0 || end_asked()) return 0;
  const error_handler_fn next = next_error_handler.load();
  return next != nullptr ? next(display, error) : 0;
}

// Every X event SDL reads: the watched window's DestroyNotify, which comes whether or not SDL asks the window for
// anything after (an idle menu draws nothing). Once the window is known destroyed SDL is handed none of its events:
// each would have it ask the window for something, and a state change would have it wait for the window's map.
bool note_window_destroyed(void *, XEvent *event) {
  const auto *e = reinterpret_cast<const x_window_event *>(event);
  const unsigned long window = watched_window.load();
  if (window == 0) return true;
  if (e->type == x_destroy_notify && e->window == window) note_loss(kestrin_sdl_display_window_destroyed);
  return display_lost.load() != kestrin_sdl_display_window_destroyed || e->event != window;
}

// The same hook before it: what a signal sent (kestrin_sdl_unblock_waits) and no wait took is SDL's to ignore.
bool take_window_event(void *data, XEvent *event) {
  const auto *e = reinterpret_cast<const x_window_event *>(event);
  if (e->type == x_map_notify && e->send_event != 0 && e->window != 0 && e->window == sent_window.load())
    return false;
  return note_window_destroyed(data, event);
}

unsigned long x_window_of(SDL_Window *window) {
  if (!window) return 0;
  return static_cast<unsigned long>(
      SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
}

// SDL's event watch: the watched window unwatched as SDL starts to destroy it, before its DestroyNotify comes.
bool unwatch_destroyed(void *, SDL_Event *event) {
  if (event->type != SDL_EVENT_WINDOW_DESTROYED) return true;
  const unsigned long window = x_window_of(SDL_GetWindowFromID(event->window.windowID));
  if (window == 0) return true;
  unsigned long watched = window, shown = window;
  watched_window.compare_exchange_strong(watched, 0);
  shown_window.compare_exchange_strong(shown, 0);
  return true;
}

using exit_handler_fn = void (*)(void *display, void *data);
using set_exit_handler_fn = void (*)(void *display, exit_handler_fn handler, void *data);
using io_error_handler_fn = int (*)(void *display);
using set_io_error_handler_fn = io_error_handler_fn (*)(io_error_handler_fn handler);
using set_error_handler_fn = error_handler_fn (*)(error_handler_fn handler);

// What the signals' thread needs to reach SDL's waits: a connection of its own, since SDL's is held by the thread
// that waits on it, made through libxcb (which libX11 is built on), never through Xlib: a server that goes while
// Xlib opens a connection would have Xlib's default exit handler, not yet replaceable, end the process from that
// thread, where libxcb answers a broken connection. The name of SDL's display comes from libX11. Filled on the main
// thread while `sender` is null.
struct xcb_cookie {
  unsigned int sequence;
};
struct x_sender {
  char *(*name)(void *display);
  void *(*connect)(const char *name, int *screen);
  int (*has_error)(void *connection);
  xcb_cookie (*send)(void *connection, uint8_t propagate, uint32_t destination, uint32_t event_mask, const char *event);
  void *(*check)(void *connection, xcb_cookie cookie);
  void (*disconnect)(void *connection);
};
x_sender sender_calls{};
std::atomic<const x_sender *> sender{nullptr};

template <typename T>
bool resolve(void *library, const char *name, T *call) {
  *call = reinterpret_cast<T>(dlsym(library, name));
  return *call != nullptr;
}

void resolve_sender(void *x11) {
  sender = nullptr;
  void *xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (xcb == nullptr) return;
  x_sender &c = sender_calls;
  if (resolve(x11, "XDisplayString", &c.name) && resolve(xcb, "xcb_connect", &c.connect) &&
      resolve(xcb, "xcb_connection_has_error", &c.has_error) && resolve(xcb, "xcb_send_event_checked", &c.send) &&
      resolve(xcb, "xcb_request_check", &c.check) && resolve(xcb, "xcb_disconnect", &c.disconnect))
    sender = &c;
  dlclose(xcb);  // libX11's own reference keeps it loaded
}

// The wire form of a MapNotify sent to the window about itself (X11's core protocol, 32 bytes in the client's byte
// order): its type, then the event's and the mapped window's ids.
std::array<char, 32> map_notify_wire(unsigned long window) {
  std::array<char, 32> wire{};
  const uint32_t id = static_cast<uint32_t>(window);
  wire[0] = static_cast<char>(x_map_notify);
  std::memcpy(wire.data() + 4, &id, sizeof id);
  std::memcpy(wire.data() + 8, &id, sizeof id);
  return wire;
}

// The window's display connection given the handlers. X11 only, from the libX11 SDL loaded, and only one that
// offers the exit handler: elsewhere a lost display or a destroyed window ends the run as SDL and the display
// library make it.
void watch_display(SDL_Window *window) {
  const char *driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  void *display = SDL_GetPointerProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
  void *library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!display || !library) return;
  auto *set_exit = reinterpret_cast<set_exit_handler_fn>(dlsym(library, "XSetIOErrorExitHandler"));
  auto *set_io_error = reinterpret_cast<set_io_error_handler_fn>(dlsym(library, "XSetIOErrorHandler"));
  auto *set_error = reinterpret_cast<set_error_handler_fn>(dlsym(library, "XSetErrorHandler"));
  put_back_event = reinterpret_cast<put_back_event_fn>(dlsym(library, "XPutBackEvent"));
  if (set_exit && set_io_error && set_error) {
    watched_display = display;
    resolve_sender(library);
    set_exit(display, note_display_lost, nullptr);
    set_io_error(let_exit_handler_run);
    // SDL puts its first handler back when its video ends; a window made after finds SDL's again.
    const error_handler_fn before = set_error(note_window_error);
    if (before != note_window_error) next_error_handler = before;
    SDL_SetX11EventHook(take_window_event, nullptr);
    SDL_RemoveEventWatch(unwatch_destroyed, nullptr);  // one watch, whether SDL has ended since or not
    SDL_AddEventWatch(unwatch_destroyed, nullptr);
  }
  dlclose(library);  // SDL's own reference keeps it loaded
}

}  // namespace

int kestrin_sdl_display_lost() { return display_lost.load(); }

const char *kestrin_sdl_display_loss() {
  switch (display_lost.load()) {
    case kestrin_sdl_display_connection_lost:
      return "the display was lost";
    case kestrin_sdl_display_window_destroyed:
      return "the game's window was destroyed by another program";
    default:
      return "";
  }
}

bool kestrin_sdl_wait_event(SDL_Event *event, int32_t ms) {
  if (display_lost.load() != kestrin_sdl_display_kept) return false;
  if (ms == 0) return SDL_PollEvent(event);
  return SDL_WaitEventTimeout(event, ms < 0 ? kestrin_sdl_wait_most_ms : std::min(ms, kestrin_sdl_wait_most_ms));
}

void kestrin_sdl_unblock_waits() {
  void *display = watched_display.load();
  const unsigned long window = shown_window.load();
  const x_sender *calls = sender.load();
  if (display == nullptr || window == 0 || calls == nullptr) return;
  if (display_lost.load() == kestrin_sdl_display_connection_lost) return;
  void *own = calls->connect(calls->name(display), nullptr);
  if (own != nullptr && calls->has_error(own) == 0) {
    sent_window = window;
    // The server hands it to every client that watches the window's structure (SDL, a window manager, which takes
    // no map it did not make for a change). The wait for an unmap is SDL's destruction's, after the signals' thread.
    const std::array<char, 32> event = map_notify_wire(window);
    const xcb_cookie sent = calls->send(own, 0, static_cast<uint32_t>(window), x_structure_notify_mask, event.data());
    std::free(calls->check(own, sent));  // answered once the server has handed it on, or the connection broke
  }
  if (own != nullptr) calls->disconnect(own);
}

bool kestrin_sdl_push_event(SDL_Event *event) {
  return display_lost.load() == kestrin_sdl_display_kept && SDL_PushEvent(event);
}

int kestrin_sdl_display_lost_in_end() { return display_lost.load() != kestrin_sdl_display_kept ? lost_in_end.load() : 0; }

void kestrin_sdl_display_holds_game(int state) {
  if (state != kestrin_sdl_display_game_ends) {
    game_on_display = state;
    return;
  }
  int plays = kestrin_sdl_display_game_plays;  // only a game that plays ends
  game_on_display.compare_exchange_strong(plays, state);
}

void kestrin_sdl_display_holds_home(int state) { home_on_display = state; }

void kestrin_sdl_quit(SDL_Window *window, SDL_Renderer *renderer) {
  const char *driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) {
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
    return;
  }
  SDL_QuitSubSystem(SDL_WasInit(SDL_INIT_GAMEPAD | SDL_INIT_AUDIO));
}

uint64_t kestrin_sdl_window_flags() { return 0; }

int kestrin_sdl_fullscreen_only() { return 0; }

int kestrin_sdl_screen_size(SDL_Window *window, int *width, int *height) {
  *width = 0;
  *height = 0;
  if (!video_ready()) return 0;
  const SDL_DisplayMode *mode = desktop_mode(window);
  if (!mode) return 0;
  float density = mode->pixel_density > 0.0f ? mode->pixel_density : 1.0f;
  int w = round_half_up(static_cast<float>(mode->w) * density);
  int h = round_half_up(static_cast<float>(mode->h) * density);
  if (w <= 0 || h <= 0) return 0;
  *width = w;
  *height = h;
  return 1;
}

int kestrin_sdl_size_is_4_3(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  float longer = static_cast<float>(std::max(width, height));
  float shorter = static_cast<float>(std::min(width, height));
  return longer / shorter < wide_aspect ? 1 : 0;
}

int kestrin_sdl_screen_4_3(SDL_Window *window) {
  int w = 0, h = 0;
  return kestrin_sdl_screen_size(window, &w, &h) && kestrin_sdl_size_is_4_3(w, h) ? 1 : 0;
}

float kestrin_sdl_pixel_ratio(SDL_Window *window) {
  float ratio = window ? SDL_GetWindowPixelDensity(window) : 0.0f;
  return ratio > 0.0f ? ratio : 1.0f;
}

float kestrin_sdl_point_scale(SDL_Window *window) {
  float scale = window ? SDL_GetWindowDisplayScale(window) : SDL_GetDisplayContentScale(SDL_GetPrimaryDisplay());
  return scale > 0.0f ? scale : 1.0f;
}

SDL_Window *kestrin_sdl_create_window(int width, int height, uint64_t flags) {
  SDL_PropertiesID props = SDL_CreateProperties();
  if (!props) return nullptr;
  SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, "The Kestrin Project");
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, SDL_WINDOWPOS_CENTERED);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, SDL_WINDOWPOS_CENTERED);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, width);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, height);
  // Made hidden and shown once watched: SDL's show waits for the window's map without a bound (a manager starting
  // meanwhile may never map it), and a signal ends that wait only on a window it knows.
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, static_cast<Sint64>(flags | SDL_WINDOW_HIDDEN));
  SDL_Window *window = SDL_CreateWindowWithProperties(props);
  SDL_DestroyProperties(props);
  if (!window) return nullptr;
  watch_display(window);
  shown_window = x_window_of(window);
  // SDL copies the icon; the surface only borrows the constant pixels.
  SDL_Surface *icon = SDL_CreateSurfaceFrom(icon_side, icon_side, SDL_PIXELFORMAT_ABGR8888,
                                            const_cast<uint8_t *>(icon_pixels.data()), icon_side * 4);
  if (icon) {
    SDL_SetWindowIcon(window, icon);
    SDL_DestroySurface(icon);
  }
  if ((flags & SDL_WINDOW_HIDDEN) == 0) SDL_ShowWindow(window);
  return window;
}

SDL_Renderer *kestrin_sdl_create_renderer(SDL_Window *window, int vsync) {
  // SDL makes the X window again for a renderer that needs another kind (OpenGL's): the one destroyed then is not
  // the player's doing, and the window is watched from its final form on.
  watched_window = 0;
  SDL_Renderer *renderer = SDL_CreateRenderer(window, nullptr);
  if (!renderer) renderer = SDL_CreateRenderer(window, SDL_SOFTWARE_RENDERER);
  watched_window = x_window_of(window);
  shown_window = watched_window.load();
  if (renderer && vsync) SDL_SetRenderVSync(renderer, 1);
  return renderer;
}

void kestrin_sdl_size_window(SDL_Window *window, int pixel_width, int pixel_height) {
  float w = static_cast<float>(pixel_width), h = static_cast<float>(pixel_height);
  float d = window ? SDL_GetWindowPixelDensity(window) : 0.0f;
  if (!window) return;
  if (!(d > 0.0f)) {
    SDL_SetWindowSize(window, ceil_points(w), ceil_points(h));
    SDL_SyncWindow(window);
    return;
  }
  int points_w = ceil_points(w / d), points_h = ceil_points(h / d);
  SDL_SetWindowSize(window, points_w, points_h);
  SDL_SyncWindow(window);
  if (d == 1.0f) return;
  int got_w = 0, got_h = 0;
  SDL_GetWindowSizeInPixels(window, &got_w, &got_h);
  if (got_w >= pixel_width && got_h >= pixel_height) return;
  SDL_SetWindowSize(window, points_w + (got_w < pixel_width ? 1 : 0), points_h + (got_h < pixel_height ? 1 : 0));
  SDL_SyncWindow(window);
}

void kestrin_sdl_place_window(SDL_Window *window, int centre_x, int centre_y) {
  if (!window) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  int x = centre_x - w / 2, y = centre_y - h / 2;
  SDL_DisplayID display = SDL_GetDisplayForWindow(window);
  SDL_Rect usable{};
  if (display && SDL_GetDisplayUsableBounds(display, &usable)) {
    // The left and upper edges win when the window is larger than the usable bounds.
    x = std::max(std::min(x, usable.x + usable.w - w), usable.x);
    y = std::max(std::min(y, usable.y + usable.h - h), usable.y);
  }
  SDL_SetWindowPosition(window, x, y);
}

int kestrin_sdl_display_refresh_hz() {
  if (!video_ready()) return 0;
  SDL_DisplayID display = SDL_GetPrimaryDisplay();
  const SDL_DisplayMode *mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr;
  if (!mode || !(mode->refresh_rate > 0.0f)) return 0;
  return static_cast<int>(std::lround(mode->refresh_rate));
}

void kestrin_sdl_display_refused(int launcher, char *message, size_t size) {
  const char *way_out = launcher ? "the launcher needs one: start it in a virtual display with xvfb-run -a, or play "
                                   "a game without a window with --rom and --no-window"
                                 : "play without a window with --no-window, or in a virtual display with xvfb-run -a";
  std::snprintf(message, size, "no display can be opened (%s): %s", SDL_GetError(), way_out);
}

int kestrin_sdl_display_opens(int launcher, char *message, size_t size) {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return 1;
  if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
    kestrin_sdl_display_refused(launcher, message, size);
    return 0;
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return 1;
}

namespace {

constexpr const char *settings_app = "the-kestrin-project";

// KESTRIN_SETTINGS_DIR with a final separator into buffer: 1, 0 when it is not set (or empty), -1 when it does
// not fit.
int given_settings_dir(char *buffer, size_t size) {
  const char *env = std::getenv("KESTRIN_SETTINGS_DIR");
  if (!env || !env[0]) return 0;
  const size_t length = std::strlen(env);
  const bool separated = env[length - 1] == '/' || env[length - 1] == '\\';
  if (size < length + 2) return -1;
  std::snprintf(buffer, size, "%s%s", env, separated ? "" : "/");
  return 1;
}

int fits_into(const char *folder, char *buffer, size_t size) {
  if (std::strlen(folder) >= size) return 0;
  std::snprintf(buffer, size, "%s", folder);
  return 1;
}

}  // namespace

int kestrin_sdl_settings_dir(char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  if (const int given = given_settings_dir(buffer, size); given != 0) return given > 0 ? 1 : 0;
  char *pref = SDL_GetPrefPath("", settings_app);
  if (!pref) return 0;
  const int fits = fits_into(pref, buffer, size);
  SDL_free(pref);
  return fits;
}

int kestrin_sdl_settings_dir_found(char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  if (const int given = given_settings_dir(buffer, size); given != 0) return given > 0 ? 1 : 0;
#if defined(__unix__) && !defined(__APPLE__) && !defined(__ANDROID__)
  // SDL's preference folder on these systems, by its own rule: $XDG_DATA_HOME/APP/, else $HOME/.local/share/APP/.
  const char *data = std::getenv("XDG_DATA_HOME");
  const char *home = std::getenv("HOME");
  std::string folder;
  if (data && data[0]) {
    folder = data;
  } else if (home && home[0]) {
    folder = std::string(home) + (home[std::strlen(home) - 1] == '/' ? "" : "/") + ".local/share";
  } else {
    return 0;
  }
  if (folder.back() != '/') folder += '/';
  folder += std::string(settings_app) + "/";
  return fits_into(folder.c_str(), buffer, size);
#else
  return kestrin_sdl_settings_dir(buffer, size);
#endif
}

bool kestrin_sdl_logical_presentation(SDL_Renderer *renderer, int width, int height,
                                      SDL_RendererLogicalPresentation mode) {
  bool ok = SDL_SetRenderLogicalPresentation(renderer, width, height, mode);
  SDL_SetRenderViewport(renderer, nullptr);
  return ok;
}

int kestrin_sdl_presentation(int fill, int fullscreen, SDL_RendererLogicalPresentation *mode,
                             SDL_ScaleMode *scale_mode) {
  if (fill && fullscreen) {
    *mode = SDL_LOGICAL_PRESENTATION_LETTERBOX;
    *scale_mode = SDL_SCALEMODE_LINEAR;
    return 2;
  }
  *mode = SDL_LOGICAL_PRESENTATION_INTEGER_SCALE;
  *scale_mode = SDL_SCALEMODE_NEAREST;
  return 0;
}
