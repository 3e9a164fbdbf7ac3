# Two commands set up everything on a fresh machine: `make demo` and `make test`.
JOBS ?= $(shell nproc)
WERROR ?= OFF
CMAKE_FLAGS = -DXPROMO_WERROR=$(WERROR)

.PHONY: deps build build-asan build-tsan test test-asan test-tsan demo console bench bench-short fuzz format clean

deps:
	@bash scripts/install-deps

build/default/build.ninja: | deps
	cmake --preset default $(CMAKE_FLAGS)

build: deps build/default/build.ninja
	cmake --build --preset default -j $(JOBS)

build-asan: deps
	cmake --preset asan $(CMAKE_FLAGS)
	cmake --build --preset asan -j $(JOBS)

build-tsan: deps
	cmake --preset tsan $(CMAKE_FLAGS)
	cmake --build --preset tsan -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS)

test-asan: build-asan
	ctest --preset asan -j $(JOBS)

test-tsan: build-tsan
	ctest --preset tsan -j $(JOBS) -L threaded

demo: build
	./build/default/app/xpromo board --fresh --out out

# The SDK test console in a window (needs a desktop session or an X server).
console: build
	./build/default/app/xpromo console

bench: deps
	cmake --preset release $(CMAKE_FLAGS)
	cmake --build --preset release -j $(JOBS)
	bash bench/run

# The short bench CI runs on the test build (no build of its own; it checks that every figure is
# measured, not the timings): one repetition, a handful of kills.
bench-short: build
	BENCH_SHORT=1 BENCH_BUILD=build/default bash bench/run

fuzz: deps
	bash tests/fuzz/run

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
