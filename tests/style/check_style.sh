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
    # single-shot functor, say), which are not ours to change.
    status=0
    here="$(pwd)"
    for file in "${sources[@]}"; do
      [[ "$file" == *.cpp ]] || continue  # headers are checked through them
      findings="$(clang-tidy-14 --quiet -p "$build" "$file" 2>/dev/null |
        grep -E "^($here/)?(app|bench|tests|ui|writer)/[^:]+:[0-9]+:[0-9]+: (warning|error):" || true)"
      if [[ -n "$findings" ]]; then
        echo "$findings"
        status=1
      fi
    done
    exit $status
    ;;
  *)
    echo "usage: check_style.sh format | tidy BUILD_DIR" >&2
    exit 2
    ;;
esac
