#!/usr/bin/env bash
# The bash completion, sourced as bash-completion sources it: it offers
# every option --help lists and no other, and the values it offers for an
# option are ones the program takes.
set -uo pipefail
program="$1"
source "$2"
fail=0

# What the completion offers for the command line "$@", the last word being
# completed, one a line, sorted.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _tavlo_pdf
    ((${#COMPREPLY[@]} > 0)) && printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect_same() {  # what, expected, got
    if [[ "$2" != "$3" ]]; then
        echo "$1: expected"; echo "$2"; echo "got"; echo "$3"; fail=1
    fi
}

usage="$("$program" --help)"
long="$(sed -nE 's/^  (-[a-z], |    )(--[a-z0-9-]+).*/\2/p' <<<"$usage" | sort)"
short="$(sed -nE 's/^  (-[a-z]), --.*/\1/p' <<<"$usage" | sort)"
[[ -n "$long" && -n "$short" ]] || { echo "no options read from --help"; exit 1; }
expect_same "long options" "$long" "$(offered tavlo-pdf --)"
for option in $short; do
    expect_same "short option $option" "$option" "$(offered tavlo-pdf "$option")"
done
expect_same "--output-d" "--output-dir" "$(offered tavlo-pdf --font courier --output-d)"

# The choices --help names, in "a, b (default) or c".
choices() {
    sed -nE "s/^      --$1 [A-Z]+ +//p" <<<"$usage" | sed 's/ (default)//; s/, /\n/g; s/ or /\n/' | sort
}
for option in font size rotation; do
    expect_same "--$option values" "$(choices "$option")" "$(offered tavlo-pdf "--$option" "")"
done

# Each value offered is taken (--help after it stops the program before
# any conversion, once every option has been read).
for option in font size rotation page columns tab-size; do
    values="$(offered tavlo-pdf "--$option" "")"
    [[ -n "$values" ]] || { echo "no values for --$option"; fail=1; }
    for value in $values; do
        "$program" "--$option" "$value" --help >/dev/null 2>&1 || {
            echo "--$option $value, offered, is refused"; fail=1
        }
    done
done
encodings="$(offered tavlo-pdf --encoding "")"
for name in auto WINDOWS-1251 SHIFT_JIS ISO-8859-2; do
    grep -qxF "$name" <<<"$encodings" || { echo "--encoding does not offer $name"; fail=1; }
done
for name in $(offered tavlo-pdf --encoding KOI8); do
    "$program" --encoding "$name" --help >/dev/null 2>&1 || {
        echo "--encoding $name, offered, is refused"; fail=1
    }
done
# Files after --output and for inputs, folders after --output-dir.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/folder"
touch "$work/file.txt"
expect_same "inputs" "$(printf '%s\n' "$work/file.txt" "$work/folder")" "$(offered tavlo-pdf "$work/")"
expect_same "--output-dir" "$work/folder" "$(offered tavlo-pdf --output-dir "$work/")"
expect_same "--title" "" "$(offered tavlo-pdf --title "")"
exit $fail
