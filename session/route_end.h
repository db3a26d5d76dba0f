// A recording's end as one change of the route's set: the route and its four companions, each new file ready under
// its temporary, each earlier file kept under a second name ("<name>.kept-<pid>-<tag>", the tag the 16 hex digits of
// the new route's temporary) until the route is in place. Before its first change the end writes its record beside
// the route ("<route>.ending", "kestrin-route-end 3"; the version before, without the earlier files' digests, is
// still read and settled by its pid's names and the earlier files' sizes; synced, through a temporary of its own):
// the end's pid, and
// for each file of the set whether the new set has a file there (its size, its bytes' digest and its temporary's
// name) and whether the earlier file there is replaced or removed (its size and digest). It names files only by
// what outlives a remount or a copy of the folder: names, sizes, digests; never device or inode numbers. How far an
// end went is told by the names still there: the new route's temporary there means the route was not renamed
// (every earlier file is put back from its second name), else the file at the route's name with the new route's
// digest means it was (the new set is completed). A file is placed by its name, size and digest: the earlier file
// at its name is known by the earlier bytes, whatever the new one holds, and what is moved into place must be what
// the record holds. The record is removed after the end's last step. The second names and the temporaries are
// found by their names: beside each file's name (and the file its links name), "<head>.kept-", ".partial-" or
// ".tmp-", a pid and 16 hex digits, the head fitted to the folder's limit as the writer fits it, the names compared
// as the folder compares them (on FAT or exFAT a route named in another case is the same route, and so are its
// record and its leftovers). A temporary a live
// write holds (its lock held, this run's own, or its process another one still running) is never a stopped end's
// evidence, whatever its pid: a pid namespace gives every run the same one.
//
// One end at a time for a route: the end holds the lock of "<route>.ending.lock" (kestrin::game::file_lock) from
// before its record is written until after it is removed, and so does a settle. Both names are fitted to the
// folder's limit (kestrin_file_name_beside) and follow the route's name as given; being one for every run, they are
// the names that exclude each other (no pid in them).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "game/whole_file.h"

inline constexpr int kestrin_route_end_files = 5;

// The set's names, made once by the caller: the route's first, then each companion's, as every store and read of
// it takes it.
struct kestrin_route_set {
  std::string names[kestrin_route_end_files];
};

// One file of the set as the end changes it.
struct kestrin_route_end_file {
  const char *temporary;  // the new file, ready; null: the new set has none at this name
  const char *target;     // the name it takes: the set's name (through its links when it has a new file)
  int earlier;            // 1: the file at target is the earlier set's, replaced or removed; 0: left alone
};

struct kestrin_route_end;

// Takes the route's lock, waiting a few seconds for another end or settle, then settles what an end stopped midway
// left (kestrin_route_end_settle), `own` naming this end's temporaries (they are a live write's, whatever the file
// system's locks tell). The end, or null with one sentence in message: another run holds the lock still ("another
// run is ending a recording to it"), its lock cannot be taken (something else at its name), or an earlier end's
// record that cannot be settled.
kestrin_route_end *kestrin_route_end_begin(const kestrin_file_ops *ops, const kestrin_route_set &set,
                                           const std::vector<std::string> &own, char *message, size_t size);
// Writes the end's record of its files (the route first, always with its new file) whole and synced, before
// anything of the set is renamed or given a second name: 1, or 0 with errno, the failure's own (nothing of the set
// changed).
int kestrin_route_end_record(kestrin_route_end *end, const kestrin_route_end_file (&files)[kestrin_route_end_files]);
// Gives an earlier file of the set its second name (kestrin_file_set_aside), "<path>.kept-<pid>-<tag>", the tag the
// 16 hex digits of the end's new route's temporary: one end's second names are told from another's by them, also
// where every run has the same pid. After the record only. 1, or 0 with errno.
int kestrin_route_end_set_aside(kestrin_route_end *end, const char *path, int move, char *kept, size_t size,
                                int *linked);
// The end over: its record removed (kept when `keep`: an earlier file left under its second name, which the next
// settle puts back) and the lock let go; the end freed. Accepts null.
void kestrin_route_end_finish(kestrin_route_end *end, int keep);

// At the start of a run that touches the route (a recording to it, its replay) and at an end's begin: settles a
// record an end stopped midway left, then removes every temporary of the set's names that no write still holds (a
// live write's temporary, locked, stays), with a line of what was done. A second name is removed only when the
// record it belongs to is settled with the new set whole at its names. A file the record names that is neither at
// its name nor under its second name or temporary, or is there with other bytes than the record's, changes
// nothing: the record and every second name stay, and the lines say which file is missing. Without a readable
// record (none, damaged, or an older version's) the names alone settle it when they tell one end's set (one pid
// and tag): its second names are put back while its new route's temporary (that pid and tag) is there, else kept
// as they are, never removed (they are the earlier route's files). Nothing is read or locked when
// no such file is there. While another run holds the lock still after the wait, nothing is touched (one line). 1
// when nothing is left to settle; 0 when a record stays (it cannot be settled, or a file could not be renamed or
// removed) or the lock cannot be taken, with its lines and one sentence in message saying which files are the
// earlier route's and what removing the record does.
int kestrin_route_end_settle(const kestrin_file_ops *ops, const kestrin_route_set &set, char *message, size_t size);
