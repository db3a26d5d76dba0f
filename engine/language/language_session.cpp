// The language session: its start (the pack read, or extracted from a European ROM found at a path and written
// back), its text layout, its composition into the image, its attachment to the guest, its identities and its
// report.
#include "engine/language/language_session.h"
#include "core/log.h"

#include "core/message.h"
#include "engine/language/language_extract.h"
#include "engine/language/language_fan.h"
#include "engine/language/language_pack.h"
#include "engine/language/language_rom.h"
#include "game/rom.h"
#include "guest/guest_text_box.h"
#include "guest/profile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The read errors a folder's search collects stop growing at this length.
constexpr size_t errors_limit = 512;

// Used for ROM images returned by kestrin_rom_read_file. They are released with free, so a buffer
// put in an image_ptr must never come from new.
struct free_deleter {
  void operator()(void *p) const { std::free(p); }
};
using image_ptr = std::unique_ptr<uint8_t, free_deleter>;

struct pack_deleter {
  void operator()(kestrin_language_pack *pack) const { kestrin_language_pack_free(pack); }
};
using pack_ptr = std::unique_ptr<kestrin_language_pack, pack_deleter>;

// Goes through kestrin_language_session_stop and not a bare free, so a session given up halfway
// through its start also releases the pack and the page table it already holds.
struct session_deleter {
  void operator()(kestrin_language_session *session) const { kestrin_language_session_stop(session); }
};
using session_ptr = std::unique_ptr<kestrin_language_session, session_deleter>;

// Appends formatted text to a fixed buffer, cut to fit.
[[gnu::format(printf, 3, 4)]] void append(char *buffer, size_t size, const char *format, ...) {
  // The buffer must already hold a terminated string, as its present length is where writing
  // begins. The session's notes meet this because new_session zeroes them. A full buffer is left
  // as it is.
  const size_t used = std::strlen(buffer);
  if (used + 1 >= size) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer + used, size - used, format, args);
  va_end(args);
}

// A ROM found by find_rom: its bytes and where.
struct found_rom {
  // Null bytes mean that nothing was found. The path is set only together with an image that was
  // wanted.
  image_ptr bytes;
  size_t size = 0;
  std::string path;
};

// Compares the end of the name without regard to case: "Ages.GBC" has the tail ".GBC", which
// matches ".gbc". A name that is nothing but a suffix, such as ".gb", is skipped by the length
// test.
bool is_rom_name(std::string_view name) {
  for (const std::string_view suffix : {".gbc", ".gb", ".zip"}) {
    if (name.size() <= suffix.size()) continue;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    bool same = true;
    for (size_t i = 0; i < tail.size(); ++i) {
      // The cast keeps bytes of 0x80 and above from reaching tolower as negative values, for which
      // its behaviour is undefined.
      same = same && std::tolower(static_cast<unsigned char>(tail[i])) == suffix[i];
    }
    if (same) return true;
  }
  return false;
}

// The European release of the game, or with `us` one of the two games as released of that family.
bool is_wanted(const kestrin_rom_identity &identity, uint32_t game, bool us) {
  // A ROM that is no European release gives source game 0, which never equals a game of 1 or 2, so
  // unknown ROMs drop out here without a test of their own.
  return us ? kestrin_rom_is_original(&identity) && identity.family == game
            : kestrin_language_source_game(&identity) == game;
}

// Reads and identifies one file: the image when it is wanted; none otherwise, with the reader's sentence in
// `error` when it could not be read.
found_rom read_wanted(const std::string &path, uint32_t game, bool us, std::string *error) {
  // There are two kinds of empty result: a file that could not be read sets `error`, while a
  // readable ROM that is another one leaves `error` untouched. find_rom relies on this to collect
  // sentences only for unreadable files.
  found_rom found;
  char message[256] = "";
  found.bytes.reset(kestrin_rom_read_file(path.c_str(), &found.size, message, sizeof message));
  if (!found.bytes) {
    *error = message;
    return {};
  }
  kestrin_rom_identity identity{};
  if (kestrin_rom_identify(found.bytes.get(), found.size, &identity, nullptr, 0) != 0 ||
      !is_wanted(identity, game, us)) {
    return {};
  }
  found.path = path;
  return found;
}

