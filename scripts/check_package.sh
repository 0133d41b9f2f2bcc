#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh and checks it as a user's system would
# receive it: the control fields and the dependencies that dpkg-shlibdeps found, the file list,
# the desktop entry and the AppStream metainfo (validators), the icons' sizes, the manual
# pages, lintian (no errors), the programs unpacked into a scratch root answering --version and
# --help with no display, and both programs on a fresh account (the bundled demo catalogue). Prints every failure and exits non-zero when any
# check fails.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! deb=$(bash scripts/package.sh); then
  echo "check_package: FAIL: scripts/package.sh could not build the package" >&2
  exit 1
fi
build=build/package

# lintian takes the longest of the checks, on one core: it runs while the others do.
lintian_output=$(mktemp)
lintian --fail-on error --display-info --show-overrides "$deb" > "$lintian_output" 2>&1 &
lintian=$!

# What the build was told: the version is project(VERSION), the id the metainfo's.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
app_id=$(cache_value LUMAVEX_APP_ID)
arch=$(dpkg --print-architecture)

failures=0
fail() {
  echo "check_package: FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "check_package: ok: $*"; }

if [ -z "$version" ] || [ -z "$app_id" ]; then
  echo "check_package: cannot read the version or the metainfo id from $build/CMakeCache.txt" >&2
  exit 1
fi

# The package's name and control fields.
[ "$(basename "$deb")" = "lumavex_${version}-1_${arch}.deb" ] \
  && pass "file name $(basename "$deb")" || fail "file name $(basename "$deb"), expected lumavex_${version}-1_${arch}.deb"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = lumavex ] && pass "Package" || fail "Package is '$(field Package)'"
[ "$(field Version)" = "${version}-1" ] && pass "Version ${version}-1" || fail "Version is '$(field Version)', expected ${version}-1"
[ "$(field Architecture)" = "$arch" ] && pass "Architecture" || fail "Architecture is '$(field Architecture)'"
for name in Section Maintainer Homepage Description; do
  [ -n "$(field "$name")" ] && pass "$name: $(field "$name" | head -n 1)" || fail "no $name field"
done
# dpkg-shlibdeps ran when the libraries the programs link appear with their versions.
depends=$(field Depends)
depended=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
missing=()
for library in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libcurl4 libpcre2-16-0 libzip4 libpng16-16 libjpeg62-turbo libsqlite3-0 qt6-qpa-plugins; do
  grep -Fxq "$library" <<<"$depended" || missing+=("$library")
done
[ "${#missing[@]}" -eq 0 ] && pass "Depends: $depends" || fail "Depends lacks ${missing[*]}: $depends"
# apt can satisfy every dependency on this system (a simulation: nothing is installed).
if messages=$(apt-get install --simulate --no-install-recommends "$(realpath "$deb")" 2>&1); then
  pass "apt-get install --simulate"
else
  fail "apt-get install --simulate: $messages"
fi

# The file list.
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
expected=(
  ./usr/bin/lumavex
  ./usr/bin/lumavex-cli
  ./usr/bin/lumavex-demo-site
  ./usr/share/applications/lumavex.desktop
  ./usr/share/icons/hicolor/scalable/apps/lumavex.svg
  "./usr/share/metainfo/${app_id}.metainfo.xml"
  ./usr/share/man/man1/lumavex.1.gz
  ./usr/share/man/man1/lumavex-cli.1.gz
  ./usr/share/man/man1/lumavex-demo-site.1.gz
  ./usr/share/doc/lumavex/copyright
  ./usr/share/doc/lumavex/changelog.Debian.gz
)
sizes=(16 32 48 64 128 256)
for size in "${sizes[@]}"; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/lumavex.png")
done
absent=0
for path in "${expected[@]}"; do
  grep -Fxq "$path" <<<"$contents" || { fail "the package lacks $path"; absent=$((absent + 1)); }
done
[ "$absent" -eq 0 ] && pass "the package holds the ${#expected[@]} expected files"

# Unpacked as dpkg would install it.
root=$(mktemp -d)
trap 'rm -rf "$root" "$lintian_output"' EXIT
dpkg-deb --extract "$deb" "$root"

desktop="$root/usr/share/applications/lumavex.desktop"
if messages=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$messages" ]; then
  pass "desktop-file-validate"
else
  fail "desktop-file-validate: $messages"
fi
metainfo="$root/usr/share/metainfo/${app_id}.metainfo.xml"
if messages=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
  pass "appstreamcli validate --no-net"
