/*
 * Translates builder calls into SM83 machine code, appended to one byte vector. Instructions build
 * their opcode from register, condition or group codes and pass it down to one append routine,
 * which also guards the end of the address space. An operand that names a label takes a second
 * path: it is written as zeros, then patched at once if the label is known, or queued until the
 * label is bound. Refused operands leave the code as it was and record a message, of which the
 * first is kept. The longer sequences are composed from the same public calls, so they obey the
 * same rules.
 */
#include "support/sm83.h"

#include <algorithm>

namespace kestrin::test {

namespace {

// The enumerator's position is its code in the opcode, so reordering R8 or Cond would change the
// instructions emitted.
constexpr uint8_t code_of(R8 reg) { return static_cast<uint8_t>(reg); }
constexpr uint8_t code_of(Cond cond) { return static_cast<uint8_t>(cond); }

// Operation groups of the ALU rows (0x80-0xBF by register, 0xC6 + 8 x group with an immediate).
constexpr uint8_t alu_add = 0, alu_adc = 1, alu_sub = 2, alu_sbc = 3, alu_and = 4, alu_xor = 5, alu_or = 6, alu_cp = 7;
// Groups of the CB-prefixed table's top two bits.
constexpr uint8_t cb_rotate = 0, cb_bit = 1, cb_res = 2, cb_set = 3;

// I/O registers the fixture sequences use (low byte of 0xFF00 + n).
constexpr uint8_t io_p1 = 0x00, io_lcdc = 0x40, io_ly = 0x44, io_svbk = 0x70;
constexpr uint8_t first_vblank_line = 144;

// Used for error messages; the encoding comes from pair_code.
const char *pair_name(R16 pair) {
  switch (pair) {
    case R16::BC:
      return "BC";
    case R16::DE:
      return "DE";
    case R16::HL:
      return "HL";
    case R16::SP:
      return "SP";
    case R16::AF:
      return "AF";
  }
  return "?";
}

}  // namespace

Asm::Asm(uint16_t origin) : origin_(origin) {}

Asm &Asm::label(std::string_view name) { return equ(name, here()); }

Asm &Asm::equ(std::string_view name, uint16_t address) {
  // The first binding stands, because references may already have been filled from it.
  if (address_of(name) >= 0) {
    refuse("label '" + std::string(name) + "' is defined twice");
    return *this;
  }
  labels_.push_back({std::string(name), address});
  // Moves the references to this name to the end and keeps the others in order, so that error()
  // still names the earliest one left undefined.
  auto resolved =
      std::stable_partition(pending_.begin(), pending_.end(), [&](const Reference &ref) { return ref.name != name; });
  for (auto it = resolved; it != pending_.end(); ++it) fill(*it, address);
  pending_.erase(resolved, pending_.end());
  return *this;
}

Asm &Asm::nop() { return emit({0x00}); }
Asm &Asm::halt() { return emit({0x76}); }
Asm &Asm::di() { return emit({0xF3}); }
Asm &Asm::ei() { return emit({0xFB}); }
Asm &Asm::jr(std::string_view target) { return emit_reference({0x18}, target, true); }
// The condition goes into bits 3 and 4: JR Z is 0x20 | 1 << 3 = 0x28.
Asm &Asm::jr(Cond cond, std::string_view target) {
  return emit_reference({static_cast<uint8_t>(0x20 | code_of(cond) << 3)}, target, true);
}
Asm &Asm::jp(uint16_t target) { return emit_word(0xC3, target); }
Asm &Asm::jp(std::string_view target) { return emit_reference({0xC3}, target, false); }
Asm &Asm::jp(Cond cond, uint16_t target) { return emit_word(static_cast<uint8_t>(0xC2 | code_of(cond) << 3), target); }
Asm &Asm::jp(Cond cond, std::string_view target) {
  return emit_reference({static_cast<uint8_t>(0xC2 | code_of(cond) << 3)}, target, false);
}
Asm &Asm::jp_hl() { return emit({0xE9}); }
Asm &Asm::call(uint16_t target) { return emit_word(0xCD, target); }
Asm &Asm::call(std::string_view target) { return emit_reference({0xCD}, target, false); }
Asm &Asm::call(Cond cond, uint16_t target) {
  return emit_word(static_cast<uint8_t>(0xC4 | code_of(cond) << 3), target);
}
Asm &Asm::call(Cond cond, std::string_view target) {
  return emit_reference({static_cast<uint8_t>(0xC4 | code_of(cond) << 3)}, target, false);
}
Asm &Asm::ret() { return emit({0xC9}); }
Asm &Asm::ret(Cond cond) { return emit({static_cast<uint8_t>(0xC0 | code_of(cond) << 3)}); }
Asm &Asm::reti() { return emit({0xD9}); }
Asm &Asm::stop() { return emit({0x10, 0x00}); }
// A valid vector already sits in the opcode's bits 3 to 5, so it is merged without a shift: 0x08
// gives 0xCF.
Asm &Asm::rst(uint8_t vector) {
  if (vector > 0x38 || vector % 8 != 0) {
    refuse("RST takes 0x00, 0x08, ... 0x38, not " + std::to_string(vector));
    return *this;
  }
  return emit({static_cast<uint8_t>(0xC7 | vector)});
}

// Destination in bits 3 to 5, source in bits 0 to 2: LD A,B is 0x40 | 7 << 3 | 0 = 0x78. With AtHL
// (6) twice the sum would be 0x76.
Asm &Asm::ld(R8 dst, R8 src) {
  if (dst == R8::AtHL && src == R8::AtHL) {
    refuse("LD (HL),(HL) does not exist");
    return *this;
  }
  return emit({static_cast<uint8_t>(0x40 | code_of(dst) << 3 | code_of(src))});
}
Asm &Asm::ld(R8 dst, uint8_t value) { return emit({static_cast<uint8_t>(0x06 | code_of(dst) << 3), value}); }
Asm &Asm::ld(R16 dst, uint16_t value) {
  // A code above 3 means pair_code has already recorded the refusal, so nothing is emitted. The
  // other pair instructions follow the same pattern.
  uint8_t pair = pair_code(dst, R16::SP);
  return pair > 3 ? *this : emit_word(static_cast<uint8_t>(0x01 | pair << 4), value);
}
Asm &Asm::ld(R16 dst, std::string_view label) {
  uint8_t pair = pair_code(dst, R16::SP);
  return pair > 3 ? *this : emit_reference({static_cast<uint8_t>(0x01 | pair << 4)}, label, false);
}
Asm &Asm::ld_a_at(R16 pair) {
  if (pair != R16::BC && pair != R16::DE) {
    refuse(std::string("LD A,(rr) takes BC or DE, not ") + pair_name(pair));
    return *this;
  }
  // Both arms are typed uint8_t because a plain int chosen at run time would be a narrowing
  // conversion inside the braces.
  return emit({pair == R16::BC ? uint8_t{0x0A} : uint8_t{0x1A}});
}
Asm &Asm::ld_at_a(R16 pair) {
  if (pair != R16::BC && pair != R16::DE) {
    refuse(std::string("LD (rr),A takes BC or DE, not ") + pair_name(pair));
    return *this;
  }
  return emit({pair == R16::BC ? uint8_t{0x02} : uint8_t{0x12}});
}
Asm &Asm::ld_a_hli() { return emit({0x2A}); }
Asm &Asm::ld_a_hld() { return emit({0x3A}); }
Asm &Asm::ld_hli_a() { return emit({0x22}); }
Asm &Asm::ld_hld_a() { return emit({0x32}); }
Asm &Asm::ld_a_a16(uint16_t address) { return emit_word(0xFA, address); }
Asm &Asm::ld_a16_a(uint16_t address) { return emit_word(0xEA, address); }
Asm &Asm::ldh_a_a8(uint8_t low) { return emit({0xF0, low}); }
Asm &Asm::ldh_a8_a(uint8_t low) { return emit({0xE0, low}); }
Asm &Asm::ldh_a_c() { return emit({0xF2}); }
Asm &Asm::ldh_c_a() { return emit({0xE2}); }
Asm &Asm::ld_a_a16(std::string_view label) { return emit_reference({0xFA}, label, false); }
Asm &Asm::ld_a16_a(std::string_view label) { return emit_reference({0xEA}, label, false); }
Asm &Asm::ld_a16_sp(uint16_t address) { return emit_word(0x08, address); }
Asm &Asm::ld_a16_sp(std::string_view label) { return emit_reference({0x08}, label, false); }
Asm &Asm::ld_sp_hl() { return emit({0xF9}); }
// The cast keeps the offset's two's complement byte: -2 is emitted as 0xFE.
Asm &Asm::ld_hl_sp(int8_t offset) { return emit({0xF8, static_cast<uint8_t>(offset)}); }
// Here the fourth code means AF, so PUSH AF is 0xC5 | 3 << 4 = 0xF5 and SP is refused.
Asm &Asm::push(R16 pair) {
  uint8_t code = pair_code(pair, R16::AF);
  return code > 3 ? *this : emit({static_cast<uint8_t>(0xC5 | code << 4)});
}
Asm &Asm::pop(R16 pair) {
  uint8_t code = pair_code(pair, R16::AF);
  return code > 3 ? *this : emit({static_cast<uint8_t>(0xC1 | code << 4)});
}

Asm &Asm::add(R8 src) { return alu(alu_add, src); }
Asm &Asm::add(uint8_t value) { return alu(alu_add, value); }
Asm &Asm::adc(R8 src) { return alu(alu_adc, src); }
Asm &Asm::adc(uint8_t value) { return alu(alu_adc, value); }
Asm &Asm::sub(R8 src) { return alu(alu_sub, src); }
Asm &Asm::sub(uint8_t value) { return alu(alu_sub, value); }
Asm &Asm::sbc(R8 src) { return alu(alu_sbc, src); }
Asm &Asm::sbc(uint8_t value) { return alu(alu_sbc, value); }
Asm &Asm::and_(R8 src) { return alu(alu_and, src); }
Asm &Asm::and_(uint8_t value) { return alu(alu_and, value); }
Asm &Asm::or_(R8 src) { return alu(alu_or, src); }
Asm &Asm::or_(uint8_t value) { return alu(alu_or, value); }
Asm &Asm::xor_(R8 src) { return alu(alu_xor, src); }
Asm &Asm::xor_(uint8_t value) { return alu(alu_xor, value); }
Asm &Asm::cp(R8 src) { return alu(alu_cp, src); }
Asm &Asm::cp(uint8_t value) { return alu(alu_cp, value); }
// AtHL works here too: INC (HL) is 0x04 | 6 << 3 = 0x34 and changes the byte in memory.
Asm &Asm::inc(R8 reg) { return emit({static_cast<uint8_t>(0x04 | code_of(reg) << 3)}); }
Asm &Asm::dec(R8 reg) { return emit({static_cast<uint8_t>(0x05 | code_of(reg) << 3)}); }
Asm &Asm::inc(R16 pair) {
  uint8_t code = pair_code(pair, R16::SP);
  return code > 3 ? *this : emit({static_cast<uint8_t>(0x03 | code << 4)});
}
Asm &Asm::dec(R16 pair) {
  uint8_t code = pair_code(pair, R16::SP);
  return code > 3 ? *this : emit({static_cast<uint8_t>(0x0B | code << 4)});
}
Asm &Asm::add_hl(R16 pair) {
  uint8_t code = pair_code(pair, R16::SP);
  return code > 3 ? *this : emit({static_cast<uint8_t>(0x09 | code << 4)});
}
Asm &Asm::add_sp(int8_t offset) { return emit({0xE8, static_cast<uint8_t>(offset)}); }
Asm &Asm::cpl() { return emit({0x2F}); }
Asm &Asm::daa() { return emit({0x27}); }
Asm &Asm::scf() { return emit({0x37}); }
Asm &Asm::ccf() { return emit({0x3F}); }
Asm &Asm::rlca() { return emit({0x07}); }
Asm &Asm::rrca() { return emit({0x0F}); }
Asm &Asm::rla() { return emit({0x17}); }
Asm &Asm::rra() { return emit({0x1F}); }

// The rotate group (top bits 0) holds its eight operations in the bit-number field.
Asm &Asm::rlc(R8 reg) { return cb(cb_rotate, 0, reg); }
Asm &Asm::rrc(R8 reg) { return cb(cb_rotate, 1, reg); }
Asm &Asm::rl(R8 reg) { return cb(cb_rotate, 2, reg); }
Asm &Asm::rr(R8 reg) { return cb(cb_rotate, 3, reg); }
Asm &Asm::sla(R8 reg) { return cb(cb_rotate, 4, reg); }
Asm &Asm::sra(R8 reg) { return cb(cb_rotate, 5, reg); }
Asm &Asm::swap(R8 reg) { return cb(cb_rotate, 6, reg); }
Asm &Asm::srl(R8 reg) { return cb(cb_rotate, 7, reg); }
Asm &Asm::bit(uint8_t n, R8 reg) { return cb(cb_bit, n, reg); }
Asm &Asm::set(uint8_t n, R8 reg) { return cb(cb_set, n, reg); }
Asm &Asm::res(uint8_t n, R8 reg) { return cb(cb_res, n, reg); }

Asm &Asm::db(std::initializer_list<uint8_t> bytes) { return db(std::span<const uint8_t>(bytes.begin(), bytes.size())); }
Asm &Asm::db(std::span<const uint8_t> bytes) {
  // All or nothing: a group of bytes that does not fit is left out whole. The sum is made in
  // size_t so that it cannot wrap at 16 bits; from origin 0xFFFE two bytes fit and three are
  // refused.
  if (size_t{origin_} + code_.size() + bytes.size() > 0x10000) {
    refuse("the code runs past address 0xFFFF");
    return *this;
  }
  code_.insert(code_.end(), bytes.begin(), bytes.end());
  return *this;
}

Asm &Asm::dw(uint16_t word) { return emit({static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)}); }
// No opcode, just the two operand bytes, which gives table entries the same late filling as a JP.
Asm &Asm::dw(std::string_view label) { return emit_reference({}, label, false); }

