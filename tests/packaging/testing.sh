# What the packaging tests share; sourced. Sets build, source, id, version
# from the arguments every test takes: BUILD_DIR SOURCE_DIR APP_ID VERSION.
set -euo pipefail
build=$1
source=$2
id=$3
version=$4
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The files installed, relative to the prefix, sorted.
expected_files() {
    {
        echo bin/ondrelle
        echo bin/ondrelle-cli
        echo "share/applications/$id.desktop"
        echo "share/metainfo/$id.metainfo.xml"
        echo share/man/man1/ondrelle.1.gz
        echo share/man/man1/ondrelle-cli.1.gz
        echo share/doc/ondrelle/copyright
        echo share/doc/ondrelle/changelog.gz
        for size in 16 22 24 32 48 64 128 256; do
            echo "share/icons/hicolor/${size}x${size}/apps/$id.png"
        done
    } | LC_ALL=C sort
}

# Fails unless the two texts are the same, showing the difference.
same() {
    local what=$1 expected=$2 actual=$3
    if [ "$expected" != "$actual" ]; then
        fail "$what"
        diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") >&2 || true
    fi
}

# The words of a text, in order, without the punctuation a page drops.
words() { tr -s ' \n' '\n\n' | grep -v -e '^Usage$' -e '^:$' | sed 's/:$//' | grep -v '^$' || true; }

# check_man_page PAGE.gz NAME HELP: the page renders without a warning, has
# its NAME line, and says every word of HELP in the same order.
check_man_page() {
    local page=$1 name=$2 help=$3 warnings rendered missing
    warnings=$(zcat "$page" | preconv -e UTF-8 | groff -man -Tutf8 -ww -z 2>&1 || echo "groff failed")
    same "$name.1 renders without warnings" "" "$warnings"
    rendered=$(zcat "$page" | preconv -e UTF-8 | groff -man -Tutf8 -P-cbou 2>/dev/null)
    grep -q "^ *$name  *-  *[a-zé]" <<<"$rendered" || fail "$name.1: no NAME line"
    missing=$(awk 'NR == FNR { page[++n] = $0; next }
                   { while (i < n && page[i + 1] != $0) i++; if (i == n) { print; exit } i++ }' \
                  <(words <<<"$rendered") <(words <<<"$help"))
    same "$name.1 says all that --help says (first word missing shown)" "" "$missing"
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failure(s)" >&2
        exit 1
    fi
    echo "all checks passed"
}
