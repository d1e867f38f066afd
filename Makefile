# The two commands a newcomer needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build run test clean bench fuzz install package

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/korvetun $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# make install PREFIX=/usr DESTDIR=/tmp/stage: the binary, the man page, the
# completion and the documentation under DESTDIR/PREFIX.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# make package: a Debian package in $(BUILD), built by CPack.
package: build
	cd $(BUILD) && cpack -G DEB

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORVETUN_BENCH=ON -DKORVETUN_TESTS=OFF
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
