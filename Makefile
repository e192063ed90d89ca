# Ondrel: the two commands a user needs are `make demo` and `make test`.
# Every target first runs tools/setup-deps.sh, the single list of dependencies.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-test
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
VST3_DIR ?= $(HOME)/.vst3

.PHONY: all deps build test asan bench install demo clean

all: build

deps:
	@bash tools/setup-deps.sh

# The production build: the bundle as it is installed for a DAW.
build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS)

# The test build talks to its own registry segment and carries the test seams.
test: deps
	cmake -S . -B $(TEST_BUILD) -DONDREL_TEST_BUILD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(TEST_BUILD) -j$(JOBS)
	bash tools/with-xvfb.sh ctest --test-dir $(TEST_BUILD) --output-on-failure -j$(JOBS)

# Every test again under AddressSanitizer and UBSan.
asan: deps
	cmake -S . -B $(ASAN_BUILD) -DONDREL_TEST_BUILD=ON -DONDREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  bash tools/with-xvfb.sh ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DONDREL_TEST_BUILD=ON -DONDREL_BUILD_BENCH=ON -DONDREL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j$(JOBS)
	bash tools/run-benchmarks.sh $(BENCH_BUILD)

install: build
	mkdir -p $(VST3_DIR)
	rm -rf $(VST3_DIR)/Ondrel.vst3
	cp -r $(BUILD)/Ondrel.vst3 $(VST3_DIR)/
	@echo "Installed $(VST3_DIR)/Ondrel.vst3"

demo: install
	bash tools/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(ASAN_BUILD) $(BENCH_BUILD) demo-out
