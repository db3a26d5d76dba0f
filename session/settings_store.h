// settings.txt on the disk: the start's read of it, and the stores of this run's own changes into it.
//
// A store writes this run's own changes only: it reads the file again and puts into it the settings whose lines
// differ from those last read or stored by this record, so that another run on the same file, or a hand edit
// made while this one plays, keeps its own changes to other settings; a store with no change of its own writes
// nothing and takes no lock where the file is (a read-only folder is then no failure). A store holds the settings'
// lock (a lock file of the program's own beside the file, "settings.txt.lock", kestrin::game::file_lock) from its
// read to its rename, so that two stores, of two runs or of a run and the launcher, never undo each other; it waits a
// few seconds for another's, then gives up and changes nothing. A hand edit landing between the read and the rename is
// merged again (a few times at most, then the store gives up).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct kestrin_settings;
struct kestrin_file_ops;

// Reads the file at the record's path over the record and marks its setting lines as read (also when there is no
// file: the defaults are then what was read); nothing with an empty path. The file is opened without
// blocking (a FIFO or a device is refused) and read no further than kestrin_settings_file_max. No file there sets
// first_opening; a file there that cannot be read sets unreadable. One that is plainly no settings file (longer
// than the bound, or holding a NUL byte) is renamed "PATH.unreadable" (or "-2" to "-9" when that is taken) and
// said, and counts as a first opening; when it cannot be renamed it sets unreadable. Each leaves the record as it
// was. Lines that are dropped (one holding another control byte among them) are named by their number on stderr;
// every other line is read.
void kestrin_settings_load(kestrin_settings *settings);
// Reads the file at the record's path over the record for what it names alone (a windowless run, which takes no
// setting from it): quietly, nothing set aside, nothing marked; no file, or one that cannot be read, leaves the
// record as it was. The record is never to be stored.
void kestrin_settings_read_names(kestrin_settings *settings);
// Stores this run's own changes: under the lock, reads the file again (none there: the defaults), sets in it every
// setting whose line differs from the record's marks (a line the record no longer writes: the setting's default),
// keeps its other settings, its lines of other keys and the lines of values it does not take, and writes it whole
// through the whole-file writer, read once more just before its rename (changed meanwhile: merged again). Then the
// record's lines are its marks. 1 stored, or nothing to store (no change of its own and a file there); 0 not
// (always 0 with an empty path or an unreadable file), errno its reason: the system's, kestrin_settings_lock_busy
// or kestrin_settings_kept_changing; a failure leaves the file as it was.
int kestrin_settings_store(kestrin_settings *settings);
// Why a store failed beside the system's numbers: another store held the lock all through the wait; the file
// changed between each read and its rename.
inline constexpr int kestrin_settings_lock_busy = -2;
inline constexpr int kestrin_settings_kept_changing = -3;
// After a change the player made (F2, an item-hotkey binding): 1 when it is kept (stored, or no settings file
// to keep it in), 0 when a settings file should hold it and does not (it cannot be written, or it is one that
// could not be read and is never stored over): the change then lasts for this run only.
int kestrin_settings_keep_change(kestrin_settings *settings);
// Where and why the settings were not kept, after kestrin_settings_store or kestrin_settings_keep_change answered
// 0 (error: errno right after it, kept by the writer): "PATH could not be written: REASON", the reason the
// system's, the lock's, or that the file there could not be read and is never written over.
inline constexpr size_t kestrin_settings_unwritten_size = 4096 + 160;  // holds the path and any reason
void kestrin_settings_unwritten(const kestrin_settings *settings, int error, char *out, size_t size);

// The files the store keeps beside settings.txt, none of which a run's output may replace: the file itself, its
// lock and the copies a load kept aside ("settings.txt.unreadable", "-2" to "-9", beside the file its links name);
// none for an empty path. (The language packs beside it are settings.h's.)
std::vector<std::string> kestrin_settings_own_files(const char *settings_path);

#if KESTRIN_TEST_SEAMS
// Test builds only: the operations the stores write and lock through (null: the system's).
void kestrin_settings_seam_file_ops(const kestrin_file_ops *ops);
#endif
