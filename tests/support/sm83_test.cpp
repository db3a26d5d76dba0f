// The assembler's encodings against the SM83 opcode table, its label fix-ups and its refusals.
#include "support/sm83.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using kestrin::test::Asm;
using kestrin::test::Cond;
using kestrin::test::R16;
using kestrin::test::R8;

// The SM83 opcode table as published (one row per high nibble); "-" marks the unused codes.
// clang-format off
constexpr std::array<const char *, 256> main_table = {
    /* 0x */ "NOP", "LD BC,d16", "LD (BC),A", "INC BC", "INC B", "DEC B", "LD B,d8", "RLCA",
             "LD (a16),SP", "ADD HL,BC", "LD A,(BC)", "DEC BC", "INC C", "DEC C", "LD C,d8", "RRCA",
    /* 1x */ "STOP 0", "LD DE,d16", "LD (DE),A", "INC DE", "INC D", "DEC D", "LD D,d8", "RLA",
             "JR r8", "ADD HL,DE", "LD A,(DE)", "DEC DE", "INC E", "DEC E", "LD E,d8", "RRA",
    /* 2x */ "JR NZ,r8", "LD HL,d16", "LD (HL+),A", "INC HL", "INC H", "DEC H", "LD H,d8", "DAA",
             "JR Z,r8", "ADD HL,HL", "LD A,(HL+)", "DEC HL", "INC L", "DEC L", "LD L,d8", "CPL",
    /* 3x */ "JR NC,r8", "LD SP,d16", "LD (HL-),A", "INC SP", "INC (HL)", "DEC (HL)", "LD (HL),d8", "SCF",
             "JR C,r8", "ADD HL,SP", "LD A,(HL-)", "DEC SP", "INC A", "DEC A", "LD A,d8", "CCF",
    /* 4x */ "LD B,B", "LD B,C", "LD B,D", "LD B,E", "LD B,H", "LD B,L", "LD B,(HL)", "LD B,A",
             "LD C,B", "LD C,C", "LD C,D", "LD C,E", "LD C,H", "LD C,L", "LD C,(HL)", "LD C,A",
    /* 5x */ "LD D,B", "LD D,C", "LD D,D", "LD D,E", "LD D,H", "LD D,L", "LD D,(HL)", "LD D,A",
             "LD E,B", "LD E,C", "LD E,D", "LD E,E", "LD E,H", "LD E,L", "LD E,(HL)", "LD E,A",
    /* 6x */ "LD H,B", "LD H,C", "LD H,D", "LD H,E", "LD H,H", "LD H,L", "LD H,(HL)", "LD H,A",
             "LD L,B", "LD L,C", "LD L,D", "LD L,E", "LD L,H", "LD L,L", "LD L,(HL)", "LD L,A",
    /* 7x */ "LD (HL),B", "LD (HL),C", "LD (HL),D", "LD (HL),E", "LD (HL),H", "LD (HL),L", "HALT", "LD (HL),A",
             "LD A,B", "LD A,C", "LD A,D", "LD A,E", "LD A,H", "LD A,L", "LD A,(HL)", "LD A,A",
    /* 8x */ "ADD A,B", "ADD A,C", "ADD A,D", "ADD A,E", "ADD A,H", "ADD A,L", "ADD A,(HL)", "ADD A,A",
             "ADC A,B", "ADC A,C", "ADC A,D", "ADC A,E", "ADC A,H", "ADC A,L", "ADC A,(HL)", "ADC A,A",
    /* 9x */ "SUB B", "SUB C", "SUB D", "SUB E", "SUB H", "SUB L", "SUB (HL)", "SUB A",
             "SBC A,B", "SBC A,C", "SBC A,D", "SBC A,E", "SBC A,H", "SBC A,L", "SBC A,(HL)", "SBC A,A",
    /* Ax */ "AND B", "AND C", "AND D", "AND E", "AND H", "AND L", "AND (HL)", "AND A",
             "XOR B", "XOR C", "XOR D", "XOR E", "XOR H", "XOR L", "XOR (HL)", "XOR A",
    /* Bx */ "OR B", "OR C", "OR D", "OR E", "OR H", "OR L", "OR (HL)", "OR A",
             "CP B", "CP C", "CP D", "CP E", "CP H", "CP L", "CP (HL)", "CP A",
    /* Cx */ "RET NZ", "POP BC", "JP NZ,a16", "JP a16", "CALL NZ,a16", "PUSH BC", "ADD A,d8", "RST 00H",
             "RET Z", "RET", "JP Z,a16", "PREFIX CB", "CALL Z,a16", "CALL a16", "ADC A,d8", "RST 08H",
    /* Dx */ "RET NC", "POP DE", "JP NC,a16", "-", "CALL NC,a16", "PUSH DE", "SUB d8", "RST 10H",
             "RET C", "RETI", "JP C,a16", "-", "CALL C,a16", "-", "SBC A,d8", "RST 18H",
    /* Ex */ "LDH (a8),A", "POP HL", "LD (C),A", "-", "-", "PUSH HL", "AND d8", "RST 20H",
             "ADD SP,r8", "JP (HL)", "LD (a16),A", "-", "-", "-", "XOR d8", "RST 28H",
    /* Fx */ "LDH A,(a8)", "POP AF", "LD A,(C)", "DI", "-", "PUSH AF", "OR d8", "RST 30H",
             "LD HL,SP+r8", "LD SP,HL", "LD A,(a16)", "EI", "-", "-", "CP d8", "RST 38H",
};