// The first wanted ROM at a path: in a folder, the first of its ROM files (kestrin_language_rom_files) that is
// wanted; else the path read as one file. The read errors met are collected (fewer than 512 characters).
found_rom find_rom(const char *path, uint32_t game, bool us, std::string *errors) {
  // Cleared first because extract_pack hands the same string to two searches, and the first one's
  // errors must not show up in the second.
  errors->clear();
  const std::vector<std::string> files = kestrin_language_rom_files(path);
  // kestrin_language_rom_files gives the path itself back only when it could not be opened as a
  // folder. Files from a folder always carry "/" and a name after the path, so a folder holding a
  // single ROM cannot be taken for this case.
  if (files.size() == 1 && files[0] == path) return read_wanted(path, game, us, errors);
  found_rom found;
  for (const std::string &file : files) {
    std::string error;
    // Each turn replaces the previous result, which frees its image. When no file is wanted, the
    // last turn leaves `found` empty, and that is what the caller tests.
    found = read_wanted(file, game, us, &error);
    if (found.bytes) break;
    // The length is tested before appending, so the last sentence let in may carry the text past
    // the limit, and later ones are dropped. Entries read "a.gbc: sentence; b.zip: sentence", with
    // the folder part cut off.
    if (!error.empty() && errors->size() < errors_limit) {
      *errors += (errors->empty() ? "" : "; ") + file.substr(file.rfind('/') + 1) + ": " + error;
    }
  }
  return found;
}

// The folder a fan game's US ROM is searched in: the European ROM path when it is a folder, else the part
// before its last slash or backslash, else the current folder.
std::string folder_of(const char *path) {
  // extract_pack passes the path of the ROM it found, not the one the user gave: "roms/eu.gbc"
  // opens as no folder and gives "roms", and a bare "eu.gbc" gives ".".
  if (DIR *folder = opendir(path)) {
    closedir(folder);
    return path;
  }
  const std::string_view text = path;
  const size_t slash = text.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string(".") : std::string(text.substr(0, slash));
}

kestrin_language_session *new_session(uint32_t language, const kestrin_rom_identity *identity) {
  // The zeroed block is a state the other functions depend on: empty strings for the notes and
  // identities, no pack, no page table, and layout.pixels at 0, which means that no layout was
  // asked for.
  auto *session = static_cast<kestrin_language_session *>(std::calloc(1, sizeof(kestrin_language_session)));
  if (!session) return nullptr;
  session->language = language;
  session->kind = identity->kind;
  std::snprintf(session->sha1, sizeof session->sha1, "%s", identity->sha1);
  std::snprintf(session->code, sizeof session->code, "%s", kestrin_language_code(language));
  return session;
}

// The profile's language bank, 0 without a profile.
bool has_language_bank(const kestrin_rom_identity *identity) {
  return kestrin_compat_language_bank(kestrin_compat_find(identity)) != 0;
}

// Steps 6 and 7 of the start: the pack extracted from the European ROM at the path (a fan game's derived from
// its base game's pack); none with the sentence.
pack_ptr extract_pack(const char *european_path, const char *us_path, const kestrin_rom_identity *identity,
                      const uint8_t *image, size_t image_size, std::string *found_path, char *message, size_t size) {
  // For a fan game the family is that of the game it is made on, so the same number selects the
  // European release and the US ROM in both branches below.
  const uint32_t game = identity->family;
  const char *name = kestrin_game_name(game);
  std::string errors;
  const found_rom european = find_rom(european_path, game, false, &errors);
  if (!european.bytes) {
    kestrin_message_set(message, size, "--eu-rom %s: no European ROM of %s there%s%s", european_path, name,
                        errors.empty() ? "" : ": ", errors.c_str());
    return nullptr;
  }
  *found_path = european.path;
  // One of the two games as released is itself the US side of the extraction. A fan game needs a
  // third ROM, the US original: the base pack is made from the two releases, then derived for the
  // fan game's image.
  if (kestrin_rom_is_original(identity)) {
    return pack_ptr(kestrin_language_pack_extract(european.bytes.get(), european.size, image, image_size, message,
                                                  size));
  }
  found_rom us;
  if (us_path) {
    us.bytes.reset(kestrin_rom_read_file(us_path, &us.size, message, size));
    // The reader has already put its sentence in `message`, so only the empty result is passed on.
    if (!us.bytes) return nullptr;
  } else {
    us = find_rom(folder_of(european.path.c_str()).c_str(), game, true, &errors);
    if (!us.bytes) {
      kestrin_message_set(message, size,
                          "a fan game's language needs the US ROM of %s it is made on, with its patch (--patch) or "
                          "beside its European ROM",
                          name);
      return nullptr;
    }
  }
  // The base pack and the US image belong to this function and are freed when it returns, whether
  // or not the derivation succeeds.
  const pack_ptr base(
      kestrin_language_pack_extract(european.bytes.get(), european.size, us.bytes.get(), us.size, message, size));
  if (!base) return nullptr;
  return pack_ptr(kestrin_language_pack_derive(base.get(), us.bytes.get(), us.size, image, image_size, message, size));
}

