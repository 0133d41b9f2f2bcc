#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the program need, and the
# locale that the number tests run under. Skips what is already there. Run as root.
set -euo pipefail

# What the build needs: compilers, the libraries' headers, and the programs CMake's configure
# step looks for.
build_packages=(
  build-essential cmake ninja-build pkg-config binutils
  mold                    # a linker that links the sanitized programs in a fraction of the time
  clang-14 libclang-rt-14-dev   # libFuzzer for the fuzz targets
  qt6-base-dev            # the windows (Qt Widgets)
  libcurl4-openssl-dev    # page requests, pictures, file transfers
  libpcre2-dev            # regular expressions (16-bit, UTF, JIT)
  libicu-dev              # code page 936 and other character sets
  libcpp-httplib-dev      # HTTP server of the tests and of the demo site
  libgtest-dev libgmock-dev libbenchmark-dev
  libxtst-dev libx11-dev  # real X input (XTest) in the GUI tests
  libatspi2.0-dev         # screen-reader tests: a listener registered as a screen reader registers one
  libcli11-dev            # lumavex-cli: command-line arguments
  nlohmann-json3-dev      # lumavex-cli: JSON output
  libtomlplusplus-dev     # the settings file both programs read and write (header only here)
  libarchive-dev          # lumavex-cli: checking and unpacking downloaded archives
  libsqlite3-dev          # the download library both front ends share (SQLite, WAL)
  libssl-dev              # the download library: SHA-256 of complete files (libcrypto)
  libbz2-dev              # tests: bzip2 entries of the hand-written zips (archive bombs)
  libzip-dev              # the book module: the EPUB's zip container (mimetype stored first, no extra fields)
  libpng-dev              # the book module: a PNG cover decoded to its end before it goes into a book
  libjpeg62-turbo-dev     # the book module: a JPEG cover decoded to its end before it goes into a book
  libexpat1-dev           # the tests and the EPUB fuzz target: reading the books' XML back
  libqrencode-dev         # the shelf window: the QR code of the shared shelf's address
  desktop-file-utils      # the tests and the package: the menu entry's validator
  help2man                # the manual pages, which the configure step looks for
)

# What the tests, the package's checks, the benchmarks and the program need besides.
other_packages=(
  locales                 # de_DE.UTF-8 for the locale-independence tests
  fonts-wqy-microhei      # Chinese glyphs on screen
  xvfb xauth              # a virtual X server: real-input GUI tests, the program without a display
  dbus-daemon dbus-bin at-spi2-core   # screen-reader tests: a session bus, the accessibility bus and its registry
  util-linux              # tests: unshare, for a small tmpfs of a test's own (skipped where not allowed)
  epubcheck               # the tests: every kind of book the module makes must pass the EPUB checker (brings Java)
  curl                    # benchmarks: the baseline the downloads are measured against (downloader_bench, transfer_cpu_bench)
  nginx                   # benchmarks: a real server terminating TLS 1.3 before the demo site (latency_bench), and serving files (downloader_bench); each starts its own on loopback
  python3-feedparser      # the tests: one of the two OPDS client libraries that read the shelf server's catalogue back
  appstream lintian dpkg-dev file   # install checks and the Debian package
)

#   setup.sh          everything
#   setup.sh --build  what the build needs
#   setup.sh --rest   the rest, after a --build call: the test command installs it while the
#                     build runs
# The package lists are fetched once: by the call that finds anything missing of everything
# (--build looks at both groups), not again by --rest.
part=${1:-all}
case "$part" in
  all) install=("${build_packages[@]}" "${other_packages[@]}"); lists_for=("${install[@]}") ;;
  --build) install=("${build_packages[@]}"); lists_for=("${build_packages[@]}" "${other_packages[@]}") ;;
  --rest) install=("${other_packages[@]}"); lists_for=() ;;
  *) echo "usage: setup.sh [--build | --rest]" >&2; exit 2 ;;
esac

# The packages of the arguments that are not installed, a line each. One query for all of
# them: the scripts run this at each start, and a query per package takes seconds.
missing_of() {
  local installed package
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null \
    | awk '$NF == "installed" && $(NF-1) == "ok" { sub(/:.*/, "", $1); print $1 }' || true)
  for package in "$@"; do
    grep -qxF "$package" <<<"$installed" || echo "$package"
  done
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if [ "${#lists_for[@]}" -gt 0 ] && [ -n "$(missing_of "${lists_for[@]}")" ]; then
  as_root apt-get update
fi
mapfile -t missing < <(missing_of "${install[@]}")
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  unpack=()
  if [ "${CI:-}" = "true" ]; then
    # A CI machine is thrown away after the run: dpkg need not wait for each unpacked file to
    # reach the disk, and the manual pages' index need not be rebuilt.
    unpack=(-o Dpkg::Options::=--force-unsafe-io)
    as_root rm -f /var/lib/man-db/auto-update
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${unpack[@]}" "${missing[@]}"
fi

[ "$part" = --build ] && exit 0

if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "setup: generating the de_DE.UTF-8 locale"
  as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen
fi

# The other OPDS client library of the shelf server's tests (npm): scripts/setup_test_clients.sh,
# which the test command runs beside the build.
