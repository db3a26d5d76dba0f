// The games host's file cache: the ROMs and patches one launcher operation reads, each read from disk at most
// once while its size and modification time stay the same. Eight entries, the least recently used one reused;
// a failed read is kept too, so the same failure is answered again without a second read. Bytes belong to the
// cache: they stay valid until the entry is reused (a ninth file) or the cache is forgotten. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kestrin_home_path_size = 4096;
inline constexpr int kestrin_home_file_entries = 8;
inline constexpr int32_t kestrin_home_file_rom = 0;    // read as kestrin_rom_read_file reads a ROM (or a zip of one)
inline constexpr int32_t kestrin_home_file_patch = 1;  // read as kestrin_bps_read_file reads a patch

// What stat says of a file: its size and modification time to the nanosecond, all -1 when it cannot be examined.
struct kestrin_home_stamp {
  int64_t size;
  int64_t seconds;
  int64_t nanoseconds;
};

// Fills the stamp; 1 when the file could be examined, 0 (the stamp all -1) otherwise.
int kestrin_home_stamp_of(const char *path, kestrin_home_stamp *stamp);
// 1 when both stamps were examined and are the same.
int kestrin_home_stamp_same(const kestrin_home_stamp *a, const kestrin_home_stamp *b);

struct kestrin_home_file_entry {
  char path[kestrin_home_path_size];  // empty: the entry is free
  int32_t kind;
  kestrin_home_stamp stamp;
  uint8_t *bytes;  // none when the read failed
  size_t length;
  char message[256];  // the read's failure; empty on success
  uint64_t use;       // the counter value of its last use; 0 when free
};

// Zero it to start; kestrin_home_files_forget frees what it holds.
struct kestrin_home_files {
  kestrin_home_file_entry entries[kestrin_home_file_entries];
  uint64_t counter;  // the last use given out
  uint64_t reads;    // files read from disk since the record was zeroed
};

// The file's bytes (length in *size) or none with the read's sentence in the message. A hit (same path and kind,
// the file there with the same stamp) reads nothing.
const uint8_t *kestrin_home_file(kestrin_home_files *cache, const char *path, int32_t kind, size_t *size,
                                 char *message, size_t message_size);
// Frees every entry; the read count stays.
void kestrin_home_files_forget(kestrin_home_files *cache);
