# make run   builds Orvel and starts it
# make test  builds Orvel and runs every test
BUILD ?= build
# The second compiler and the sanitizers, each in a folder of its own.
CLANG_BUILD ?= build-clang
ASAN_BUILD ?= build-asan
BIN := $(BUILD)/core/src/app/orvel

.PHONY: all setup page core core-clang run test unit-test unit-test-clang unit-test-asan page-test system-test bench
all: core

setup:
	scripts/install-deps.sh

page: setup
	node web/build.mjs

core: page
	cmake -G Ninja -B $(BUILD) -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo
	ninja -C $(BUILD)

run: core
	$(BIN)

unit-test: core
	ctest --test-dir $(BUILD) --output-on-failure -j8

# The whole tree with clang, then its unit tests.
core-clang: page
	CC=clang CXX=clang++ cmake -G Ninja -B $(CLANG_BUILD) -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo
	ninja -C $(CLANG_BUILD)

unit-test-clang: core-clang
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j8

# Only the unit tests, with address and undefined-behaviour sanitizers.
unit-test-asan: page
	CC=clang CXX=clang++ cmake -G Ninja -B $(ASAN_BUILD) -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DORVEL_SANITIZE=address,undefined
	ninja -C $(ASAN_BUILD) orvel_unit_tests
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j8

page-test: core
	node --test --test-concurrency=4 tests/page/

system-test: core
	ORVEL_BUILD=$(abspath $(BUILD)) /usr/bin/python3 -m pytest -q tests/system

test: unit-test unit-test-clang unit-test-asan page-test system-test

# Benchmarks, not tests: the sampler and probe passes, the page's cost per sample, the
# executable's start-up time and memory, its processor time in each view beside btop's (both also
# with a compositor: a translucent window), and the frame-rate capture's accuracy and cost (windows
# drawn together, fast presents and moved windows also beside a load on every core).
bench: core
	BUILD=$(BUILD) scripts/bench.sh
	node scripts/bench-page.mjs
	/usr/bin/python3 scripts/bench-startup.py --build $(BUILD)
	/usr/bin/python3 scripts/bench-startup.py --build $(BUILD) --compositor
	/usr/bin/python3 scripts/bench-cost.py --build $(BUILD)
	/usr/bin/python3 scripts/bench-cost.py --build $(BUILD) --compositor --views monitor,compact
	/usr/bin/python3 scripts/bench-frames.py --build $(BUILD)
	/usr/bin/python3 scripts/bench-frames.py --build $(BUILD) --sections together,fast,moved,update-cost \
	  --stress $$(nproc)
	/usr/bin/python3 scripts/bench-stations.py --build $(BUILD)
	/usr/bin/python3 scripts/bench-tasks.py --build $(BUILD)
