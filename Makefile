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

# Every benchmark, then one table of their figures and ratios to the baseline
# each measured in the same run.
BENCHES = storage_bench web_bench records_bench archive_bench documents_bench load_bench
bench: build
	@rm -f $(BUILD)/bench.log
	@for b in $(BENCHES); do $(BUILD)/bench/$$b | tee -a $(BUILD)/bench.log || exit 1; done
	@echo
	@echo "Résumé des bancs d'essai (rapport = mesure / référence du même passage)"
	@grep '^TABLE' $(BUILD)/bench.log | awk -F'\t' '{ printf "  %-58s %14s   %-34s %7s\n", $$2, $$3, $$4, $$5 }'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
