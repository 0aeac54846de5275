# The two commands users need: `make run` and `make test`. Both install what is missing first.
# `make` alone lists the targets.
PRESET ?= release
BUILD_DIR := $(if $(filter release,$(PRESET)),build,build-$(PRESET))
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.DEFAULT_GOAL := help
.PHONY: help setup configure build run test dist bench clean

help:
	@echo "Norrin: make <target>"
	@echo ""
	@echo "  run        install what is missing, build the programs and start Norrin (desktop mode)"
	@echo "  test       install what is missing, build everything and run every test"
	@echo "  build      build the programs and the tests into $(BUILD_DIR)/ (PRESET=debug|asan|...)"
	@echo "  dist       build the portable folder build-dist/norrin-<version>-linux-x86_64.tar.gz and test it"
	@echo "  bench      build and run the benchmarks (installs Go for the Go peer comparison)"
	@echo "  setup      install the Debian packages (and Node 22 when the system's is too old) that are missing"
	@echo "  clean      remove the build folders"
	@echo ""
	@echo "Options: JOBS=<n> parallel compile jobs (default: all cores); PRESET=<name> build preset."
	@echo "make run keeps its data in data/norrin.db here unless APP_DB_PATH is set."

setup:
	@scripts/setup

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what it runs: the programs with the web client inside, not the test binaries.
# Desktop mode (even inside a development container), and the user's data never lives in the
# build tree: default to data/ at the repository root.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target programs
	@mkdir -p data
	APP_RUNTIME_MODE="$${APP_RUNTIME_MODE:-desktop}" \
	APP_DB_PATH="$${APP_DB_PATH:-$(CURDIR)/data/norrin.db}" $(BUILD_DIR)/bin/server

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

dist:
	@scripts/setup build
	@cmake --preset dist >/dev/null
	@cmake --build build-dist -j $(JOBS) --target dist
	@ctest --test-dir build-dist --output-on-failure -L dist

bench: setup
	@bench/setup
	@cmake --preset bench >/dev/null && cmake --build build-bench -j $(JOBS)
	@bench/run

clean:
	rm -rf build build-debug build-asan build-bench build-dist build-fuzz
