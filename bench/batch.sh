#!/usr/bin/env bash
# Batches converted one input at a time and several at a time:
#   bash bench/batch.sh [PROGRAM] [ROUNDS]
# Generates 2,000 small files of prose (about 1 to 6 KB each), 20 files of
# 5 MB of English prose and 20 files of 5 MB of English with some Polish
# lines (fonts of the system, embedded), then converts each batch with
# PROGRAM (default build/app/tavlo-pdf) into a folder of its own, with
# -j 1 and with the default (one more input than the processor cores), in
# turn.
# Prints the best wall time of ROUNDS runs of each (default 3, after one
# run of each to warm the caches), the exit status, and the speed-up of the
# default over -j 1, best against best and the median over the rounds of a
# run of each; before them,
# how much faster two CPU-bound processes at once run than one after the
# other on the machine as it is, for the scale of the rest. The files go
# to a new folder under TMPDIR (default /tmp), on the disk the outputs are
# flushed to; TMPDIR=/dev/shm leaves the disk out.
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
# Runs the batch of `kind` with -j 1 and with the default in turn, a run
# of each to warm the caches and then `rounds` of each, so that both meet
# the same moments of other work on the machine; prints every time and
# status, one run a line.
rounds_of() {
  local kind="$1" r
  runbatch "$kind" -j 1 > /dev/null
  runbatch "$kind" > /dev/null
  for ((r = 0; r < rounds; r++)); do
    echo "one $(runbatch "$kind" -j 1)"
    echo "all $(runbatch "$kind")"
  done
}

# What the machine gives two processes at once now (other work shares the
# cores): one sha256sum of 200 MB against two at the same time.
head -c 200000000 /dev/zero > zeros
sha256sum zeros > /dev/null
start=$(date +%s%N)
sha256sum zeros > /dev/null
middle=$(date +%s%N)
sha256sum zeros > /dev/null &
sha256sum zeros > /dev/null
wait
end=$(date +%s%N)
rm zeros
awk -v a="$((middle - start))" -v b="$((end - middle))" 'BEGIN {
  printf "machine: one sha256sum %.2f s, two at once %.2f s, speed-up of two at once %.2f\n",
         a / 1e9, b / 1e9, 2 * a / b }'
echo "processor cores: $(nproc); load average $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds"
for kind in small large mixed; do
  case "$kind" in
    small) label="2,000 small files" ;;
    large) label="20 files of 5 MB, English" ;;
    mixed) label="20 files of 5 MB, English and Polish" ;;
  esac
  rounds_of "$kind" | awk -v l="$label" '
    { time[$1, ++n[$1]] = $2 / 1e6; status[$1] = status[$1] == "" || status[$1] == $3 ? $3 : "mixed" }
    END {
      for (k = 1; k <= n["one"]; k++) {
        if (k == 1 || time["one", k] < one) one = time["one", k]
        if (k == 1 || time["all", k] < all) all = time["all", k]
        ratio[k] = time["one", k] / time["all", k]
      }
      # The median of the rounds ratios, each round a run of each.
      for (i = 1; i <= n["one"]; i++) for (j = i + 1; j <= n["one"]; j++)
        if (ratio[j] < ratio[i]) { t = ratio[i]; ratio[i] = ratio[j]; ratio[j] = t }
      m = n["one"]
      median = m % 2 ? ratio[(m + 1) / 2] : (ratio[m / 2] + ratio[m / 2 + 1]) / 2
      printf "%s: -j 1 %.2f s (status %s), default %.2f s (status %s), speed-up %.2f (best against best), %.2f (median of the rounds)\n",
             l, one, status["one"], all, status["all"], one / all, median
    }'
done
# Where each thread's time goes in one more run of each batch with the
# default: on a processor, waiting for one (other work on the machine), and
# neither (asleep: the disk, fsync, a lock), from the kernel's schedstat.
echo "threads of a run with the default (on a processor / waiting for one / asleep):"
for kind in small large; do
  python3 - "$program" "$kind" <<'PY'
import glob, subprocess, sys, time
program, kind = sys.argv[1], sys.argv[2]
inputs = sorted(glob.glob(f"{kind}/*.txt"))
start = time.monotonic()
run = subprocess.Popen([program, "--output-dir", f"out-{kind}"] + inputs)
last = {}
while run.poll() is None:
    for task in glob.glob(f"/proc/{run.pid}/task/*"):
        try:
            with open(task + "/schedstat") as f:
                last[int(task.rsplit("/", 1)[1])] = [int(x) for x in f.read().split()[:2]]
        except OSError:
            pass
    time.sleep(0.002)
wall = time.monotonic() - start
shown = []
for tid, (oncpu, waiting) in sorted(last.items()):
    asleep = max(0.0, wall - (oncpu + waiting) / 1e9)
    shown.append(f"{oncpu / 1e9:.2f}/{waiting / 1e9:.2f}/{asleep:.2f} s")
print(f"  {kind}: wall {wall:.2f} s; first thread {shown[0]}; workers " + ", ".join(shown[1:]))
PY
done
if [[ -s errors ]]; then
  echo "messages (first 5):"
  sort errors | uniq -c | sort -rn | head -5
fi
