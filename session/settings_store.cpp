#include "session/settings_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log.h"
#include "game/file_lock.h"
#include "game/whole_file.h"
#include "guest/guest.h"
#include "session/settings.h"

#if KESTRIN_TEST_SEAMS
#include <atomic>
#endif

namespace {

using std::string_view;

// How long a store waits for another's lock: a store takes milliseconds.
constexpr std::chrono::milliseconds store_lock_wait{3000};
// How many times a store merges again when the file changed between its read and its rename (a hand edit: every
// other store waits for the lock).
constexpr int store_attempts = 4;
// The copies a load keeps aside: "PATH.unreadable", then "-2" to this.
constexpr int aside_copies = 9;

#if KESTRIN_TEST_SEAMS
std::atomic<const kestrin_file_ops *> seam_ops{nullptr};
#endif

const kestrin_file_ops *file_ops() {
#if KESTRIN_TEST_SEAMS
  if (const kestrin_file_ops *ops = seam_ops.load()) return ops;
#endif
  return &kestrin_file_ops_system;
}

// The file a store replaces and a load sets aside: the path, or through its links the file they name.
std::string resolved(const char *path) {
  char file[kestrin_settings_path_size];
  return kestrin_file_resolve(path, file, sizeof file) == 0 ? file : path;
}

// The name of the n-th copy kept aside beside the file (1: ".unreadable"), fitted to the folder as every name kept
// beside another is: 0, or why no such name can exist.
int aside_name(const std::string &file, int n, char *out, size_t size) {
  const std::string suffix = n > 1 ? ".unreadable-" + std::to_string(n) : std::string(".unreadable");
  return kestrin_file_name_beside(file.c_str(), suffix.c_str(), out, size);
}

// ---------------------------------------------------------------------------------------------------------
// The start's read

// What makes a file no settings file: a NUL byte, which no text holds (random bytes, a file zeroed by a crash, a
// binary put in its place); it would otherwise cut the value it stands in, to be written back cut. Another control
// byte only drops its line. "" for a text.
std::string nul_byte(string_view text) {
  const size_t at = text.find('\0');
  if (at == string_view::npos) return {};
  return "a NUL byte on line " +
         std::to_string(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(at), '\n') + 1);
}

// The file set aside under the first of "PATH.unreadable", "PATH.unreadable-2" to "-9" that is free (each name
// fitted to the folder as a temporary's is): that name, or "" with errno when none could take it. A settings file
// behind a link is set aside where it lies, PATH being the file the link names: the link stays, and the next store
// writes a settings file afresh through it.
std::string set_aside(const char *link) {
  const std::string path = resolved(link);
  for (int n = 1; n <= aside_copies; ++n) {
    char aside[kestrin_file_stream_path_size];
    if (const int error = aside_name(path, n, aside, sizeof aside); error != 0) {
      errno = error;
      return {};
    }
    struct stat info {};
    if (::lstat(aside, &info) == 0) continue;
    if (errno != ENOENT) return {};
    if (std::rename(path.c_str(), aside) == 0) return aside;
    return {};
  }
  errno = EEXIST;
  return {};
}

// A file that is no settings file is kept under another name and said; the defaults play, and the next store
// writes a settings file afresh. When it cannot be set aside it is never stored over.
void not_settings(kestrin_settings *s, const char *why) {
  const std::string aside = set_aside(s->path);
  if (!aside.empty()) {
    s->first_opening = 1;
    kestrin_log("kestrin: %s is no settings file (%s): it is kept as %s, and the defaults play\n", s->path, why,
                aside.c_str());
    return;
  }
  s->unreadable = 1;
  kestrin_log(
      "kestrin: %s is no settings file (%s) and cannot be set aside (%s); the defaults play and it is kept "
      "as it is, never stored over\n",
      s->path, why, std::strerror(errno));
}

void read_settings_file(kestrin_settings *s) {
  const kestrin_file_held held = kestrin_file_hold(s->path, kestrin_settings_file_max);
  if (held.bytes) {
    const string_view text(reinterpret_cast<const char *>(held.bytes.get()), held.length);
    const std::string nul = nul_byte(text);
    if (nul.empty()) return kestrin_settings_load_text(s, text.data(), text.size());
    return not_settings(s, nul.c_str());
  }
  if (held.error == ENOENT || held.error == ENOTDIR) {
    // No file (ENOTDIR: a file stands where its folder would be, so none can be there): a first opening, whose
    // store then says why it cannot write.
    s->first_opening = 1;
  } else if (held.error == EFBIG) {
    not_settings(s, ("it holds more than " + std::to_string(kestrin_settings_file_max >> 20) + " MiB").c_str());
  } else {
    // One that is there but cannot be read (its rights, a disk error, a folder of that name) would be lost
    // under the defaults at the next store.
    s->unreadable = 1;
    kestrin_log("kestrin: %s cannot be read (%s); the defaults play and it is kept as it is, never stored over\n",
                s->path, kestrin_file_read_reason(held.error));
  }
}

