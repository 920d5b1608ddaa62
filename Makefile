# make run: install, build, launch.  make test: install, build, every test suite.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all install configure build run test typecheck test-native test-ui test-fuzz test-e2e bench fuzz clean

all: build

install:
	./scripts/install-deps.sh

# Configures once, and again whenever BUILD_TYPE differs from the cached one.
configure: install
	@cached=$$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' $(BUILD_DIR)/CMakeCache.txt 2>/dev/null); \
	if [ ! -f $(BUILD_DIR)/build.ninja ] || [ "$$cached" != "$(BUILD_TYPE)" ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE); fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the application and its companion recorder: tests and benchmarks are
# built by `make test` and `make bench`. The speech model is fetched once into
# the per-user model folder; without it the app still starts.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ostrel sondrel
	@./scripts/fetch-model.sh $(BUILD_DIR) || true
	./$(BUILD_DIR)/ostrel

# Every suite runs even when one fails; a summary line per suite at the end.
test: build
	./scripts/run-test-suites.sh $(BUILD_DIR)

# tsc over the packages and the app, svelte-check over their components.
typecheck:
	npm run --silent typecheck

test-native:
	./scripts/run-native-tests.sh $(BUILD_DIR)

test-ui:
	npx vitest run

test-e2e:
	./scripts/run-e2e.sh $(BUILD_DIR)

bench: build
	./bench/run-all.sh $(BUILD_DIR)

# The libFuzzer targets (clang), FUZZ_SECONDS each (default 60).
fuzz:
	./scripts/install-deps.sh fuzz
	JOBS=$(JOBS) ./scripts/run-fuzz.sh build-fuzz

# `make test`'s share of it: the same build, each target run briefly, so a
# target that no longer links, or any finding, fails the suite. The model
# target's seeds alone take a quarter of a minute (each runs a recognition),
# so its mutations need the rest.
FUZZ_SMOKE_SECONDS ?= 30
test-fuzz:
	./scripts/install-deps.sh fuzz
	FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS) JOBS=$(JOBS) ./scripts/run-fuzz.sh build-fuzz

clean:
	rm -rf $(BUILD_DIR) apps/desktop/build