// The CB-prefixed table as published: 32 rows of operations by 8 columns of operands.
constexpr std::array<const char *, 32> cb_rows = {
    "RLC", "RRC", "RL", "RR", "SLA", "SRA", "SWAP", "SRL",
    "BIT 0,", "BIT 1,", "BIT 2,", "BIT 3,", "BIT 4,", "BIT 5,", "BIT 6,", "BIT 7,",
    "RES 0,", "RES 1,", "RES 2,", "RES 3,", "RES 4,", "RES 5,", "RES 6,", "RES 7,",
    "SET 0,", "SET 1,", "SET 2,", "SET 3,", "SET 4,", "SET 5,", "SET 6,", "SET 7,",
};
// The position is the operand's three-bit code, so opcode() can take the column from the low three
// bits of the second byte.
constexpr std::array<const char *, 8> cb_columns = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
// clang-format on

// The encoding of a mnemonic as the tables give it, without its operand bytes; empty when it is in neither.
std::vector<uint8_t> opcode(const std::string &mnemonic) {
  // The index in the table is the opcode itself. "PREFIX CB" is passed over because 0xCB alone is
  // not an instruction; the codes behind it are found in the second loop.
  for (size_t i = 0; i < main_table.size(); ++i)
    if (mnemonic == main_table[i] && mnemonic != "PREFIX CB") return {static_cast<uint8_t>(i)};
  // Rebuilds each prefixed name from its row (upper five bits) and column (lower three). "BIT 7,A"
  // is row 15, column 7, so i is 15 * 8 + 7 = 127 and the result is CB 7F.
  for (size_t i = 0; i < 256; ++i) {
    std::string row = cb_rows[i / 8];
    // The bit operations end in a comma and take their operand directly, as in "BIT 7,A"; the
    // others need a space, as in "SWAP A".
    std::string name = row + (row.back() == ',' ? "" : " ") + cb_columns[i % 8];
    if (mnemonic == name) return {0xCB, static_cast<uint8_t>(i)};
  }
  // An empty result cannot be confused with NOP, which yields one byte of value 0; encode() turns
  // it into a test failure.
  return {};
}

// One line of a listing: a table mnemonic and its operand bytes.
struct Line {
  // Has to match a table entry character for character, placeholders included: "LD A,d8", not "LD
  // A,0x23".
  std::string mnemonic;
  // The bytes that follow the opcode, in memory order, so a 16-bit operand has its low byte first:
  // 0x1234 is {0x34, 0x12}.
  std::vector<uint8_t> operands;
};

// Joins the table's opcodes and the given operand bytes into the code a listing stands for. The
// expected bytes thus come from the tables and never from the assembler under test.
std::vector<uint8_t> encode(const std::vector<Line> &listing) {
  std::vector<uint8_t> bytes;
  for (const Line &line : listing) {
    std::vector<uint8_t> code = opcode(line.mnemonic);
    // A misspelt mnemonic fails the test but does not stop it: the fatal ASSERT_ macros need a
    // function that returns void, and this one returns the bytes.
    EXPECT_FALSE(code.empty()) << "not in the opcode table: " << line.mnemonic;
    bytes.insert(bytes.end(), code.begin(), code.end());
    bytes.insert(bytes.end(), line.operands.begin(), line.operands.end());
  }
  return bytes;
}

// One assembler call and the single table instruction it should produce. The call runs on a fresh
// assembler, so cases cannot disturb each other's labels or errors.
struct Case {
  Line expected;
  std::function<void(Asm &)> emit;
};

// Pairs the table's spelling of an operand with the assembler's enumerator; the spelling is pasted
// into mnemonics, so it has to agree with both tables.
constexpr std::pair<const char *, R8> regs[] = {{"B", R8::B}, {"C", R8::C}, {"D", R8::D},       {"E", R8::E},
                                                {"H", R8::H}, {"L", R8::L}, {"(HL)", R8::AtHL}, {"A", R8::A}};
