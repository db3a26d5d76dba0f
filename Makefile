# Front door. `make test` sets up a fresh Debian 12 machine (scripts/deps.sh), then builds and runs the tests,
# the ASan+UBSan tests, the threaded tests under ThreadSanitizer and a short smoke run of every fuzz target, and
# checks that the program's build carries no test seam and that the product's includes run one way down.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 10
# `make test` runs each test executable's tests of each kind (unit, window, program, gallery) in this many shards,
# one process each: a process takes a tenth of a second to start (a sanitized one a third), more than most test
# cases. 0 runs one process per test case, as `make check` does.
SHARDS ?= 4
BUILD ?= build

.PHONY: all deps check test test-release test-asan test-tsan test-fuzz fuzz-long test-seams test-layers program run fixture-rom scroll-rom bench soak clean

all: test

# Runs every time: it takes about a second when everything is installed, and notices a removed prefix. It
# also says where SameBoy was built (nothing when its tarball is missing: the build goes on without it).
deps:
	@mkdir -p $(BUILD)
	@bash scripts/deps.sh > $(BUILD)/deps.tmp
	@tail -n 1 $(BUILD)/deps.tmp > $(BUILD)/deps-prefix
	@sed -n 's/^sameboy-root=//p' $(BUILD)/deps.tmp > $(BUILD)/sameboy-root
	@sed -n 's/^fonts-root=//p' $(BUILD)/deps.tmp > $(BUILD)/fonts-root
	@sed -n 's/^lua-fuzz-root=//p' $(BUILD)/deps.tmp > $(BUILD)/lua-fuzz-root
	@rm -f $(BUILD)/deps.tmp

define configure
	@cmake -S . -B $(BUILD)/$(1) -G Ninja -DKESTRIN_DEPS_PREFIX=$$(cat $(BUILD)/deps-prefix) \
	  -DKESTRIN_SAMEBOY_ROOT=$$(cat $(BUILD)/sameboy-root) -DKESTRIN_FONTS_ROOT=$$(cat $(BUILD)/fonts-root) $(2) >/dev/null
endef

test: test-layers test-release test-asan test-tsan test-fuzz test-seams

test-release: deps
	$(call configure,test,-DCMAKE_BUILD_TYPE=Release -DKESTRIN_TEST_SHARDS=$(SHARDS))
	cmake --build $(BUILD)/test -j $(JOBS)
	cd $(BUILD)/test && ctest --output-on-failure -j $(JOBS) --timeout 600

# The quick check while working: the Release build's unit tests only (ctest label unit: no window under Xvfb, no
# run of the program, no gallery), in the same build folder as test-release.
check: deps
	$(call configure,test,-DCMAKE_BUILD_TYPE=Release -DKESTRIN_TEST_SHARDS=0)
	cmake --build $(BUILD)/test -j $(JOBS)
	cd $(BUILD)/test && ctest --output-on-failure -j $(JOBS) --timeout 600 -L unit

# The galleries (ctest label gallery) run in the Release build only: they draw pictures for a person to look at
# with the same drawing code the unit and window tests run here, and would take a tenth of the sanitized run (its
# build leaves them out).
# LeakSanitizer reaches dynamic thread-locals through the threads' TLS vectors, as any heap block. Its own record
# of those blocks (kept by intercepting __tls_get_addr) is left off: in a process that loads the system's
# graphics libraries it now and then holds a bogus range, and the exit-time scan crashes on it after every test
# has passed. Every report of undefined behaviour stops the run, SameBoy's own code's too (its library is built
# with UndefinedBehaviorSanitizer recovering), but for the known ones tests/ubsan.supp names.
test-asan: deps
	$(call configure,asan,-DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=ON -DKESTRIN_BENCH=OFF -DKESTRIN_TEST_SHARDS=$(SHARDS))
	cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/tests/ubsan.supp \
	  ctest --output-on-failure -j $(JOBS) --timeout 1200 -LE gallery

# The threaded tests (a test whose name says Threads or Worker) under ThreadSanitizer, gcc 12: the project's code
# is instrumented, mGBA, SameBoy and the other prebuilt libraries are not. Only the test sources holding such
# tests are built.
TSAN_TESTS ?= Threads|Worker
test-tsan: deps
	$(call configure,tsan,-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=gcc-12 -DCMAKE_CXX_COMPILER=g++-12 -DKESTRIN_TSAN=ON -DKESTRIN_BENCH=OFF -DKESTRIN_ONLY_TESTS='$(TSAN_TESTS)')
	@bash scripts/tsan-tests.sh $(BUILD)/tsan '$(TSAN_TESTS)' $(JOBS)

