#!/usr/bin/env bash
# Checks the C++ sources against .clang-format and .clang-tidy.
#
#   bash tests/style/check_style.sh format
#   bash tests/style/check_style.sh tidy BUILD_DIR   (a tree configured with
#                                   -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
#
# Prints each finding and exits 1 when there is any.
set -uo pipefail
cd "$(dirname "$0")/../.."

what="${1:-}"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null ||
  find app bench tests ui writer -name '*.cpp' -o -name '*.h')

case "$what" in
  format)
    clang-format-14 --dry-run --Werror "${sources[@]}"
    ;;
  tidy)
    build="${2:?usage: check_style.sh tidy BUILD_DIR}"
    # Only findings located in the project's own files count: the static
    # analyser also reports paths that end inside Qt's headers (QTimer's
    # single-shot functor, say), which are not ours to change. The files
    # are checked in parallel, as many at once as the machine has cores;
    # headers are checked through the files that include them.
    here="$(pwd)"
    findings="$(printf '%s\0' "${sources[@]}" | grep -z '\.cpp$' |
      xargs -0 -n 1 -P "$(nproc)" sh -c '
        clang-tidy-14 --quiet -p "$1" "$3" 2>/dev/null |
          grep -E "^($2/)?(app|bench|tests|ui|writer)/[^:]+:[0-9]+:[0-9]+: (warning|error):"
        exit 0' tidy "$build" "$here")"
    if [[ -n "$findings" ]]; then
      echo "$findings"
      exit 1
    fi
    exit 0
    ;;
  *)
    echo "usage: check_style.sh format | tidy BUILD_DIR" >&2
    exit 2
    ;;
esac