// The pairs that LD d16, INC, DEC and ADD HL take. AF is not among them, and the refusal test
// further down checks that it is turned away.
constexpr std::pair<const char *, R16> pairs[] = {{"BC", R16::BC}, {"DE", R16::DE}, {"HL", R16::HL}, {"SP", R16::SP}};
// PUSH and POP take AF in the place where the other pair instructions take SP.
constexpr std::pair<const char *, R16> stack_pairs[] = {
    {"BC", R16::BC}, {"DE", R16::DE}, {"HL", R16::HL}, {"AF", R16::AF}};
// The "C" here is the carry condition, although it is spelt like register C: "RET C" tests the
// flag.
constexpr std::pair<const char *, Cond> conds[] = {{"NZ", Cond::NZ}, {"Z", Cond::Z}, {"NC", Cond::NC}, {"C", Cond::C}};

// Every instruction the assembler offers, each form with each operand it takes. Code starts at 0x0150; the
// label forms jump to the next instruction (JR displacement 0, absolute 0x0152 or 0x0153).
std::vector<Case> all_cases() {
  // The forms that do not fit the loops below, 53 in number; the count is repeated in the size
  // check of the encoding test, so a new entry has to change both. Signed operands appear as two's
  // complement: -2 is 0xFE and -128 is 0x80.
  std::vector<Case> cases = {
      {{"NOP", {}}, [](Asm &a) { a.nop(); }},
      {{"HALT", {}}, [](Asm &a) { a.halt(); }},
      {{"DI", {}}, [](Asm &a) { a.di(); }},
      {{"EI", {}}, [](Asm &a) { a.ei(); }},
      {{"RET", {}}, [](Asm &a) { a.ret(); }},
      {{"RETI", {}}, [](Asm &a) { a.reti(); }},
      {{"CPL", {}}, [](Asm &a) { a.cpl(); }},
      {{"JP (HL)", {}}, [](Asm &a) { a.jp_hl(); }},
      {{"JP a16", {0x34, 0x12}}, [](Asm &a) { a.jp(0x1234); }},
      {{"JP a16", {0x53, 0x01}}, [](Asm &a) { a.jp("next").label("next"); }},
      {{"CALL a16", {0x00, 0x40}}, [](Asm &a) { a.call(0x4000); }},
      {{"CALL a16", {0x53, 0x01}}, [](Asm &a) { a.call("next").label("next"); }},
      {{"JR r8", {0x00}}, [](Asm &a) { a.jr("next").label("next"); }},
      {{"LD A,(BC)", {}}, [](Asm &a) { a.ld_a_at(R16::BC); }},
      {{"LD A,(DE)", {}}, [](Asm &a) { a.ld_a_at(R16::DE); }},
      {{"LD (BC),A", {}}, [](Asm &a) { a.ld_at_a(R16::BC); }},
      {{"LD (DE),A", {}}, [](Asm &a) { a.ld_at_a(R16::DE); }},
      {{"LD A,(HL+)", {}}, [](Asm &a) { a.ld_a_hli(); }},
      {{"LD A,(HL-)", {}}, [](Asm &a) { a.ld_a_hld(); }},
      {{"LD (HL+),A", {}}, [](Asm &a) { a.ld_hli_a(); }},
      {{"LD (HL-),A", {}}, [](Asm &a) { a.ld_hld_a(); }},
      {{"LD A,(a16)", {0x00, 0xC0}}, [](Asm &a) { a.ld_a_a16(0xC000); }},
      {{"LD (a16),A", {0xFF, 0x9F}}, [](Asm &a) { a.ld_a16_a(0x9FFF); }},
      {{"LDH A,(a8)", {0x44}}, [](Asm &a) { a.ldh_a_a8(0x44); }},
      {{"LDH (a8),A", {0x80}}, [](Asm &a) { a.ldh_a8_a(0x80); }},
      {{"LD A,(C)", {}}, [](Asm &a) { a.ldh_a_c(); }},
      {{"LD (C),A", {}}, [](Asm &a) { a.ldh_c_a(); }},
      {{"LD HL,d16", {0x53, 0x01}}, [](Asm &a) { a.ld(R16::HL, "next").label("next"); }},
      {{"ADD A,d8", {0x01}}, [](Asm &a) { a.add(0x01); }},
      {{"SUB d8", {0x02}}, [](Asm &a) { a.sub(0x02); }},
      {{"AND d8", {0x0F}}, [](Asm &a) { a.and_(0x0F); }},
      {{"OR d8", {0x80}}, [](Asm &a) { a.or_(0x80); }},
      {{"XOR d8", {0xFF}}, [](Asm &a) { a.xor_(0xFF); }},
      {{"CP d8", {0x90}}, [](Asm &a) { a.cp(0x90); }},
      {{"ADC A,d8", {0x7F}}, [](Asm &a) { a.adc(0x7F); }},
      {{"SBC A,d8", {0x81}}, [](Asm &a) { a.sbc(0x81); }},
      {{"STOP 0", {0x00}}, [](Asm &a) { a.stop(); }},
      {{"DAA", {}}, [](Asm &a) { a.daa(); }},
      {{"SCF", {}}, [](Asm &a) { a.scf(); }},
      {{"CCF", {}}, [](Asm &a) { a.ccf(); }},
      {{"RLCA", {}}, [](Asm &a) { a.rlca(); }},
      {{"RRCA", {}}, [](Asm &a) { a.rrca(); }},
      {{"RLA", {}}, [](Asm &a) { a.rla(); }},
      {{"RRA", {}}, [](Asm &a) { a.rra(); }},
      {{"LD SP,HL", {}}, [](Asm &a) { a.ld_sp_hl(); }},
      {{"LD HL,SP+r8", {0xFE}}, [](Asm &a) { a.ld_hl_sp(-2); }},
      {{"LD HL,SP+r8", {0x7F}}, [](Asm &a) { a.ld_hl_sp(127); }},
      {{"ADD SP,r8", {0x80}}, [](Asm &a) { a.add_sp(-128); }},
      {{"ADD SP,r8", {0x04}}, [](Asm &a) { a.add_sp(4); }},
      {{"LD (a16),SP", {0xF0, 0xC0}}, [](Asm &a) { a.ld_a16_sp(0xC0F0); }},
      {{"LD (a16),SP", {0x53, 0x01}}, [](Asm &a) { a.ld_a16_sp("next").label("next"); }},
      {{"LD A,(a16)", {0x53, 0x01}}, [](Asm &a) { a.ld_a_a16("next").label("next"); }},
      {{"LD (a16),A", {0x53, 0x01}}, [](Asm &a) { a.ld_a16_a("next").label("next"); }},
  };
  // Structured bindings are copied into variables: not every compiler lets a lambda capture a binding.
  for (const auto &[name, d] : regs) {
    const R8 dst = d;
    for (const auto &[src_name, s] : regs) {
      const R8 src = s;
      // LD (HL),(HL) does not exist, since its place in the table, 0x76, is HALT. The 8 x 8
      // register loads therefore give 63 cases.
      if (dst != R8::AtHL || src != R8::AtHL)
        cases.push_back({{std::string("LD ") + name + "," + src_name, {}}, [=](Asm &a) { a.ld(dst, src); }});
    }
    cases.push_back({{std::string("LD ") + name + ",d8", {0x5A}}, [=](Asm &a) { a.ld(dst, 0x5A); }});
    cases.push_back({{std::string("INC ") + name, {}}, [=](Asm &a) { a.inc(dst); }});
    cases.push_back({{std::string("DEC ") + name, {}}, [=](Asm &a) { a.dec(dst); }});
    // The table writes "A," for ADD, ADC and SBC but not for SUB, AND, XOR, OR and CP, so the
    // prefixes in this group differ.
    cases.push_back({{std::string("ADD A,") + name, {}}, [=](Asm &a) { a.add(dst); }});
    cases.push_back({{std::string("ADC A,") + name, {}}, [=](Asm &a) { a.adc(dst); }});
    cases.push_back({{std::string("SUB ") + name, {}}, [=](Asm &a) { a.sub(dst); }});
    cases.push_back({{std::string("SBC A,") + name, {}}, [=](Asm &a) { a.sbc(dst); }});
    cases.push_back({{std::string("AND ") + name, {}}, [=](Asm &a) { a.and_(dst); }});
    cases.push_back({{std::string("OR ") + name, {}}, [=](Asm &a) { a.or_(dst); }});
    cases.push_back({{std::string("XOR ") + name, {}}, [=](Asm &a) { a.xor_(dst); }});
    cases.push_back({{std::string("CP ") + name, {}}, [=](Asm &a) { a.cp(dst); }});
    cases.push_back({{std::string("RLC ") + name, {}}, [=](Asm &a) { a.rlc(dst); }});
    cases.push_back({{std::string("RRC ") + name, {}}, [=](Asm &a) { a.rrc(dst); }});
    cases.push_back({{std::string("RL ") + name, {}}, [=](Asm &a) { a.rl(dst); }});
    cases.push_back({{std::string("RR ") + name, {}}, [=](Asm &a) { a.rr(dst); }});
    cases.push_back({{std::string("SLA ") + name, {}}, [=](Asm &a) { a.sla(dst); }});
    cases.push_back({{std::string("SRA ") + name, {}}, [=](Asm &a) { a.sra(dst); }});
    cases.push_back({{std::string("SWAP ") + name, {}}, [=](Asm &a) { a.swap(dst); }});
    cases.push_back({{std::string("SRL ") + name, {}}, [=](Asm &a) { a.srl(dst); }});
    // The lambdas below capture n by value, so each keeps the bit number of its own round after
    // the loop has moved on.
    for (uint8_t n = 0; n < 8; ++n) {
      // Built by appending: gcc 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string&&.
      std::string bit(" ");
      bit += std::to_string(n);
      bit += ',';
      // For n = 3 and (HL) the string is " 3,(HL)", which makes "BIT 3,(HL)", "SET 3,(HL)" and
      // "RES 3,(HL)" once the operation is put in front.
      bit += name;
      cases.push_back({{"BIT" + bit, {}}, [=](Asm &a) { a.bit(n, dst); }});
      cases.push_back({{"SET" + bit, {}}, [=](Asm &a) { a.set(n, dst); }});
      cases.push_back({{"RES" + bit, {}}, [=](Asm &a) { a.res(n, dst); }});
    }
  }
  for (const auto &[name, p] : pairs) {
    const R16 pair = p;
    // The two bytes of 0xDFFE differ, so an operand written high byte first would not match.
    cases.push_back({{std::string("LD ") + name + ",d16", {0xFE, 0xDF}}, [=](Asm &a) { a.ld(pair, 0xDFFE); }});
    cases.push_back({{std::string("INC ") + name, {}}, [=](Asm &a) { a.inc(pair); }});
    cases.push_back({{std::string("DEC ") + name, {}}, [=](Asm &a) { a.dec(pair); }});
    cases.push_back({{std::string("ADD HL,") + name, {}}, [=](Asm &a) { a.add_hl(pair); }});
  }
  for (const auto &[name, p] : stack_pairs) {
    const R16 pair = p;
    cases.push_back({{std::string("PUSH ") + name, {}}, [=](Asm &a) { a.push(pair); }});
    cases.push_back({{std::string("POP ") + name, {}}, [=](Asm &a) { a.pop(pair); }});
  }
  for (const auto &[name, k] : conds) {
    const Cond cond = k;
    // A std::string, because "RET " + name would try to add two character pointers and not
    // compile.
    const std::string c = name;
    cases.push_back({{"RET " + c, {}}, [=](Asm &a) { a.ret(cond); }});
    // JR is two bytes long, so the label falls at 0x0152, the address the displacement counts
    // from, and the displacement is 0.
    cases.push_back({{"JR " + c + ",r8", {0x00}}, [=](Asm &a) { a.jr(cond, "next").label("next"); }});
    cases.push_back({{"JP " + c + ",a16", {0x00, 0x02}}, [=](Asm &a) { a.jp(cond, 0x0200); }});
    // The same opcode is tried with a number and with a label: the number is written at once,
    // while the label is known only after the instruction and has to be filled in.
    cases.push_back({{"JP " + c + ",a16", {0x53, 0x01}}, [=](Asm &a) { a.jp(cond, "next").label("next"); }});
    cases.push_back({{"CALL " + c + ",a16", {0x00, 0x03}}, [=](Asm &a) { a.call(cond, 0x0300); }});
    cases.push_back({{"CALL " + c + ",a16", {0x53, 0x01}}, [=](Asm &a) { a.call(cond, "next").label("next"); }});
  }
  // Eight vectors, 0x00 to 0x38 in steps of 8. The sum is an int, hence the cast back to a byte.
  for (uint8_t vector = 0; vector <= 0x38; vector = static_cast<uint8_t>(vector + 8)) {
    char name[16];
    // Two upper-case hex digits as in the table: vector 8 gives "RST 08H". The text is copied into
    // the case, so the buffer may go at the end of the round.
    std::snprintf(name, sizeof name, "RST %02XH", vector);
    cases.push_back({{name, {}}, [=](Asm &a) { a.rst(vector); }});
  }
  return cases;
}

