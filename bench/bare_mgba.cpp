/*
 * Drives one libmgba core: the constructor configures, loads and resets it, and frames() then
 * advances it, draining both audio channels after each frame if a rate was given.
 */
#include "bare_mgba.h"

#include "core/mgba_include.h"  // first of the mGBA headers

#include <mgba-util/vfs.h>
#include <mgba/core/blip_buf.h>
#include <mgba/core/config.h>
#include <mgba/core/core.h>
#include <mgba/gb/core.h>

#include "assets/boot_rom.h"

#include <algorithm>

BareMgba::BareMgba(const std::vector<uint8_t> &rom, uint32_t audio_rate) : audio_rate_(audio_rate) {
  core_ = GBCoreCreate();
  core_->init(core_);
  mCoreInitConfig(core_, nullptr);
  for (const char *key : {"gb.model", "sgb.model", "cgb.model", "cgb.hybridModel", "cgb.sgbModel"}) {
    mCoreConfigSetValue(&core_->config, key, "CGB");
  }
  core_->setVideoBuffer(core_, video_.data(), 160);
  // VFileMemChunk copies the ROM, so the caller's vector may go away; the boot image is only
  // referenced and lives as long as the program.
  core_->loadROM(core_, VFileMemChunk(rom.data(), rom.size()));
  core_->loadBIOS(core_, VFileFromConstMemory(kestrin_cgb_boot_rom_mgba.data(), kestrin_cgb_boot_rom_mgba.size()), 0);
  core_->reset(core_);
  core_->setAudioBufferSize(core_, 4096);
  if (audio_rate_) {
    for (int channel = 0; channel < 2; ++channel) {
      blip_set_rates(core_->getAudioChannel(core_, channel), core_->frequency(core_), audio_rate_);
    }
  }
}

BareMgba::~BareMgba() {
  // The configuration goes first, because deinit also frees the core that holds it.
  mCoreConfigDeinit(&core_->config);
  core_->deinit(core_);
}

void BareMgba::frames(int count) {
  for (int i = 0; i < count; ++i) {
    core_->runFrame(core_);
    if (!audio_rate_) continue;
    blip_t *left = core_->getAudioChannel(core_, 0);
    blip_t *right = core_->getAudioChannel(core_, 1);
    int available = 0;
    while ((available = blip_samples_avail(left)) > 0) {
      // Step 1 interleaves left and right, so 2048 pairs fill the 4096 entries of audio_; 3000
      // waiting samples take two passes, 2048 and 952.
      const int read = blip_read_samples(left, audio_.data(), std::min(available, 2048), 1);
      blip_read_samples(right, audio_.data() + 1, read, 1);
    }
  }
}
