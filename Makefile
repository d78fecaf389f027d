# Two commands do everything on a fresh Debian 12 machine:
#   make run    installs what is missing, builds, starts the editor
#   make test   installs what is missing, builds, runs every test, then runs
#               them again under AddressSanitizer + UndefinedBehaviorSanitizer
#               (build-asan) and fuzzes each fuzz target a little (build-fuzz)
#   make fuzz   fuzzes each target FUZZ_SECONDS (default 300) seconds
#   make soak   drives the editor with SOAK_ACTIONS (default 10000) random
#               actions, seed SOAK_SEED (default the test's fixed one)
#   make interop  only the test that plays ondrelle-cli's files in a real
#               Flash player (Ruffle in headless Chromium)
#   make install  installs the build under PREFIX (default /usr/local), below
#               DESTDIR when given
#   make format   formats the C++ sources (.clang-format)
#   make package  builds the Debian package $(BUILD)/ondrelle_<version>_<arch>.deb
# CMake is the real build; this file only wraps it.

BUILD    ?= build
JOBS     ?= $(shell nproc)
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Every CI run fuzzes a little; `make fuzz` on its own fuzzes longer.
ifneq ($(filter test,$(MAKECMDGOALS)),)
FUZZ_SECONDS ?= 20
endif
FUZZ_SECONDS ?= 300
SOAK_ACTIONS ?= 10000
SOAK_SEED    ?=
PREFIX       ?= /usr/local
# CI builds with every warning an error; a developer's build only warns.
WERROR       ?= $(if $(CI),ON,OFF)
DESTDIR      ?=
# Node.js and npm for the real-player test. A Node.js of another origin that
# brings its own npm (and conflicts with Debian's npm package) is kept.
# Set before PACKAGES, which expands it at once.
NODE_PACKAGES := $(if $(shell command -v npm 2>/dev/null),,nodejs npm)
PACKAGES := cmake make g++ ninja-build pkg-config \
            libgtest-dev libgmock-dev libbenchmark-dev \
            qt6-base-dev qt6-qpa-plugins nlohmann-json3-dev \
            xvfb xauth xfonts-base fonts-dejavu-core fonts-liberation2 \
            qt6-translations-l10n libxcb1-dev libxcb-xinput-dev \
            openbox xfwm4 mutter iproute2 kwin-x11 kwin-style-breeze xwayland qt6-wayland libgl1-mesa-dri dbus-daemon \
            xdotool wmctrl x11-utils x11-xkb-utils at-spi2-core python3-pyatspi \
            clang clang-format libclang-rt-14-dev libfuzzer-14-dev \
            desktop-file-utils appstream dpkg-dev file groff-base lintian \
            chromium php-cli $(NODE_PACKAGES)

.PHONY: all deps configure build test sanitize fuzz soak interop run install package clean bench format

all: build

deps:
	@scripts/install-deps.sh $(PACKAGES)

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDRELLE_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory sanitize
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_SECONDS)

# Every test again with the sanitizers; any report fails, even from a test
# that expected its child program to fail.
sanitize: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDRELLE_SANITIZE=ON -DONDRELLE_WERROR=$(WERROR) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@scripts/sanitized-ctest.sh $(ASAN_BUILD) $(JOBS)

# libFuzzer needs clang; only the core and the fuzz targets are built there.
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DONDRELLE_WERROR=$(WERROR) \
	  -DONDRELLE_GUI=OFF -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The GUI soak, longer than in `make test`, headless and under Xvfb.
soak: build
	@cd $(BUILD) && ONDRELLE_SOAK_ACTIONS=$(SOAK_ACTIONS) ONDRELLE_SOAK_SEED=$(SOAK_SEED) \
	  ctest --output-on-failure -R '^editor_soak_test_'

# The real-player test alone; its npm packages go into $(BUILD)/interop.
interop: build
	@cd $(BUILD) && ctest --output-on-failure -R '^interop_'

run: build
	@if [ -x $(BUILD)/bin/ondrelle ]; then $(BUILD)/bin/ondrelle; \
	else echo "The editor is not built yet: only the core library and its tests exist."; fi

# Installs what is built; configures and builds first only when nothing is
# built yet, so that `make build` then `sudo make install` leaves the build
# tree the user's.
install:
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then $(MAKE) --no-print-directory build; fi
	@cmake --build $(BUILD) -j $(JOBS)
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: build
	@cmake --build $(BUILD) --target package

# The benchmarks, in a Release build of their own: the report of each, then
# our figures side by side with memcpy, Qt and PHP, the ratios and the
# targets. BENCH_CPUS (a taskset list, e.g. 4-7) pins them and every process
# they start to those processors. They install only what they build and run
# with: the compilers, Google Benchmark, Qt (a peer, and the editor's
# benchmark, offscreen, with its font), PHP and simdjson (peers), Xvfb (the
# start-up, timed as a desktop shows the window); GoogleTest because the
# build's configuration looks for it.
BENCH_CPUS ?=
BENCH_PACKAGES := cmake make g++ ninja-build pkg-config libgtest-dev libbenchmark-dev \
                  qt6-base-dev qt6-qpa-plugins libxcb1-dev libxcb-xinput-dev fonts-liberation2 php-cli libsimdjson-dev \
                  xvfb xauth
bench:
	@scripts/install-deps.sh $(BENCH_PACKAGES)
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS) --target benchmarks
	@for b in core_bench editor_bench shared_folder_bench; do \
	  if [ -x $(BUILD)-bench/bin/$$b ]; then \
	    QT_QPA_PLATFORM=offscreen $(if $(BENCH_CPUS),taskset -c $(BENCH_CPUS)) $(BUILD)-bench/bin/$$b || exit 1; \
	  fi; \
	done
	@env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" \
	  $(if $(BENCH_CPUS),taskset -c $(BENCH_CPUS)) $(BUILD)-bench/bin/startup_bench

# Formats the C++ sources as .clang-format says; make test checks it.
format:
	@scripts/install-deps.sh clang-format
	@scripts/format.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
