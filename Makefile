# Entry points; the real build is CMake.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build run run-vga web run-web test stress format format-check soak bench fuzz matrix install uninstall clean

all: build

# The Debian packages a command needs, by tools/install-deps.sh's mode for it: its prerequisites
# inherit the mode, so that deps, run once, comes first (SDL2 is there before build/ is configured
# for run-vga) and installs all the command needs in one go. Building and running the terminal
# program needs the least.
DEPS_MODE = --build
run-vga: DEPS_MODE = --window
web: DEPS_MODE = --web
test stress format format-check soak fuzz: DEPS_MODE = --test
bench: DEPS_MODE = --bench
matrix: DEPS_MODE = --matrix
deps:
	@tools/install-deps.sh $(DEPS_MODE)

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTESSERAE_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

# Starts the editor in the folder of example pictures, so Alt-L has something to load; with
# PICTURE=art.ans (a path from here), on that picture, kept in it as it changes. Without one, a
# drawing is kept in the state folder, and the last line says where.
PICTURE ?=
picture_argument = $(if $(PICTURE),'$(abspath $(PICTURE))')
run: build
	cd examples && ../build/tesserae $(picture_argument)

# The same in a window of its own, drawn as a VGA screen.
run-vga: build
	cd examples && ../build/tesserae-vga $(picture_argument)

# The same editor in a web page, built with Debian's Emscripten into build-web/ (tesserae.html,
# .js, .wasm). Its Node tools find their modules only through NODE_PATH.
WEB_PORT ?= 8000
web: deps
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DTESSERAE_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	NODE_PATH=/usr/share/nodejs cmake --build build-web -j $(JOBS)

# Serves the page on this machine alone (a separate .wasm does not load from a file:// address).
run-web: web
	@echo "The page: http://127.0.0.1:$(WEB_PORT)/tesserae.html"
	cd build-web && python3 -m http.server --bind 127.0.0.1 $(WEB_PORT)

# The whole suite, under AddressSanitizer and UndefinedBehaviorSanitizer, after the check that
# every include points down the layers. Of the soak tests only the random keys run here, at their
# default count and beside the rest; the million-file directory is left to `make soak`. The web
# page's tests drive the page in build-web/ through Chromium, with the Node modules --test installs
# in tests/web.
test: deps format-check web
	tools/check-layers.sh
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DTESSERAE_SANITIZE=ON -DTESSERAE_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(TEST_JOBS) --timeout 600 -E '^HugeDirectoryEndToEnd\.'
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

TEST_FUZZ_SECONDS ?= 10
# Where there are few processors CTest runs twice as many tests at once (six at most): most
# end-to-end tests wait on the program's own clock (fades, the keeping's pauses, a terminal's
# answers) far more than they compute. On two processors three a processor made the page's tests
# that time themselves too slow now and then; from six processors on, as many as there are.
TEST_JOBS ?= $(shell n=$(JOBS); echo $$(( n >= 6 ? n : (2 * n < 6 ? 2 * n : 6) )))

# The suite (soak aside) again and again, to find a test that fails without a fault: STRESS_RUNS
# runs of `ctest -j$(nproc)` in the test build (STRESS_JOBS at a time when set), stopping at the
# first failure with its output; STRESS_LOAD=1 under busy loops on half the cores and a writer
# flushing 64 MiB files, STRESS_CORES=2 on two cores alone (taskset), as a small CI machine.
# tools/stress.sh runs them.
STRESS_RUNS ?= 20
STRESS_LOAD ?= 0
STRESS_CORES ?=
STRESS_JOBS ?=
stress: deps web
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DTESSERAE_SANITIZE=ON -DTESSERAE_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-test -j $(JOBS)
	STRESS_RUNS='$(STRESS_RUNS)' STRESS_LOAD='$(STRESS_LOAD)' STRESS_CORES='$(STRESS_CORES)' \
	  STRESS_JOBS='$(STRESS_JOBS)' tools/stress.sh run build-test

# Every C++ file as .clang-format has it; `make format` rewrites them so.
FORMATTED = $(shell git ls-files '*.cpp' '*.h')
format-check: deps
	@clang-format --dry-run -Werror $(FORMATTED) && echo "format-check: $(words $(FORMATTED)) files as .clang-format has them"
format: deps
	clang-format -i $(FORMATTED)

# The long soak: a million random keys through the editor headless, dialogs included, the Load
# File dialog in a directory of a million files, then 20,000 keys through the real program in tmux.
SOAK_KEYS ?= 1000000
SOAK_E2E_KEYS ?= 20000
soak: deps
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DTESSERAE_SANITIZE=ON -DTESSERAE_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-test -j $(JOBS)
	XDG_STATE_HOME="$(CURDIR)/build-test/test-state" TESSERAE_SOAK_KEYS=$(SOAK_KEYS) build-test/tesserae_soak_tests
	XDG_STATE_HOME="$(CURDIR)/build-test/test-state" TESSERAE_E2E_KEYS=$(SOAK_E2E_KEYS) build-test/tesserae_e2e_tests --gtest_filter='RandomKeysEndToEnd*'

# The page's rows come from build-web/, so the page is built first.
bench: build web
	cmake -S . -B build -DTESSERAE_BENCH=ON >/dev/null
	cmake --build build -j $(JOBS) --target tesserae_bench
	build/tesserae_bench

# The real program in each installed terminal under Xvfb, one key script each; prints a table
# (not part of `make test`: it needs the terminals, tools/install-deps.sh --matrix).
matrix: build
	tools/matrix.sh build

FUZZ_SECONDS ?= 300
fuzz: deps
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSERAE_FUZZ=ON -DTESSERAE_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	if [ -x tools/run-fuzzers.sh ]; then FUZZ_JOBS=$(JOBS) tools/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS); fi

# The programs, the manual page and, with the window program, its desktop entry, icons and picture
# types, under $(DESTDIR)$(PREFIX); `make uninstall` (same PREFIX and DESTDIR) takes away exactly
# what the install put, and the folders it made once they are empty.
install: build
	PREFIX='$(PREFIX)' DESTDIR='$(DESTDIR)' tools/install.sh install build

uninstall:
	PREFIX='$(PREFIX)' DESTDIR='$(DESTDIR)' tools/install.sh uninstall

clean:
	rm -rf build build-test build-fuzz build-web
