.PHONY: run test bench fuzz ci

# Installs the Debian packages the desk needs, builds it and starts it.
run:
	bash scripts/run.sh

# Installs, builds and runs every test (starting a private audio server and display).
test:
	bash scripts/test.sh

# Builds and runs the benchmarks (build/bench/results.json, build/bench/views-results.json).
bench:
	bash scripts/bench.sh

# Builds the libFuzzer targets with clang and runs each for a minute (FUZZ_SECONDS to change).
fuzz:
	bash scripts/fuzz.sh

ci:
	bash .ci/run
