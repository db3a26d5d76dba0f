// The session's side of the launcher's pause menu: the host loop's start, pause and pacing-query callbacks of a
// game started from the launcher. A pause holds the game (audio suspended, input released), runs the pause
// menu over the last picture with a callbacks record that describes the game and offers what the menu may do
// to it, applies the display settings the menu changes at once to the paused picture, queues the gameplay
// settings for the next frame and tells the host loop whether to resume or to end the run. The session is the
// user data of all three. Main thread only.
#pragma once

#include <cstdint>

struct kestrin_session;
struct kestrin_pause_callbacks;
struct SDL_Window;

// The host's start callback: once the backend started, the pause menu prepares its glyphs for the renderer.
void kestrin_session_started(void *session);
// The host's pause callback: runs the pause menu; 0 resumes the game, 1 ends the run (the menu quit to the
// launcher, the window was closed, or a load asked for the game to start again).
int kestrin_session_pause(void *session);
// The host's pacing query after a pause: -1 when the pause left the pacing alone, else 1 when the display
// paces the frames from now, 0 when the host does. Reported once (with its line) after the pause changed it.
int kestrin_session_display_paces_now(void *session);

// The record one pause hands the pause menu: the session's operations and what the menu shows of the game.
// `window` is the game's window (none: no window facts), `source` the backend's menu source (0 the application
// went to the background, 1 Escape, 2 a controller, 3 the touch pause button).
void kestrin_session_pause_record(kestrin_session *session, SDL_Window *window, int32_t source,
                                  kestrin_pause_callbacks *record);
