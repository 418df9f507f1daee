# SPDX-License-Identifier: GPL-3.0-or-later
# Two commands matter: `make run` builds and starts Zelvo, `make test` builds and runs every test.
# Both install the Debian packages they need first.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: run test build bench setup clean install windows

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

# The Windows build, cross-compiled and tested under Wine, packed as build-windows/zelvo-windows-x64.zip
# (docs/WINDOWS.md). The Linux zelvo-cli of `build` reads what the Windows one writes, and the other way round.
windows: build
	@JOBS=$(JOBS) BUILD=$(BUILD) scripts/windows/build.sh

# The two programs, their menu entry and icons under PREFIX (sudo for a system folder).
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-clang build-fuzz build-bench build-windows