Asm &Asm::select_rom_bank(uint16_t bank) {
  if (bank > 511) {
    refuse("MBC5 has ROM banks 0 to 511, not " + std::to_string(bank));
    return *this;
  }
  // Both registers are written every time, so bit 8 of an earlier bank cannot linger: bank 0x123
  // sends 0x23 to 0x2000 and 0x01 to 0x3000.
  ld(R8::A, static_cast<uint8_t>(bank)).ld_a16_a(0x2000);
  return ld(R8::A, static_cast<uint8_t>(bank >> 8)).ld_a16_a(0x3000);
}

Asm &Asm::select_wram_bank(uint8_t bank) {
  // Bank 0 is accepted as well; the hardware maps bank 1 for it.
  if (bank > 7) {
    refuse("WRAM banks are 0 to 7, not " + std::to_string(bank));
    return *this;
  }
  return ld(R8::A, bank).ldh_a8_a(io_svbk);
}

Asm &Asm::lcd_on(uint8_t lcdc) { return ld(R8::A, lcdc).ldh_a8_a(io_lcdc); }

// Turning the LCD off outside vertical blank is not allowed on the hardware; with the LCD already off LY
// stays 0, so the wait is skipped then.
Asm &Asm::lcd_off() {
  // Fresh names on each call let one program turn the LCD off in several places without defining a
  // label twice.
  std::string wait = local_label("lcd_off_wait"), done = local_label("lcd_off_done");
  ldh_a_a8(io_lcdc).bit(7, R8::A).jr(Cond::Z, done);
  label(wait).ldh_a_a8(io_ly).cp(first_vblank_line).jr(Cond::C, wait);
  // A holds LY by now, so LCDC is read again; clearing only bit 7 keeps its other settings.
  return ldh_a_a8(io_lcdc).res(7, R8::A).ldh_a8_a(io_lcdc).label(done);
}

