# The two commands that matter: `make run` and `make test`.
# Each installs what is missing, configures and builds first.

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all deps configure build run test test-unit test-asan bench clean

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/quillstone

test: build test-unit test-asan

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The storage layer's tests again, under address and undefined-behaviour sanitizers.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQS_SANITIZE=ON $(CMAKE_ARGS) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target vault_tests
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L storage

bench: build
	$(BUILD)/bench/storage_bench
	$(BUILD)/bench/web_bench
	$(BUILD)/bench/archive_bench
	$(BUILD)/bench/records_bench
	$(BUILD)/bench/documents_bench
	$(BUILD)/bench/load_bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