// Runs each case alone and compares the bytes with those built from the tables. The closing count,
// 53 + 408 - 1 + 16 + 8 + 24 + 8 = 516, catches a loop or list that has silently lost cases.
TEST(Sm83Test, EveryOfferedInstructionEncodesAsTheOpcodeTableSays) {
  std::vector<Case> cases = all_cases();
  for (const Case &c : cases) {
    // The origin is part of the expectations: the operand bytes 0x53, 0x01 of the label forms hold
    // only for code that starts here.
    Asm a(0x0150);
    c.emit(a);
    EXPECT_TRUE(a.ok()) << c.expected.mnemonic << ": " << a.error();
    EXPECT_EQ(a.code(), encode({c.expected})) << c.expected.mnemonic;
  }
  // 53 fixed forms; 8 registers x (9 loads + 18 one-operand forms + 24 bit operations), less LD (HL),(HL);
  // 4 x 4 pair forms; 4 x 2 stack forms; 4 x 6 conditional forms; 8 restarts.
  EXPECT_EQ(cases.size(), 53u + 8u * 51u - 1u + 16u + 8u + 24u + 8u);
}

// Every opcode of both tables (but the unused codes and the prefix itself) is reached by some call.
TEST(Sm83Test, EveryOpcodeOfTheTablesHasAnInstruction) {
  // The braces clear both arrays, so a code counts as reached only when a case has set it.
  std::array<bool, 256> main_seen{}, cb_seen{};
  for (const Case &c : all_cases()) {
    Asm a(0x0150);
    c.emit(a);
    const std::vector<uint8_t> &code = a.code();
    // A first byte of 0xCB means the operation is in the second byte; the length check comes first
    // so that code[1] exists.
    if (code.size() >= 2 && code[0] == 0xCB) {
      cb_seen[code[1]] = true;
    } else if (!code.empty()) {
      // Only the first byte is marked. Operand bytes are not opcodes and would otherwise make
      // unreached codes look covered.
      main_seen[code[0]] = true;
    }
  }
  for (size_t i = 0; i < 256; ++i) {
    const std::string name = main_table[i];
    if (name != "-" && name != "PREFIX CB") {
      EXPECT_TRUE(main_seen[i]) << "no call emits " << name;
    }
    // The prefixed table has no gaps, so all 256 codes are required. A failure prints the code in
    // decimal.
    EXPECT_TRUE(cb_seen[i]) << "no call emits CB " << i;
  }
}