// LD BC,n takes 3 cycles, each round of DEC BC, LD A,B, OR C, JR NZ 7 (the last JR, not taken, one less):
// 7n + 2 for the count down.
Asm &Asm::delay(uint32_t machine_cycles) {
  constexpr uint32_t round = 7, setup = 2, rounds_max = 0xFFFF;
  // Below 9 cycles there is no room for a full round, and a count of 0 would wrap on the first DEC
  // BC and run 65536 rounds.
  if (machine_cycles < round + setup) {
    for (uint32_t i = 0; i < machine_cycles; ++i) nop();
    return *this;
  }
  // For 20000 cycles: 19998 / 7 gives 2856 rounds, which take 19992 + 2 cycles, and the remaining
  // 6 are made up with NOPs.
  const uint32_t rounds = (machine_cycles - setup) / round;
  if (rounds > rounds_max) {
    refuse("a delay takes at most " + std::to_string(rounds_max * round + setup + round - 1) + " machine cycles, not " +
           std::to_string(machine_cycles));
    return *this;
  }
  std::string again = local_label("delay");
  // DEC BC sets no flags, so B and C are ORed together to test the pair for zero.
  ld(R16::BC, static_cast<uint16_t>(rounds)).label(again).dec(R16::BC).ld(R8::A, R8::B).or_(R8::C).jr(Cond::NZ, again);
  for (uint32_t i = 0; i < (machine_cycles - setup) % round; ++i) nop();
  return *this;
}

