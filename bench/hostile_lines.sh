#!/usr/bin/env bash
# Lines made to stall a converter, each a single line of the given size:
#   bash bench/hostile_lines.sh [PROGRAM] [MEGABYTES...]
# For each kind of line and each size (default 1 and 2 MB) prints the user
# CPU time, the peak resident memory (GNU time) and the exit status of a
# conversion by PROGRAM (default build/app/tavlo-pdf), then the ratio of
# the time at the largest size to the time at the smallest. Time should
# grow with the size, not with its square, and memory stay small beside
# the line.
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build/app/tavlo-pdf}")"
shift || true
sizes=("$@")
((${#sizes[@]} > 0)) || sizes=(1 2)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One line of `kind`, at least `megabytes` MB.
makeline() {
  python3 - "$1" "$2" <<'PY'
import sys
kind, size = sys.argv[1], int(float(sys.argv[2]) * 1000000)
units = {
    # A base letter and nothing but combining marks after it.
    "marks": ("a", "\u0301\u0300\u0323\u0308"),
    # A hundred thousand marks on each base letter.
    "marks-per-base": (None, None),
    # Thai words without a space between them.
    "thai": ("", "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a\u0e1b\u0e23\u0e30\u0e40\u0e17\u0e28\u0e44\u0e17\u0e22\u0e20\u0e32\u0e29\u0e32"),
    # Embeddings and overrides opened and never closed, between letters.
    "bidi-controls": ("", "\u202b\u05d0\u202a b\u202e\u0627\u202d c "),
    # Arabic prose.
    "arabic": ("", "\u0627\u0644\u0639\u0631\u0628\u064a\u0629 \u0644\u063a\u0629 \u062c\u0645\u064a\u0644\u0629 "),
    # The widest character there is, again and again.
    "fdfd": ("", "\ufdfd"),
    # Tabs, and one character Windows-1252 lacks.
    "tabs": ("\u017c", "\t"),
}
if kind == "marks-per-base":
    out, block = [], "b" + "\u0301" * 100000
    while sum(len(x.encode()) for x in out) < size:
        out.append(block)
    text = "".join(out)
else:
    head, unit = units[kind]
    count = max(1, (size - len(head.encode())) // len(unit.encode()))
    text = head + unit * count
sys.stdout.write(text + "\n")
PY
}

kinds=(marks marks-per-base thai bidi-controls arabic fdfd tabs)
printf '%-16s %6s %10s %12s %6s\n' kind MB "user s" "peak MiB" status
for kind in "${kinds[@]}"; do
  first="" last=""
  for mb in "${sizes[@]}"; do
    makeline "$kind" "$mb" > "$work/in.txt"
    status=0
    /usr/bin/time -f '%U %M' -o "$work/time" "$program" -o "$work/out.pdf" "$work/in.txt" \
      2> /dev/null || status=$?
    read -r user kib < <(tail -n 1 "$work/time")
    printf '%-16s %6s %10s %12.1f %6s\n' "$kind" "$mb" "$user" "$(awk "BEGIN { print $kib / 1024 }")" "$status"
    [[ -n "$first" ]] || first="$user"
    last="$user"
  done
  if ((${#sizes[@]} > 1)); then
    printf '%-16s %6s %10.2f\n' "$kind" ratio "$(awk "BEGIN { print $last / ($first + 0.005) }")"
  fi
done

# How soon a conversion of each kind of line, 16 MB, ends after SIGTERM
# sent well inside the line.
printf '\n%-16s %14s %6s\n' kind "answered in ms" status
for kind in "${kinds[@]}"; do
  makeline "$kind" 16 > "$work/in.txt"
  "$program" -o "$work/out.pdf" "$work/in.txt" 2> /dev/null &
  pid=$!
  sleep 0.4
  sent=$(date +%s%N)
  kill -TERM "$pid" 2> /dev/null || true
  status=0
  wait "$pid" || status=$?
  printf '%-16s %14d %6s\n' "$kind" $((($(date +%s%N) - sent) / 1000000)) "$status"
done
