// A recording's end as one change of the route's set: the route and its four companions (kestrin_session_route_
// companions' order), each new file ready under its temporary, each earlier file kept under a second name
// ("<name>.kept-<pid>-<16 hex digits>") until the route is in place. Before its first change the end writes its
// record beside the route ("<route>.ending", synced, through a temporary of its own): for each file of the set the
// identity (device, inode) of the new file, which its temporary keeps through the rename, and of the earlier file
// the new set replaces or removes. The record tells how far an end stopped midway went by the file at the route's
// name alone: the new route (its rename done: the new set is completed) or not (every earlier file is put back).
// It is removed after the end's last step. The second names and the temporaries are found by their names: beside
// each file's name (and the file its links name), "<head>.kept-", ".partial-" or ".tmp-", a pid and 16 hex
// digits, the head fitted to the folder's limit as the writer fits it.
//
// One end at a time for a route: the end holds the lock of "<route>.ending.lock" (kestrin::game::file_lock) from
// before its record is written until after it is removed, and so does a settle. Both names are fitted to the
// folder's limit (kestrin_file_name_beside) and follow the route's name as given.
#pragma once

#include <cstddef>

#include "game/whole_file.h"

inline constexpr int kestrin_route_end_files = 5;

// One file of the set as the end changes it.
struct kestrin_route_end_file {
  const char *temporary;  // the new file, ready; null: the new set has none at this name
  const char *target;     // the name it takes: the route's or a companion's (through its links when it has a new file)
  int earlier;            // 1: the file at target is the earlier set's, replaced or removed; 0: left alone
};

struct kestrin_route_end;

// Takes the route's lock, waiting a few seconds for another end or settle, then settles what an end stopped midway
// left (kestrin_route_end_settle). The end, or null with one sentence in message: another run holds the lock
// still ("another run is ending a recording to it"), or an earlier end's record that cannot be settled.
kestrin_route_end *kestrin_route_end_begin(const kestrin_file_ops *ops, const char *route, char *message, size_t size);
// Writes the end's record of its files (the route first) whole and synced, before anything of the set is renamed
// or given a second name: 1, or 0 with errno (nothing of the set changed).
int kestrin_route_end_record(kestrin_route_end *end, const kestrin_route_end_file (&files)[kestrin_route_end_files]);
// The end over: its record removed (kept when `keep`: an earlier file left under its second name, which the next
// settle puts back) and the lock let go; the end freed. Accepts null.
void kestrin_route_end_finish(kestrin_route_end *end, int keep);

// At the start of a run that touches the route (a recording to it, its replay) and at an end's begin: settles a
// record an end stopped midway left, then removes every second name and temporary of the set's names that no
// write still holds (a live write's temporary, locked, stays), with a line of what was done. Nothing is read or
// locked when no such file is there. While another run holds the lock still after the wait, nothing is touched
// (one line). 1 when nothing is left to settle; 0 when a record stays (it cannot be read, or a file could not be
// renamed or removed), with its lines and one sentence in message.
int kestrin_route_end_settle(const kestrin_file_ops *ops, const char *route, char *message, size_t size);
