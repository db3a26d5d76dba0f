/*
 * Answers requests for a file's bytes from a small table of entries, going to disk when the path,
 * the kind or the stamp no longer agree. kestrin_home_file stamps the path first, lets slot_for
 * pick the matching or the oldest entry, refills that entry through read_into when needed, and
 * then marks it as the newest. The stamp is taken before the read, so a file changed in between no
 * longer matches its stamp and is read again at the next request.
 */
#include "launcher/home_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/bps.h"
#include "game/rom.h"

namespace {

bool same_file(const kestrin_home_file_entry &entry, const char *path, int32_t kind) {
  return entry.path[0] != 0 && entry.kind == kind && std::strcmp(entry.path, path) == 0;
}

// The entry of this path and kind, else the least recently used one (the first of equal uses).
kestrin_home_file_entry *slot_for(kestrin_home_files *cache, const char *path, int32_t kind) {
  kestrin_home_file_entry *oldest = &cache->entries[0];
  // A free entry has use 0 and the counter gives out 1 first, so free entries are taken before any
  // file is pushed out.
  for (kestrin_home_file_entry &entry : cache->entries) {
    if (same_file(entry, path, kind)) return &entry;
    if (entry.use < oldest->use) oldest = &entry;
  }
  return oldest;
}

void empty(kestrin_home_file_entry *entry) {
  std::free(entry->bytes);
  std::memset(entry, 0, sizeof *entry);
}

void read_into(kestrin_home_file_entry *entry, const char *path, int32_t kind, const kestrin_home_stamp &stamp) {
  empty(entry);
  std::snprintf(entry->path, sizeof entry->path, "%s", path);
  entry->kind = kind;
  entry->stamp = stamp;
  entry->bytes = kind == kestrin_home_file_patch
                     ? kestrin_bps_read_file(path, &entry->length, entry->message, sizeof entry->message)
                     : kestrin_rom_read_file(path, &entry->length, entry->message, sizeof entry->message);
  if (entry->bytes == nullptr) entry->length = 0;
}

}  // namespace

int kestrin_home_stamp_of(const char *path, kestrin_home_stamp *stamp) {
  struct stat facts {};
  if (path == nullptr || path[0] == 0 || stat(path, &facts) != 0) {
    *stamp = {-1, -1, -1};
    return 0;
  }
  *stamp = {static_cast<int64_t>(facts.st_size), static_cast<int64_t>(facts.st_mtim.tv_sec),
            static_cast<int64_t>(facts.st_mtim.tv_nsec)};
  return 1;
}

int kestrin_home_stamp_same(const kestrin_home_stamp *a, const kestrin_home_stamp *b) {
  return a->size >= 0 && b->size >= 0 && a->size == b->size && a->seconds == b->seconds &&
         a->nanoseconds == b->nanoseconds;
}

const uint8_t *kestrin_home_file(kestrin_home_files *cache, const char *path, int32_t kind, size_t *size,
                                 char *message, size_t message_size) {
  *size = 0;
  if (message_size > 0) message[0] = 0;
  if (path == nullptr || path[0] == 0 || std::strlen(path) >= kestrin_home_path_size) {
    std::snprintf(message, message_size, "%s", path == nullptr || path[0] == 0 ? "no file" : "its path is too long");
    return nullptr;
  }
  kestrin_home_stamp stamp;
  const int examined = kestrin_home_stamp_of(path, &stamp);
  kestrin_home_file_entry *entry = slot_for(cache, path, kind);
  // A file that stat cannot examine is read at each request, into the same entry: its stamp is all
  // -1 and matches nothing.
  if (!(examined && same_file(*entry, path, kind) && kestrin_home_stamp_same(&entry->stamp, &stamp))) {
    read_into(entry, path, kind, stamp);
    ++cache->reads;
  }
  entry->use = ++cache->counter;
  std::snprintf(message, message_size, "%s", entry->message);
  *size = entry->length;
  return entry->bytes;
}

void kestrin_home_files_forget(kestrin_home_files *cache) {
  for (kestrin_home_file_entry &entry : cache->entries) empty(&entry);
  // With every use back at 0 the counter can start again from 0 without upsetting the order of
  // age.
  cache->counter = 0;
}
