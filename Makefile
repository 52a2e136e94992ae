# make run | make test | make serve | make bench | make package | make screenshots | make fuzz
BUILD ?= build
# clang, every library built with AddressSanitizer and UndefinedBehaviorSanitizer and instrumented for
# libFuzzer: the host suites run there again (no UI), and the fuzz targets are built there.
FUZZ_BUILD ?= $(BUILD)-fuzz
# The Windows program (MinGW-w64) and the suites that run under wine.
WINDOWS_BUILD ?= $(BUILD)-windows
# The thread-heavy suites built with ThreadSanitizer.
TSAN_BUILD ?= $(BUILD)-tsan
# Seconds per fuzz target: make fuzz runs each for FUZZ_SECONDS, make fuzz-smoke for FUZZ_SMOKE_SECONDS.
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 3
JOBS ?= $(shell nproc)

.PHONY: all bootstrap build run serve test configure-fuzz test-sanitize test-tsan windows windows-installer test-windows fuzz fuzz-build fuzz-smoke bench bench-terminal package screenshots clean

all: build

bootstrap:
	@scripts/bootstrap

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

build: bootstrap $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: there is no display to open the window on; use 'make serve' to open Ibis Git in a browser"; \
	  exit 1; \
	fi
	$(BUILD)/ibis-git $(ARGS)

serve: build
	$(BUILD)/ibis-git --serve $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-sanitize
	$(MAKE) --no-print-directory test-windows
	$(MAKE) --no-print-directory test-tsan

# The sanitized suites, then every fuzz target for a few seconds (one tree serves both).
test-sanitize: configure-fuzz
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS) -E bench_smoke
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS)

# $(WINDOWS_BUILD)/ibis-git.exe, linked statically: it runs on a clean Windows.
windows: bootstrap
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# $(WINDOWS_BUILD)/ibis-git-setup-<version>.exe, the per-user installer (NSIS).
windows-installer: windows
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target windows_installer
	@ls $(WINDOWS_BUILD)/ibis-git-setup-*.exe

# About 7.5 minutes from cold on two cores (build, a fresh wine prefix, the suites).
test-windows: windows
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS)

test-tsan: bootstrap
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DIBIS_TSAN=ON -DIBIS_BUILD_UI=OFF >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target bridge_tests terminal_tests github_tests shell_tests
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L tsan

# libFuzzer needs clang; naming the compilers makes CMake start over in a tree made by another one.
configure-fuzz: bootstrap
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DIBIS_SANITIZE=ON -DIBIS_FUZZ=ON -DIBIS_BUILD_UI=OFF >/dev/null

# The targets and their seeds are in fuzz/; TARGETS picks some of them.
fuzz-build: configure-fuzz
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(TARGETS)

# A few seconds each: the targets still build and every seed and past crash still passes.
fuzz-smoke: fuzz-build
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS)

bench: build
	bench/run $(BUILD)
	bench/snapshot $(BUILD)
	bench/sidebar $(BUILD)
	bench/history-view $(BUILD)
	bench/terminal $(BUILD)

# Terminal output through the host and the page, in Chromium and in the real window.
bench-terminal: build
	bench/terminal $(BUILD)

# The Debian package: $(BUILD)/ibis-git_<version>_<arch>.deb
package: build
	cmake --build $(BUILD) --target package

# PNGs of every view and dialog in both themes, languages and sizes, to $(BUILD)/screenshots.
screenshots: build
	scripts/screenshots $(BUILD)

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
