# Everything from a fresh Debian 12 machine in one command:
#   make demo   install what is missing, build both builds, run the main job
#   make test   install what is missing, build both builds, run every test
# `make native` and `make win32` build one; `make setup` only installs.

JOBS ?= $(shell nproc)
NATIVE_DIR := build/native
WIN32_DIR := build/win32
WINE_RUN := cmake/wine-run.sh

# The main job: the arguments `make demo` hands to each build's host.
DEMO_ARGS ?= plugin

.PHONY: all setup native win32 demo demo-run test test-native test-win32

all: native win32

setup:
	scripts/setup.sh

native: setup
	cmake --preset native
	cmake --build --preset native -j $(JOBS)

win32: setup
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

demo: native win32
	@$(MAKE) --no-print-directory demo-run

# The main job alone, on builds already made.
demo-run:
	@echo "== native: $(NATIVE_DIR)/vellum $(DEMO_ARGS)"
	$(NATIVE_DIR)/vellum $(DEMO_ARGS)
	@echo "== win32 under Wine: $(WIN32_DIR)/vellum.exe $(DEMO_ARGS)"
	$(WINE_RUN) $(WIN32_DIR)/vellum.exe $(DEMO_ARGS)

# Both builds' tests run even when the first fails; any failure fails make.
test: native win32
	@status=0; \
	$(MAKE) --no-print-directory test-native || status=1; \
	$(MAKE) --no-print-directory test-win32 || status=1; \
	exit $$status

test-native:
	ctest --test-dir $(NATIVE_DIR) --output-on-failure -j $(JOBS)

test-win32:
	ctest --test-dir $(WIN32_DIR) --output-on-failure -j $(JOBS)
