// The names of the files a game keeps beside another, and telling two names of files apart.
//
// A file kept beside the battery save (its savestate ".state"; with mods ".mods.sav", ".mods.state" and
// ".mods.store") is named by the save's path less a final ".sav" and a suffix, fitted to its folder as a
// temporary's name is (kestrin_file_name_beside): a save whose name leaves no room for the suffix still has its
// companions, under the beginning of that name, "~" and a hash of it. Every store and every read of a companion
// goes through this one rule (the session, the mods' storage, the launcher's import), so that each finds the
// file the other wrote. A companion whose name cannot exist at all is not there, never a reason to fail.
//
// Two names name one file when the files they lead to, through their links, sit in the same folder (known by its
// device and number, whatever path spells it) under names the folder takes for one, or are one existing file (a
// hard link): whether the file exists yet or not. A folder that compares names without regard to case (FAT or
// exFAT, also through a user-space file system, or a casefold folder) takes every spelling of a name in another
// case for that name; a user-space file system may give each spelling a number of its own, so there a folder is
// known by the spelling its entries have on the disk and a file by its folder and name, not by its number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The suffixes of the save's companions, in the order an import moves them.
inline constexpr int kestrin_save_companion_count = 4;
inline constexpr const char *kestrin_save_companions[kestrin_save_companion_count] = {".state", ".mods.sav",
                                                                                      ".mods.state", ".mods.store"};

// The file named by suffix beside the save: save_path less a final ".sav" (the whole name when it has no such
// ending or nothing before it), then suffix, fitted to the folder. 0 with it in out; ENAMETOOLONG when no such
// name can exist (the save's own stem past its folder's limit, or out too small); EINVAL.
int kestrin_file_beside_save(const char *save_path, const char *suffix, char *out, size_t size);

// The files of one battery save, whichever way the save is named (beside its ROM or patch, with mods, or by
// "--save"): the save itself, each companion beside it (kestrin_save_companions) and ".store", the mods' storage
// of a save named by "--save", each by kestrin_file_beside_save; a companion whose name cannot exist is left out.
std::vector<std::string> kestrin_save_files(const char *save_path);

// 1 when a and b name one file (see above), else 0 (also for a missing path).
int kestrin_file_same(const char *a, const char *b);

// 1 when the folder at this path compares names without regard to case (FAT, exFAT — also through FUSE —,
// a casefold folder), else 0 (also when it cannot be told).
// Known by the file system's type, a casefold folder by its flag; a user-space or network file system by a probe
// that writes nothing: an entry of the folder (or of a folder above it on the same file system) spelled in the
// other case is looked up, and found when the folder folds case (an entry of that spelling listed beside it
// proves nothing and the next is tried). An empty file system cannot be told.
int kestrin_folder_folds_case(const char *folder);
// The folder's path as the file system holds it: where a user-space file system folds case (and may give each
// spelling of a folder a number of its own), its real path with each part spelled as its folder lists it, so that
// every spelling of the folder leads to one path; elsewhere, or when it cannot be walked, the path itself.
std::string kestrin_folder_on_disk(const std::string &folder);
// The form under which a folder compares a name: the name folded when folds is non-zero, else the name itself.
// The fold is Unicode's simple case folding of the Latin, Greek and Cyrillic letters (the letters of UTF-8 names a
// FAT or exFAT folder takes for one); a byte that begins no valid character is kept as it is.
std::string kestrin_name_key(int folds, std::string_view name);

#if KESTRIN_TEST_SEAMS
// Test builds only: the folder at this path (by its device and number) counts as folding case; null forgets it.
void kestrin_file_seam_folding_folder(const char *folder);
#endif