else
  fail "appstreamcli validate --no-net: $messages"
fi
# The whole tree: also finds the desktop entry that the metainfo names as its launchable.
if messages=$(appstreamcli validate-tree --no-net "$root" 2>&1); then
  pass "appstreamcli validate-tree --no-net"
else
  fail "appstreamcli validate-tree --no-net: $messages"
fi
grep -q "<release version=\"${version}\" date=\"[0-9-]*\"" "$metainfo" \
  && pass "the metainfo's release is ${version}" || fail "the metainfo has no release ${version}"
grep -q '<launchable type="desktop-id">lumavex.desktop</launchable>' "$metainfo" \
  && pass "the metainfo launches lumavex.desktop" || fail "the metainfo does not launch lumavex.desktop"

for size in "${sizes[@]}"; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/lumavex.png"
  file --brief "$png" | grep -q "^PNG image data, ${size} x ${size}," \
    && pass "icon ${size}x${size}" || fail "icon ${size}x${size}: $(file --brief "$png")"
done
svg="$root/usr/share/icons/hicolor/scalable/apps/lumavex.svg"
file --brief "$svg" | grep -q "SVG" && grep -q "<path " "$svg" \
  && pass "icon scalable (SVG)" || fail "icon scalable: $(file --brief "$svg")"

for page in lumavex lumavex-cli lumavex-demo-site; do
  th=$(zcat "$root/usr/share/man/man1/$page.1.gz" | grep -m1 '^\.TH' || true)
  grep -Eiq "^\.TH \"?${page}\"? \"?1\"? .*${version//./\\.}" <<<"$th" \
    && pass "manual page $page: $th" || fail "manual page $page: the title line '$th' lacks the section or version ${version}"
done

# The programs from the scratch root, with no display at all.
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
for program in lumavex lumavex-cli; do
  if output=$("${no_display[@]}" "$root/usr/bin/$program" --version) && [ "$output" = "$program $version" ]; then
    pass "$program --version: $output"
  else
    fail "$program --version printed '$output', expected '$program $version'"
  fi
  if output=$("${no_display[@]}" "$root/usr/bin/$program" --help 2>/dev/null) && grep -q -- '--site-root' <<<"$output"; then
    pass "$program --help"
  else
    fail "$program --help did not print its options"
  fi
done

# A fresh account: no settings file, no proxy. The command-line program lists the bundled demo
# catalogue, and the window program, started as the menu entry starts it, keeps running under a
# virtual X server (it serves the demo itself; nothing else is started).
fresh=$(mktemp -d)
trap 'rm -rf "$root" "$fresh" "$lintian_output"' EXIT
fresh_account=(env -u http_proxy -u https_proxy -u all_proxy HOME="$fresh" XDG_CONFIG_HOME="$fresh/config")
if output=$("${no_display[@]}" "${fresh_account[@]}" "$root/usr/bin/lumavex-cli" list 23 2>&1) \
  && [ "$(grep -c $'\t' <<<"$output")" -ge 10 ]; then
  pass "lumavex-cli list 23 on a fresh account: the bundled demo, $(wc -l <<<"$output") novels"
else
  fail "lumavex-cli list 23 on a fresh account: $output"
fi
grep -Fxq 'Exec=lumavex --settings' "$desktop" && grep -Fxq '[Desktop Action settings]' "$desktop" \
  && pass "the menu entry's settings action" || fail "the menu entry has no settings action running lumavex --settings"
menu_command=$(sed -n 's/^Exec=//p' "$desktop" | head -n 1)
if command -v xvfb-run >/dev/null; then
  status=0
  errors=$("${fresh_account[@]}" xvfb-run -a timeout 5 "$root/usr/bin/$menu_command" 2>&1 >/dev/null) || status=$?
  if [ "$status" -eq 124 ] && ! grep -q '^lumavex:' <<<"$errors"; then
    pass "$menu_command from the menu on a fresh account runs"
  else
    fail "$menu_command from the menu on a fresh account ended with $status: $errors"
  fi
fi

# lintian (started above): errors fail the check; warnings are shown.
if wait "$lintian"; then
  pass "lintian: no errors"
else
  fail "lintian reports errors"
fi
[ -s "$lintian_output" ] && cat "$lintian_output"
rm -f "$lintian_output"

if [ "$failures" -gt 0 ]; then
  echo "check_package: $failures check(s) failed for $deb" >&2
  exit 1
fi
echo "check_package: every check passed for $deb"
