// A mod's frame under hostile work, with the real processor-time backstop: for a whole-budget frame of plain Lua
// and for each escape a hostile mod tries in a conversation, the frame in which the mod is stopped (its
// conversation's start and frames until then), in ms of wall and of the thread's processor time, the median of
// the repeats. The goal: each within its one frame and under 300 ms. The mods' stop lines go to standard error.
//
// Then the pace (--case pace): beside a SameBoy core running the fixture world, a mod's scene played every frame,
// each frame's processor time of the mod (median and maximum, ms) and of the core and mod together, the frames
// run and how the mod ended: a scene comparing two 8 MiB strings 300 times a frame (work no count sees) and one
// packing 100000 integers of 16 bytes once a frame, for 300 frames each, and scenes of plain Lua spending nearly their
// whole budget (arithmetic; table writes under integer and string keys; calls of a method; short strings and tables
// made) for 3000 frames each (--frames scales both). The mod's measured count interval and its frame's bound are shown
// beside.
//
// Then the storage file of mods: a 16 MiB file of records for mods not loaded (kept slots) read into a set, its
// memory (the resident size's growth over the read, in MB, kept after it and at its peak), the slots kept and the
// size written back.
//
//   bench_mods [--repeats N] [--case NAME] [--frames N]   (--case store: the storage only; --case pace: the pace
//   only, --frames N its plain scenes' frames)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_kit.h"
#include "core/core.h"
#include "engine/mods/mod.h"
#include "engine/mods/mod_lua.h"
#include "engine/mods/mod_set.h"
#include "support/fixture_world.h"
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

// A mod of one house whose keeper's conversation is `body`, then the file's `loaded` part; null when it does not
// load (said on the output).
kestrin_mod *load_keeper(const char *mod_name, const char *row_name, const std::string &body, const char *loaded) {
  const std::string main = std::string(
                               "mod.house('shop', { ages = { room = '0/48', col = 2, row = 1 } })\n"
                               "mod.npc('keeper', { house = 'shop' }, function(talk)\n") +
                           body + "\nend)\n" + loaded;
  const kestrin_mod_source source{"main.lua", main.data(), main.size()};
  char message[512] = "";
  kestrin_mod *mod = kestrin_mod_load(mod_name, &source, 1, 1, nullptr, 0, message, sizeof message);
  if (!mod) std::printf("%s: not loaded: %s\n", row_name, message);
  return mod;
}

kestrin_mod *load(const bench_row &row) { return load_keeper("bench", row.name, row.body, row.loaded); }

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

