// A mod's frame under hostile work, with the real processor-time backstop: for a whole-budget frame of plain Lua
// and for each escape a hostile mod tries in a conversation, the frame in which the mod is stopped (its
// conversation's start and frames until then), in ms of wall and of the thread's processor time, the median of
// the repeats. The goal: each within its one frame and under 300 ms. The mods' stop lines go to standard error.
//
// Then the storage file of mods: a 16 MiB file of records for mods not loaded (kept slots) read into a set, its
// memory (the resident size's growth over the read, in MB), the slots kept and the size written back.
//
//   bench_mods [--repeats N] [--case NAME]   (--frames is accepted and unused; --case store: the storage only)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_kit.h"
#include "engine/mods/mod.h"
#include "engine/mods/mod_lua.h"
#include "engine/mods/mod_set.h"
#include "tests/engine/mods/mod_library_cases.h"

namespace {

struct bench_row {
  const char *name;
  const char *body;         // the keeper's conversation
  const char *loaded = "";  // main.lua's own lines, run while the mod loads
};

const char *const strings_15mib = "a = string.rep('x', 15 * 1024 * 1024) b = a:sub(1)";
const char *const loop = "while true do end";

const std::vector<bench_row> escape_rows = {
    {"plain_lua", "local x = 0 while true do x = x + 1 end"},
    {"gsub_function", "string.gsub('abc', '%w', function() while true do end end)"},
    {"comparator", "table.sort({ 3, 2, 1 }, function() while true do end end)"},
    {"index", "local t = setmetatable({}, { __index = function() while true do end end }) local x = t.y"},
    {"tostring", "tostring(setmetatable({}, { __tostring = function() while true do end end }))"},
    {"lt", "local m = { __lt = function() while true do end end } local x = setmetatable({}, m) < setmetatable({}, m)"},
    {"close", "do local x <close> = setmetatable({}, { __close = function() while true do end end }) end"},
    {"scene", "talk:play({ update = function() end, draw = function() while true do end end })"},
    {"balance", "string.find(string.rep('(', 100000), '%b()')"},
    {"rep_2_40", "local s = ('x'):rep(2^40)"},
    {"packsize", "local f = string.rep('i', 65536) while true do string.packsize(f) end"},
    {"table_unpack", "local t = {} for i = 1, 50000 do t[i] = i end while true do table.unpack(t) end"},
    {"byte", "local s = string.rep('x', 400000) while true do s:byte(1, -1) end"},
    {"tonumber", "local s = string.rep('1', 65536) while true do tonumber(s) end"},
    {"sort_long_strings", "local t = {} for i = 1, 30000 do t[i] = big end table.sort(t)",
     "big = string.rep('x', 1048576)"},
    {"pairs_long_keys", "while true do for k in pairs(t) do end end",
     "t = {} local base = string.rep('k', 1000) for i = 1, 20000 do t[base .. i] = true end"},
    {"equal_15mib", "while true do local x = a == b end", strings_15mib},
    {"less_15mib", "while true do local x = a < b end", strings_15mib},
    {"select_varargs", "local function f(...) while true do local n = select('#', ...) end end f(table.unpack(t))",
     "t = {} for i = 1, 100000 do t[i] = i end"},
    {"doubling", "local s = 'x' while true do s = s .. s end"},
    {"rep_32mib", "local t = {} for i = 1, 64 do t[i] = ('x'):rep(1000000) .. i end"},
    {"recursion", "local function down(n) return down(n + 1) + 1 end down(1)"},
    {"recursion_through_c", "local t = setmetatable({}, { __index = function(t, k) return t[k] end }) local x = t.x"},
    {"unpack_2_31", "table.unpack({}, 1, 2^31)"},
    {"print_lines", "for i = 1, 10000 do print(i) end error('done')"},
    {"format_address", "string.format('%5p', {})"},
};

// The escapes above, then the library's C loops (tests/engine/mods/mod_library_cases.h).
std::vector<bench_row> all_rows() {
  std::vector<bench_row> rows = escape_rows;
  for (const auto &c : mod_library_cases::library_cases()) {
    rows.push_back({c.name, c.body, mod_library_cases::library_helpers});
  }
  return rows;
}

kestrin_mod *load(const bench_row &row) {
  const std::string main = std::string(
                               "mod.house('shop', { ages = { room = '0/48', col = 2, row = 1 } })\n"
                               "mod.npc('keeper', { house = 'shop' }, function(talk)\n") +
                           row.body + "\nend)\n" + row.loaded;
  const kestrin_mod_source source{"main.lua", main.data(), main.size()};
  char message[512] = "";
  kestrin_mod *mod = kestrin_mod_load("bench", &source, 1, 1, nullptr, 0, message, sizeof message);
  if (!mod) std::printf("%s: not loaded: %s\n", row.name, message);
  return mod;
}

double thread_ms() { return bench_thread_us() / 1e3; }
double wall_ms() { return bench_wall_us() / 1e3; }

struct stop_timing {
  double wall, cpu;  // ms of the frame the mod was stopped in
  int frames;        // frames run until then (0: stopped at the conversation's start)
  bool stopped;
};

// Starts the keeper's conversation and runs frames (A held) until the mod is stopped, at most 8.
stop_timing run_until_stopped(kestrin_mod *mod) {
  stop_timing timing{0, 0, 0, false};
  double wall = wall_ms(), cpu = thread_ms();
  mod->previous_keys = 16;
  int going_on = mod_lua_start_conversation(mod, 0) == 0;
  while (going_on && !mod->stopped && timing.frames < 8) {
    wall = wall_ms();
    cpu = thread_ms();
    going_on = mod_lua_conversation_frame(mod, 16);
    ++timing.frames;
  }
  timing.wall = wall_ms() - wall;
  timing.cpu = thread_ms() - cpu;
  timing.stopped = mod->stopped != 0;
  return timing;
}

// Resident memory in MB, from /proc/self/statm.
double resident_mb() {
  FILE *statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long size = 0, resident = 0;
  const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? static_cast<double>(resident) * 4096 / 1e6 : 0;
}

struct store_row {
  const char *name;
  std::string (*record)(int i);  // the i-th record
};

const std::vector<store_row> store_rows = {
    {"empty_records_one_slot", [](int) { return std::string("slot gone 0 0\n\n"); }},
    {"records_one_slot", [](int i) { return "slot gone " + std::to_string(i % 3) + " 2\n{}\n"; }},
    {"records_distinct_mods", [](int i) { return "slot g" + std::to_string(i) + " 0 2\n{}\n"; }},
};

void store_figures() {
  constexpr size_t file_size = 16u << 20;
  std::printf("\n%-30s %10s %10s %12s %14s\n", "storage of 16 MiB", "records", "kept", "memory MB", "written bytes");
  for (const store_row &row : store_rows) {
    std::string file = "kestrin-mod-storage 1\n";
    int records = 0;
    for (std::string next = row.record(0); file.size() + next.size() <= file_size; next = row.record(++records)) {
      file += next;
    }
    char message[512] = "";
    kestrin_mod_set *set = kestrin_mod_set_create(nullptr, 0, message, sizeof message);
    if (!set) return;
    const double before = resident_mb();
    const int loaded = kestrin_mod_set_storage_load(set, reinterpret_cast<const uint8_t *>(file.data()), file.size(), 0,
                                                    message, sizeof message);
    const double grown = resident_mb() - before;
    size_t written = 0;
    uint8_t *out = kestrin_mod_set_storage_save(set, 0, &written, message, sizeof message);
    std::printf("%-30s %10d %10u %12.1f %14zu%s\n", row.name, records, set->kept_count, grown, written,
                loaded == 0 ? "" : "  (refused)");
    std::free(out);
    kestrin_mod_set_free(set);
  }
}

}  // namespace