FUZZ_CONFIG = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKESTRIN_FUZZ=ON \
  -DKESTRIN_TESTS=OFF -DKESTRIN_TEST_SEAMS=ON -DKESTRIN_LUA_FUZZ_ROOT=$$(cat $(BUILD)/lua-fuzz-root)
test-fuzz: deps
	$(call configure,fuzz,$(FUZZ_CONFIG))
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	@bash scripts/fuzz-smoke.sh $(BUILD)/fuzz $(FUZZ_SECONDS) $(JOBS)

# Every fuzz target from its corpus for FUZZ_SECONDS each (600 unless told), JOBS at once, with the table of
# executions, executions a second and verdicts; new inputs are kept in $(BUILD)/fuzz-long/<target> for a merge
# into fuzz/corpus (libFuzzer's -merge=1). Not part of `make test`: it takes FUZZ_SECONDS x targets / JOBS.
fuzz-long: deps
	$(call configure,fuzz,$(FUZZ_CONFIG))
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	@bash scripts/fuzz-smoke.sh $(BUILD)/fuzz $(if $(filter command environment,$(origin FUZZ_SECONDS)),$(FUZZ_SECONDS),600) \
	  $(JOBS) $(BUILD)/fuzz-long

# The program's build, as a user runs it: Release, without tests (and so without test seams).
program: deps
	$(call configure,program,-DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF -DKESTRIN_TEST_SEAMS=OFF -DKESTRIN_BENCH=OFF)
	cmake --build $(BUILD)/program -j $(JOBS)

run: program
	$(BUILD)/program/the-kestrin-project $(ARGS)

# A game to try the program with when no ROM of one's own is at hand: the test kit's fixture world (rooms to walk
# with the arrow keys, enemies, a status bar), written to $(BUILD)/fixture.gbc. It plays as a plain game.
fixture-rom: deps
	$(call configure,test,-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD)/test -j $(JOBS) --target fixture_rom
	$(BUILD)/test/tests/fixture_rom $(BUILD)/fixture.gbc

# Another such game, written to $(BUILD)/scroll.gbc: it scrolls finely, moves its window across every position,
# switches the LCD off and on and the CPU's speed, and sleeps in HALT while the lines are drawn (no input).
scroll-rom: deps
	$(call configure,test,-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD)/test -j $(JOBS) --target fixture_rom
	$(BUILD)/test/tests/fixture_rom --scroll $(BUILD)/scroll.gbc

# The modules' layering (scripts/check-layers.sh): every source and header file below a product folder, in
# subfolders too, includes only its own folder and the folders its row of the table names, each include path
# resolved with its "." and ".." first (one that leaves the tree fails); every product folder has a row, and the
# rows and CMakeLists.txt's links name the same folders. Then the check itself, on a scratch copy of the tree:
# passing as it is and failing on each kind of upward include, file and link (scripts/check-layers-test.sh).
test-layers:
	@bash scripts/check-layers.sh $(CURDIR)
	@bash scripts/check-layers-test.sh $(CURDIR)

# The program and its libraries carry no test seam.
test-seams: program
	@bash scripts/check-seams.sh $(BUILD)/program

bench: deps
	$(call configure,bench,-DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF -DKESTRIN_TEST_SEAMS=ON)
	cmake --build $(BUILD)/bench -j $(JOBS)

# An hour of the game (215,000 frames, unpaced) through the Enhanced view with its features on, in a build of
# bench_view with LeakSanitizer: it fails on a leak at the end or when the resident size, read every 10,000
# frames, grows beyond the bound bench_view states. Not part of `make test`: it takes minutes.
SOAK_FLAGS := -fsanitize=leak -fno-omit-frame-pointer
SOAK_CONFIG := -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF -DKESTRIN_TEST_SEAMS=ON "-DCMAKE_C_FLAGS=$(SOAK_FLAGS)" \
  "-DCMAKE_CXX_FLAGS=$(SOAK_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=leak
soak: deps
	$(call configure,soak,$(SOAK_CONFIG))
	cmake --build $(BUILD)/soak -j $(JOBS) --target bench_view
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp $(BUILD)/soak/bench/bench_view --soak

clean:
	rm -rf $(BUILD)
