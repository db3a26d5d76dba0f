// The pause bridge: the session's start, pause and pacing-query callbacks, and the operations the pause menu
// performs on the running game through its callbacks record.
#include "session/session_pause.h"

#include "launcher/home_input.h"
#include "launcher/pause.h"
#include "platform/sdl_backend.h"
#include "platform/sdl_present.h"
#include "session/session.h"
#include "session/session_state.h"

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

namespace {

kestrin_session *session_of(void *user) { return static_cast<kestrin_session *>(user); }

int32_t pause_save(void *user, char *message, size_t size) {
  return kestrin_session_save_state(session_of(user), message, size);
}

int32_t pause_load(void *user, char *message, size_t size) {
  return kestrin_session_load_state_or_restart(session_of(user), message, size);
}

// The savestate's modification time in local time, "%H:%M"; empty when there is no file or a step fails.
void pause_state_time(void *user, char *text, size_t size) {
  if (size == 0) return;
  text[0] = '\0';
  struct stat status {};
  if (stat(session_of(user)->state_path, &status) != 0) return;
  struct tm local {};
  if (localtime_r(&status.st_mtime, &local) == nullptr) return;
  if (strftime(text, size, "%H:%M", &local) == 0) text[0] = '\0';
}

int32_t pause_game_image(void *user, SDL_Renderer *, const SDL_FRect *target) {
  return kestrin_sdl_backend_pause_image(&session_of(user)->backend, target);
}

void pause_game_size(void *user, int32_t *width, int32_t *height) {
  int w = 0;
  int h = 0;
  kestrin_sdl_backend_pause_size(&session_of(user)->backend, &w, &h);
  *width = w;
  *height = h;
}

// The game's window, renderer, texture and picture size as the backend holds them.
struct pause_view {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *texture = nullptr;
  int width = 0;
  int height = 0;
};

int take_view(kestrin_session *session, pause_view *view) {
  return kestrin_sdl_backend_pause_view(&session->backend, &view->window, &view->renderer, &view->texture,
                                        &view->width, &view->height);
}

}  // namespace

void kestrin_session_started(void *user) {
  kestrin_session *session = session_of(user);
  pause_view view;
  if (take_view(session, &view)) kestrin_pause_prepare(session->pause, view.renderer);
}

int kestrin_session_pause(void *user) {
  kestrin_session *session = session_of(user);
  pause_view view;
  if (session->pause == nullptr || !take_view(session, &view)) return 1;
  kestrin_sdl_backend_suspend_audio(&session->backend);
  kestrin_sdl_backend_hold(&session->backend, 1);
  const int32_t source = kestrin_sdl_backend_menu_source(&session->backend);

  kestrin_pause_callbacks callbacks{};
  callbacks.user = session;
  callbacks.save = pause_save;
  callbacks.load = pause_load;
  callbacks.state_time = pause_state_time;
  callbacks.input_device = kestrin_home_menu_device(source);
  callbacks.cheat_bits = static_cast<int32_t>(session->cheats);
  callbacks.game_image = pause_game_image;
  callbacks.window_choice = -1;
  callbacks.game_size = pause_game_size;
  callbacks.opened_by_key = kestrin_home_menu_by_key(source);

  const int answer = kestrin_pause_run(session->pause, view.window, view.renderer, view.texture, view.width,
                                       view.height, &callbacks);
  if (answer == 2) {
    kestrin_sdl_backend_set_window_closed(&session->backend);
    return 1;
  }
  if (answer == 1 || session->restart_asked) return 1;
  kestrin_sdl_backend_hold(&session->backend, 0);
  return 0;
}

int kestrin_session_display_paces_now(void *) { return -1; }
