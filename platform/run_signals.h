// How a run meets the signals that ask it to end, and a log reader that is gone.
//
// From kestrin_run_signals_catch on, for the rest of the process, SIGINT, SIGTERM and SIGHUP only note that the
// run was asked to end, however many arrive and whenever: the event loops turn the note into a quit at their next
// turn, and an end under way finishes its files (route, battery save, mods' storage) whatever arrives meanwhile.
// A signal ignored when it is caught (SIGHUP under nohup, SIGINT of a job started in the background) stays
// ignored. SIGPIPE is ignored, so that a write to a reader that is gone fails instead of ending the process.
// SIGCONT is counted: a stop (Ctrl-Z, SIGSTOP) still stops the process and a continue still continues it, and
// the count tells the frame loop that the time since it last looked was a stop, not work. Every other signal
// keeps its meaning. The handlers are async-signal-safe: they count and (an end) write one byte to a pipe,
// keeping errno.
//
// While SDL runs, kestrin_run_signals_wake_start starts a thread that, when a signal is noted, ends a wait of
// SDL's for a window's map (kestrin_sdl_unblock_waits); the event loops' own waits are bounded and take the note
// at their next turn. kestrin_run_signals_wake_stop ends it, before SDL_Quit.
// Starts and stops nest (the launcher's and a game's); only the outermost pair starts and ends the thread.
#pragma once

#include <cstdint>

// Catches the three signals (again where something else took one since; not one ignored) and ignores SIGPIPE.
void kestrin_run_signals_catch();
// Ignores SIGPIPE alone: the entry's first step, so that even the usage meets a gone reader as a failed write.
void kestrin_run_signals_ignore_pipe();
// 1 when an end was asked since the last take, the note then cleared; else 0.
int kestrin_run_signals_take();
// The same without clearing the note.
int kestrin_run_signals_pending();
// Times the process was continued after a stop since the first catch (wrapping at 2^32).
uint32_t kestrin_run_signals_continues();
// The SDL wake-up thread (nothing without a catch before, or when the thread cannot start).
void kestrin_run_signals_wake_start();
void kestrin_run_signals_wake_stop();
