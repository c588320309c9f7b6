# Zendrabo: `make run` builds and starts the game on the bundled test disc;
# `make test` builds with the sanitizers (and clang) and runs every test.

JOBS ?= $(shell nproc)
CMAKE_GEN = -G Ninja
DISPLAY_PRESENT := $(if $(DISPLAY)$(WAYLAND_DISPLAY),yes,)
# Without a window, the run plays the demo (tools/sessions/demo.txt: the test mission from
# power-on, over a flash folder of its own) and writes its last frame to build/screenshot.png.
# With a window the player plays; `make run DEMO=1` plays the demo in the window first.
DEMO ?=

.PHONY: all deps run test seeds bench fuzz tsan clean FORCE

FORCE:

all: test

deps:
	@tools/deps.sh

build/release/build.ninja: FORCE | deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZ_TESTS=OFF

run: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)
ifeq ($(DISPLAY_PRESENT),yes)
	./build/release/zendrabo --disc build/release/disc $(if $(DEMO),--demo,--flash build/flash)
else
	./build/release/zendrabo --disc build/release/disc --headless --demo --screenshot build/screenshot.png
endif

# The tests are built with clang: its sanitizer build takes a sixth less time than GCC's, and
# its programs start faster. A test checks that the sources still build with GCC.
build/test/build.ninja: FORCE | deps
	CC=clang CXX=clang++ cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DZ_SANITIZE=ON

# Ends with a one-line summary: tests, failures, wall time, the five slowest tests.
test: TEST_START := $(shell date +%s)
test: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS)
	@tools/runtests.sh build/test $(JOBS) $(TEST_START)

# The session tests replayed over other random draws, each test a process of its own, SEED_JOBS
# at a time: TESTS (a gtest filter; by default the tests of every session of tools/sessions, which
# were recorded with seed 1) once for each of SEEDS, e.g. `make seeds SEEDS="6 7" TESTS='Town.*'`.
# A session that no test of its own replays is replayed by Unlisted/Session.*; a test made to
# replay a new session joins SESSION_TESTS. It fails on what no session may show (the tests'
# watch), and on a story gone another way under the session's recorded seed or a seed CI
# replays it with; under the other seeds a story that went another way (its hero held up by
# the crowd, and so on) is reported with the story's first check missed, and fails nothing.
SESSION_TESTS = Byway.*:Checkpoint.*:Course.*:Demo.*:DiscOut.*:Effects.*:Failure.*:Fight.*:Guestbook.*:HomeMenu.*:Intro.*:$\
	Ledge.*:MissionReplay.*:Practice.*:Show.*:Streets.*:Title.*:Town.*:TownEdge.*:Worlds.*:Unlisted/Session.*
SEEDS ?= 1 2 3 4 5 6 7 8
TESTS ?= $(SESSION_TESTS)
SEED_JOBS ?= 4
seeds: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS) --target test_game_threads
	@tools/sessionseeds.sh build/test/tests/game/threads/test_game_threads '$(TESTS)' $(SEED_JOBS) $(SEEDS)

# Built with GCC: its thread sanitizer's runtime is a shared library, whose allocation operators
# the engine's own replace (core/newdelete.cpp); clang's runtime, linked into the program, defines
# them too, and its shared form does not start before the libraries that allocate as they load.
build/tsan/build.ninja: FORCE | deps
	cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DZ_TSAN=ON

# The tests labelled "threads" under ThreadSanitizer (CI runs them after `make test`): only their
# programs and what they read are built; ends with the same kind of one-line summary.
tsan: TEST_START := $(shell date +%s)
tsan: deps build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS) --target thread_tests
	@Z_RUN_NAME="make tsan" tools/runtests.sh build/tsan $(JOBS) $(TEST_START) -L threads

# The benchmarks also compare with Mesa's llvmpipe through OSMesa, and the script machine
# with LuaJIT's interpreter, both installed here; valgrind counts the script machine's
# instructions where the processor's counter is not offered.
build/bench/build.ninja: FORCE | deps
	@tools/deps.sh libosmesa6-dev luajit valgrind
	cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZ_TESTS=OFF -DZ_BENCH=ON

# Every benchmark in turn (their output also in build/bench/bench.log), then the goals they printed:
# each a ratio of two figures measured side by side in one run, with whether it is met.
bench: deps build/bench/build.ninja
	cmake --build build/bench -j $(JOBS)
	@(uptime; for b in build/bench/bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && stdbuf -oL "$$b"; done; true) 2>&1 \
		| tee build/bench/bench.log
	@echo "== goals (from build/bench/bench.log; each benchmark's clock-probe lines give the machine's speed)"
	@grep '^goal:' build/bench/bench.log; uptime

build/fuzz/build.ninja: FORCE | deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZ_FUZZ=ON

# `make fuzz` builds the targets; `make fuzz FUZZ_SECONDS=60` also runs every target (or
# those named in FUZZ_TARGETS, e.g. FUZZ_TARGETS="strings dataset") for that long, one at
# a time. Seeds come from tests/fuzz/corpus/<name>; new inputs stay in build/fuzz/corpus.
FUZZ_SECONDS ?=
FUZZ_TARGETS ?=

fuzz: deps build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS)
ifeq ($(FUZZ_SECONDS),)
	@echo "Fuzz targets are in build/fuzz/tests/fuzz. Run them all for a time with:"
	@echo "  make fuzz FUZZ_SECONDS=60 [FUZZ_TARGETS=\"<name> ...\"]"
else
	@tools/fuzz.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)
endif

clean:
	rm -rf build
