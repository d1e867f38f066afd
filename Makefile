# The two commands a newcomer needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build run test clean bench fuzz install package

all: build

# The generated Makefile, not the cache, says a configure has succeeded; a
# configure that fails takes its cache with it, so that the next make starts
# afresh (with the compiler or the packages installed since).
CONFIGURE = cmake -S . -B $(BUILD) $(CMAKE_FLAGS) || { rm -rf $(BUILD)/CMakeCache.txt $(BUILD)/CMakeFiles; exit 1; }

$(BUILD)/Makefile:
	$(CONFIGURE)

# The program alone: it needs no test framework.
build: $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target korvetun

run: build
	$(BUILD)/korvetun $(ARGS)

# Configures again (so that packages installed since are found), stops with
# the install line when something the tests need is missing, then builds and
# runs everything.
test:
	$(CONFIGURE)
	@if [ -s $(BUILD)/missing-test-packages.txt ]; then \
	  echo "The tests need packages that are missing; install them with:"; \
	  echo "  $$(cat $(BUILD)/missing-test-packages.txt)"; \
	  exit 1; \
	fi
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# make install PREFIX=/usr DESTDIR=/tmp/stage: the binary, the man page, the
# completion and the documentation under DESTDIR/PREFIX.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# make package: a Debian package in $(BUILD), built by CPack.
package: build
	cd $(BUILD) && cpack -G DEB

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVETUN_BENCH=ON -DKORVETUN_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	python3 bench/display_rate.py build-bench/korvetun
	python3 bench/transfer_rate.py build-bench/korvetun
	python3 bench/host_costs.py build-bench/korvetun
	python3 bench/log_and_upload.py build-bench/korvetun

fuzz:
	CXX=clang++ cmake -S . -B build-fuzz -DKORVETUN_FUZZ=ON -DKORVETUN_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD) build-bench build-fuzz
