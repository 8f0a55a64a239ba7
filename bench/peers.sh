#!/usr/bin/env bash
# Converts the same generated prose with this program and with what a Linux
# user would pick instead, and prints wall time, CPU time, peak memory and
# output size, each also as a ratio to this program. Run by hand:
#
#   bash bench/peers.sh [path/to/tavlo-pdf]     (default: build/app/tavlo-pdf)
#
# Peers, where installed: enscript piped to ps2pdf, paps piped to ps2pdf
# (1 MB only: it takes about a minute per megabyte), and cat as the floor.
# Every tool gets Times-Roman (Times) 10 points on letter paper where it has
# the option. Peak memory is that of the largest process of a pipeline.
# Needs GNU time (Debian's package "time").
set -euo pipefail
cd "$(dirname "$0")/.."

tavlo="${1:-build/app/tavlo-pdf}"
[[ -x "$tavlo" ]] || { echo "no program at $tavlo: build it first" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "needs GNU time: apt-get install time" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Prose of plain words, sentences and paragraphs, the same every run.
makeprose() {
  awk -v bytes="$1" 'BEGIN {
    split("the of and to in is that for it as with was on be by this are from " \
          "at or an which have not were but all they their can one has been more " \
          "converter document page line text letter printer paper margin report " \
          "evening morning river window garden measure simple careful", w, " ")
    n = length(w); seed = 12345; size = 0; line = ""
    while (size < bytes) {
      seed = (seed * 1103515245 + 12345) % 2147483648
      word = w[int(seed / 65536) % n + 1]
      if (line == "") word = toupper(substr(word, 1, 1)) substr(word, 2)
      line = line (line == "" ? "" : " ") word
      if (length(line) > 60 + seed % 30) {
        line = line "."
        print line; size += length(line) + 1; line = ""
        if (seed % 7 == 0) { print ""; size += 1 }
      }
    }
  }'
}

measure() {  # name, output file, command...
  local name="$1" out="$2"
  shift 2
  local timing="$work/time" start end
  start=$(date +%s%N)
  /usr/bin/time -f "%U %S %M" -o "$timing" "$@" >/dev/null 2>"$work/err" || {
    echo "$name failed: $(tail -3 "$work/err")" >&2
    return 1
  }
  end=$(date +%s%N)
  read -r user sys rss <"$timing"
  local size
  size=$(stat -c %s "$out")
  # GNU time counts CPU in hundredths of a second.
  awk -v n="$name" -v w="$(((end - start) / 1000))" -v u="$user" -v s="$sys" -v r="$rss" \
    -v z="$size" 'BEGIN { printf "%s %.6f %.2f %d %d\n", n, w / 1e6, u + s, r, z }'

}

report() {  # input size label, then lines "name wall cpu rss size"
  local label="$1"
  awk -v label="$label" '
    { name[NR] = $1; wall[NR] = $2; cpu[NR] = $3; rss[NR] = $4; size[NR] = $5 }
    END {
      printf "\n%s of prose\n", label
      printf "| %-22s | %16s | %16s | %18s | %18s |\n", "tool", "wall", "CPU", "peak memory", "output"
      printf "|%s|%s|%s|%s|%s|\n", "------------------------", "------------------", \
             "------------------", "--------------------", "--------------------"
      for (i = 1; i <= NR; ++i) {
        # CPU below the hundredth GNU time can see counts as 0.01 s.
        c1 = cpu[1] > 0 ? cpu[1] : 0.01
        printf "| %-22s | %7.3f s %6.1fx | %7.2f s %6.1fx | %8.1f MiB %6.2fx | %8.2f MB %6.2fx |\n", \
          name[i], wall[i], wall[i] / wall[1], cpu[i], (cpu[i] > 0 ? cpu[i] : 0.01) / c1, \
          rss[i] / 1024, rss[i] / rss[1], size[i] / 1e6, size[i] / size[1]
      }
    }'
}

have() { command -v "$1" >/dev/null; }

echo "Peers side by side, $(date -u +%Y-%m-%d), $(nproc) cores; ratios are to tavlo-pdf."
for megabytes in 1 10; do
  input="$work/prose-${megabytes}mb.txt"
  makeprose $((megabytes * 1000000)) >"$input"
  {
    measure tavlo-pdf "$work/tavlo.pdf" "$tavlo" -o "$work/tavlo.pdf" "$input"
    if have enscript && have ps2pdf; then
      measure "enscript+ps2pdf" "$work/enscript.pdf" bash -c \
        'enscript -q -B -f Times-Roman10 -M Letter -p - "$1" | ps2pdf -sPAPERSIZE=letter - "$2"' \
        _ "$input" "$work/enscript.pdf"
    fi
    if [[ $megabytes -eq 1 ]] && have paps && have ps2pdf; then
      measure "paps+ps2pdf" "$work/paps.pdf" bash -c \
        'paps --font="Times 10" --paper=letter "$1" | ps2pdf -sPAPERSIZE=letter - "$2"' \
        _ "$input" "$work/paps.pdf"
    fi
    measure "cat" "$work/cat.txt" bash -c 'cat "$1" >"$2"' _ "$input" "$work/cat.txt"
  } | report "$megabytes MB"
done
