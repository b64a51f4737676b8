# Front door for building and testing. Every target installs the Debian
# packages it needs first (scripts/deps.sh), so a fresh Debian 12 machine
# needs nothing else.

SHELL := /bin/bash
# The machine's cores.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all test test-linux test-pages test-e2e test-reliability test-windows test-package windows run package package-windows package-linux fuzz fuzz-keep bench soak tidy clean

all: test

test: test-linux tidy test-pages test-e2e test-reliability test-windows test-package

deps-%:
	@bash scripts/deps.sh $*

# The test builds stop at any warning (TARVENA_WERROR), as CI runs them.
test-linux: deps-base deps-linux
	cmake --preset linux -DTARVENA_WERROR=ON >/dev/null
	cmake --build --preset linux -j$(JOBS)
	bash scripts/with-display.sh ctest --preset linux

# The Linux program end to end on a virtual display against the demo panel.
test-e2e: test-linux
	bash scripts/with-display.sh bash tests/e2e/run.sh build/linux

# One instance under twenty simultaneous starts, and no restart loop with
# an engine that dies at every start; a few seconds.
test-reliability: test-linux
	bash scripts/with-display.sh bash tests/e2e/reliability.sh build/linux

# The Linux program: against the demo panel (tests/demo/server.py) with a
# private settings folder under build/run, or against a real server with the
# user's own settings: make run SERVER=https://tarvena.example.com
SERVER ?=
run: deps-base deps-linux
	cmake --preset linux >/dev/null
	cmake --build --preset linux -j$(JOBS) --target tarvena-admin
	@bash scripts/run.sh build/linux "$(SERVER)"

test-pages: test-linux
	bash tests/pages/run.sh build/linux

test-windows: deps-base deps-windows
	cmake --preset windows -DTARVENA_WERROR=ON >/dev/null
	cmake --build --preset windows -j$(JOBS)
	bash scripts/check-imports.sh build/windows
	TARVENA_PREFIX_ROOT=$(CURDIR)/build/windows bash scripts/with-display.sh ctest --preset windows

windows: deps-base deps-windows
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j$(JOBS) --target TarvenaAdmin
	@echo "built build/windows/TarvenaAdmin.exe"

# The installers: build/windows/TarvenaAdmin-<version>.msi (Debian's wixl)
# and build/linux/tarvena-admin_<version>_amd64.deb. Only the product goes
# in, never a test build. The program and the MSI are signed when the
# environment names a code-signing certificate (TARVENA_SIGN_PFX and the
# others of scripts/sign.sh).
package: package-windows package-linux

package-windows: deps-base deps-windows deps-package-windows
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j$(JOBS) --target TarvenaAdmin
	bash scripts/package-msi.sh build/windows

package-linux: deps-base deps-linux deps-package-linux
	cmake --preset linux >/dev/null
	cmake --build --preset linux -j$(JOBS) --target tarvena-admin
	bash scripts/package-deb.sh build/linux

# Both packages as their users meet them: the MSI installed, upgraded and
# removed by Wine's msiexec; the Debian package validated, linted and its
# program started from where it installs.
test-package: package
	bash scripts/with-display.sh bash tests/package/msi.sh build/windows
	bash scripts/with-display.sh bash tests/package/deb.sh build/linux

fuzz: deps-base deps-linux deps-fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j$(JOBS)
	bash scripts/run-fuzz.sh build/fuzz $(FUZZ_SECONDS)

# After a fuzz run: the inputs that reached new coverage go into fuzz/seeds,
# to be committed.
fuzz-keep:
	bash scripts/keep-fuzz-corpus.sh build/fuzz

bench: deps-base deps-linux deps-bench deps-windows
	cmake --preset linux -DTARVENA_BENCH=ON >/dev/null
	cmake --build --preset linux -j$(JOBS) --target messages_bench tarvena-admin bench_floor bench_close
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j$(JOBS) --target TarvenaAdmin webview2_double
	bash bench/run.sh build/linux build/windows

# The application through many messages and navigations under the address
# and leak sanitizers; the small quarantine keeps the resident size honest.
# First against the recording fakes, then the Linux program itself with the
# real engine against a loopback panel (a few minutes).
soak: deps-base deps-linux deps-fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j$(JOBS) --target app_soak
	ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=1:halt_on_error=1 build/fuzz/fuzz/app_soak
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j$(JOBS) --target tarvena-admin
	bash scripts/with-display.sh python3 tests/e2e/soak.py build/asan

# clang-tidy (.clang-tidy) over the sources the Linux build compiles, with
# its compile_commands.json; the findings and the count per file.
tidy: deps-base deps-linux deps-tidy
	cmake --preset linux >/dev/null
	bash scripts/tidy.sh build/linux $(JOBS)

clean:
	rm -rf build