TEST(Sm83Test, RawBytesAndWordsAreEmittedAsGiven) {
  Asm a(0x4000);
  const std::vector<uint8_t> table = {0xDE, 0xAD};
  // The label comes after 3 + 2 + 2 + 2 = 9 bytes, at 0x4009, so the last word reads 09 40. It
  // also shows that dw() can refer to a label defined after it.
  a.db({0x01, 0x02, 0xFF}).db(table).dw(0xBEEF).dw("later").label("later");
  EXPECT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a.code(), (std::vector<uint8_t>{0x01, 0x02, 0xFF, 0xDE, 0xAD, 0xEF, 0xBE, 0x09, 0x40}));
  // here() is the address the next byte would get: origin 0x4000 plus the nine bytes emitted.
  EXPECT_EQ(a.here(), 0x4009);
}

// Checks the ready-made sequences against listings written as mnemonics. The delays follow from
// the cycle counts noted in the list: 1000 loads 0x8E = 142 rounds, 3 + 7 * 142 - 1 = 996 cycles,
// and four NOPs make up the rest; 9 is the shortest delay that can hold one round, so 3 is plain
// NOPs.
TEST(Sm83Test, FixtureSequencesAreTheInstructionsTheyName) {
  struct Sequence {
    const char *name;
    std::function<void(Asm &)> emit;
    std::vector<Line> listing;
  };
  // clang-format off
  const std::vector<Sequence> sequences = {
      {"rom bank 0x123", [](Asm &a) { a.select_rom_bank(0x123); },
       {{"LD A,d8", {0x23}}, {"LD (a16),A", {0x00, 0x20}}, {"LD A,d8", {0x01}}, {"LD (a16),A", {0x00, 0x30}}}},
      {"wram bank 3", [](Asm &a) { a.select_wram_bank(3); }, {{"LD A,d8", {0x03}}, {"LDH (a8),A", {0x70}}}},
      {"lcd on", [](Asm &a) { a.lcd_on(0x91); }, {{"LD A,d8", {0x91}}, {"LDH (a8),A", {0x40}}}},
      // Skips 12 bytes to the end when LCDC bit 7 is clear; else loops back 6 bytes while LY < 144.
      {"lcd off", [](Asm &a) { a.lcd_off(); },
       {{"LDH A,(a8)", {0x40}}, {"BIT 7,A", {}}, {"JR Z,r8", {0x0C}},
        {"LDH A,(a8)", {0x44}}, {"CP d8", {0x90}}, {"JR C,r8", {0xFA}},
        {"LDH A,(a8)", {0x40}}, {"RES 7,A", {}}, {"LDH (a8),A", {0x40}}}},
      {"joypad", [](Asm &a) { a.read_joypad(); },
       {{"LD A,d8", {0x20}}, {"LDH (a8),A", {0x00}}, {"LDH A,(a8)", {0x00}}, {"LDH A,(a8)", {0x00}}, {"CPL", {}},
        {"AND d8", {0x0F}}, {"SWAP A", {}}, {"LD B,A", {}},
        {"LD A,d8", {0x10}}, {"LDH (a8),A", {0x00}}, {"LDH A,(a8)", {0x00}}, {"LDH A,(a8)", {0x00}}, {"CPL", {}},
        {"AND d8", {0x0F}}, {"OR B", {}}, {"LD B,A", {}},
        {"LD A,d8", {0x30}}, {"LDH (a8),A", {0x00}}, {"LD A,B", {}}}},
      // Machine cycles: 1 a NOP; 3 for LD BC, 7 a round of the count down less 1 for the last JR.
      {"delay 3", [](Asm &a) { a.delay(3); }, {{"NOP", {}}, {"NOP", {}}, {"NOP", {}}}},
      {"delay 9", [](Asm &a) { a.delay(9); },
       {{"LD BC,d16", {0x01, 0x00}}, {"DEC BC", {}}, {"LD A,B", {}}, {"OR C", {}}, {"JR NZ,r8", {0xFB}}}},
      {"delay 1000", [](Asm &a) { a.delay(1000); },
       {{"LD BC,d16", {0x8E, 0x00}}, {"DEC BC", {}}, {"LD A,B", {}}, {"OR C", {}}, {"JR NZ,r8", {0xFB}},
        {"NOP", {}}, {"NOP", {}}, {"NOP", {}}, {"NOP", {}}}},
      {"longest delay", [](Asm &a) { a.delay(7 * 0xFFFF + 8); },
       {{"LD BC,d16", {0xFF, 0xFF}}, {"DEC BC", {}}, {"LD A,B", {}}, {"OR C", {}}, {"JR NZ,r8", {0xFB}},
        {"NOP", {}}, {"NOP", {}}, {"NOP", {}}, {"NOP", {}}, {"NOP", {}}, {"NOP", {}}}},
  };
  // clang-format on
  for (const Sequence &s : sequences) {
    // The jumps inside the sequences are relative, so the listings would hold at other origins as
    // well.
    Asm a(0x0150);
    s.emit(a);
    EXPECT_TRUE(a.ok()) << s.name << ": " << a.error();
    EXPECT_EQ(a.code(), encode(s.listing)) << s.name;
  }
  Asm twice(0x0150);
  // The sequence contains jumps, and a label name defined twice is an error; two uses in one
  // program therefore have to work without clashing.
  twice.lcd_off().lcd_off();
  EXPECT_TRUE(twice.ok()) << twice.error();
}

