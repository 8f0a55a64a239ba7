#!/usr/bin/env bash
# Runs the writer benchmark of this tree and of an earlier commit side by
# side, input by input, so that both meet the machine in the same state:
#
#   bash bench/against.sh COMMIT [BUILD]
#
# BUILD is this tree's Release build (default: build). The earlier commit
# is checked out into a temporary worktree and built with this tree's
# benchmark source, so both measure the same inputs.
set -euo pipefail
cd "$(dirname "$0")/.."

commit="${1:?usage: bench/against.sh COMMIT [BUILD]}"
build="${2:-build}"
work="$(mktemp -d)"
trap 'git worktree remove --force "$work/tree" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

git worktree add --detach "$work/tree" "$commit" >/dev/null 2>&1
cp bench/writer_bench.cpp "$work/tree/bench/writer_bench.cpp"
cmake -S "$work/tree" -B "$work/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" -j"$(nproc)" --target writer_bench tavlo-fonts >/dev/null
cmake --build "$build" -j"$(nproc)" --target writer_bench tavlo-fonts >/dev/null

inputs=("10 MB of prose" "with hyphens" "MB as one line" "100 MB" "Russian" "Polish" "Chinese" "Arabic" "Hindi" "Thai prose" "Thai as one line" "Korean")
printf '%-24s %46s %46s\n' "" "this tree" "$commit"
for input in "${inputs[@]}"; do
  now="$("$build/bench/writer_bench" "$work" "$input" | tail -n +2)"
  before="$("$work/build/bench/writer_bench" "$work" "$input" | tail -n +2)"
  [[ -z "$now" ]] && continue
  name="$(cut -c1-24 <<<"$now")"
  printf '%-24s %46s %46s\n' "$name" "$(cut -c25- <<<"$now" | xargs)" "$(cut -c25- <<<"$before" | xargs)"
done
