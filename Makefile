# SPDX-License-Identifier: MIT
# Everything from a fresh Debian 12 machine in one command:
#   make demo   install what is missing, build both builds, run the main job
#   make test   install what is missing, build both builds, run every test
# `make native` and `make win32` build one; `make setup` only installs.
# `make win64` builds the 64-bit shell thumbnail provider.

JOBS ?= $(shell nproc)
NATIVE_DIR := build/native
WIN32_DIR := build/win32
WIN32_JBIG_DIR := build/win32-jbig
WIN64_DIR := build/win64
INSTALLER_DIR := build/installer
WINE_RUN := cmake/wine-run.sh

DEMO_DIR := build/demo

.PHONY: all setup native win32 win32-jbig test-win32-jbig test-repro win64 demo demo-run test test-native test-win32 test-win64 test-compare test-factory test-tumbler test-kde test-asan test-tsan fuzz bench bench-dll bench-dll-smoke bench-host bench-host-smoke package installer installer-run

all: native win32

setup:
	scripts/setup.sh

native: setup
	cmake --preset native
	cmake --build --preset native -j $(JOBS)

win32: setup
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

# The JBIG variant (GPL-2+ as a whole, for jbigkit) in a folder of its own.
# Its library sources and the libraries it shares with the default build
# are copied from there the first time.
win32-jbig: win32
	@[ -d $(WIN32_JBIG_DIR)/_deps ] || { mkdir -p $(WIN32_JBIG_DIR) && cp -a $(WIN32_DIR)/_deps $(WIN32_JBIG_DIR)/; }
	cmake --preset win32-jbig
	cmake --build --preset win32-jbig -j $(JOBS)

# Its codecs, its DLL against the native build over the whole catalogue
# (JBIG pages included), and its zip.
test-win32-jbig: win32-jbig
	$(WINE_RUN) $(WIN32_JBIG_DIR)/vellum_tests.exe --gtest_brief=1 --gtest_filter='CodecParity.*:FuzzFound.Jbig*'
	scripts/compare-builds.sh $(NATIVE_DIR) $(WIN32_JBIG_DIR)
	tests/package_check.sh $(WIN32_JBIG_DIR) $(WIN32_JBIG_DIR)/package-check $(WINE_RUN)

win64: setup
	cmake --preset win64
	cmake --build --preset win64 -j $(JOBS)

demo: native win32
	@$(MAKE) --no-print-directory demo-run

# The main job alone, on builds already made: a sample EPS from the fixture
# builder, decoded to BMP by the native library and by the DLL under Wine.
demo-run:
	@mkdir -p $(DEMO_DIR)
	$(NATIVE_DIR)/vellum_fixtures sample $(DEMO_DIR)/sample.eps
	$(NATIVE_DIR)/vellum info $(DEMO_DIR)/sample.eps
	$(NATIVE_DIR)/vellum decode $(DEMO_DIR)/sample.eps -o $(DEMO_DIR)/sample-native.bmp
	$(WINE_RUN) $(WIN32_DIR)/vellum.exe decode $(DEMO_DIR)/sample.eps -o $(DEMO_DIR)/sample-win32.bmp
	@cmp $(DEMO_DIR)/sample-native.bmp $(DEMO_DIR)/sample-win32.bmp
	@echo "The BMP is at $(DEMO_DIR)/sample-native.bmp (native) and $(DEMO_DIR)/sample-win32.bmp (vellum.dll under Wine); they are identical."

# Both builds' tests run even when the first fails; any failure fails make.
test: native win32 win64
	@status=0; \
	$(MAKE) --no-print-directory test-format || status=1; \
	$(MAKE) --no-print-directory test-native || status=1; \
	$(MAKE) --no-print-directory test-win32 || status=1; \
	$(MAKE) --no-print-directory test-win64 || status=1; \
	$(MAKE) --no-print-directory test-compare || status=1; \
	$(MAKE) --no-print-directory test-factory || status=1; \
	$(MAKE) --no-print-directory test-tumbler || status=1; \
	$(MAKE) --no-print-directory test-kde || status=1; \
	exit $$status

# Every source of ours as .clang-format has it.
.PHONY: test-format
test-format:
	git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

test-native:
	ctest --test-dir $(NATIVE_DIR) --output-on-failure -j $(JOBS)

test-win32:
	ctest --test-dir $(WIN32_DIR) --output-on-failure -j $(JOBS)

# The shell thumbnail provider under 64-bit Wine, against the native host's
# thumbnails, and the installer (built afresh from build/win32 and build/win64).
test-win64:
	ctest --test-dir $(WIN64_DIR) --output-on-failure -j $(JOBS)

# The product against the native build: the DLL under Wine decodes the
# native catalogue to the very same BMP files.
test-compare:
	scripts/compare-builds.sh $(NATIVE_DIR) $(WIN32_DIR)

# Reproducible builds: the shipped files built again in a folder whose path
# has nothing in common with build/'s (kept only when they differ) are the
# same bytes as those of build/native and build/win32.
test-repro: native win32
	JOBS=$(JOBS) scripts/repro-check.sh $(NATIVE_DIR) $(WIN32_DIR) "$$(mktemp -d /tmp/vellum-repro.XXXXXX)" --clean

