# Top-level entry points; see README.md.
SHELL := /bin/bash
# The build's parallelism: `make test JOBS=4`.
JOBS  := $(shell nproc)
# The builds' nested makes do not announce each directory.
MAKEFLAGS += --no-print-directory
TEST_DIR  := build/test
TSAN_DIR  := build/tsan
RUN_DIR   := build/run
BENCH_DIR := build/bench
FUZZ_DIR  := build/fuzz

.PHONY: deps build test tsan run bench fuzz clean

deps:
	@tools/deps/install.sh

build:
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DPHONE_SANITIZE=ON \
	    -DCMAKE_C_FLAGS="-O1 -fno-omit-frame-pointer" -DCMAKE_CXX_FLAGS="-O1 -fno-omit-frame-pointer"
	cmake --build $(TEST_DIR) -j $(JOBS)

# Every test in the ASan+UBSan tree, then the tests labelled threads in the ThreadSanitizer tree.
test: deps
	@start=$$(date +%s); \
	$(MAKE) --no-print-directory build && \
	ctest --test-dir $(TEST_DIR) -j $(JOBS) --output-on-failure --timeout 600; \
	status=$$?; \
	$(MAKE) --no-print-directory tsan || status=1; \
	echo "make test: $$(( $$(date +%s) - start )) s"; exit $$status

# build/tsan: only the test programs labelled threads (and what they run), under ThreadSanitizer.
tsan:
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DPHONE_SANITIZE=thread \
	    -DCMAKE_C_FLAGS="-O1 -fno-omit-frame-pointer" -DCMAKE_CXX_FLAGS="-O1 -fno-omit-frame-pointer"
	cmake --build $(TSAN_DIR) -j $(JOBS) --target phone_threads_tests
	ctest --test-dir $(TSAN_DIR) -L threads -j $(JOBS) --output-on-failure --timeout 600

# In a terminal the launcher runs as a job of its own (bash -m), so Ctrl-C reaches it and not
# make: it stops what it started and the target ends with status 0.
run: deps
	cmake -S . -B $(RUN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPHONE_BUILD_TESTS=OFF
	cmake --build $(RUN_DIR) -j $(JOBS)
	@if [[ -t 0 ]]; then bash -m -c 'demo/launcher.sh $(RUN_DIR)'; else demo/launcher.sh $(RUN_DIR); fi

bench: deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DPHONE_BUILD_TESTS=OFF -DPHONE_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS) --target run_benchmarks

fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=Debug -DPHONE_SANITIZE=ON -DPHONE_FUZZ=ON \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_DIR) -j $(JOBS)

clean:
	rm -rf build