// P1 reads 0 for a pressed button in its low nibble: with bit 4 low the directions (right, left, up, down),
// with bit 5 low the buttons (A, B, Select, Start). Each group is read twice to let the lines settle.
Asm &Asm::read_joypad() {
  // CPL turns pressed into 1, and SWAP moves the directions to the high nibble, kept in B while
  // the buttons are read. With Right and A held, B becomes 0x10 here and 0x11 after the next line.
  ld(R8::A, 0x20).ldh_a8_a(io_p1).ldh_a_a8(io_p1).ldh_a_a8(io_p1).cpl().and_(0x0F).swap(R8::A).ld(R8::B, R8::A);
  ld(R8::A, 0x10).ldh_a8_a(io_p1).ldh_a_a8(io_p1).ldh_a_a8(io_p1).cpl().and_(0x0F).or_(R8::B).ld(R8::B, R8::A);
  return ld(R8::A, 0x30).ldh_a8_a(io_p1).ld(R8::A, R8::B);
}

// The result is an int so that -1 stays distinct from every address, 0xFFFF included.
int Asm::address_of(std::string_view name) const {
  for (const Label &l : labels_)
    if (l.name == name) return l.address;
  return -1;
}

// The answer may change as building goes on: a forward reference makes it false until its label is
// bound, while a refusal makes it false for good.
bool Asm::ok() const { return error_.empty() && pending_.empty(); }

