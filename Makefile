# The two entry points: `make run` and `make test` (see README.md).
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=
# WERROR=ON makes every warning in the project's own sources an error (.ci/run sets it).
WERROR ?= OFF

.PHONY: deps build build-asan build-fuzz run test test-release test-asan fuzz bench format format-check clean

deps:
	@bash tools/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRV_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DRV_SANITIZE=ON -DRV_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# The libFuzzer harnesses of fuzz/, built with clang for coverage and the sanitizers.
build-fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRV_FUZZ=ON \
		-DRV_BUILD_TESTS=OFF -DRV_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Every harness for FUZZ_SECONDS (or those in FUZZ_HARNESSES), seeded from the
# generated game data; executions, coverage and findings per harness.
fuzz: build build-fuzz
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash tools/fuzz.sh $(FUZZ_BUILD) $(BUILD) $(FUZZ_HARNESSES)

# Without ARGS the game starts on the sample track at once.
ARGS ?= --track rabbithill

run: build
	RV_HOME=$(CURDIR)/$(BUILD)/data/ ./$(BUILD)/rutvane $(ARGS)

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The sanitizer build first, so the summary that ends the output is the release build's.
test: deps
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory test-release

bench: build
	./$(BUILD)/bench/rv_bench

# The sources and tests that follow .clang-format.
FORMAT_FOLDERS := platform core gfx terrain vehicle race front net editor app tests tools bench fuzz
FORMAT_FILES = $(shell find $(FORMAT_FOLDERS) -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

format: deps
	@clang-format -i $(FORMAT_FILES)

# Names every file that differs from its formatted self and fails if any does.
format-check: deps
	@clang-format --dry-run -Werror $(FORMAT_FILES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