// Step 4: the pack at the path when a file is there and it is this image's; else none, with the reason it was
// dropped (empty when there was no file). The file is never opened in a way that could wait (a FIFO).
pack_ptr read_pack(const char *pack_path, const kestrin_rom_identity *identity, std::string *reason) {
  struct stat info {};
  // Only a path that does not exist counts as no file and leaves the reason empty. Any other stat
  // failure goes on to the reader, so that the user gets a reason.
  if (!pack_path || (stat(pack_path, &info) != 0 && errno == ENOENT)) return nullptr;
  char message[512] = "";
  pack_ptr pack(kestrin_language_pack_read(pack_path, message, sizeof message));
  if (!pack) {
    *reason = message;
    return nullptr;
  }
  // The family alone is not enough: the pack names the digest of the image it was made for, and a
  // pack for another image of the same family is dropped too.
  if (kestrin_language_pack_game(pack.get()) != identity->family ||
      std::strcmp(kestrin_language_pack_image(pack.get()), identity->sha1) != 0) {
    *reason = std::string(pack_path) + " is the language pack of another game";
    return nullptr;
  }
  return pack;
}

// Step 8: the pack written to its path; a failure is told to the user and the pack is extracted again next time.
void write_pack(kestrin_language_session *session, const char *pack_path) {
  // Returns nothing on purpose of its caller: the session plays on with the pack in memory. The
  // source note must already be filled, since both outcomes are appended to it.
  char message[256] = "";
  if (kestrin_language_pack_write(session->pack, pack_path, message, sizeof message) == 0) {
    append(session->source_note, sizeof session->source_note, ", written to %s", pack_path);
    return;
  }
  std::snprintf(session->user_note, sizeof session->user_note,
                "The language pack could not be written (%s): it is extracted again at each start.", message);
  append(session->source_note, sizeof session->source_note, ", not written to %s", pack_path);
}

// The session identity: the language's, a "," when it is not empty, and the layout's.
void join_identity(kestrin_language_session *session) {
  // Must run again whenever either part changes. A language and a layout give
  // "language-fr@digest,text-compact@digest"; one part alone stands without the comma.
  std::snprintf(session->identity, sizeof session->identity, "%s%s%s", session->language_identity,
                session->language_identity[0] && session->layout_identity[0] ? "," : "", session->layout_identity);
}

}  // namespace

// A path that cannot be opened as a folder comes back as the only entry, even when nothing exists
// there, and the reader reports it later. A folder without ROM names gives an empty list.
std::vector<std::string> kestrin_language_rom_files(const char *path) {
  std::vector<std::string> files;
  if (path == nullptr) return files;
  DIR *folder = opendir(path);
  if (!folder) {
    files.emplace_back(path);
    return files;
  }
  // The entries keep the order readdir gives, which is not sorted, so when a folder holds several
  // wanted ROMs the one find_rom takes depends on the file system.
  while (const dirent *entry = readdir(folder)) {
    if (is_rom_name(entry->d_name)) files.push_back(std::string(path) + "/" + entry->d_name);
  }
  closedir(folder);
  return files;
}

