#!/bin/bash
# The Debian package, built by CPack as `make package` builds it: its files
# are the installed tree under /usr, its dependencies name Qt 6 (from the
# binaries) and what the editor needs at run time, Debian's own checker finds
# neither an error nor a warning in it, its metainfo finds its desktop entry,
# and its programs run once unpacked.
. "$(dirname "$0")/testing.sh"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log" >&2
    fail "cpack"
    finish
}
debs=("$out"/ondrelle_"$version"_*.deb)
[ -f "${debs[0]}" ] || { fail "no ondrelle_${version}_*.deb"; finish; }
deb=${debs[0]}

same "package files" "$(expected_files | sed 's|^|/usr/|')" \
    "$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\.||' | LC_ALL=C sort)"
same "package name" "ondrelle" "$(dpkg-deb --field "$deb" Package)"
same "package version" "$version" "$(dpkg-deb --field "$deb" Version)"
same "package architecture" "$(dpkg --print-architecture)" "$(dpkg-deb --field "$deb" Architecture)"

depends=$(dpkg-deb --field "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
# From dpkg-shlibdeps: the Qt 6 libraries and the C++ runtime; then the
# packages the editor loads or uses at run time.
for package in libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6 libc6 \
               qt6-qpa-plugins qt6-wayland qt6-translations-l10n fonts-dejavu-core fonts-liberation2; do
    grep -qxF "$package" <<<"$names" || fail "Depends without $package: $depends"
done
grep -q '^libasan' <<<"$names" && fail "Depends on the sanitizer runtime: $depends"

# The licence in Debian's machine-readable form, the changelog, the lines of
# the description: what lintian checks, and the rest of the policy with them.
# Lintian leaves its own scratch files in TMPDIR: in ours, which goes.
mkdir "$out/tmp"
TMPDIR="$out/tmp" lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 || {
    grep -v 'root privileges' "$out/lintian.log" >&2
    fail "lintian"
}

dpkg-deb -x "$deb" "$out/root"
# The metainfo with the desktop entry it launches, as a software centre reads
# them from the unpacked tree.
appstreamcli validate-tree --no-net "$out/root" >"$out/tree.log" 2>&1 || {
    cat "$out/tree.log" >&2
    fail "appstreamcli validate-tree"
}
same "ondrelle-cli --version, unpacked" "ondrelle-cli $version" "$("$out/root/usr/bin/ondrelle-cli" --version)"
same "ondrelle --version, unpacked" "ondrelle $version" \
    "$(env -u DISPLAY -u WAYLAND_DISPLAY "$out/root/usr/bin/ondrelle" --version)"

finish
