#!/bin/sh
# make-man-page.sh PROGRAM VERSION DATE "SEE_ALSO" OUTPUT
# Writes OUTPUT, the gzipped manual page (section 1) of PROGRAM made from its
# --help text; VERSION and DATE are the release's, SEE_ALSO names the related
# pages ("ondrelle-cli(1)").
set -eu
program=$1
version=$2
date=$3
see_also=$4
output=$5
name=$(basename "$program")
help=$("$program" --help)
printf '%s\n' "$help" |
    LC_ALL=C awk -v name="$name" -v section=1 -v version="$version" -v date="$date" \
        -v see_also="$see_also" -f "$(dirname "$0")/help-to-man.awk" > "$output.tmp"
gzip -9n < "$output.tmp" > "$output"
rm -f "$output.tmp"
