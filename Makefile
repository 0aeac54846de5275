# The two commands users need: `make run` and `make test`. Both install what is missing first.
PRESET ?= release
BUILD_DIR := $(if $(filter release,$(PRESET)),build,build-$(PRESET))
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: setup configure build run test bench clean

setup:
	@scripts/setup

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Desktop mode (even inside a development container), and the user's data never lives in the
# build tree: default to data/ at the repository root.
run: build
	@mkdir -p data
	APP_RUNTIME_MODE="$${APP_RUNTIME_MODE:-desktop}" \
	APP_DB_PATH="$${APP_DB_PATH:-$(CURDIR)/data/norrin.db}" $(BUILD_DIR)/bin/server

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: setup
	@cmake --preset bench >/dev/null && cmake --build build-bench -j $(JOBS)
	@bench/run

clean:
	rm -rf build build-debug build-asan build-bench
