// Reading a ROM or a BPS patch from a file that is either the thing itself or a zip archive holding exactly
// one of it; the program's own inflate; CRC-32.
//
// Only what a user's archive needs: stored and deflate entries, no Zip64, no encryption, no multi-disk.
// Sizes, method and CRC are taken from the central directory. Every read is bounds-checked against the bytes
// given; a refused archive writes one sentence into msg (when msg and msg_size are given) and answers null.
// Returned buffers come from malloc, hold exactly the entry's (or file's) bytes and are freed by the caller.
#pragma once

#include <cstddef>
#include <cstdint>

// A file's role: the entries looked for, the limit of the file and of the entry, the word in messages.
inline constexpr int kestrin_zip_kind_rom = 0;               // ".gbc" / ".gb", "ROM"
inline constexpr int kestrin_zip_kind_patch = 1;             // ".bps", "patch"
inline constexpr size_t kestrin_zip_rom_limit = 8388608;     // 8 MiB
inline constexpr size_t kestrin_zip_patch_limit = 16777216;  // 16 MiB

// Reads the file whole (at most `limit` bytes, refused by its size before it is read; 7z and RAR archives are
// refused whatever their size; a FIFO or a device is refused without waiting on it; each refusal names the file
// and why, a long name shortened in its middle). A zip is replaced by its one entry of the kind, as
// kestrin_zip_extract gives it, its refusals naming the file ("the zip file b.zip is encrypted"); a file named
// ".zip" that is no zip archive is refused as such; any other file comes back unchanged.
uint8_t *kestrin_zip_read_file(const char *path, int kind, size_t limit, size_t *size_out, char *msg, size_t msg_size);

// The one entry of the kind in the zip bytes, as a new buffer of its uncompressed size (at most `limit`).
uint8_t *kestrin_zip_extract(const uint8_t *zip, size_t size, int kind, size_t limit, size_t *size_out, char *msg,
                             size_t msg_size);

// Tells a patch from a ROM without messages: 1 for a path ending ".bps" (any case, longer than 4 characters,
// not opened); otherwise the file read under the patch limit: -1 unreadable; a zip as
// kestrin_zip_holds_patch; else 1 when it begins "BPS1", 0 when it does not (or is under 4 bytes).
int kestrin_zip_is_patch_file(const char *path);

// 1 when the bytes are at least 4 and begin with the zip local header signature, else 0.
int kestrin_zip_is_zip(const uint8_t *bytes, size_t size);

// 1 when the zip holds patch entries and no ROM entry, 0 when it holds a ROM entry, -1 when it holds neither
// or its directory is refused.
int kestrin_zip_holds_patch(const uint8_t *zip, size_t size);

// CRC-32 of zip and BPS: reflected polynomial 0xEDB88320, initial 0xFFFFFFFF, final complement; 0 for an
// empty range (data may then be null).
uint32_t kestrin_crc32(const void *data, size_t size);
