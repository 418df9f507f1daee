# Two commands matter: `make run` builds and starts Zelvo, `make test` builds and runs every test.
# Both install the Debian packages they need first.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?=

.PHONY: run test build bench setup clean install

setup:
	@scripts/setup.sh build run

$(BUILD)/CMakeCache.txt:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_WERROR=ON $(CMAKE_FLAGS) >/dev/null

build: setup $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j $(JOBS) --target zelvo zelvo-cli -- --no-print-directory -s

run: build
	@$(BUILD)/src/app/zelvo

test:
	@scripts/setup.sh build run test
	@scripts/run-tests.sh

bench:
	@scripts/setup.sh build run test bench
	@scripts/run-bench.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench
