#!/usr/bin/env bash
# Builds a release of Quillon from the git checkout this script is in: the
# Release quillon.exe (cross-built with mingw-w64), then in the output folder
# (dist/ by default) quillon-<version>-win64.zip, quillon-<version>-win64.msi
# and SHA256SUMS, and nothing else (an older release's files there go).
#
#   scripts/release.sh [--allow-dirty] [--out DIR] [--build-dir DIR] [--jobs N]
#
#   --allow-dirty   build from a tree with changes (uncommitted or untracked
#                   files); without it such a tree is refused. The build id
#                   then ends in -dirty, and the files' dates are still the
#                   commit's.
#   --out DIR       the output folder (default dist/ at the root)
#   --build-dir DIR the build folder (default build/release)
#   --jobs N        parallel compile jobs (default: the number of cores)
#
# Reproducible: two runs from one commit give byte-identical exe, zip and MSI.
# The link writes no time stamp, no build folder name reaches the exe, every
# file in the zip and the MSI's cabinet is dated at the commit time (or
# SOURCE_DATE_EPOCH when set), and the MSI's product code comes from the
# version, its package code from the version, that time and the build id, and
# its summary dates are that time.
#
# Signing: with QUILLON_SIGN_PFX (a PKCS#12 file) and QUILLON_SIGN_PASSWORD_FILE
# (a file holding its password) set, osslsigncode signs the exe (SHA-256)
# before it is packed and the MSI after it is made; the password is read from
# the file by osslsigncode, never printed nor put on a command line. With
# QUILLON_SIGN_TIMESTAMP_URL set too, the signatures are time-stamped by that
# server; without it, their signing time is the commit time, so signed runs
# are reproducible too. Without the two variables the files are unsigned and
# the script says so.
#
# QUILLON_RELEASE_VERSION stands in for the VERSION file's release number
# (the tests build a second version from one checkout with it).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOLS="$ROOT/packaging/release_tools.py"
allow_dirty=0
out="$ROOT/dist"
build="$ROOT/build/release"
jobs="$(nproc)"

fail() {
    echo "release.sh: $*" >&2
    exit 1
}

while (($#)); do
    case "$1" in
        --allow-dirty) allow_dirty=1 ;;
        --out) out="${2:?--out needs a folder}"; shift ;;
        --build-dir) build="${2:?--build-dir needs a folder}"; shift ;;
        --jobs) jobs="${2:?--jobs needs a number}"; shift ;;
        *) fail "unknown option $1 (options: --allow-dirty, --out DIR, --build-dir DIR, --jobs N)" ;;
    esac
    shift
done

for tool in git cmake x86_64-w64-mingw32-g++-posix wixl msibuild msiinfo python3 sha256sum; do
    command -v "$tool" >/dev/null || fail "$tool is missing; run scripts/install-deps.sh"
done
faketime_lib="$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1 || true)"
[[ -n "$faketime_lib" ]] || fail "libfaketime is missing; run scripts/install-deps.sh"

# --- the tree -----------------------------------------------------------------
git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    fail "$ROOT is not a git checkout; a release is built from one (its commit names the build)"
changes="$(git -C "$ROOT" status --porcelain --untracked-files=normal)"
if [[ -n "$changes" && "$allow_dirty" == 0 ]]; then
    echo "$changes" | head -n 10 >&2
    fail "the tree has changes (listed above); commit or stash them, or pass --allow-dirty to build from it anyway"
fi

version="${QUILLON_RELEASE_VERSION:-$(head -n 1 "$ROOT/VERSION" | tr -d '[:space:]')}"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the release number must be MAJOR.MINOR.PATCH, not '$version'"
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct)}"
[[ "$epoch" =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH must be seconds since 1970, not '$epoch'"

# --- signing ------------------------------------------------------------------
sign=0
if [[ -n "${QUILLON_SIGN_PFX:-}" || -n "${QUILLON_SIGN_PASSWORD_FILE:-}" ]]; then
    [[ -n "${QUILLON_SIGN_PFX:-}" && -n "${QUILLON_SIGN_PASSWORD_FILE:-}" ]] ||
        fail "signing needs both QUILLON_SIGN_PFX and QUILLON_SIGN_PASSWORD_FILE"
    [[ -r "$QUILLON_SIGN_PFX" ]] || fail "cannot read QUILLON_SIGN_PFX $QUILLON_SIGN_PFX"
    [[ -r "$QUILLON_SIGN_PASSWORD_FILE" ]] || fail "cannot read QUILLON_SIGN_PASSWORD_FILE $QUILLON_SIGN_PASSWORD_FILE"
    command -v osslsigncode >/dev/null || fail "osslsigncode is missing; run scripts/install-deps.sh"
    sign=1
fi

sign_file() {  # input, output
    local args=(sign -pkcs12 "$QUILLON_SIGN_PFX" -readpass "$QUILLON_SIGN_PASSWORD_FILE" -h sha256
        -n "Quillon" -in "$1" -out "$2")
    if [[ -n "${QUILLON_SIGN_TIMESTAMP_URL:-}" ]]; then
        args+=(-ts "$QUILLON_SIGN_TIMESTAMP_URL")
    else
        args+=(-time "$epoch")
    fi
    osslsigncode "${args[@]}" >"$build/sign.log" 2>&1 || {
        cat "$build/sign.log" >&2
        fail "signing $(basename "$2") failed"
    }
}

# --- the exe --------------------------------------------------------------------
mkdir -p "$build"
build="$(cd "$build" && pwd)"
cmake -S "$ROOT" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUILLON_VERSION_OVERRIDE="${QUILLON_RELEASE_VERSION:-}" \
    -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$ROOT/= -ffile-prefix-map=$build/=" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,--no-insert-timestamp" >"$build/configure.log" 2>&1 || {
    cat "$build/configure.log" >&2
    fail "configuring the build failed"
}
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || {
    tail -n 40 "$build/build.log" >&2
    fail "building quillon.exe failed (the whole log: $build/build.log)"
}
[[ "$(python3 "$TOOLS" pe-stamp "$build/quillon.exe")" == 0 ]] ||
    fail "$build/quillon.exe carries a link time stamp; it would not be reproducible"
# Padded to a whole number of 8-byte words, as a signature would pad it, so
# that the signed exe with its signature removed is this exe again.
exe="$build/quillon-release.exe"
python3 "$TOOLS" pad-exe "$build/quillon.exe" "$exe"
build_id="$(sed -n 's/^#define QUILLON_BUILD_ID "\(.*\)"$/\1/p' "$build/generated/quillon_version.h")"
echo "release.sh: Quillon $version ($build_id), files dated $(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S') UTC"

# --- what the zip and the MSI hold ---------------------------------------------------
stage="$build/stage"
rm -rf "$stage"
mkdir -p "$stage/docs" "$stage/examples/batch"
if ((sign)); then
    sign_file "$exe" "$stage/quillon.exe"
else
    cp "$exe" "$stage/quillon.exe"
fi
cp "$ROOT/README.md" "$stage/README.md"
cp "$ROOT/docs/manual.md" "$stage/docs/manual.md"
cp "$ROOT/examples/quillon-complete.ini" "$stage/examples/quillon-complete.ini"
cp "$ROOT"/examples/batch/*.bat "$stage/examples/batch/"
find "$stage" -exec touch -h -d "@$epoch" {} +

name="quillon-$version-win64"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -f "$out"/quillon-*-win64.zip "$out"/quillon-*-win64.msi "$out/SHA256SUMS"

python3 "$TOOLS" zip "$out/$name.zip" "$epoch" "$name" "$stage"

# --- the MSI ---------------------------------------------------------------------
# wixl and msibuild date the summary information with the clock: both run at
# the commit time (libfaketime), in UTC.
at_commit_time() {
    TZ=UTC FAKETIME="$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" LD_PRELOAD="$faketime_lib" "$@"
}
product_code="$(python3 "$TOOLS" guid product "$version")"
package_code="$(python3 "$TOOLS" guid package "$version" "$epoch" "$build_id")"
msi="$build/$name.msi"
rm -f "$msi"
(cd "$stage" && at_commit_time wixl -a x64 -D Version="$version" -D ProductCode="$product_code" \
    -o "$msi" "$ROOT/packaging/quillon.wxs") >"$build/wixl.log" 2>&1 || {
    cat "$build/wixl.log" >&2
    fail "wixl failed"
}
# What wixl cannot say (see packaging/quillon.wxs), and the package code.
secure="$(msiinfo export "$msi" Property | sed -n 's/^SecureCustomProperties\t\(.*\)$/\1/p' | tr -d '\r')"
at_commit_time msibuild "$msi" \
    -q "UPDATE \`Component\` SET \`Condition\` = 'STARTATLOGON = \"1\" OR REMOVE ~= \"ALL\"' WHERE \`Component\` = 'RunAtLogon'" \
    -q "UPDATE \`Shortcut\` SET \`Target\` = '[#QuillonExe]' WHERE \`Shortcut\` = 'StartMenuShortcut'" \
    -q "UPDATE \`Property\` SET \`Value\` = '${secure:+$secure;}SETTINGS;STARTATLOGON' WHERE \`Property\` = 'SecureCustomProperties'" \
    -s "Quillon" "Quillon" "x64;1033" "$package_code" || fail "msibuild could not finish $msi"
if ((sign)); then
    sign_file "$msi" "$out/$name.msi"
else
    cp "$msi" "$out/$name.msi"
fi

(cd "$out" && sha256sum "$name.zip" "$name.msi" >SHA256SUMS)
if ((sign)); then
    echo "release.sh: signed the exe and the MSI with $(basename "$QUILLON_SIGN_PFX")${QUILLON_SIGN_TIMESTAMP_URL:+, time-stamped by $QUILLON_SIGN_TIMESTAMP_URL}"
else
    echo "release.sh: unsigned (set QUILLON_SIGN_PFX and QUILLON_SIGN_PASSWORD_FILE to sign)"
fi
echo "release.sh: wrote $out/$name.zip, $out/$name.msi and $out/SHA256SUMS"