// Tries the pack first, then the extraction. *out stays null until every step has succeeded, and a
// return of 0 does not promise a session: English gives 0 with a null *out, which the functions
// that read a session accept.
int kestrin_language_session_start(kestrin_language_session **out, const char *code, const char *european_path,
                                   const char *pack_path, const char *us_path, const kestrin_rom_identity *identity,
                                   const uint8_t *image, size_t image_size, char *message, size_t message_size) {
  *out = nullptr;
  uint32_t language = 0;
  if (kestrin_language_parse(code, &language) != 0) {
    return kestrin_message_refuse(message, message_size, "--language %s: not a language (en, en-eu, fr, de, it, es)",
                                  code ? code : "");
  }
  // English needs no pack. If a layout is wanted, kestrin_language_session_lay_out makes the
  // session itself.
  if (language == 0) return 0;
  if (!identity || !has_language_bank(identity)) {
    return kestrin_message_refuse(
        message, message_size,
        "--language %s plays on the US ROM of Ages or Seasons, or a fan game made on it, which this ROM is not", code);
  }
  // Held by the pointer so that every refusal below frees it; it is released to the caller only at
  // the end.
  session_ptr session(new_session(language, identity));
  if (!session) return kestrin_message_refuse(message, message_size, "out of memory");
  std::snprintf(session->code, sizeof session->code, "%s", code);
  std::string reason;
  pack_ptr pack = read_pack(pack_path, identity, &reason);
  // Taken now because `pack` is filled in both cases further down, and only a pack that was
  // extracted is to be written.
  const bool extracted = !pack;
  if (pack) {
    std::snprintf(session->source_note, sizeof session->source_note, "read from %s", pack_path);
  } else {
    // A dropped pack stops the start only when there is no European ROM to replace it. With one,
    // the reason moves into the source note and the new pack is written to the same path.
    if (!european_path && !reason.empty()) return kestrin_message_refuse(message, message_size, "%s", reason.c_str());
    if (!european_path) {
      return kestrin_message_refuse(
          message, message_size,
          "--language %s needs the European ROM of %s (--eu-rom) or the language pack of %s (--language-pack)", code,
          kestrin_game_name(identity->family), kestrin_compat_name(kestrin_compat_find(identity)));
    }
    std::string found;
    pack = extract_pack(european_path, us_path, identity, image, image_size, &found, message, message_size);
    // extract_pack has already set the message on each of its failures.
    if (!pack) return -1;
    std::snprintf(session->source_note, sizeof session->source_note, "extracted from %s%s%s%s", found.c_str(),
                  reason.empty() ? "" : " (", reason.c_str(), reason.empty() ? "" : ")");
  }
  // Ownership passes to the session here, before write_pack, which reads the pack from the
  // session. The local pointer is empty from now on.
  session->pack = pack.release();
  if (extracted && pack_path) write_pack(session.get(), pack_path);
  char digest[41];
  kestrin_language_pack_digest(session->pack, digest);
  std::snprintf(session->language_identity, sizeof session->language_identity, "language-%s@%s", code, digest);
  join_identity(session.get());
  *out = session.release();
  return 0;
}

// Only the compact layout of 128 pixels and 2 lines gets the short word "text-compact@digest".
// Compact at 160 pixels gives "text-compact-160x2@digest", and classic at 128 gives
// "text-classic-128x2@digest". The result is snprintf's, the full length even when the word was
// cut to `size`.
int kestrin_language_layout_word(const kestrin_text_layout *layout, uint32_t kind, char *out, size_t size) {
  char digest[41];
  kestrin_language_layout_digest(layout, kind, digest);
  // A line count of 0 stands for the usual 2, so both spell the same word before the digest.
  const uint32_t lines = layout->lines ? layout->lines : 2;
  if (!layout->classic && layout->pixels == 128 && lines == 2) return std::snprintf(out, size, "text-compact@%s", digest);
  return std::snprintf(out, size, "text-%s-%ux%u@%s", layout->classic ? "classic" : "compact", layout->pixels, lines,
                       digest);
}

