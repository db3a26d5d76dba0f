// File dialogs and the launcher's file helpers. The launcher chooses ROMs, patches, European ROMs and save
// files with SDL's file dialog, which may answer on another thread: the answer is only recorded there and
// handed to the main thread, as a registered SDL user event (kestrin_dialog_answer) or, when no event can
// carry it (no event type could be registered, or the push failed), in an answer slot under a mutex that the
// launcher loop reads every turn (kestrin_dialog_answer_undelivered), an empty event then waking the loop.
// Every dialog that was shown answers exactly once, one way or the other. Also: opening a folder in the
// system's file manager, storing a copy of data under a free name, and splitting a path for display.
//
// Dialog kinds: 0 choose a ROM, 1 a patch, 2 a European ROM, 3 import a save, 4 export the save, 5 export the
// save with mods. Answer states: 0 a file was chosen, 1 cancelled, 2 no dialog on this system, 3 the copy of
// the chosen file failed (pickers that hand over copies; never from this platform's dialog).
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>

struct kestrin_file_ops;

// Dialog kinds.
enum kestrin_dialog_kind : int32_t {
  kestrin_dialog_rom = 0,
  kestrin_dialog_patch = 1,
  kestrin_dialog_eu = 2,
  kestrin_dialog_import = 3,
  kestrin_dialog_export = 4,
  kestrin_dialog_export_mods = 5,
};
inline constexpr int32_t kestrin_dialog_kind_count = 6;
// Answer states.
enum kestrin_dialog_answer_state : int32_t {
  kestrin_dialog_chosen = 0,
  kestrin_dialog_cancelled = 1,
  kestrin_dialog_unavailable = 2,  // no dialog on this system
  kestrin_dialog_copy_failed = 3,
};

// Shows the dialog of the kind (0..5) for opening one file, over the window (none allowed), starting in the
// folder when it is not empty, for the game index. 1 when an answer will come; 0 when none will (the kind is
// out of range, or memory ran out). Without a dialog service the answer says so (state 2).
int kestrin_choose_file(SDL_Window *window, int32_t kind, const char *folder, int32_t game);
// An export (kind 4 or 5) of the named file: this platform has no document picker for saving, so the answer
// is state 2 at once. 1 when an answer will come, 0 when none will.
int kestrin_choose_export(const char *file_name, int32_t kind, int32_t game);

// When the event is a dialog's answer: fills the outputs (the path, "" when none, cut to nothing when it does
// not fit: the answer then reads as cancelled), frees what the dialog kept and answers 1. Else 0 and nothing
// changes. copied is 1 when the file is a copy the application made (never on this platform).
int kestrin_dialog_answer(const SDL_Event *event, int32_t *state, int32_t *kind, int32_t *game, char *path,
                          size_t path_size, int32_t *copied);
// The oldest answer no event could carry, taken from the slot as kestrin_dialog_answer takes an event's: 1,
// or 0 when the slot is empty.
int kestrin_dialog_answer_undelivered(int32_t *state, int32_t *kind, int32_t *game, char *path, size_t path_size,
                                      int32_t *copied);

// Opens the folder in the system's file manager through a "file://" address. 0 when opened; -1 with the
// message (SDL's error, or "its path is too long" when the address would pass 8191 bytes).
int kestrin_open_folder(const char *folder, char *message, size_t message_size);
// The folder as the address names it: one named from where the program runs ("." or "Saves") made whole.
void kestrin_dialog_whole_folder(const char *folder, char *out, size_t size);

// Keeps a copy of the data in the folder (made when missing) under the name, or when that is taken under
// "stem (2).ext" up to "stem (99).ext". A file there holding the very same bytes is the copy (written 0).
// 1 with the copy's path out (written 1 when a new file was made, durably, through name + ".partial");
// 0 with SDL's error set ("no free name for %s in %s", or why the folder or the file could not be made) and, when
// the file's write failed, errno its failure's number.
int kestrin_dialog_store_copy(const char *folder, const char *name, const uint8_t *data, size_t length, char *path,
                              size_t path_size, int32_t *written);
// The same through the given file operations (tests fail its steps).
int kestrin_dialog_store_copy_through(const kestrin_file_ops *ops, const char *folder, const char *name,
                                      const uint8_t *data, size_t length, char *path, size_t path_size,
                                      int32_t *written);

// The part of the path after its last slash or backslash, and the part before it (empty without one).
void kestrin_dialog_describe(const char *path, char *name, size_t name_size, char *folder, size_t folder_size);

#if KESTRIN_TEST_SEAMS
// Replaces what shows a dialog (SDL_ShowFileDialogWithProperties for opening one file): the replacement gets
// the answer callback, its user data and the dialog's properties (valid during the call only), and calls the
// callback once, on any thread, as SDL would. None puts SDL's back.
using kestrin_dialog_show_fn = void (*)(SDL_DialogFileCallback callback, void *user, SDL_PropertiesID props);
void kestrin_dialog_test_show(kestrin_dialog_show_fn show);
// Replaces what opens an address (SDL_OpenURL); none puts SDL's back. The opener answers true when opened.
void kestrin_dialog_test_url_opener(bool (*opener)(const char *address));
#endif