TEST(Sm83Test, LabelsResolveForwardAndBackward) {
  Asm a(0x0200);
  // The layout is JR at 0x0200, CALL at 0x0202, JP at 0x0205, "end" at 0x0208 and "sub" at 0x0209.
  // The JR counts from 0x0202, so its displacement is 6.
  a.label("top").jr(Cond::NZ, "end").call("sub").jp(Cond::C, "top").label("end").ret().label("sub").ret();
  // Fatal, because the addresses and bytes below mean nothing once the code has an error.
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a.address_of("top"), 0x0200);
  EXPECT_EQ(a.address_of("end"), 0x0208);
  EXPECT_EQ(a.address_of("sub"), 0x0209);
  // The result is wider than 16 bits so that -1 can stand for an unknown label without colliding
  // with an address.
  EXPECT_EQ(a.address_of("missing"), -1);
  EXPECT_EQ(a.code(), (std::vector<uint8_t>{0x20, 0x06, 0xCD, 0x09, 0x02, 0xDA, 0x00, 0x02, 0xC9, 0xC9}));
}

// The displacement counts from the byte after the JR. Forward it equals the gap, so 127 is the
// last that fits. Backward the JR's own two bytes are crossed too: a gap of 126 gives -128, and
// 127 gives -129, which is refused.
TEST(Sm83Test, JrReachesExactlyMinus128ToPlus127) {
  struct Reach {
    int gap;  // bytes between the JR and its label
    bool forward;
    bool accepted;
    // The raw byte expected after the opcode; in the refused rows it is a filler that is not
    // compared.
    uint8_t displacement;
  };
  const Reach reaches[] = {
      {127, true, true, 0x7F}, {128, true, false, 0}, {126, false, true, 0x80}, {127, false, false, 0}};
  for (const Reach &r : reaches) {
    Asm a(0x4000);
    const std::vector<uint8_t> gap(static_cast<size_t>(r.gap), 0x00);
    if (r.forward)
      a.jr("target").db(gap).label("target");
    else
      a.label("target").db(gap).jr("target");
    EXPECT_EQ(a.ok(), r.accepted) << r.gap << (r.forward ? " forward" : " back");
    if (r.accepted) {
      // The displacement follows the JR opcode: index 1 when the JR comes first, or gap.size() + 1
      // when the gap bytes come before it.
      EXPECT_EQ(a.code()[r.forward ? 1 : gap.size() + 1], r.displacement);
    } else {
      EXPECT_NE(a.error().find("beyond -128..127"), std::string::npos) << a.error();
    }
  }
}

