# Two commands matter: `make run` builds and starts Zelvo, `make test` builds and runs every test.
# Both install the Debian packages they need first.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: run test build bench setup clean install

setup:
	@scripts/setup.sh build run

# Without rule and target messages a build that has nothing to do prints nothing; errors still show.
$(BUILD)/CMakeCache.txt:
	@cmake -S . -B $(BUILD) -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_WERROR=ON -DCMAKE_RULE_MESSAGES=OFF \
		-DCMAKE_TARGET_MESSAGES=OFF $(CMAKE_FLAGS) >/dev/null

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

# The two programs, their menu entry and icons under PREFIX (sudo for a system folder).
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-clang build-fuzz build-bench
