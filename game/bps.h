// BPS patches ("BPS1"): checking and applying a patch to a ROM image in memory.
//
// A patch is at most 16 MiB; its footer holds the CRC-32 of the source, of the target and of the patch before
// those last 4 bytes. Every number, action and copy is checked against both images and the footer; a refused
// patch writes one sentence into msg (when msg and msg_size are given) and no partial image escapes. Targets
// are new malloc buffers of exactly the target size (1 byte to 8 MiB), freed by the caller.
#pragma once

#include <cstddef>
#include <cstdint>

// 0 when the patch is at least 19 bytes, begins "BPS1" and its last 4 bytes hold the CRC-32 of the bytes
// before them; else -1 with a sentence.
int kestrin_bps_check(const uint8_t *patch, size_t size, char *msg, size_t msg_size);

// The target image of the patch applied to the source, or null with a sentence. Runs kestrin_bps_check first.
uint8_t *kestrin_bps_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                           size_t *size_out, char *msg, size_t msg_size);

// The patch file (or the one ".bps" of a zip archive) read whole under 16 MiB, or null with a sentence.
uint8_t *kestrin_bps_read_file(const char *path, size_t *size_out, char *msg, size_t msg_size);

// Reads the patch file and checks it as kestrin_bps_check does; 0 or -1 with a sentence.
int kestrin_bps_check_file(const char *path, char *msg, size_t msg_size);

// Reads the ROM (kestrin_rom_read_file) and the patch and applies it: the target, or null with the sentence
// of the first failing step; a refusal of the patch names both files ("PATCH on ROM: " and the sentence).
uint8_t *kestrin_bps_apply_files(const char *rom_path, const char *patch_path, size_t *size_out, char *msg,
                                 size_t msg_size);
