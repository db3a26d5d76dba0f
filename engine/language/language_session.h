// Languages: the language and text layout of one game session.
//
// The game session starts it with a language code (the pack read from its file, or extracted from the European
// ROM found at a path and written back), sets the compact text's layout on it (an English-only session when no
// language plays), has it compose the language into the ROM image before the core starts, attaches it to the
// guest, asks its identities for routes and savestates, hands its laid pages to the wide text box, shows its
// note to the user, prints its report at the end and stops it. Every operation that can fail writes one
// sentence into the caller's buffer and answers -1; a pack that cannot be written is no failure (the user note
// says so). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/language/language.h"
#include "engine/language/language_compose.h"
#include "engine/language/language_keep.h"

struct kestrin_rom_identity;
struct kestrin_guest;
struct kestrin_language_pack;

inline constexpr size_t kestrin_language_note_size = 2200;

// Created zeroed by kestrin_language_session_start or kestrin_language_session_lay_out, owned by the game
// session, freed by kestrin_language_session_stop.
struct kestrin_language_session {
  uint32_t language;              // 0 to 5; 0 when the session only lays out the English texts
  kestrin_language_pack *pack;    // none without a language
  char sha1[41];                  // of the played image
  uint32_t kind;                  // the played image's ROM kind (1 to 5)
  kestrin_text_layout layout;     // pixels 0: no layout; its pages point at `pages`
  kestrin_laid_pages pages;       // the buffer is allocated with the first layout
  char source_note[kestrin_language_note_size];  // where the pack came from
  char user_note[kestrin_language_note_size];    // empty unless the pack could not be written
  char language_identity[64];                    // "language-%s@%s"
  char layout_identity[80];                      // "text-compact@%s" or "text-%s-%ux%u@%s"
  char identity[160];                            // the two, joined by ","
  char code[8];                                  // the language's code as given
  kestrin_language_counts counts;                // of the composition
};

// The files a search for a ROM at the path reads: a folder's entries named like ROMs (".gbc", ".gb", ".zip", in
// any case), in the order the folder lists them; else the path itself. The European ROM "--eu-rom" or the settings
// name is one of these, and so is a fan game's US ROM found beside it.
std::vector<std::string> kestrin_language_rom_files(const char *path);

// Starts the language session of --language: 0 with the session (none for "en"), or -1 with a sentence. The
// European ROM path (a file or a folder) and the pack path may be none; the US ROM path is the --rom file when
// a fan game is played through its patch. The pack at the pack path is used when it is this image's; else it
// is extracted from the European ROM (a fan game's derived from its base game's) and written to the pack path.
int kestrin_language_session_start(kestrin_language_session **out, const char *code, const char *european_path,
                                   const char *pack_path, const char *us_path, const kestrin_rom_identity *identity,
                                   const uint8_t *image, size_t image_size, char *message, size_t message_size);

// Sets the text layout (pixels a line 8 to 256 in steps of 8, lines a box 0 or 2), creating an English-only
// session when *session is none: 0, or -1 with a sentence (the session unchanged).
int kestrin_language_session_lay_out(kestrin_language_session **session, const kestrin_rom_identity *identity,
                                     const kestrin_text_layout *layout, char *message, size_t message_size);

// The layout identity of a layout for a ROM kind: "text-compact@DIGEST" for the compact text of 128 pixels and
// 2 lines, else "text-classic-192x2@DIGEST" and the like. Answers the length formatted (as snprintf).
int kestrin_language_layout_word(const kestrin_text_layout *layout, uint32_t kind, char *out, size_t size);

// Composes the session's language (or its English laid out again) into the image: on success the old image
// is freed and *image, *size take the composed one; on failure the image stays and the message is the
// composition's.
int kestrin_language_session_compose(kestrin_language_session *session, uint8_t **image, size_t *size, char *message,
                                     size_t message_size);

// Arms the guest's language hook and checks that it reads the session's code from the composed bank; -1 with
// "the language cannot be served: the text's hook cannot be armed" otherwise (also for a missing guest).
int kestrin_language_session_attach(kestrin_language_session *session, kestrin_guest *guest, char *message,
                                    size_t message_size);

// The identities ("" without a session): the session's is the language's, a "," and the layout's.
const char *kestrin_language_session_identity(const kestrin_language_session *session);
const char *kestrin_language_session_language_identity(const kestrin_language_session *session);
const char *kestrin_language_session_layout_identity(const kestrin_language_session *session);
// The pages laid out again, pairs of image offsets (start, end) in ascending order; none and 0 without any.
const uint32_t *kestrin_language_session_laid_pages(const kestrin_language_session *session, uint32_t *count);
// The user note; "" without a session.
const char *kestrin_language_session_note(const kestrin_language_session *session);
// 1 when the session serves a pack (a language other than the game's English); 0 otherwise and for none.
int kestrin_language_session_translated(const kestrin_language_session *session);
// The graphics composed (0 without a session) and the composition's counts (none without a session).
uint32_t kestrin_language_session_graphics(const kestrin_language_session *session);
const kestrin_language_counts *kestrin_language_session_composed(const kestrin_language_session *session);
// The end-of-run lines, each beginning with the prefix, with the guest's counts; nothing without a session.
void kestrin_language_session_report(const kestrin_language_session *session, const kestrin_guest *guest,
                                     const char *prefix, FILE *stream);
// Frees the pack, the laid pages and the session; accepts none.
void kestrin_language_session_stop(kestrin_language_session *session);