int main(int argc, char **argv) {
  BenchOptions options{1, 3, ""};
  if (!bench_parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: bench_mods [--repeats N] [--case NAME]\n");
    return 2;
  }
  if (options.only == "store") {
    store_figures();
    return 0;
  }
  std::printf("%-30s %10s %10s %7s  %s\n", "case", "wall ms", "cpu ms", "frames", "stopped with");
  for (const bench_row &row : all_rows()) {
    if (!options.only.empty() && options.only != row.name) continue;
    std::vector<double> walls, cpus;
    stop_timing last{};
    std::string error;
    for (int repeat = 0; repeat < options.repeats; ++repeat) {
      kestrin_mod *mod = load(row);
      if (!mod) break;
      last = run_until_stopped(mod);
      walls.push_back(last.wall);
      cpus.push_back(last.cpu);
      error = mod->stopped ? std::string(mod->error).substr(0, 70) : "(not stopped)";
      const size_t line_end = error.find('\n');
      if (line_end != std::string::npos) error.resize(line_end);
      kestrin_mod_free(mod);
    }
    if (walls.empty()) continue;
    std::printf("%-30s %10.1f %10.1f %7d  %s\n", row.name, bench_median(walls), bench_median(cpus), last.frames,
                error.c_str());
  }
  if (options.only.empty()) store_figures();
  return 0;
}
