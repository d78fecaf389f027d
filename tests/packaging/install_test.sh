#!/bin/bash
# `make install` with PREFIX and DESTDIR: exactly the expected files under
# DESTDIR/PREFIX and nothing elsewhere; the desktop entry and the metainfo
# pass the desktop's validators; the icons have their sizes; the manual pages
# render without a warning and say everything --help says; the installed
# programs run from the install tree.
. "$(dirname "$0")/testing.sh"

dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
prefix=/opt/ondrelle-essai
make -s -C "$source" install BUILD="$build" JOBS=1 PREFIX="$prefix" DESTDIR="$dest" >/dev/null
root=$dest$prefix

same "installed files" "$(expected_files | sed "s|^|$prefix/|")" \
    "$(cd "$dest" && find . -type f | sed 's|^\.||' | LC_ALL=C sort)"

desktop=$root/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
for line in "Name=Ondrelle" "Exec=ondrelle %f" "Icon=$id" "Categories=Development;" "Terminal=false" \
            "Type=Application"; do
    grep -qxF "$line" "$desktop" || fail "desktop entry without $line"
done
grep -q '^GenericName=Éditeur' "$desktop" || fail "desktop entry: GenericName not French"
# *.flv and video/x-flv are Flash video on every desktop: the editor claims
# no file type, and is still offered by "Open with".
grep -q '^MimeType=' "$desktop" && fail "desktop entry claims file types"

metainfo=$root/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" >/dev/null || {
    appstreamcli validate --no-net "$metainfo" >&2
    fail "appstreamcli validate $metainfo"
}
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo: no launchable"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "metainfo: no release $version"
grep -q '<screenshot type="default">' "$metainfo" || fail "metainfo: no screenshot"

for size in 16 22 24 32 48 64 128 256; do
    icon=$root/share/icons/hicolor/${size}x${size}/apps/$id.png
    file -b "$icon" | grep -q "^PNG image data, $size x $size," || fail "icon $size: $(file -b "$icon")"
done

for program in ondrelle ondrelle-cli; do
    check_man_page "$root/share/man/man1/$program.1.gz" "$program" "$("$root/bin/$program" --help)"
done

# The installed programs, from the install tree.
same "ondrelle-cli --version" "ondrelle-cli $version" "$("$root/bin/ondrelle-cli" --version)"
same "ondrelle --version" "ondrelle $version" "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/ondrelle" --version)"
json='{"collections": [{"name": "fruits", "values": ["pomme", "poire"]}],
       "simpleNames": ["titre"], "simpleValues": ["Bonjour à tous"]}'
"$root/bin/ondrelle-cli" build - "$dest/exemple.flv" <<<"$json" || fail "installed ondrelle-cli build"
same "file written by the installed ondrelle-cli" "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous" \
    "$(cat "$dest/exemple.flv")"
same "installed ondrelle-cli check" "identique (66 octets)" "$("$root/bin/ondrelle-cli" check "$dest/exemple.flv")"

finish
