# Two commands matter: `make run` and `make test`. Each installs what is missing first.
BUILD_DIR ?= build
# ccache hits across clones of the repository in other folders.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
# Every compile reads a precompiled header; ccache caches those only with these relaxations
# (without them each compile is "uncacheable" and the cache never helps).
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
JOBS ?= $(shell nproc)
BUILD_TYPE ?= Release
CMAKE_FLAGS ?=
# The test seams (environment hooks only tests set) are honoured only by the build `make test`
# (and `make bench`) makes; `make`, `make build`, `make run` and `make serve` leave them out.
# Switching relinks kerno only.
TEST_SEAMS ?= OFF

.PHONY: all setup configure build run serve test bench clean

all: build

setup:
	@bash scripts/setup $(SETUP_FLAGS)

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKERNO_TEST_SEAMS=$(TEST_SEAMS) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# `make run` installs only what the program needs; `make test` adds the test tools.
run serve: SETUP_FLAGS := --run
run serve: TEST_SEAMS := OFF
test: TEST_SEAMS := ON
run: build
	@$(BUILD_DIR)/kerno

serve: build
	@$(BUILD_DIR)/kerno --serve

test: build
	@bash scripts/run-tests $(BUILD_DIR)

bench: setup
	@cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKERNO_BUILD_BENCH=ON -DKERNO_TEST_SEAMS=ON >/dev/null
	@cmake --build $(BUILD_DIR)-bench -j $(JOBS)
	@bash scripts/run-bench $(BUILD_DIR)-bench

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench
