# Front door for building and testing. Every target installs the Debian
# packages it needs first (scripts/deps.sh), so a fresh Debian 12 machine
# needs nothing else.

SHELL := /bin/bash
JOBS ?= 2
FUZZ_SECONDS ?= 60

.PHONY: all test test-linux test-pages test-windows windows fuzz clean

all: test

test: test-linux test-pages test-windows

deps-%:
	@bash scripts/deps.sh $*

test-linux: deps-base
	cmake --preset linux >/dev/null
	cmake --build --preset linux -j$(JOBS)
	ctest --preset linux

test-pages: test-linux
	@if [ -f tests/pages/run.sh ]; then bash tests/pages/run.sh build/linux; fi

test-windows: deps-base deps-windows
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j$(JOBS)
	bash scripts/check-imports.sh build/windows
	bash scripts/with-display.sh ctest --preset windows

windows: deps-base deps-windows
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j$(JOBS) --target TarvenaAdmin
	@echo "built build/windows/TarvenaAdmin.exe"

fuzz: deps-base deps-fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j$(JOBS)
	bash scripts/run-fuzz.sh build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
