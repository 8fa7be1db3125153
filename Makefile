# The README's commands: `make run` (the program against the simulator),
# `make test` (every test, sanitizers on), `make bench` and `make deb` (the
# Debian package, checked by lintian).
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-asan
BENCH_BUILD_DIR ?= build-bench
DEB_BUILD_DIR ?= build-deb
JOBS ?= $(shell nproc)

.PHONY: all deps build run test bench deb fuzz clean

all: build

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT48_TESTS=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	scripts/run-demo $(BUILD_DIR)

test: deps
	cmake -S . -B $(TEST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZT48_SANITIZE=ON
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)
	cd $(TEST_BUILD_DIR) && \
	  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_string_checks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BENCH_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZT48_TESTS=OFF -DZT48_BENCH=ON
	cmake --build $(BENCH_BUILD_DIR) -j $(JOBS)
	scripts/run-bench $(BENCH_BUILD_DIR)

# zt48_<version>_<arch>.deb in $(DEB_BUILD_DIR), built clean with dpkg-buildpackage.
deb: deps
	JOBS=$(JOBS) scripts/build-deb $(DEB_BUILD_DIR)

# The lookup library's fuzzers (clang, libFuzzer, sanitizers), FUZZ_SECONDS each.
FUZZ_SECONDS ?= 600
fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT48_SANITIZE=ON -DZT48_FUZZ=ON
	cmake --build build-fuzz --target fuzz_kw
	tests/kw/fuzz/run-fuzz build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(BENCH_BUILD_DIR) $(DEB_BUILD_DIR) build-fuzz
