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

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failure(s)" >&2
        exit 1
    fi
    echo "all checks passed"
}
