#!/usr/bin/env bash
# Batches converted one input at a time and several at a time:
#   bash bench/batch.sh [PROGRAM] [ROUNDS]
# Generates 2,000 small files of prose (about 1 to 6 KB each), 20 files of
# 5 MB of English prose and 20 files of 5 MB of English with some Polish
# lines (fonts of the system, embedded), then converts each batch with
# PROGRAM (default build/app/tavlo-pdf) into a folder of its own, with
# -j 1 and with the default (one input per processor core). Prints the best
# wall time of ROUNDS runs (default 3, after one run to warm the caches),
# the exit status, and the speed-up of the default over -j 1. The files go
# to a new folder under TMPDIR (default /tmp), on the disk the outputs are
# flushed to.
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build/app/tavlo-pdf}")"
rounds="${2:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import os, random
random.seed(2026)
words = ("the a converter writes page of text and every line is wrapped quickly "
         "report log results morning evening table number printer paper margin "
         "letter font size document window script folder output input").split()
polish = ("Zażółć gęślą jaźń, pchnąć w tę łódź jeża lub ośm skrzyń fig; "
          "żółty wąż źle śpi, a łania ćwiczy w ciszy nad rzeką.")
def sentence():
    n = random.randint(6, 16)
    return " ".join(random.choice(words) for _ in range(n)).capitalize() + "."
def prose(size, polishevery=0):
    lines, total = [], 0
    while total < size:
        if polishevery and len(lines) % polishevery == 0:
            line = polish
        else:
            line = " ".join(sentence() for _ in range(random.randint(1, 3)))
        lines.append(line)
        total += len(line.encode()) + 1
    return "\n".join(lines) + "\n"
for kind in ("small", "large", "mixed"):
    os.makedirs(kind)
for i in range(2000):
    with open(f"small/f{i:04}.txt", "w") as f:
        f.write(prose(random.randint(1000, 6000)))
english = prose(5 * 1000 * 1000)
mixed = prose(5 * 1000 * 1000, polishevery=10)
for i in range(20):
    with open(f"large/f{i:02}.txt", "w") as f:
        f.write(english)
    with open(f"mixed/f{i:02}.txt", "w") as f:
        f.write(mixed)
PY

# Runs the batch of `kind` with `jobs` (none for the default) into
# out-kind/; prints the wall time in microseconds, then the exit status.
runbatch() {
  local kind="$1" start end status=0
  shift
  mkdir -p "out-$kind"
  start=$(date +%s%N)
  "$program" "$@" --output-dir "out-$kind" "$kind"/*.txt 2>>errors || status=$?
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $status"
}
best() {
  local kind="$1" shortest="" status time
  shift
  runbatch "$kind" "$@" > /dev/null
  for ((r = 0; r < rounds; r++)); do
    read -r time status < <(runbatch "$kind" "$@")
    if [[ -z "$shortest" || "$time" -lt "$shortest" ]]; then shortest="$time"; fi
  done
  echo "$shortest $status"
}

echo "processor cores: $(nproc); best of $rounds runs"
for kind in small large mixed; do
  case "$kind" in
    small) label="2,000 small files" ;;
    large) label="20 files of 5 MB, English" ;;
    mixed) label="20 files of 5 MB, English and Polish" ;;
  esac
  read -r one onestatus < <(best "$kind" -j 1)
  read -r all allstatus < <(best "$kind")
  awk -v l="$label" -v a="$one" -v b="$all" -v s="$onestatus" -v t="$allstatus" 'BEGIN {
    printf "%s: -j 1 %.2f s (status %d), default %.2f s (status %d), speed-up %.2f\n",
           l, a / 1e6, s, b / 1e6, t, a / b }'
done
if [[ -s errors ]]; then
  echo "messages (first 5):"
  sort errors | uniq -c | sort -rn | head -5
fi
