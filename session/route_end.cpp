#include "session/route_end.h"
#include "core/log.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/message.h"
#include "game/file_lock.h"
#include "game/file_names.h"
#include "game/sha1.h"

namespace {

// How long an end or a settle waits for another run's end of the same route: an end takes milliseconds.
constexpr std::chrono::milliseconds end_lock_wait{3000};
constexpr std::string_view record_head = "kestrin-route-end 3\n";
// The version before, still read: no earlier file's digest, and second names of any digits of its pid.
constexpr std::string_view older_record_head = "kestrin-route-end 2\n";
// The most a record holds: its head, the pid, five lines of numbers, two digests and a temporary's name.
constexpr size_t record_limit = 16384;
// The longest temporary's name a record takes: a folder's name of 255 characters of up to four bytes.
constexpr size_t name_limit = 1024;
constexpr size_t digest_size = 41;
// The hex digits that end a temporary's or a second name's name: random in a temporary's, in a second name the
// end's tag, which is its new route's temporary's.
constexpr size_t tag_digits = 16;
// The kinds of leftover the writer names "<name><kind>-<pid>-<16 hex digits>".
constexpr const char *kept_kind = ".kept";
constexpr const char *leftover_kinds[] = {kept_kind, ".partial", ".tmp"};

using path_text = char[kestrin_file_stream_path_size];

// What is at a name, its links not followed: a file of the set is a plain file or a link.
struct seen {
  bool there = false, file = false;
  uint64_t size = 0;
};
seen look(const std::string &path) {
  struct stat info {};
  if (path.empty() || ::lstat(path.c_str(), &info) != 0) return {};
  return {true, S_ISREG(info.st_mode) || S_ISLNK(info.st_mode), static_cast<uint64_t>(info.st_size)};
}

std::string folder_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string name_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The record's and the lock's names beside the route; false when they do not fit.
struct end_names {
  path_text record, lock;
};
bool end_paths(const kestrin_route_set &set, end_names &names) {
  const char *route = set.names[0].c_str();
  return kestrin_file_name_beside(route, ".ending", names.record, sizeof names.record) == 0 &&
         kestrin_file_name_beside(route, ".ending.lock", names.lock, sizeof names.lock) == 0;
}

// The name file i of the set takes: through its links when the set has a new file there, as the writer stores it.
std::string target_of(const kestrin_route_set &set, int i, bool fresh) {
  path_text file;
  const std::string &name = set.names[i];
  return fresh && kestrin_file_resolve(name.c_str(), file, sizeof file) == 0 ? std::string(file) : name;
}

// The digest of a file's bytes, "" when it cannot be read (why in *error when given).
std::string digest_of(const std::string &path, int *error = nullptr) {
  const kestrin_file_held held = kestrin_file_hold(path.c_str(), SIZE_MAX);
  if (error != nullptr) *error = held.error;
  if (!held.bytes) return {};
  char digest[digest_size];
  kestrin_sha1_hex(held.bytes.get(), held.length, digest);
  return digest;
}

// ---- Leftovers: the second names and temporaries of the set's names

// The name's last hex digits: a temporary's random part, a second name's end tag.
std::string tag_of(std::string_view name) {
  return std::string(name.size() < tag_digits ? std::string_view() : name.substr(name.size() - tag_digits));
}

// One end, told by what its names carry: its process's number and its tag. A pid alone tells nothing where every
// run has the same one (a pid namespace). An older record gives no tag: its end's names are told by the pid.
struct end_id {
  pid_t pid = 0;
  std::string tag;  // "" any (an older record's end)
  bool operator==(const end_id &) const = default;
};

// Whether a name that carries `of` is the end's.
bool made_by(const end_id &of, const end_id &end) {
  return of.pid == end.pid && (end.tag.empty() || of.tag == end.tag);
}

struct leftover {
  std::string path;
  std::string target;  // the name it was made beside: a second name is put back there
  bool kept;           // a second name (".kept-"), else a temporary
  end_id end;          // the process its name carries and its last digits
};

// Whether a temporary is a live write's, never a stopped end's evidence nor removed: one of this run's own (known by
// name, which a file system without locks needs), its lock held, or its process, another than this one, still
// running (stopped by a signal too). The pid alone never makes one this run's: another run may have had it.
bool live(const kestrin_file_ops *ops, const std::string &path, pid_t pid, const std::vector<std::string> &own) {
  return std::find(own.begin(), own.end(), path) != own.end() || kestrin_file_leftover_held(ops, path.c_str()) == 1 ||
         kestrin_file_writer_gone(ops, pid) == 0;
}

// The process whose leftover of the kind beside target a folder entry is (kestrin_file_leftover_writer), the names
// compared as the folder compares them: on one that folds case (FAT, exFAT) a route named in another case is the
// same route, and its leftovers are its own.
pid_t writer_of(const std::string &entry, const std::string &target, const char *kind, int folds) {
  if (folds == 0) return kestrin_file_leftover_writer(entry.c_str(), target.c_str(), kind);
  return kestrin_file_leftover_writer(kestrin_name_key(folds, entry).c_str(),
                                      kestrin_name_key(folds, name_of(target)).c_str(), kind);
}

// Whether the folder of a path folds case.
int folds_case(const std::string &path) {
  const std::string folder = folder_of(path);
  return kestrin_folder_folds_case(folder.empty() ? "." : folder.c_str());
}

// The leftovers of one name found in its folder: each entry the writer names as a second name or a temporary of
// `target` that no live write holds, so that another file's leftovers, live writes and every other name stay out.
void collect(const kestrin_file_ops *ops, const std::string &target, const std::vector<std::string> &own,
             std::vector<leftover> &found) {
  const std::string folder = folder_of(target);
  DIR *dir = ops->open_folder(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  const int folds = folds_case(target);
  while (const dirent *entry = ::readdir(dir)) {
    for (const char *kind : leftover_kinds) {
      const pid_t pid = writer_of(entry->d_name, target, kind, folds);
      if (pid == 0) continue;
      const std::string path = folder + entry->d_name;
      const bool known = std::any_of(found.begin(), found.end(), [&](const leftover &l) { return l.path == path; });
      const bool kept = kind == kept_kind;
      if (!known && (kept || !live(ops, path, pid, own)))
        found.push_back({path, target, kept, {pid, tag_of(entry->d_name)}});
    }
  }
  ::closedir(dir);
}

// Every leftover of the set's names, of the files their links name and of the record, but a live write's.
std::vector<leftover> leftovers_of(const kestrin_file_ops *ops, const kestrin_route_set &set, const end_names &names,
                                   const std::vector<std::string> &own) {
  std::vector<leftover> found;
  collect(ops, names.record, own, found);
  for (int i = 0; i < kestrin_route_end_files; ++i) {
    const std::string file = target_of(set, i, true);
    collect(ops, set.names[i], own, found);
    if (file != set.names[i]) collect(ops, file, own, found);
  }
  return found;
}

// The leftover of the kind (a second name or a temporary) that the end made beside `target`; none: null. A
// temporary is the end's when it carries its pid and tag: its new route's.
const leftover *find(const std::vector<leftover> &left, const std::string &target, const end_id &end, bool kept) {
  const auto at = std::find_if(left.begin(), left.end(), [&](const leftover &l) {
    return l.kept == kept && made_by(l.end, end) && l.target == target;
  });
  return at == left.end() ? nullptr : &*at;
}

// The end's second names, named in one line ("" for none).
std::string kept_names(const std::vector<leftover> &left) {
  std::string names;
  for (const leftover &l : left) {
    if (l.kept) names += (names.empty() ? "" : ", ") + l.path;
  }
  return names;
}

// Removes the temporaries no write still holds, as every store judges its own: 1 for each removed.
int sweep_temporaries(const kestrin_file_ops *ops, const std::vector<leftover> &left) {
  int removed = 0;
  for (const leftover &l : left) {
    if (!l.kept) removed += kestrin_file_remove_abandoned(ops, l.path.c_str(), l.end.pid);
  }
  return removed;
}

// ---- The record

struct set_file {
  std::string target, temporary;  // temporary: the new file's own name, beside target; "" none
  bool fresh = false, earlier = false;
  uint64_t fresh_size = 0, earlier_size = 0;
  std::string digest;          // the new file's bytes
  std::string earlier_digest;  // the earlier file's bytes
};

struct end_record {
  end_id end;  // the tag: its new route's temporary's
  set_file files[kestrin_route_end_files];
};

// Whether the file at path has the size and the digest.
bool holds(const std::string &path, uint64_t size, const std::string &digest) {
  const seen at = look(path);
  return at.there && at.file && at.size == size && digest_of(path) == digest;
}

// Whether the file at the name is the new one, or the earlier one, by its size and its bytes' digest. When both
// have the same bytes, either answer is true: which of them is there changes nothing.
bool is_new(const set_file &file, const std::string &path) {
  return file.fresh && holds(path, file.fresh_size, file.digest);
}
bool is_earlier(const set_file &file, const std::string &path) {
  if (!file.earlier) return false;
  if (!file.earlier_digest.empty()) return holds(path, file.earlier_size, file.earlier_digest);
  // An older record: its size, and not the new file, which cannot be at the name while its temporary is still there.
  const seen at = look(path);
  return at.there && at.file && at.size == file.earlier_size && (look(file.temporary).there || !is_new(file, path));
}

// Takes a number and the one character after it off the text's start: false for anything else.
bool take_number(std::string_view &text, uint64_t &number, char after) {
  const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || next == text.data() || next == text.data() + text.size() || *next != after)
    return false;
  text.remove_prefix(static_cast<size_t>(next - text.data()) + 1);
  return true;
}

// Takes "<length> <bytes>\n" off the text's start: a file's own name, no folder in it.
bool take_name(std::string_view &text, std::string &name) {
  uint64_t length = 0;
  if (!take_number(text, length, ' ') || length > name_limit || text.size() < length + 1 || text[length] != '\n')
    return false;
  name.assign(text.substr(0, length));
  text.remove_prefix(length + 1);
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Takes a digest (40 hexadecimal digits) or "-" for none, and the space after it, off the text's start.
bool take_digest(std::string_view &text, std::string &digest) {
  const size_t length = text.starts_with("- ") ? 1 : digest_size - 1;
  if (text.size() <= length || text[length] != ' ') return false;
  digest.assign(text.substr(0, length));
  text.remove_prefix(length + 1);
  return digest == "-" || std::all_of(digest.begin(), digest.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Whether a name a record gives for a new file is a temporary of that file's target made by the record's process:
// never another file of the folder, which a settle would rename over one of the set.
bool own_temporary(const std::string &name, const std::string &target, pid_t pid) {
  const int folds = folds_case(target);
  return std::any_of(std::begin(leftover_kinds), std::end(leftover_kinds), [&](const char *kind) {
    return kind != kept_kind && writer_of(name, target, kind, folds) == pid;
  });
}

// Reads file i's line: "<i> <new 0|1> <size> <digest|-> <earlier 0|1> <size> <digest|-> <length> <temporary's
// name>\n" (an older record: no earlier digest), the temporary one of process pid's.
bool read_file_line(std::string_view &text, int i, const kestrin_route_set &set, pid_t pid, bool older,
                    set_file &file) {
  uint64_t index = 0, fresh = 0, earlier = 0;
  std::string temporary;
  if (!take_number(text, index, ' ') || index != static_cast<uint64_t>(i) || !take_number(text, fresh, ' ') ||
      !take_number(text, file.fresh_size, ' ') || !take_digest(text, file.digest) || !take_number(text, earlier, ' ') ||
      !take_number(text, file.earlier_size, ' ') || (!older && !take_digest(text, file.earlier_digest)) ||
      !take_name(text, temporary) || fresh > 1 || earlier > 1 || (fresh == 1) == temporary.empty() ||
      (fresh == 1) == (file.digest == "-") || (!older && (earlier == 1) == (file.earlier_digest == "-")))
    return false;
  file.fresh = fresh == 1;
  file.earlier = earlier == 1;
  file.target = target_of(set, i, file.fresh);
  if (!file.fresh) return true;
  file.temporary = folder_of(file.target) + temporary;
  return own_temporary(temporary, file.target, pid);
}

// Reads a record this version or the one before writes: its head, "<pid>\n", then a line for each file of the set,
// in order, the route's with its new file (whose temporary's digits are this version's end's tag). False for
// anything else (a still older version's record, a damaged one).
bool read_record(const char *path, const kestrin_route_set &set, end_record &record) {
  const kestrin_file_held held = kestrin_file_hold(path, record_limit);
  if (!held.bytes) return false;
  std::string_view text(reinterpret_cast<const char *>(held.bytes.get()), held.length);
  const bool older = text.starts_with(older_record_head);
  if (!older && !text.starts_with(record_head)) return false;
  text.remove_prefix((older ? older_record_head : record_head).size());
  uint64_t pid = 0;
  if (!take_number(text, pid, '\n') || pid == 0 || pid > INT_MAX) return false;
  record.end.pid = static_cast<pid_t>(pid);
  for (int i = 0; i < kestrin_route_end_files; ++i) {
    if (!read_file_line(text, i, set, record.end.pid, older, record.files[i])) return false;
  }
  if (!older) record.end.tag = tag_of(record.files[0].temporary);
  return text.empty() && record.files[0].fresh;
}

// ---- Settling

// What a settle does to one name, planned before anything is changed.
struct step {
  std::string path;  // renamed to `to`, or removed when `to` is ""
  std::string to;
};

// Whether two names are one file now (a second name that is a hard link of the file at its name): both are there
// at this moment, so their identities can be compared.
bool same_file(const std::string &a, const std::string &b) {
  struct stat one {}, other{};
  return ::lstat(a.c_str(), &one) == 0 && ::lstat(b.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
         one.st_ino == other.st_ino;
}

// A second name put back at its name: renamed there, or, when it is a link of the file there already (a rename
// would leave both), removed.
step put_back(const std::string &kept, const std::string &target) {
  return same_file(kept, target) ? step{kept, ""} : step{kept, target};
}

// What the record's end reached: the route's rename done, not done, or not known from what is there.
enum class reach { before, after, unknown };

// The new route's temporary there, with the new route's bytes: not renamed. Else the file at the route's name is
// the new route or the earlier one (each by its size and digest); nothing there where the earlier set had no route:
// not renamed either (an end that failed and could not put a companion back removed its new route's temporary).
// Anything else: not known, and nothing is changed.
reach reach_of(const end_record &record) {
  const set_file &route = record.files[0];
  if (look(route.temporary).there) return is_new(route, route.temporary) ? reach::before : reach::unknown;
  const seen at = look(route.target);
  if (!at.there && !route.earlier) return reach::before;
  if (is_new(route, route.target)) return reach::after;
  return is_earlier(route, route.target) ? reach::before : reach::unknown;
}

// The file the settle wants at file.target, the new one or the earlier one, each known by its size and digest:
// under `from`, renamed there, or there already. A file under `from` that is not it is never moved: false, as when
// the file is at neither name.
bool plan_bring(const set_file &file, const std::string &from, bool fresh, std::vector<step> &steps) {
  const auto wanted = [&](const std::string &path) { return fresh ? is_new(file, path) : is_earlier(file, path); };
  if (!from.empty() && look(from).there) {
    if (!wanted(from)) {
      kestrin_log(
          "kestrin: %s is not the file the record of the end names for %s (its size or digest "
          "differ): it is not moved\n",
          from.c_str(), file.target.c_str());
      return false;
    }
    steps.push_back(put_back(from, file.target));
    return true;
  }
  return wanted(file.target);
}

// The steps that settle the record, or false with the lines of every file it misses (nothing planned is done).
bool plan(const end_record &record, reach reached, const std::vector<leftover> &left, const char *route,
          std::vector<step> &steps) {
  bool whole = true;
  for (const set_file &file : record.files) {
    bool found = true;
    if (reached == reach::after && file.fresh) {
      found = plan_bring(file, file.temporary, true, steps);
    } else if (reached == reach::before && file.earlier) {
      const leftover *kept = find(left, file.target, record.end, true);
      found = plan_bring(file, kept ? kept->path : "", false, steps);
    } else if (reached == reach::before && file.fresh && !look(file.temporary).there) {
      // A new file renamed in where the earlier set had none goes again; anything else there stays.
      if (is_new(file, file.target)) steps.push_back({file.target, ""});
    }
    if (found) continue;
    kestrin_log(
        "kestrin: the end of a recording to %s left no file to put at %s: nothing beside the route is "
        "changed\n",
        route, file.target.c_str());
    whole = false;
  }
  return whole;
}

// Does the planned steps: false when one failed (its line said; the others are done, and a settle again plans
// from what is there).
bool carry_out(const kestrin_file_ops *ops, const std::vector<step> &steps) {
  bool done = true;
  for (const step &s : steps) {
    errno = 0;
    const bool ok = s.to.empty() ? ops->remove(s.path.c_str()) == 0 : ops->rename(s.path.c_str(), s.to.c_str()) == 0;
    if (ok) continue;
    if (s.to.empty()) {
      kestrin_log("kestrin: %s cannot be removed (%s)\n", s.path.c_str(), kestrin_file_write_reason(errno));
    } else {
      kestrin_log("kestrin: %s cannot be renamed to %s (%s)\n", s.path.c_str(), s.to.c_str(),
                  kestrin_file_write_reason(errno));
    }
    done = false;
  }
  for (const step &s : steps) ops->sync_folder(s.path.c_str());
  return done;
}

// After the route's rename with the new set whole at its names: the end's second names, the earlier set's copies,
// removed. False when one stays (its line said).
bool remove_kept(const kestrin_file_ops *ops, const std::vector<leftover> &left, const end_id &end) {
  bool all = true;
  for (const leftover &l : left) {
    if (!l.kept || !made_by(l.end, end)) continue;
    errno = 0;
    if (ops->remove(l.path.c_str()) == 0) continue;
    kestrin_log("kestrin: %s cannot be removed (%s): it stays\n", l.path.c_str(), kestrin_file_write_reason(errno));
    all = false;
  }
  return all;
}

// The sentence for a record that stays: what it misses, which files are the earlier route's and what removing the
// record does. Said in the log too.
int refuse_unsettled(const char *route, const end_names &names, const std::vector<leftover> &left, const char *what,
                     char *message, size_t size) {
  const std::string kept = kept_names(left);
  const std::string earlier = kept.empty() ? std::string("the files at the route's names are the earlier route's")
                                           : "the earlier route's files are kept as " + kept;
  kestrin_log(
      "kestrin: %s (%s): the files beside %s stay as they are; %s; removing %s lets a recording to it go on, "
      "and the next run then puts those files back or keeps them, never removes them\n",
      what, names.record, route, earlier.c_str(), names.record);
  const auto first = std::find_if(left.begin(), left.end(), [](const leftover &l) { return l.kept; });
  const std::string before = std::string(what) + ": ";
  // The record lies beside the route, which the sentence around this one names with its folder: its own name is
  // enough, and leaves the sentence room for what to do.
  const char *slash = std::strrchr(names.record, '/');
  const char *record = slash != nullptr ? slash + 1 : names.record;
  if (first == left.end()) {
    kestrin_message_path(message, size, before.c_str(), record, "; removing it lets the recording go on");
  } else {
    kestrin_message_path(message, size, before.c_str(), record,
                         "; removing it lets the recording go on and keeps the earlier route's files beside it "
                         "(named .kept-%d-...)",
                         static_cast<int>(first->end.pid));
  }
  return 0;
}

// Settles a record this version wrote. 1 when the set is settled and the record removed; 0 with the lines and the
// sentence when the record stays.
int settle_record(const kestrin_file_ops *ops, const kestrin_route_set &set, const end_names &names,
                  const end_record &record, std::vector<leftover> &left, char *message, size_t size) {
  const char *route = set.names[0].c_str();
  const reach reached = reach_of(record);
  std::vector<step> steps;
  if (reached == reach::unknown) {
    kestrin_log(
        "kestrin: the end of a recording to %s left neither its new route nor the earlier one at %s: "
        "nothing beside the route is changed\n",
        route, record.files[0].target.c_str());
  }
  if (reached == reach::unknown || !plan(record, reached, left, route, steps))
    return refuse_unsettled(route, names, left, "an earlier end to it that stopped midway misses a file", message,
                            size);
  if (!carry_out(ops, steps) || (reached == reach::after && !remove_kept(ops, left, record.end)))
    return refuse_unsettled(route, names, left, "an earlier end to it that stopped midway cannot be settled", message,
                            size);
  kestrin_log(reached == reach::after
                  ? "kestrin: a recording's end to %s stopped after the route's rename: its new set is in place, "
                    "the earlier files' copies removed\n"
                  : "kestrin: a recording's end to %s stopped before the route's rename: the earlier route and its "
                    "companions are back\n",
              route);
  left.erase(
      std::remove_if(left.begin(), left.end(), [&](const leftover &l) { return l.kept && made_by(l.end, record.end); }),
      left.end());
  return 1;
}

// Settles by the names alone, without a record that can be read: one end's second names (one pid and tag) are put
// back while its new route's temporary (of that pid and tag) is there; after its rename they are kept as they are,
// the earlier route's files. Second names of several ends say nothing certain: nothing is changed. 1 when settled; 0
// with the lines and the sentence (only when a record is there, which stays).
int settle_by_names(const kestrin_file_ops *ops, const kestrin_route_set &set, const end_names &names, bool recorded,
                    std::vector<leftover> &left, char *message, size_t size) {
  const char *route = set.names[0].c_str();
  const char *what = "the record of an earlier end to it cannot be read";
  std::vector<end_id> ends;
  for (const leftover &l : left) {
    if (l.kept && std::find(ends.begin(), ends.end(), l.end) == ends.end()) ends.push_back(l.end);
  }
  if (ends.size() > 1) {
    if (recorded) return refuse_unsettled(route, names, left, what, message, size);
    kestrin_log("kestrin: %s are the earlier files of several recordings' ends to %s: they stay as they are\n",
                kept_names(left).c_str(), route);
    return 1;
  }
  if (recorded) kestrin_log("kestrin: %s (%s): the names beside it settle it\n", what, names.record);
  if (ends.empty()) return 1;
  const end_id &end = ends[0];
  const bool renamed =
      find(left, set.names[0], end, false) == nullptr && find(left, target_of(set, 0, true), end, false) == nullptr;
  if (renamed) {
    kestrin_log(
        "kestrin: %s are the earlier route's files, set aside by a recording's end to %s that stopped after "
        "its rename: they are kept; remove them when the earlier route is not needed\n",
        kept_names(left).c_str(), route);
    return 1;
  }
  std::vector<step> steps;
  for (const leftover &l : left) {
    if (l.kept) steps.push_back(put_back(l.path, l.target));
  }
  if (!carry_out(ops, steps))
    return recorded ? refuse_unsettled(route, names, left, what, message, size) : 0;
  kestrin_log(
      "kestrin: a recording's end to %s stopped before the route's rename: the earlier route and its "
      "companions are back\n",
      route);
  left.erase(std::remove_if(left.begin(), left.end(), [](const leftover &l) { return l.kept; }), left.end());
  return 1;
}

// Settles what is there while holding the route's lock: the record first (or the names alone), then the
// temporaries, then the record goes.
int settle_locked(const kestrin_file_ops *ops, const kestrin_route_set &set, const end_names &names,
                  const std::vector<std::string> &own, char *message, size_t size) {
  const char *route = set.names[0].c_str();
  std::vector<leftover> left = leftovers_of(ops, set, names, own);
  const seen at = look(names.record);
  end_record record;
  const int settled = at.there && read_record(names.record, set, record)
                          ? settle_record(ops, set, names, record, left, message, size)
                          : settle_by_names(ops, set, names, at.there, left, message, size);
  if (!settled) return 0;
  if (const int removed = sweep_temporaries(ops, left); removed > 0)
    kestrin_log("kestrin: %d unfinished %s that a stopped recording to %s left beside it %s removed\n", removed,
                removed == 1 ? "file" : "files", route, removed == 1 ? "is" : "are");
  if (!at.there) return 1;
  errno = 0;
  if (at.file && ops->remove(names.record) == 0) {
    ops->sync_folder(names.record);
    return 1;
  }
  const int error = at.file ? errno : kestrin_file_not_plain;
  kestrin_log("kestrin: the record %s cannot be removed (%s): remove or rename it\n", names.record,
              kestrin_file_write_reason(error));
  kestrin_message_path(message, size, "the record of an earlier end to it cannot be removed: ", names.record, " (%s)",
                       kestrin_file_write_reason(error));
  return 0;
}

// The route's lock for an end or a settle: null with the sentence (and `busy`) when it is not taken.
std::unique_ptr<kestrin::game::file_lock> take_lock(const kestrin_file_ops *ops, const end_names &names, bool &busy,
                                                    char *message, size_t size) {
  auto lock = std::make_unique<kestrin::game::file_lock>(ops, names.lock, end_lock_wait);
  busy = lock->busy();
  if (busy) {
    kestrin_message_set(message, size, "another run is ending a recording to it");
  } else if (lock->error() != 0) {
    kestrin_message_set(message, size, "its lock %s cannot be taken: %s", names.lock,
                        kestrin_file_write_reason(lock->error()));
  } else {
    return lock;
  }
  return nullptr;
}

// A file of the set as the record gives it: "<there 0|1> <size> <digest|-> ", its bytes read to know their digest.
// False with errno when it is there and cannot be read, or it is not there at all.
bool describe(const char *path, std::string &text) {
  if (path == nullptr) {
    text += "0 0 - ";
    return true;
  }
  const seen at = look(path);
  int error = ENOENT;
  const std::string digest = at.there ? digest_of(path, &error) : "";
  if (digest.empty()) {
    errno = error != 0 ? error : EIO;
    return false;
  }
  text += "1 " + std::to_string(at.size) + " " + digest + " ";
  return true;
}

}  // namespace

struct kestrin_route_end {
  const kestrin_file_ops *ops;
  end_names names;
  std::unique_ptr<kestrin::game::file_lock> lock;
  bool recorded;
  uint64_t tag;  // the digits of its second names: its new route's temporary's, as its record names it
};

int kestrin_route_end_settle(const kestrin_file_ops *ops, const kestrin_route_set &set, char *message, size_t size) {
  end_names names;
  if (set.names[0].empty() || !end_paths(set, names)) return 1;
  if (!look(names.record).there && !look(names.lock).there && leftovers_of(ops, set, names, {}).empty()) return 1;
  bool busy = false;
  const auto lock = take_lock(ops, names, busy, message, size);
  if (busy) {
    kestrin_log("kestrin: another run is ending a recording to %s: what is beside it is left to that run\n",
                set.names[0].c_str());
    return 1;
  }
  if (lock == nullptr) {
    kestrin_log("kestrin: what a recording to %s left beside it stays as it is: %s\n", set.names[0].c_str(), message);
    return 0;
  }
  return settle_locked(ops, set, names, {}, message, size);
}

kestrin_route_end *kestrin_route_end_begin(const kestrin_file_ops *ops, const kestrin_route_set &set,
                                           const std::vector<std::string> &own, char *message, size_t size) {
  std::unique_ptr<kestrin_route_end> end(new (std::nothrow) kestrin_route_end{});
  if (end == nullptr) {
    kestrin_message_set(message, size, "%s", std::strerror(ENOMEM));
    return nullptr;
  }
  end->ops = ops;
  if (!end_paths(set, end->names)) {
    kestrin_message_set(message, size, "%s", std::strerror(ENAMETOOLONG));
    return nullptr;
  }
  bool busy = false;
  end->lock = take_lock(ops, end->names, busy, message, size);
  if (end->lock == nullptr || !settle_locked(ops, set, end->names, own, message, size)) return nullptr;
  return end.release();
}

int kestrin_route_end_record(kestrin_route_end *end, const kestrin_route_end_file (&files)[kestrin_route_end_files]) {
  std::string text(record_head);
  text += std::to_string(end->ops->process_id()) + "\n";
  for (int i = 0; i < kestrin_route_end_files; ++i) {
    text += std::to_string(i) + " ";
    if (!describe(files[i].temporary, text) || !describe(files[i].earlier ? files[i].target : nullptr, text)) return 0;
    const std::string temporary = files[i].temporary != nullptr ? name_of(files[i].temporary) : "";
    text += std::to_string(temporary.size()) + " " + temporary + "\n";
  }
  const std::string tag = tag_of(files[0].temporary != nullptr ? files[0].temporary : "");
  end->tag = std::strtoull(tag.c_str(), nullptr, 16);
  errno = 0;
  end->recorded = kestrin_file_write_whole(end->ops, end->names.record, ".partial",
                                           reinterpret_cast<const uint8_t *>(text.data()), text.size()) != 0;
  return end->recorded ? 1 : 0;
}

int kestrin_route_end_set_aside(kestrin_route_end *end, const char *path, int move, char *kept, size_t size,
                                int *linked) {
  return kestrin_file_set_aside_tagged(end->ops, path, kept_kind, end->tag, move, kept, size, linked);
}

void kestrin_route_end_finish(kestrin_route_end *end, int keep) {
  if (end == nullptr) return;
  if (end->recorded && !keep) {
    end->ops->remove(end->names.record);
    end->ops->sync_folder(end->names.record);
  }
  delete end;
}
