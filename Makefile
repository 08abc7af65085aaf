# Entry points: `make test` (build everything and run all tests), `make build`, `make run`
# (build, then translate with the example program: `make run ARGS="de fr 'Guten Morgen.'"`), and
# `make fuzz` (build the fuzz targets with clang and libFuzzer and run each for FUZZ_SECONDS,
# FUZZ_JOBS at a time).
# `make test-sanitize` is `make test` under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer in SANITIZE_BUILD, failing also on a sanitizer report in the log.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_ARGS ?=
SANITIZE_BUILD ?= build-asan
SANITIZE_REPORTS := ERROR: (Address|Leak)Sanitizer|runtime error:
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: all deps configure build test test-sanitize run clean fuzz-deps fuzz-build fuzz

all: build

deps:
	@tools/install-packages.sh tools/debian-packages.txt

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: configure
	@tools/timed-build.sh $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# A report that does not stop its test (undefined behaviour is reported and execution goes on)
# still fails the run: CTest's log holds the output of every test.
test-sanitize:
	@$(MAKE) --no-print-directory test BUILD=$(SANITIZE_BUILD) \
	  CMAKE_ARGS="-DNVO_SANITIZE=address,undefined"
	@if grep -E "$(SANITIZE_REPORTS)" $(SANITIZE_BUILD)/Testing/Temporary/LastTest.log; then \
	  echo "sanitizer reports in $(SANITIZE_BUILD)/Testing/Temporary/LastTest.log"; exit 1; fi

# The example program keeps its demo packages and settings under $(BUILD)/nvo_translate_root.
run: build
	@$(BUILD)/tools/nvo_translate/nvo_translate --root $(BUILD)/nvo_translate_root $(ARGS)

fuzz-deps: deps
	@tools/install-packages.sh tools/debian-packages-fuzz.txt

# The fuzz build compiles every file on its own: the unity batches and the precompiled header
# are checked with GCC, the compiler of the ordinary build.
fuzz-build: fuzz-deps
	@test -f $(FUZZ_BUILD)/build.ninja || cmake -S . -B $(FUZZ_BUILD) -G Ninja -DNVO_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DNVO_UNITY=OFF -DNVO_PCH=OFF \
	  $(CMAKE_ARGS)
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target nvo_fuzzers

fuzz: fuzz-build
	@FUZZ_JOBS=$(FUZZ_JOBS) tools/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
