# Two entry points for people: `make run` and `make test`. Both install what is
# missing from Debian's packages first, then configure and build (Release, Ninja).

BUILD     ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
DEB_BUILD ?= build-deb
FUZZ_SECONDS ?= 30
# Only the fuzz targets need clang and its fuzzer runtime.
FUZZ_PACKAGES := clang libclang-rt-14-dev sqlite3
PACKAGES  := g++ cmake ninja-build qt6-base-dev qt6-svg-dev libgl-dev libsqlite3-dev libxxhash-dev xxhash libarchive-dev \
             libexiv2-dev libtag1-dev \
             xvfb xauth x11-utils openbox sqlite3 clang-format \
             bash-completion zsh fish
# What the benchmarks compare with: exiv2 the tool, bsdtar (libarchive-tools).
BENCH_PACKAGES := exiv2 libarchive-tools
# What `make deb` needs beyond the build: CPack's dependency scan and the checkers.
DEB_PACKAGES := dpkg-dev file desktop-file-utils appstream lintian
CMAKE_ARGS ?=
# Every core of the machine, for the builds and the test runs.
JOBS ?= $(shell nproc)

.PHONY: run test deps build asan asan-test fuzz fuzz-build format format-check bench screenshots wm-test deb deb-install clean

run: deps build
	$(BUILD)/bin/kadrix

test: deps build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

deps:
	@./tools/install-deps.sh $(PACKAGES)

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD) -j$(JOBS)

# The core and its tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKADRIX_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)

asan-test: asan
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(JOBS) -L core

# The libFuzzer targets (clang), each run FUZZ_SECONDS from its seeds in fuzz/corpus.
fuzz-build: deps
	@./tools/install-deps.sh $(FUZZ_PACKAGES)
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKADRIX_FUZZ=ON -DKADRIX_WIDGETS=OFF -DBUILD_TESTING=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_listing_import fuzz_pattern fuzz_settings \
	  fuzz_rtf_reader fuzz_marker fuzz_catalog_schema fuzz_catalog_reader fuzz_member_names

fuzz: fuzz-build
	./fuzz/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

bench: deps build
	@./tools/install-deps.sh $(BENCH_PACKAGES)
	./bench/run-bench.sh $(BUILD)

screenshots: deps build
	@./tools/install-deps.sh openbox
	./tools/screenshots.sh $(BUILD)

# The window tests that need a real window manager (Xvfb with openbox).
wm-test: deps build
	@./tools/install-deps.sh openbox
	./tools/window-manager-tests.sh $(BUILD)

# The Debian package in $(BUILD)/, checked with dpkg-deb, desktop-file-validate,
# appstreamcli and lintian; deb-install also installs and removes it (root).
deb: deps
	@./tools/install-deps.sh $(DEB_PACKAGES)
	./tools/build-deb.sh $(DEB_BUILD)

deb-install: deps
	@./tools/install-deps.sh $(DEB_PACKAGES)
	./tools/build-deb.sh --install $(DEB_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