TEST(Sm83Test, EquatesNameAddressesOutsideTheCode) {
  Asm a(0x4000);
  // The name is used once before equ() and twice after, with the same result. equ() itself emits
  // nothing, so the code is just three instructions of three bytes.
  a.call("far").equ("far", 0x1234).jp("far").ld(R16::HL, "far");
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a.address_of("far"), 0x1234);
  EXPECT_EQ(a.code(), (std::vector<uint8_t>{0xCD, 0x34, 0x12, 0xC3, 0x34, 0x12, 0x21, 0x34, 0x12}));
  // Equates and labels share one set of names, so a label cannot reuse the name of an equate.
  a.label("far");
  EXPECT_EQ(a.error(), "label 'far' is defined twice");
  Asm distant(0x4000);
  // Equates obey the range of JR too: 0x4100 - 0x4002 = 254 is beyond 127.
  distant.equ("near", 0x4100).jr("near");
  EXPECT_NE(distant.error().find("beyond -128..127"), std::string::npos) << distant.error();
}

TEST(Sm83Test, LabelMistakesAreReported) {
  Asm undefined(0x0150);
  undefined.jp("nowhere").call(Cond::Z, "nowhere");
  EXPECT_FALSE(undefined.ok());
  EXPECT_EQ(undefined.error(), "label 'nowhere' is never defined");
  // A missing label is an error only as long as it is missing. Defining it here, after two
  // instructions of three bytes, places it at 0x0156 and makes the same assembler valid again.
  undefined.label("nowhere");
  EXPECT_TRUE(undefined.ok()) << undefined.error();
  EXPECT_EQ(undefined.code(), (std::vector<uint8_t>{0xC3, 0x56, 0x01, 0xCC, 0x56, 0x01}));

  Asm twice(0x0150);
  twice.label("x").nop().label("x");
  EXPECT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "label 'x' is defined twice");
  // The first definition stands: the second would have been at 0x0151.
  EXPECT_EQ(twice.address_of("x"), 0x0150);
}

