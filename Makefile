# make run   builds Orvel and starts it
# make test  builds Orvel and runs every test
BUILD ?= build
BIN := $(BUILD)/core/src/app/orvel

.PHONY: all setup page core run test unit-test page-test system-test bench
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

page-test: core
	node --test --test-concurrency=4 tests/page/

system-test: core
	/usr/bin/python3 -m pytest -q tests/system

test: unit-test page-test system-test

# Benchmarks, not tests: the sampler and probe passes, the page's cost per sample, and the
# executable's start-up time and memory.
bench: core
	BUILD=$(BUILD) scripts/bench.sh
	node scripts/bench-page.mjs
	/usr/bin/python3 scripts/bench-startup.py --build $(BUILD)