std::string Asm::error() const {
  if (!error_.empty()) return error_;
  if (!pending_.empty()) return "label '" + pending_.front().name + "' is never defined";
  return {};
}

Asm &Asm::emit(std::initializer_list<uint8_t> bytes) { return db(bytes); }

// Low byte first: JP 0x0150 becomes C3 50 01.
Asm &Asm::emit_word(uint8_t opcode, uint16_t word) {
  return emit({opcode, static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
}

// The opcode bytes (none for a data word) are followed by the operand: a byte for JR, else a word.
Asm &Asm::emit_reference(std::initializer_list<uint8_t> opcode, std::string_view name, bool relative) {
  std::vector<uint8_t> bytes(opcode);
  bytes.resize(bytes.size() + (relative ? 1 : 2), 0x00);
  size_t before = code_.size();
  db(bytes);
  // At least one operand byte was due, so an unchanged size can only mean a refusal. No reference
  // may be kept then, as its offset would lie outside code_.
  if (code_.size() == before) return *this;  // refused: past 0xFFFF
  // The offset skips the opcode and points at the operand, which is where fill() writes.
  Reference ref{std::string(name), before + opcode.size(), relative};
  // A backward reference is resolved here; a forward one waits for equ().
  int target = address_of(name);
  if (target >= 0)
    fill(ref, static_cast<uint16_t>(target));
  else
    pending_.push_back(std::move(ref));
  return *this;
}

// The operation goes into bits 3 to 5: XOR A is 0x80 | 5 << 3 | 7 = 0xAF, and CP with an immediate
// is 0xC6 | 7 << 3 = 0xFE.
Asm &Asm::alu(uint8_t group, R8 src) { return emit({static_cast<uint8_t>(0x80 | group << 3 | code_of(src))}); }
Asm &Asm::alu(uint8_t group, uint8_t value) { return emit({static_cast<uint8_t>(0xC6 | group << 3), value}); }

Asm &Asm::cb(uint8_t group, uint8_t n, R8 reg) {
  if (n > 7) {
    refuse("bit numbers are 0 to 7, not " + std::to_string(n));
    return *this;
  }
  // BIT 7,A has the second byte 1 << 6 | 7 << 3 | 7 = 0x7F.
  return emit({0xCB, static_cast<uint8_t>(group << 6 | n << 3 | code_of(reg))});
}

// JR's displacement counts from the address after its operand byte.
void Asm::fill(const Reference &ref, uint16_t target) {
  if (ref.relative) {
    // A JR to its own address has its operand at offset 1 from the target, so it counts from 2
    // bytes past it: the distance is -2, stored as 0xFE.
    int from = origin_ + static_cast<int>(ref.at) + 1;
    int distance = target - from;
    if (distance < -128 || distance > 127) {
      // The operand keeps its placeholder 0 when the jump is out of reach.
      refuse("jr to '" + ref.name + "' is " + std::to_string(distance) + " bytes away, beyond -128..127");
      return;
    }
    code_[ref.at] = static_cast<uint8_t>(distance);
  } else {
    code_[ref.at] = static_cast<uint8_t>(target);
    code_[ref.at + 1] = static_cast<uint8_t>(target >> 8);
  }
}

void Asm::refuse(std::string message) {
  if (error_.empty()) error_ = std::move(message);
}

// One counter serves all stems, so each call gives a new name, such as "lcd_off_wait@1" and then
// "lcd_off_done@2".
std::string Asm::local_label(std::string_view stem) { return std::string(stem) + "@" + std::to_string(++locals_); }

// Pairs take codes 0..3 in the order BC, DE, HL, then SP or AF depending on the instruction; answers 4 (and
// refuses) for the one the instruction does not take.
uint8_t Asm::pair_code(R16 pair, R16 fourth) {
  // The parameter fourth says which pair owns code 3: SP for loads and arithmetic, AF for PUSH and
  // POP.
  if (pair == R16::BC) return 0;
  if (pair == R16::DE) return 1;
  if (pair == R16::HL) return 2;
  if (pair == fourth) return 3;
  refuse(std::string("this instruction does not take ") + pair_name(pair));
  // The value lies outside the two-bit field, which is how callers recognise a refusal.
  return 4;
}

}  // namespace kestrin::test
