# Ondrel: the two commands a user needs are `make demo` and `make test`.
# Every target first runs tools/setup-deps.sh, the single list of dependencies.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-test
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
VST3_DIR ?= $(HOME)/.vst3
LV2_DIR ?= $(HOME)/.lv2

.PHONY: all deps build test check asan bench install package demo format format-check clean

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

# What runs without an X display: every test not labelled `display`, the layer check and the
# sweep for registry objects left behind among them.
check: deps
	cmake -S . -B $(TEST_BUILD) -DONDREL_TEST_BUILD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(TEST_BUILD) -j$(JOBS)
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j$(JOBS) -LE display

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

# Both bundles for the current user, where hosts look for a user's own plug-ins.
install: build
	mkdir -p $(VST3_DIR) $(LV2_DIR)
	rm -rf $(VST3_DIR)/Ondrel.vst3 $(LV2_DIR)/Ondrel.lv2
	cp -r $(BUILD)/Ondrel.vst3 $(VST3_DIR)/
	cp -r $(BUILD)/Ondrel.lv2 $(LV2_DIR)/
	@echo "Installed $(VST3_DIR)/Ondrel.vst3 and $(LV2_DIR)/Ondrel.lv2"

# The Debian package of the production build (/usr/lib/vst3, /usr/lib/lv2, /usr/bin), then
# the list of its files, checked against those folders.
package: build
	@deb="$$(bash tools/make-package.sh $(BUILD))" && bash tools/check-package.sh "$$deb"

demo: install
	bash tools/demo.sh $(BUILD)

# Our own C, C++ and Objective-C++ sources (third-party code is compiled from its packages and
# never lives in the tree; the layer check's fixtures are left as they are).
FORMAT_FILES = git ls-files -- '*.c' '*.cpp' '*.h' '*.mm' ':!:tests/layers/fixture-*'

format: deps
	$(FORMAT_FILES) | xargs clang-format -i

format-check: deps
	$(FORMAT_FILES) | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(ASAN_BUILD) $(BENCH_BUILD) demo-out
