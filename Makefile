# The front door: `make test` and `make demo` work on a fresh Debian machine.
# The demo needs what configures the build (libssl-dev: the cache's SHA-256)
# and jq, which its tools use; the tests also run the example tools in python3
# and node, load the HTML report in chromium (driven by playwright-core, which
# tests/browser/package-lock.json pins), and bench/ needs the benchmark
# library and hyperfine; the cluster tests start a one-node Slurm cluster
# (its controller, node daemon, clients and munge).
DEMO_PACKAGES := cmake ninja-build g++ nlohmann-json3-dev libssl-dev libgtest-dev libgmock-dev jq
PACKAGES := $(DEMO_PACKAGES) clang libbenchmark-dev hyperfine python3 nodejs chromium \
	slurmctld slurmd slurm-client munge
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps demo-deps configure build browser-deps test demo clean

all: build

# install-missing: installs those of the packages $(1) that are not installed yet.
define install-missing
@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	  else \
	    echo "Missing packages. Please run:"; \
	    echo "  sudo apt-get update && sudo apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi
endef

deps:
	$(call install-missing,$(PACKAGES))

demo-deps:
	$(call install-missing,$(DEMO_PACKAGES))

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: deps
	$(CONFIGURE)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The browser tests' driver, exactly as the lockfile pins it.
browser-deps: deps
	cd tests/browser && npm ci --no-audit --no-fund

test: build browser-deps
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The demo builds only the tandor binary, in a build folder of its own made
# for a first build's speed: one compile per library (a unity build), -O1 and
# no debug information. That is about a quarter of the compile time of the
# test build's binary, which `make test` builds in $(BUILD) as usual.
DEMO_BUILD ?= build-demo

demo: demo-deps
	cmake -S . -B $(DEMO_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 \
	  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 $(CMAKE_FLAGS)
	cmake --build $(DEMO_BUILD) -j $(JOBS) --target tandor
	./examples/run-demo $(DEMO_BUILD)/src/frontend/tandor

clean:
	rm -rf $(BUILD) build-*
