# Two commands do everything on a fresh Debian 12 machine:
#   make run    installs what is missing, builds, starts the editor
#   make test   installs what is missing, builds, runs every test
# CMake is the real build; this file only wraps it.

BUILD    ?= build
JOBS     ?= $(shell nproc)
PACKAGES := cmake make g++ ninja-build pkg-config \
            libgtest-dev libgmock-dev libbenchmark-dev \
            qt6-base-dev qt6-qpa-plugins nlohmann-json3-dev \
            xvfb xauth xfonts-base fonts-dejavu-core \
            clang libclang-rt-14-dev libfuzzer-14-dev

.PHONY: all deps configure build test run clean

all: build

deps:
	@scripts/install-deps.sh $(PACKAGES)

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@if [ -x $(BUILD)/bin/ondrelle ]; then $(BUILD)/bin/ondrelle; \
	else echo "The editor is not built yet: only the core library and its tests exist."; fi

clean:
	rm -rf $(BUILD)