// Has to come before kestrin_language_session_compose, which reads the layout stored here. All
// refusals about the request itself come before any change, so a refused call leaves an existing
// session as it was.
int kestrin_language_session_lay_out(kestrin_language_session **session, const kestrin_rom_identity *identity,
                                     const kestrin_text_layout *layout, char *message, size_t message_size) {
  const uint32_t pixels = layout->pixels, lines = layout->lines;
  // Accepts multiples of 8 from 8 to 256: 128 passes, 100 does not. As 0 is refused, a non-zero
  // layout.pixels marks a session with a layout in the compose and report functions.
  if (pixels < 8 || pixels > 256 || pixels % 8 != 0 || (lines != 0 && lines != 2)) {
    return kestrin_message_refuse(message, message_size,
                                  "the texts cannot be laid out on %u pixels a line and %u lines a box", pixels,
                                  lines ? lines : 2);
  }
  if (!identity || !has_language_bank(identity)) {
    return kestrin_message_refuse(
        message, message_size,
        "the compact text lays out the texts of the US ROM of Ages or Seasons, or of a fan game made on it");
  }
  if (*session && (*session)->language != 0 && !kestrin_rom_is_original(identity)) {
    return kestrin_message_refuse(message, message_size,
                                  "the compact text lays out a fan game's texts in its English alone, not in a language");
  }
  // Owns only a session created in this call. A session the caller passed in is borrowed through
  // `s` and is not freed on failure.
  session_ptr made;
  kestrin_language_session *s = *session;
  if (!s) {
    made.reset(new_session(0, identity));
    if (!made) return kestrin_message_refuse(message, message_size, "out of memory");
    s = made.get();
  }
  // A second call keeps the table already allocated. It holds two 32-bit values for each page of
  // the capacity.
  if (!s->pages.pairs) {
    s->pages.pairs = static_cast<uint32_t *>(std::calloc(2 * size_t{kestrin_laid_pages_capacity}, sizeof(uint32_t)));
    if (!s->pages.pairs) return kestrin_message_refuse(message, message_size, "out of memory");
    s->pages.capacity = kestrin_laid_pages_capacity;
  }
  // The layout points at the page record inside this same session, so the struct must not be
  // copied or moved while the layout is in use.
  s->layout = {pixels, layout->classic ? 1u : 0u, lines, &s->pages};
  kestrin_language_layout_word(&s->layout, s->kind, s->layout_identity, sizeof s->layout_identity);
  join_identity(s);
  // The caller's pointer is set last, so it never sees a session whose layout is only half filled.
  if (made) *session = made.release();
  return 0;
}

// Replaces the caller's image, which must have been allocated with malloc since it is freed here.
// On failure the image and its size are unchanged; on success any pointer kept into the old image
// is dangling.
int kestrin_language_session_compose(kestrin_language_session *session, uint8_t **image, size_t *size, char *message,
                                     size_t message_size) {
  uint8_t *composed = nullptr;
  size_t composed_size = 0;
  const kestrin_text_layout *layout = session->layout.pixels ? &session->layout : nullptr;
  // A session without a pack is one made by the layout step for English. It is composed from the
  // image's own texts and identified by its digest.
  const int result = session->pack
                         ? kestrin_language_compose(session->pack, session->language, *image, *size, layout, &composed,
                                                    &composed_size, &session->counts, message, message_size)
                         : kestrin_language_compose_english(session->sha1, *image, *size, layout, &composed,
                                                            &composed_size, &session->counts, message, message_size);
  if (result != 0) return -1;
  std::free(*image);
  *image = composed;
  *size = composed_size;
  return 0;
}

int kestrin_language_session_attach(kestrin_language_session *session, kestrin_guest *guest, char *message,
                                    size_t message_size) {
  // The order matters: null arguments are caught before use, and the guest is asked for its
  // language only once it is armed. An answer other than the session's language is refused like a
  // failed arming.
  if (!session || !guest || kestrin_guest_arm_language(guest) != 0 ||
      std::strcmp(kestrin_guest_language(guest), kestrin_language_code(session->language)) != 0) {
    return kestrin_message_refuse(message, message_size, "the language cannot be served: the text's hook cannot be armed");
  }
  return 0;
}

