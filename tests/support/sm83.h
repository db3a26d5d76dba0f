// A small SM83 (Game Boy CPU) assembler for test fixtures: a builder whose calls emit one instruction each,
// with labels for JR, JP, CALL, 16-bit loads and data words. Every SM83 instruction has a call.
//
//   kestrin::test::Asm a(0x0150);
//   a.ld(R8::A, 0x91).ldh_a8_a(0x40).label("spin").jr("spin");
//
// The code starts at its origin (a CPU address); a label is the address of the next instruction. A label may
// be used before it is defined: the reference is filled in when the label appears. Mistakes (a JR beyond
// -128..127 bytes, a label defined twice or never, an operand the instruction does not take) do not stop the
// builder: the first one is kept, later calls still emit, and ok() answers false with error() naming it.
// Registers and flags are documented per call only where the call has a side effect beyond its mnemonic.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::test {

// 8-bit operands in the order of their 3-bit code; AtHL is the byte at (HL).
enum class R8 : uint8_t { B, C, D, E, H, L, AtHL, A };
// 16-bit register pairs; SP is taken by LD/INC/DEC/ADD HL, AF only by PUSH/POP.
enum class R16 : uint8_t { BC, DE, HL, SP, AF };
// Branch conditions in the order of their 2-bit code.
enum class Cond : uint8_t { NZ, Z, NC, C };

class Asm {
 public:
  explicit Asm(uint16_t origin);

  // Binds a label to the current address and fills the references made to it so far.
  Asm &label(std::string_view name);
  // Binds a label to an address outside this code (a routine placed elsewhere); otherwise a label like any.
  Asm &equ(std::string_view name, uint16_t address);

  // Control
  Asm &nop();
  Asm &halt();
  Asm &di();
  Asm &ei();
  Asm &jr(std::string_view target);
  Asm &jr(Cond cond, std::string_view target);
  Asm &jp(uint16_t target);
  Asm &jp(std::string_view target);
  Asm &jp(Cond cond, uint16_t target);
  Asm &jp(Cond cond, std::string_view target);
  Asm &jp_hl();
  Asm &call(uint16_t target);
  Asm &call(std::string_view target);
  Asm &call(Cond cond, uint16_t target);
  Asm &call(Cond cond, std::string_view target);
  Asm &ret();
  Asm &ret(Cond cond);
  Asm &reti();
  Asm &rst(uint8_t vector);  // vector 0x00, 0x08, ... 0x38
  Asm &stop();               // STOP with its second byte 0x00; with KEY1 armed it switches the CPU speed

  // Loads
  Asm &ld(R8 dst, R8 src);  // LD (HL),(HL) does not exist (its code is HALT)
  Asm &ld(R8 dst, uint8_t value);
  Asm &ld(R16 dst, uint16_t value);
  Asm &ld(R16 dst, std::string_view label);
  Asm &ld_a_at(R16 pair);  // LD A,(BC) or LD A,(DE)
  Asm &ld_at_a(R16 pair);  // LD (BC),A or LD (DE),A
  Asm &ld_a_hli();         // LD A,(HL+)
  Asm &ld_a_hld();         // LD A,(HL-)
  Asm &ld_hli_a();         // LD (HL+),A
  Asm &ld_hld_a();         // LD (HL-),A
  Asm &ld_a_a16(uint16_t address);
  Asm &ld_a16_a(uint16_t address);
  Asm &ldh_a_a8(uint8_t low);  // LDH A,(0xFF00 + low)
  Asm &ldh_a8_a(uint8_t low);  // LDH (0xFF00 + low),A
  Asm &ldh_a_c();              // LD A,(0xFF00 + C)
  Asm &ldh_c_a();              // LD (0xFF00 + C),A
  Asm &ld_a_a16(std::string_view label);
  Asm &ld_a16_a(std::string_view label);
  Asm &ld_a16_sp(uint16_t address);  // LD (a16),SP: SP's low byte at address, its high byte after it
  Asm &ld_a16_sp(std::string_view label);
  Asm &ld_sp_hl();
  Asm &ld_hl_sp(int8_t offset);  // LD HL,SP+e
  Asm &push(R16 pair);
  Asm &pop(R16 pair);

