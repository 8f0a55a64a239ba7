#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds the program and then either converts
# the sample text or runs the whole test suite.
#
#   bash build.sh sample   writes examples/sample.pdf and prints its path
#   bash build.sh test     runs every test through ctest
#
# Installs what is missing with apt-get (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")"

mode="${1:-}"
if [[ "$mode" != sample && "$mode" != test ]]; then
  echo "usage: bash build.sh sample|test" >&2
  exit 2
fi

packages=(
  g++ cmake make pkg-config dpkg-dev
  qt6-base-dev libxcb1-dev
  # Text outside Windows-1252: the font module's libraries and the fonts
  # it draws with.
  libharfbuzz-dev libfontconfig-dev libfribidi-dev libicu-dev libdeflate-dev zlib1g-dev
  fonts-liberation2 fonts-dejavu-core fonts-droid-fallback fonts-nanum fonts-symbola
  # Faces for Hebrew and Arabic, and for the scripts the fonts above lack
  # (Devanagari, Bengali, Tamil, Thai, ...), found through fontconfig; each
  # script in the style of the chosen font, and a monospaced face that
  # places accents on letters without a precomposed form.
  fonts-noto-core fonts-noto-mono
  # The encoding detector --encoding auto loads.
  libuchardet0
  # The sRGB colour profile an archival document (--pdfa) embeds.
  icc-profiles-free
  libgtest-dev libgmock-dev
  qpdf poppler-utils
  locales xvfb xauth time
  qt6-translations-l10n
)
if [[ "$mode" == test ]]; then
  # The sanitizer builds (ThreadSanitizer's run time is in
  # libclang-rt-14-dev too) and fuzzing, and the readers the documents are
  # checked with.
  packages+=(clang-14 libclang-rt-14-dev mupdf-tools ghostscript)
  # HarfBuzz's own shaper, hb-shape, to compare the glyphs drawn with.
  packages+=(libharfbuzz-bin)
  # strace holds the program inside a system call, so that a signal reaches
  # it there.
  packages+=(strace)
  # The style checks.
  packages+=(clang-format-14 clang-tidy-14)
  # The window checked on a real X server as a person meets it: a window
  # manager, a dark colour scheme through qt6ct, keys typed with xdotool.
  packages+=(openbox qt6ct xdotool)
  # ... and read as a screen reader reads it, through AT-SPI on a session
  # bus of its own.
  packages+=(at-spi2-core dbus-daemon python3-pyatspi)
  # pdf.js runs on Node.js; Debian's only where the machine has none.
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    packages+=(nodejs npm)
  fi
fi

as_root() {
  if [[ "$(id -u)" -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}" >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
fi

# The tests run the program as an ordinary user too, for what only root may
# do (replace another user's file, read anything).
if [[ "$mode" == test ]] && ! id -u tavlo-tester >/dev/null 2>&1; then
  as_root useradd --system --no-create-home --shell /usr/sbin/nologin tavlo-tester
fi

# The tests convert under a German locale, whose decimal point is a comma.
if [[ "$mode" == test ]] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  as_root sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >&2
fi

# The tests build with every warning an error, so a new one fails them.
werror=OFF
[[ "$mode" == test ]] && werror=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTAVLO_WERROR=$werror >&2

if [[ "$mode" == sample ]]; then
  # Only what the sample needs: the program, its font module and its
  # window program.
  cmake --build build -j"$(nproc)" --target tavlo-pdf tavlo-fonts tavlo-pdf-window >&2
  ./build/app/tavlo-pdf examples/sample.txt
  echo "$(pwd)/examples/sample.pdf"
  exit 0
fi

cmake --build build -j"$(nproc)" >&2
(cd tests/readers && npm ci --no-audit --no-fund --loglevel=error >&2)
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 600)

# The same tests again with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, its own build tree), with the fuzz target: its corpus and a short
# fuzzing pass with a fixed seed. The package and style checks need no
# second run.
# Its settings are the "sanitize" presets of CMakePresets.json.
cmake --preset sanitize >&2
cmake --build --preset sanitize -j"$(nproc)" >&2
ctest --preset sanitize -j"$(nproc)"

# Conversions on several threads at once under ThreadSanitizer, which needs
# a build of its own: only that test and what it converts with (the writer,
# the font module) are built, and only it runs. Its settings are the
# "thread" presets.
cmake --preset thread >&2
cmake --build --preset thread -j"$(nproc)" >&2
ctest --preset thread