// ---------------------------------------------------------------------------------------------------------
// This run's own changes

// A setting line of a text as the reader takes it: its key (trimmed, in small letters) and the line.
struct own_line {
  std::string key;
  string_view line;
};

// Calls each(line) for every line of the text, without its "\n".
template <class Each>
void each_line(string_view text, Each &&each) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    each(text.substr(0, end));
    text.remove_prefix(end == string_view::npos ? text.size() : end + 1);
  }
}

std::vector<own_line> setting_lines(string_view text) {
  std::vector<own_line> lines;
  each_line(text, [&](string_view line) {
    if (std::string key = kestrin_settings_line_key(line); !key.empty()) lines.push_back({std::move(key), line});
  });
  return lines;
}

uint64_t hash_of(string_view text) { return kestrin_guest_hash(text.data(), text.size(), kestrin_guest_hash_basis); }

std::string text_of(const kestrin_settings *s) {
  std::string text(kestrin_settings_text(s, nullptr, 0), '\0');
  kestrin_settings_text(s, text.data(), text.size() + 1);
  return text;
}

// The record's own setting lines: its text without the lines it keeps as read (of other keys, of values it does
// not take).
std::string own_text(const kestrin_settings *s) {
  const auto own = std::make_unique<kestrin_settings>(*s);
  own->other_lines[0] = '\0';
  own->kept_values[0] = '\0';
  return text_of(own.get());
}

void mark_lines(kestrin_settings *s, string_view own) {
  s->mark_count = 0;
  for (const own_line &line : setting_lines(own)) {
    if (s->mark_count == kestrin_settings_marks_max) break;  // the rest count as changed, always stored
    s->marks[s->mark_count++] = {hash_of(line.key), hash_of(line.line)};
  }
}

// This run's changes: its setting lines that differ from its marks, and the keys of marked lines it no longer
// writes (the setting back at its default, which writes no line).
struct own_changes {
  std::vector<own_line> lines;
  std::vector<uint64_t> gone;
  bool empty() const { return lines.empty() && gone.empty(); }
};

own_changes changes_of(const kestrin_settings *s, string_view own) {
  own_changes changes;
  const kestrin_settings_mark *const marks = s->marks, *const marks_end = s->marks + s->mark_count;
  std::vector<uint64_t> keys;
  for (own_line &line : setting_lines(own)) {
    const kestrin_settings_mark mark{hash_of(line.key), hash_of(line.line)};
    keys.push_back(mark.key);
    if (std::none_of(marks, marks_end,
                     [&](const kestrin_settings_mark &m) { return m.key == mark.key && m.line == mark.line; }))
      changes.lines.push_back(std::move(line));
  }
  for (const kestrin_settings_mark *m = marks; m != marks_end; ++m) {
    if (std::find(keys.begin(), keys.end(), m->key) == keys.end()) changes.gone.push_back(m->key);
  }
  return changes;
}

// The file's text with this run's changed lines after it, where the reader takes them over the file's own (a later
// line of a key is the one read; a slot's comment still stands before the slot line it names): the file's lines of
// keys gone dropped, every other line as it is.
std::string merged_text(string_view file, const own_changes &changes) {
  std::string out;
  each_line(file, [&](string_view line) {
    const std::string key = kestrin_settings_line_key(line);
    if (!key.empty() && std::find(changes.gone.begin(), changes.gone.end(), hash_of(key)) != changes.gone.end()) return;
    out.append(line).append(1, '\n');
  });
  for (const own_line &line : changes.lines) out.append(line.line).append(1, '\n');
  return out;
}

// The settings file as it is now, into text, `there` 0 when it is not (no file, or no folder for one). False with
// errno when a file there cannot be read, or is plainly no settings file (EFBIG, a NUL byte: EILSEQ).
bool read_now(const char *path, std::string &text, bool &there) {
  const kestrin_file_held held = kestrin_file_hold(path, kestrin_settings_file_max);
  text.clear();
  there = held.bytes != nullptr;
  if (!there) {
    errno = held.error;
    return held.error == ENOENT || held.error == ENOTDIR;
  }
  text.assign(reinterpret_cast<const char *>(held.bytes.get()), held.length);
  errno = EILSEQ;
  return text.find('\0') == std::string::npos;
}

// What writing the merged file came to.
enum class merge_written { placed, changed_meanwhile, failed };

