# Two commands set up everything on a fresh machine: `make demo` and `make test`.
JOBS ?= $(shell nproc)
# Tests spend much of their time waiting on sockets, files and the clock: two more at once than
# there are cores keeps the cores busy (on two cores the suite takes 0.6 of the time of -j 2).
TEST_JOBS ?= $(shell echo $$(($(JOBS) + 2)))
WERROR ?= OFF
# full: -g for a debugger; lines: -g1, functions, files and lines only (what CI builds).
DEBUG_INFO ?= full
PREFIX ?= $(HOME)/.local
CMAKE_FLAGS = -DXPROMO_WERROR=$(WERROR) -DXPROMO_DEBUG_INFO=$(DEBUG_INFO)
# Ninja's progress lines only on a terminal, where they overwrite each other.
BUILD_QUIET = $(if $(shell test -t 2 && echo tty),,-- --quiet)

.PHONY: deps deps-demo deps-bench deps-fuzz build build-demo build-asan build-tsan build-bench test \
	test-asan test-tsan demo install docs docs-pictures console bench bench-short fuzz format clean

deps:
	@bash scripts/install-deps test

deps-demo:
	@bash scripts/install-deps demo

deps-bench:
	@bash scripts/install-deps bench

deps-fuzz:
	@bash scripts/install-deps fuzz

build/default/build.ninja: | deps
	cmake --preset default $(CMAKE_FLAGS)

build: deps build/default/build.ninja
	cmake --build --preset default -j $(JOBS) $(BUILD_QUIET)

# A release build of the command and the libraries, without tests or benchmarks.
build/demo/build.ninja: | deps-demo
	cmake --preset demo $(CMAKE_FLAGS) >/dev/null

build-demo: deps-demo build/demo/build.ninja
	cmake --build --preset demo -j $(JOBS)

build-asan: deps
	cmake --preset asan $(CMAKE_FLAGS)
	cmake --build --preset asan -j $(JOBS)

# Only what test-tsan runs: the threaded suites.
build-tsan: deps
	cmake --preset tsan $(CMAKE_FLAGS)
	cmake --build --preset tsan -j $(JOBS) --target xpromo_threaded_tests

test: build
	@bash scripts/run-tests default -j $(TEST_JOBS)

# Under the sanitizers each test binary runs once, whole (-L whole): every test in one process.
# The isolation of one process a test is what `make test` checks.
test-asan: build-asan
	@bash scripts/run-tests asan -j $(TEST_JOBS) -L whole

test-tsan: build-tsan
	@bash scripts/run-tests tsan -j $(TEST_JOBS) -L threaded -L whole

# One board pass with a data folder and previews of its own below build/demo: the user's own
# data folder is never touched.
demo: build-demo
	./build/demo/app/xpromo board --fresh --data build/demo/data --out build/demo/out

# The command, stripped, with its samples, headers, libraries and CMake package below PREFIX.
install: build-demo
	cmake --build build/demo -j $(JOBS)
	cmake --install build/demo --prefix $(PREFIX) --strip
	@echo "installed $(PREFIX)/bin/xpromo; put $(PREFIX)/bin on your PATH if it is not there"

# The SDK test console in a window (needs a desktop session or an X server).
console: build
	./build/default/app/xpromo console

# The README's pictures, with the commands the README shows; the window under an X server of
# its own, so no desktop is needed.
docs-pictures: build
	PATH="$(CURDIR)/build/default/app:$$PATH" && \
	xvfb-run -a -s "-screen 0 1600x1200x24" xpromo console --screenshot docs/console.png --frames 30 && \
	xpromo board --fresh --data build/docs-data --out docs

bench: deps-bench
	cmake --preset release $(CMAKE_FLAGS)
	cmake --build --preset release -j $(JOBS)
	bash bench/run

# The test build with the bench in it. Configured again: a tree first configured without the
# bench profile's packages builds no bench.
build-bench: deps-bench
	cmake --preset default $(CMAKE_FLAGS)
	cmake --build --preset default -j $(JOBS) $(BUILD_QUIET)

# The short bench CI runs on the test build (no build of its own; it checks that every figure is
# measured, not the timings): one repetition, a handful of kills.
bench-short: build-bench
	BENCH_SHORT=1 BENCH_BUILD=build/default bash bench/run

fuzz: deps-fuzz
	bash tests/fuzz/run

# The files generated from the registry: the component reference and the scene schema.
docs: build
	./build/default/app/xpromo classes > docs/components.md
	./build/default/app/xpromo schema > samples/scene.schema.json

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
