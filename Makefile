# Two commands do the whole set-up on a fresh Debian 12 machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test bench build setup configure fuzz screenshot

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The program and what it runs only: the tests are built by `make test`.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quellorin
	$(BUILD)/quellorin

# A target that runs the build's programs through a script (the tests, the benchmarks, the window
# test) depends on `build`, which builds every one of them; one that runs a single program builds
# that one first (tests/docs/makefile_test.cpp holds every target to this).
test: build
	@scripts/test $(BUILD)

bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@scripts/bench $(BUILD)

# The fuzz targets (tests/fuzz), FUZZ_SECONDS each (`make test` runs them 30 s each).
FUZZ_SECONDS ?= 600
fuzz: setup
	@scripts/fuzz $(FUZZ_SECONDS)

# The README's picture: the window test that takes it (the servers screen with a running server),
# then its copy into docs/.
screenshot: build
	@tests/gui/under_xvfb.sh $(BUILD)/tests/test_gui --gtest_filter=EmbeddedPage.RunningServerPictureTour
	cp $(BUILD)/test-artifacts/window.png docs/window.png