TEST(Sm83Test, OperandsAnInstructionDoesNotTakeAreRefusedAndEmitNothing) {
  // Each entry is one step outside what is accepted: 0x09 is no multiple of 8, 0x40 follows the
  // last vector, and the delay is one cycle longer than the longest in the sequence test.
  const std::vector<std::pair<const char *, std::function<void(Asm &)>>> refusals = {
      {"LD (HL),(HL)", [](Asm &a) { a.ld(R8::AtHL, R8::AtHL); }},
      {"LD AF,d16", [](Asm &a) { a.ld(R16::AF, 0x1234); }},
      {"LD AF,label", [](Asm &a) { a.ld(R16::AF, "x").label("x"); }},
      {"INC AF", [](Asm &a) { a.inc(R16::AF); }},
      {"DEC AF", [](Asm &a) { a.dec(R16::AF); }},
      {"ADD HL,AF", [](Asm &a) { a.add_hl(R16::AF); }},
      {"PUSH SP", [](Asm &a) { a.push(R16::SP); }},
      {"POP SP", [](Asm &a) { a.pop(R16::SP); }},
      {"LD A,(HL) as a pair", [](Asm &a) { a.ld_a_at(R16::HL); }},
      {"LD (SP),A", [](Asm &a) { a.ld_at_a(R16::SP); }},
      {"RST 09H", [](Asm &a) { a.rst(0x09); }},
      {"RST 40H", [](Asm &a) { a.rst(0x40); }},
      {"BIT 8,A", [](Asm &a) { a.bit(8, R8::A); }},
      {"SET 8,A", [](Asm &a) { a.set(8, R8::A); }},
      {"RES 9,B", [](Asm &a) { a.res(9, R8::B); }},
      {"ROM bank 512", [](Asm &a) { a.select_rom_bank(512); }},
      {"WRAM bank 8", [](Asm &a) { a.select_wram_bank(8); }},
      {"delay past the longest", [](Asm &a) { a.delay(7 * 0xFFFF + 9); }},
  };
  for (const auto &[name, emit] : refusals) {
    Asm a(0x0150);
    emit(a);
    EXPECT_FALSE(a.ok()) << name;
    EXPECT_FALSE(a.error().empty()) << name;
    // A refused call leaves no partial instruction behind, not even an opcode without its operand.
    EXPECT_TRUE(a.code().empty()) << name;
  }
}

TEST(Sm83Test, TheFirstRefusalIsKeptAndLaterCallsStillEmit) {
  Asm a(0x0150);
  // The two refused calls leave nothing, so only NOP (0x00) and RET (0xC9) remain, and the message
  // is that of the RST, not of the later PUSH.
  a.rst(0x01).nop().push(R16::SP).ret();
  EXPECT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "RST takes 0x00, 0x08, ... 0x38, not 1");
  EXPECT_EQ(a.code(), (std::vector<uint8_t>{0x00, 0xC9}));
}

TEST(Sm83Test, CodeMayEndAtFFFFButNotRunPastIt) {
  // The three bytes of JP take up 0xFFFD to 0xFFFF, the last address included.
  Asm fits(0xFFFD);
  fits.jp(0x0150);
  EXPECT_TRUE(fits.ok()) << fits.error();
  // One byte further on, the last operand byte would need address 0x10000. The whole instruction
  // is refused, so the code stays empty.
  Asm past(0xFFFE);
  past.jp(0x0150);
  EXPECT_FALSE(past.ok());
  EXPECT_EQ(past.error(), "the code runs past address 0xFFFF");
  EXPECT_TRUE(past.code().empty());
}

}  // namespace
