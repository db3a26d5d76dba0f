// ROM images: reading, identification and finishing.
//
// An image is identified by its SHA-1 when it is one of the known releases (family and kind from the table,
// header not looked at), else by its cartridge header (family only, kind 0). Images are heap buffers from
// malloc, owned and freed (free()) by whoever received them. Operations that can fail for the user write one
// sentence into msg (when msg and msg_size are given) and answer -1 or null.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestrin_rom_identity {
  uint32_t family;  // 1 Oracle of Ages, 2 Oracle of Seasons, 0 none
  uint32_t kind;    // 1 to 7 for a known release; 0 for an image accepted by its header
  uint32_t known;   // 1 for a known release
  char title[12];   // header bytes 0x134 to 0x13E and a terminating zero
  char sha1[41];    // 40 lowercase hexadecimal digits and a terminating zero
  uint64_t size;    // bytes
};

// The ROM file at path (or the one ROM of a zip archive), read whole under 8 MiB: a new buffer and its size in
// *size_out, or null with a sentence. A plain file is returned as it is; identification comes after.
uint8_t *kestrin_rom_read_file(const char *path, size_t *size_out, char *msg, size_t msg_size);

// Fills *identity (cleared first) and answers 0, or -1 with a sentence; the identity then holds nothing to
// rely on.
int kestrin_rom_identify(const uint8_t *image, size_t size, kestrin_rom_identity *identity, char *msg, size_t msg_size);
// The same, each refusal naming the image (name: its file, or what it was made of): "the file g.gbc is too small
// to be a Game Boy ROM", "the header title of g.gbc is not that of an Oracle game".
int kestrin_rom_identify_named(const uint8_t *image, size_t size, const char *name, kestrin_rom_identity *identity,
                               char *msg, size_t msg_size);
// The same with the image's SHA-1 (40 lowercase digits) already known, as a caller that keeps it gives it; the
// image is not hashed again.
int kestrin_rom_identify_digest(const uint8_t *image, size_t size, const char *digest, kestrin_rom_identity *identity,
                                char *msg, size_t msg_size);

// Looks a 40-digit digest up among the known releases: on a hit writes family, kind and known = 1 (nothing
// else) and answers 0; else writes nothing and answers -1.
int kestrin_rom_known(const char *digest, kestrin_rom_identity *identity);

// 1 for a known release of kind 1 or 2 (one of the two games as released); 0 otherwise, also for null.
int kestrin_rom_is_original(const kestrin_rom_identity *identity);

// "Oracle of Ages" (1), "Oracle of Seasons" (2), else "unknown". Static text.
const char *kestrin_game_name(uint32_t family);

// Rewrites the ROM size code (0x148), the header checksum (0x14D) and the global checksum (0x14E high byte,
// 0x14F low byte) of a changed image, in that order, each taken after the one before. An image too small to
// hold the header (under 0x150 bytes) is left alone.
void kestrin_image_finish(uint8_t *image, size_t size);

#if KESTRIN_TEST_SEAMS
// Test builds only: counts a synthetic digest as a known release of the given family and kind, so that
// fixture ROMs run as known releases (at most 16 at a time; answers 0, or -1 when full or the digest is not 40
// characters). Consulted after the real table by kestrin_rom_identify and kestrin_rom_known.
int kestrin_rom_seam_add_known(const char *digest, uint32_t family, uint32_t kind);
// Forgets the latest addition of this digest (one addition per call; nothing when it is not there).
void kestrin_rom_seam_remove_known(const char *digest);
// Forgets every synthetic digest.
void kestrin_rom_seam_clear_known();
#endif