// The file as read (`there` 0: none) with this run's changes, written through its temporary and renamed over it
// unless the file changed since it was read; failed with errno.
merge_written write_merged(const char *path, const std::string &file, bool there, const own_changes &changes) {
  const auto merged = std::make_unique<kestrin_settings>();
  kestrin_settings_defaults(merged.get());
  const std::string text = merged_text(file, changes);
  kestrin_settings_read_text(merged.get(), text.data(), text.size(), 1);
  const std::string out = text_of(merged.get());
  kestrin_file_stream stream;
  if (!kestrin_file_stream_open(&stream, file_ops(), path, ".tmp")) {
    errno = stream.error;
    return merge_written::failed;
  }
  kestrin_file_stream_write(&stream, out.data(), out.size());
  if (!kestrin_file_stream_ready(&stream)) return merge_written::failed;
  // A hand edit between the read and here is merged again, rather than undone by this rename (another store
  // cannot come in between: it waits for the lock).
  std::string now;
  bool still = false;
  if (!read_now(path, now, still) || still != there || now != file) {
    kestrin_file_stream_abandon(&stream);
    return merge_written::changed_meanwhile;
  }
  return kestrin_file_stream_place(&stream) ? merge_written::placed : merge_written::failed;
}

// The settings' lock beside the file its links name: "settings.txt.lock", fitted to the folder.
std::string lock_path(const char *path) {
  char lock[kestrin_file_stream_path_size];
  if (kestrin_file_name_beside(resolved(path).c_str(), ".lock", lock, sizeof lock) != 0) return {};
  return lock;
}

// Merges and writes under the lock: 1 placed or nothing to place, 0 with errno.
int store_locked(kestrin_settings *s, const own_changes &changes) {
  for (int attempt = 1; attempt <= store_attempts; ++attempt) {
    std::string file;
    bool there = false;
    if (!read_now(s->path, file, there)) return 0;
    if (there && changes.empty()) return 1;
    const merge_written written = write_merged(s->path, file, there, changes);
    if (written == merge_written::placed) return 1;
    if (written == merge_written::failed) return 0;
  }
  errno = kestrin_settings_kept_changing;
  return 0;
}

}  // namespace

void kestrin_settings_load(kestrin_settings *s) {
  if (s == nullptr || s->path[0] == '\0') return;
  read_settings_file(s);
  mark_lines(s, own_text(s));
}

void kestrin_settings_read_names(kestrin_settings *s) {
  if (s == nullptr || s->path[0] == '\0') return;
  const kestrin_file_held held = kestrin_file_hold(s->path, kestrin_settings_file_max);
  if (!held.bytes) return;
  const string_view text(reinterpret_cast<const char *>(held.bytes.get()), held.length);
  if (!nul_byte(text).empty()) return;
  kestrin_settings_read_text(s, text.data(), text.size(), 1);
}

int kestrin_settings_store(kestrin_settings *s) {
  if (s == nullptr || s->path[0] == '\0' || s->unreadable != 0) return 0;
  const std::string own = own_text(s);
  const own_changes changes = changes_of(s, own);
  // Nothing of its own to keep over a file there: nothing is written, nor locked (a read-only folder keeps the
  // file as it is, and nothing is lost).
  std::string file;
  if (bool there = false; changes.empty() && read_now(s->path, file, there) && there) return 1;
  const std::string lock_file = lock_path(s->path);
  if (lock_file.empty()) {
    errno = ENAMETOOLONG;
    return 0;
  }
  const kestrin::game::file_lock lock(file_ops(), lock_file.c_str(), store_lock_wait);
  if (lock.busy() || lock.error() != 0) {
    errno = lock.busy() ? kestrin_settings_lock_busy : lock.error();
    return 0;
  }
  if (!store_locked(s, changes)) return 0;
  mark_lines(s, own);
  return 1;
}

int kestrin_settings_keep_change(kestrin_settings *s) {
  if (s == nullptr || s->path[0] == '\0') return 1;
  return kestrin_settings_store(s);
}

void kestrin_settings_unwritten(const kestrin_settings *s, int error, char *out, size_t size) {
  std::string reason;
  if (s->unreadable != 0) {
    reason = "the file there could not be read and is never written over";
  } else if (error == kestrin_settings_lock_busy) {
    reason = "another store held its lock " + lock_path(s->path) + " all the while; it is left as it was";
  } else if (error == kestrin_settings_kept_changing) {
    reason = "it changed at each of " + std::to_string(store_attempts) + " tries; it is left as it was";
  } else {
    reason = kestrin_file_write_reason(error);
  }
  std::snprintf(out, size, "%s could not be written: %s", s->path, reason.c_str());
}

std::vector<std::string> kestrin_settings_own_files(const char *settings_path) {
  std::vector<std::string> files;
  if (settings_path == nullptr || settings_path[0] == '\0') return files;
  files.emplace_back(settings_path);
  if (std::string lock = lock_path(settings_path); !lock.empty()) files.push_back(std::move(lock));
  const std::string file = resolved(settings_path);
  char name[kestrin_file_stream_path_size];
  for (int n = 1; n <= aside_copies; ++n) {
    if (aside_name(file, n, name, sizeof name) == 0) files.emplace_back(name);
  }
  return files;
}

#if KESTRIN_TEST_SEAMS
void kestrin_settings_seam_file_ops(const kestrin_file_ops *ops) { seam_ops.store(ops); }
#endif
