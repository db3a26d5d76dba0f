/*
 * Builds a fake core without cartridge RAM and a guest on top of it, then hands tests pointers
 * straight into the fake's arrays, so setting game memory fires no hooks.
 */
#include "support/fake_guest.h"

#include <vector>

namespace kestrin::test {

FakeGuest::FakeGuest(bool attached) {
  const std::vector<uint8_t> rom = kestrin_fake_core_rom();
  const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 0};
  core = kestrin_fake_core_create(rom.data(), rom.size(), &options, 0);
  if (core == nullptr) return;
  fake = kestrin_fake_core_of(core);
  guest = attached ? kestrin_guest_attach(core, &game.compat) : kestrin_guest_reader(core, &game.compat);
}

FakeGuest::~FakeGuest() {
  // The guest was made over the core, so it goes first.
  kestrin_guest_detach(guest);
  kestrin_core_destroy(core);
}

uint8_t *FakeGuest::at(uint16_t address, uint8_t bank) {
  if (address >= 0xFF80 && address < 0xFFFF) return &fake->hram[address - 0xFF80];
  if (address >= 0xD000 && address < 0xE000 && bank >= 1 && bank <= 7)
    return &fake->wram[bank * 4096 + address - 0xD000];
  if (address >= 0xC000 && address < 0xD000) return &fake->wram[address - 0xC000];
  return nullptr;
}

uint8_t *FakeGuest::object(uint32_t object_class, uint32_t slot) {
  // Class 2, slot 5 gives 4096 + 1280 + 128 = 5504, which is address D580 in bank 1.
  return &fake->wram[4096 + (slot & 15) * 256 + (object_class & 3) * 64];
}

}  // namespace kestrin::test
