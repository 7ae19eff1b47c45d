# The two commands a new user needs: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Warnings are errors in the test run (and so in CI), not in a plain build.
WERROR ?= OFF
SANITIZE_DIR ?= build-sanitize

.PHONY: all deps configure build run test check-sanitize bench package format clean

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/CMakeCache.txt: | deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

configure: $(BUILD_DIR)/CMakeCache.txt
	@cmake -S . -B $(BUILD_DIR) -DQOVA_WERROR=$(WERROR) >/dev/null

build: deps configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@scripts/run-qova $(BUILD_DIR)

test: WERROR = ON
test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The core and end-to-end tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# in a build folder of their own and without the desktop program (Qt's own
# allocations would only add noise and build time). OpenSSL is built without
# frame pointers, so leak stacks are taken the slow way: only then do they reach
# our own frames, which the suppression file names.
check-sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DQOVA_SANITIZE=ON \
		-DQOVA_DESKTOP=OFF -DQOVA_WERROR=ON >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && \
		ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:fast_unwind_on_malloc=0 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0 \
		ctest --output-on-failure -j $(JOBS) -L 'core|e2e'

package: build
	@cd $(BUILD_DIR) && cpack -G DEB

bench: build
	@bench/run-all $(BUILD_DIR)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