# GNOME's thumbnail factory makes thumbnails with the installed vellum. It
# installs under /usr (the factory's sandbox shows nothing else): the native
# build with cmake --install into a throw-away prefix, or FACTORY_DEB=FILE.deb
# with apt-get. Skipped without root.
test-factory:
	@tests/thumbnail_factory_test.sh $(NATIVE_DIR) $(FACTORY_DEB); status=$$?; \
	[ $$status -eq 77 ] || exit $$status

# XFCE's thumbnail service, tumblerd in a private D-Bus session, makes
# thumbnails with the installed vellum, installed as for test-factory
# (FACTORY_DEB=FILE.deb or a throw-away prefix). Skipped without root.
test-tumbler:
	@tests/tumbler_test.sh $(NATIVE_DIR) $(FACTORY_DEB); status=$$?; \
	[ $$status -eq 77 ] || exit $$status

# KDE's thumbnails through KIO's PreviewJob, with the packages of `make
# package` installed (vellum, then vellum-kde). Skipped without root or
# without the packages; where others install too, run it under flock.
test-kde:
	@deb=$$(ls $(NATIVE_DIR)/vellum_*_amd64.deb 2>/dev/null); kde=$$(ls $(NATIVE_DIR)/vellum-kde_*_amd64.deb 2>/dev/null); \
	if [ -z "$$deb" ] || [ -z "$$kde" ]; then echo "test-kde: skipped, no packages (make package)"; exit 0; fi; \
	tests/kde_thumbnail_test.sh $(NATIVE_DIR) $$deb $$kde; status=$$?; \
	[ $$status -eq 77 ] || exit $$status

# The Debian package from the native build, the zip from the win32 build,
# the Explorer provider's zips and the Windows installer:
# $(NATIVE_DIR)/vellum_<version>_amd64.deb, $(WIN32_DIR)/vellum-<version>-win32.zip,
# $(WIN64_DIR)/vellum-shell-<version>-win64.zip, $(WIN32_DIR)/vellum-shell-<version>-x86.zip,
# $(INSTALLER_DIR)/vellum-<version>-setup.exe;
# and KDE's plug-in, $(NATIVE_DIR)/vellum-kde_<version>_amd64.deb, when it was built.
package: native win32 win64
	rm -f $(NATIVE_DIR)/vellum_*.deb $(NATIVE_DIR)/vellum-kde_*.deb $(WIN32_DIR)/vellum-*-win32.zip
	cmake --build $(NATIVE_DIR) --target package
	if [ -e $(NATIVE_DIR)/kde/vellumthumbnail.so ]; then cmake --build $(NATIVE_DIR) --target package-kde; fi
	cmake --build $(WIN32_DIR) --target package
	cmake --build $(WIN32_DIR) --target vellum_shell_zip
	cmake --build $(WIN64_DIR) --target vellum_shell_zip
	@$(MAKE) --no-print-directory installer-run

# The Windows installer (NSIS) from the win32 and win64 builds.
installer: win32 win64
	@$(MAKE) --no-print-directory installer-run

installer-run:
	packaging/windows/build_installer.sh $(WIN32_DIR) $(WIN64_DIR) $(INSTALLER_DIR)

# Every native test under AddressSanitizer and UndefinedBehaviorSanitizer.
# GCC 12's LeakSanitizer can crash in its own tracer at the exit of a process
# whose finished threads used the dynamic TLS of a dlopen'ed library (the
# host's batches), so that tracking is left off; a block held only through
# such TLS would then be reported as a leak, and the project keeps none there.
test-asan: setup
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ASAN_OPTIONS=intercept_tls_get_addr=0 ctest --test-dir build/asan --output-on-failure -j $(JOBS)

# Every native test under ThreadSanitizer, the decoders on eight threads at
# once among them. The package check is left out: it would see the
# sanitizer's runtime among the package's dependencies.
test-tsan: setup
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --test-dir build/tsan --output-on-failure -j $(JOBS) -E '^package_check$$'

# The fuzz target for FUZZ_SECONDS on FUZZ_JOBS processes; any crash, leak
# or sanitizer report fails.
FUZZ_SECONDS ?= 120
FUZZ_JOBS ?= 2
fuzz: setup
	scripts/fuzz.sh $(FUZZ_SECONDS) $(FUZZ_JOBS)

# The decode benchmark: builds the bench preset (Release, build/bench) and
# runs it; BENCH_ARGS go to scripts/bench.sh. Then the DLL under Wine
# against the native library (scripts/bench-dll.sh).
bench: native win32
	scripts/bench.sh $(BENCH_ARGS)
	scripts/bench-dll.sh $(NATIVE_DIR) $(WIN32_DIR)

bench-dll: native win32
	scripts/bench-dll.sh $(NATIVE_DIR) $(WIN32_DIR)

# One small page, once, so that CI keeps the DLL's benchmark working.
bench-dll-smoke:
	BENCH_DLL_SMOKE=1 scripts/bench-dll.sh $(NATIVE_DIR) $(WIN32_DIR)

# The whole-process benchmark of the host (scripts/bench-host.sh): thumbnails,
# a large decode and a batch against Ghostscript, ImageMagick and dd.
bench-host:
	scripts/bench-host.sh

# One round of each whole-process comparison on a batch of 20, so that CI
# keeps the benchmark working; its figures mean nothing.
bench-host-smoke:
	BENCH_RUNS=1 BENCH_BATCH_RUNS=1 BENCH_BATCH=20 BENCH_BASELINE= scripts/bench-host.sh