  // Arithmetic and logic on A (ADD A,x; ADC A,x; SUB x; SBC A,x; AND x; OR x; XOR x; CP x), INC/DEC,
  // ADD HL,rr, ADD SP,e, and the one-byte operations on A and the carry flag.
  Asm &add(R8 src);
  Asm &add(uint8_t value);
  Asm &adc(R8 src);
  Asm &adc(uint8_t value);
  Asm &sub(R8 src);
  Asm &sub(uint8_t value);
  Asm &sbc(R8 src);
  Asm &sbc(uint8_t value);
  Asm &and_(R8 src);
  Asm &and_(uint8_t value);
  Asm &or_(R8 src);
  Asm &or_(uint8_t value);
  Asm &xor_(R8 src);
  Asm &xor_(uint8_t value);
  Asm &cp(R8 src);
  Asm &cp(uint8_t value);
  Asm &inc(R8 reg);
  Asm &dec(R8 reg);
  Asm &inc(R16 pair);
  Asm &dec(R16 pair);
  Asm &add_hl(R16 pair);
  Asm &add_sp(int8_t offset);
  Asm &cpl();
  Asm &daa();
  Asm &scf();
  Asm &ccf();
  // Rotates of A without the CB prefix (Z always cleared).
  Asm &rlca();
  Asm &rrca();
  Asm &rla();
  Asm &rra();

  // CB-prefixed rotates, shifts and bit operations
  Asm &rlc(R8 reg);
  Asm &rrc(R8 reg);
  Asm &rl(R8 reg);
  Asm &rr(R8 reg);
  Asm &sla(R8 reg);
  Asm &sra(R8 reg);
  Asm &srl(R8 reg);
  Asm &bit(uint8_t n, R8 reg);  // n 0..7
  Asm &set(uint8_t n, R8 reg);
  Asm &res(uint8_t n, R8 reg);
  Asm &swap(R8 reg);

  // Raw bytes
  Asm &db(std::initializer_list<uint8_t> bytes);
  Asm &db(std::span<const uint8_t> bytes);
  // Little-endian words, e.g. a table of routine addresses.
  Asm &dw(uint16_t word);
  Asm &dw(std::string_view label);

  // Fixture sequences (each a handful of the instructions above; they clobber A and the flags):
  // ROM bank 0..511 into 0x4000-0x7FFF through the MBC5 registers at 0x2000 (low 8 bits) and 0x3000 (bit 8).
  Asm &select_rom_bank(uint16_t bank);
  // WRAM bank 1..7 into 0xD000-0xDFFF through SVBK (0xFF70).
  Asm &select_wram_bank(uint8_t bank);
  // Writes LCDC (0xFF40); pass a value with bit 7 set to turn the LCD on.
  Asm &lcd_on(uint8_t lcdc);
  // Turns the LCD off, waiting for LY >= 144 first when it is on (at once when it is already off).
  Asm &lcd_off();
  // Takes exactly this many machine cycles (4 clocks each at single speed, 2 at double): NOPs below 9, else a
  // count down in BC (7 cycles a round) and up to 6 NOPs. Also clobbers BC. At most 7 x 65535 + 8 cycles.
  Asm &delay(uint32_t machine_cycles);
  // Reads the joypad through P1 (0xFF00) into A, 1 for a pressed button: bit 0 A, 1 B, 2 Select, 3 Start,
  // 4 Right, 5 Left, 6 Up, 7 Down. Also clobbers B; leaves P1 deselected (0x30).
  Asm &read_joypad();

  uint16_t origin() const { return origin_; }
  // Address of the next instruction.
  uint16_t here() const { return static_cast<uint16_t>(origin_ + code_.size()); }
  // The label's address, or -1 while it is not defined.
  int address_of(std::string_view name) const;
  // The bytes so far; references to labels not yet defined read as 0.
  const std::vector<uint8_t> &code() const { return code_; }
  // True when every referenced label is defined and no call was refused.
  bool ok() const;
  // The first refused call, else the first label referenced but never defined, else empty.
  std::string error() const;

 private:
  struct Label {
    std::string name;
    uint16_t address;
  };
  struct Reference {
    std::string name;
    size_t at;      // offset of the operand in code_
    bool relative;  // JR's signed byte, else a little-endian word
  };

  Asm &emit(std::initializer_list<uint8_t> bytes);
  Asm &emit_word(uint8_t opcode, uint16_t word);
  Asm &emit_reference(std::initializer_list<uint8_t> opcode, std::string_view name, bool relative);
  Asm &alu(uint8_t group, R8 src);
  Asm &alu(uint8_t group, uint8_t value);
  Asm &cb(uint8_t group, uint8_t n, R8 reg);
  void fill(const Reference &ref, uint16_t target);
  void refuse(std::string message);
  std::string local_label(std::string_view stem);
  uint8_t pair_code(R16 pair, R16 fourth);

  uint16_t origin_;
  std::vector<uint8_t> code_;
  std::vector<Label> labels_;
  std::vector<Reference> pending_;
  std::string error_;
  unsigned locals_ = 0;
};

}  // namespace kestrin::test