// Gives an empty string without a session, so an English run needs no special case. The text lies
// inside the session: it changes when a layout is added and ends with
// kestrin_language_session_stop.
const char *kestrin_language_session_identity(const kestrin_language_session *session) {
  return session ? session->identity : "";
}

const char *kestrin_language_session_language_identity(const kestrin_language_session *session) {
  return session ? session->language_identity : "";
}

const char *kestrin_language_session_layout_identity(const kestrin_language_session *session) {
  return session ? session->layout_identity : "";
}

const uint32_t *kestrin_language_session_laid_pages(const kestrin_language_session *session, uint32_t *count) {
  // Null and 0 go together: a table that is allocated but still empty is reported as none.
  const bool any = session && session->pages.pairs && session->pages.count != 0;
  *count = any ? session->pages.count : 0;
  return any ? session->pages.pairs : nullptr;
}

const char *kestrin_language_session_note(const kestrin_language_session *session) {
  return session ? session->user_note : "";
}

// Tests the pack and not the session, because a session that only lays out English texts exists
// without one.
int kestrin_language_session_translated(const kestrin_language_session *session) {
  return session && session->pack ? 1 : 0;
}

uint32_t kestrin_language_session_graphics(const kestrin_language_session *session) {
  return session ? session->counts.graphics_composed : 0;
}

const kestrin_language_counts *kestrin_language_session_composed(const kestrin_language_session *session) {
  return session ? &session->counts : nullptr;
}

// Writes up to three independent lines: the language when there is a pack, the layout when one was
// set, and the pages that did not fit the table. A session may produce any of them without the
// others.
void kestrin_language_session_report(const kestrin_language_session *session, const kestrin_guest *guest,
                                     const char *prefix, FILE *stream) {
  if (!session) return;
  const kestrin_language_counts &c = session->counts;
  if (session->pack) {
    // Start at zero and are filled from the running guest, unlike the counts in `c`, which date
    // from the composition.
    uint32_t served = 0, kept = 0, missed = 0;
    kestrin_guest_language_counts(guest, &served, &kept, &missed);
    kestrin_log_to(
        stream,
        "%slanguage %s, from the pack of the European ROM %s, %s: %u text%s composed, %u kept in English, %u "
        "it lacks, %u graphic%s composed; the game looked up %u text%s in the language, %u kept in English, %u "
        "it lacks\n",
        prefix, session->code, kestrin_language_pack_source(session->pack), session->source_note, c.texts_composed,
        kestrin_message_plural(c.texts_composed), c.texts_kept, c.texts_lacking, c.graphics_composed,
        kestrin_message_plural(c.graphics_composed), served, kestrin_message_plural(served), kept, missed);
  }
  if (session->layout.pixels) {
    kestrin_log_to(
        stream,
        "%s%s text: the %s texts laid out again on %u pixels a line, %u of them, %u kept by their table or a "
        "call, %u that did not hold; %u box%s for the game's %u; the game looked up %u text%s laid out again\n",
        prefix, session->layout.classic ? "classic" : "compact", session->code, session->layout.pixels,
        c.texts_laid_out, c.texts_layout_kept, c.texts_not_held, c.boxes_after,
        kestrin_message_plural(c.boxes_after, "", "es"), c.boxes_before, kestrin_guest_language_laid_out(guest),
        kestrin_message_plural(kestrin_guest_language_laid_out(guest)));
  }
  // The wording follows the number: 1 gives "1 page" and "centres it", 3 gives "3 pages" and
  // "centres them".
  if (session->pages.dropped) {
    kestrin_log_to(stream,
                   "%s%u %s laid out again past the %u whose place is kept: the wide box centres %s as kept pages\n",
                   prefix, session->pages.dropped, kestrin_message_plural(session->pages.dropped, "page", "pages"),
                   kestrin_laid_pages_capacity, kestrin_message_plural(session->pages.dropped, "it", "them"));
  }
}

// Accepts null. What the session points to is freed before the block that holds the pointers. The
// composed image is not touched, as it belongs to the caller, but strings and page tables obtained
// from the session end here.
void kestrin_language_session_stop(kestrin_language_session *session) {
  if (!session) return;
  kestrin_language_pack_free(session->pack);
  std::free(session->pages.pairs);
  std::free(session);
}