// The resident size's peak growth over reading the storage, in MB: measured in a child process, whose peak
// starts at its size when forked. -1 when no child can be made.
double peak_growth_mb(const std::string &file) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    const double before = resident_mb();
    char message[512] = "";
    kestrin_mod_set *set = kestrin_mod_set_create(nullptr, 0, message, sizeof message);
    if (set)
      kestrin_mod_set_storage_load(set, reinterpret_cast<const uint8_t *>(file.data()), file.size(), 0, message,
                                   sizeof message);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double grown = static_cast<double>(usage.ru_maxrss) * 1024 / 1e6 - before;
    const ssize_t sent = write(pipe_ends[1], &grown, sizeof grown);
    _exit(sent == sizeof grown ? 0 : 1);
  }
  close(pipe_ends[1]);
  double grown = -1;
  if (child < 0 || read(pipe_ends[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  close(pipe_ends[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return grown;
}

void store_figures() {
  constexpr size_t file_size = 16u << 20;
  std::printf("\n%-30s %10s %10s %10s %10s %14s\n", "storage of 16 MiB", "records", "kept", "kept MB", "peak MB",
              "written bytes");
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
    std::printf("%-30s %10d %10u %10.1f %10.1f %14zu%s\n", row.name, records, set->kept_count, grown,
                peak_growth_mb(file), written, loaded == 0 ? "" : "  (refused)");
    std::free(out);
    kestrin_mod_set_free(set);
  }
}

struct pace_row {
  const char *name;
  const char *update;  // the scene's update, run once a frame
  const char *loaded;  // main.lua's own lines
  int frames;          // at --frames 3000, the default
};

// Each plain scene's loop is sized to spend nearly its frame's 2000000 units (the prelude's own work and the
// input table included), counted from the instructions Lua 5.4 runs for it.
const std::vector<pace_row> pace_rows = {
    {"long_strings_8mib_x300", "for i = 1, 300 do local x = a == b end",
     "a = string.rep('x', 8 * 1024 * 1024) b = a:sub(1)", 300},
    {"pack_100000_items", "local s = string.pack(f, table.unpack(v))",
     "f = string.rep('i16', 100000) v = {} for i = 1, 100000 do v[i] = i end", 300},
    {"plain_arithmetic", "local x = 0 for i = 1, 640000 do x = x + i * 2 end", "", 3000},
    {"plain_tables", "local t = {} for i = 1, 180000 do t[i % 64 + 1] = i t.k = i end", "", 3000},
    {"plain_calls",
     "local o = setmetatable({ n = 0 }, { __index = { add = function(s, v) s.n = s.n + v end } }) "
     "for i = 1, 190000 do o:add(i) end",
     "", 3000},
    {"plain_garbage", "local t for i = 1, 45000 do t = { i, tostring(i % 10) .. 'k' } end", "", 3000},
};

kestrin_mod *load_scene(const pace_row &row) {
  const std::string body =
      std::string("  talk:play({ update = function() ") + row.update + " end, draw = function() end })";
  return load_keeper("pace", row.name, body, row.loaded);
}

double frame_max(const std::vector<double> &ms) { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }

void pace_figures(int frames_scale) {
  kestrin::test::WorldStart start;
  start.status_bar = start.objects = start.sprites = true;
  const kestrin::test::FixtureWorld world(start);
  const kestrin_core_options options{0, 0, kestrin_core_kind_sameboy, 0};
  kestrin_core *core =
      world.ok() ? kestrin_core_create(world.rom.image.data(), world.rom.image.size(), &options) : nullptr;
  if (!core) {
    std::printf("pace: no SameBoy core on the fixture world\n");
    return;
  }
  std::printf("\n%-24s %7s %9s %9s %9s %9s %9s %8s  %s\n", "pace (SameBoy, fixture)", "frames", "mod med", "mod max",
              "both med", "both max", "interval", "bound", "ended");
  for (const pace_row &row : pace_rows) {
    kestrin_mod *mod = load_scene(row);
    if (!mod) continue;
    const int frames = std::max(1, row.frames * frames_scale / 3000);
    std::vector<double> mod_ms, both_ms;
    mod->previous_keys = 0;
    int going_on = mod_lua_start_conversation(mod, 0) == 0;
    int run = 0;
    for (; going_on && !mod->stopped && run < frames; ++run) {
      const double before = thread_ms();
      kestrin_core_run_frame(core);
      const double between = thread_ms();
      going_on = mod_lua_conversation_frame(mod, 0);
      const double after = thread_ms();
      mod_ms.push_back(after - between);
      both_ms.push_back(after - before);
    }
    std::string ended = mod->stopped ? std::string(mod->error).substr(0, 60) : going_on ? "going on" : "ended";
    std::printf("%-24s %7d %9.2f %9.2f %9.2f %9.2f %7.2fus %6.1fms  %s\n", row.name, run, bench_median(mod_ms),
                frame_max(mod_ms), bench_median(both_ms), frame_max(both_ms),
                static_cast<double>(mod->interval_ns) / 1e3, static_cast<double>(mod->backstop_us) / 1e3,
                ended.c_str());
    kestrin_mod_free(mod);
  }
  kestrin_core_destroy(core);
}

}  // namespace

int main(int argc, char **argv) {
  BenchOptions options{3000, 3, ""};
  if (!bench_parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: bench_mods [--repeats N] [--case NAME]\n");
    return 2;
  }
  if (options.only == "store") {
    store_figures();
    return 0;
  }
  if (options.only == "pace") {
    pace_figures(options.frames);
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
  if (options.only.empty()) {
    store_figures();
    pace_figures(options.frames);
  }
  return 0;
}
