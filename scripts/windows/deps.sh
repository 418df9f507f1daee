#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Windows libraries that Zelvo links against (qtbase, libsodium, GoogleTest) with MinGW-w64
# from Debian's own sources, once, into a cache outside the tree, and prints the prefix.
# The cache is keyed by the versions that go into it, so a new compiler or a new Qt builds a new one;
# a prefix counts only once its .complete mark is written, so an interrupted build is never reused.
# Usage: scripts/windows/deps.sh        (ZELVO_WINDOWS_DEPS overrides the cache folder)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
jobs=${DEPS_JOBS:-8}
root=${ZELVO_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/zelvo/windows-deps}
# Bump when the way the libraries are built changes, so that an older cache is not taken for it.
recipe=1

version() { dpkg-query -W -f='${Version}' "$1"; }
# The cross Qt must be the version of the host Qt whose tools (moc, rcc, uic) build for it.
qt_ver=$(version qt6-base-dev)
sodium_ver=$(version libsodium-dev)
gtest_ver=$(version googletest)
gcc_ver=$(version g++-mingw-w64-x86-64-posix)
key=$(printf 'qtbase-%s_sodium-%s_gtest-%s_mingw-%s_r%s' "$qt_ver" "$sodium_ver" "$gtest_ver" "$gcc_ver" \
    "$recipe" | tr -c 'A-Za-z0-9._\n-' '_')
prefix=$root/$key
mkdir -p "$root"

# One build at a time: a second run waits, then finds the finished prefix.
exec 9>"$root/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi
rm -rf "$prefix" "$root/work-$key"
work=$root/work-$key
mkdir -p "$prefix" "$work"
log=$work/build.log
echo "Building the Windows libraries into $prefix (log: $log)" >&2
trap 'echo "deps.sh: failed; the end of $log:" >&2; tail -n 40 "$log" >&2' ERR

# Debian's source packages, through a deb-src entry for bookworm main made once.
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
src_list=/etc/apt/sources.list.d/zelvo-deb-src.sources
if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q "^Version: $qt_ver\$"; then
    if [ ! -f "$src_list" ]; then
        printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' \
            'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
            $sudo tee "$src_list" >/dev/null
    fi
    $sudo apt-get update -qq >>"$log" 2>&1
fi
(cd "$work" && apt-get source -qq "qt6-base=$qt_ver" "libsodium=$sodium_ver") >>"$log" 2>&1

# The toolchain: the posix-thread MinGW compilers (std::thread), and nothing of the host's found,
# pkg-config's .pc files included.
sed -e "s|@PREFIX@|$prefix|g" "$here/toolchain.cmake.in" >"$prefix/toolchain.cmake"
host=x86_64-w64-mingw32

echo "  libsodium $sodium_ver" >&2
(
    cd "$work"/libsodium-*/
    [ -x configure ] || DO_NOT_UPDATE_CONFIG_SCRIPTS=1 ./autogen.sh
    ./configure --host=$host --prefix="$prefix" --disable-static CC=$host-gcc-posix
    make -j "$jobs"
    make install
) >>"$log" 2>&1

echo "  GoogleTest $gtest_ver" >&2
cmake -S /usr/src/googletest -B "$work/gtest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" >>"$log" 2>&1
cmake --build "$work/gtest" -j "$jobs" --target install >>"$log" 2>&1

echo "  qtbase $qt_ver (the longest part)" >&2
# Core, Gui, Widgets, Network and Test only; TLS through Schannel. Debian's tarball lacks wintab.
cmake -S "$(echo "$work"/qt6-base-*/)" -B "$work/qtbase" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_dbus=OFF \
    -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_zstd=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_doubleconversion=OFF >>"$log" 2>&1
cmake --build "$work/qtbase" -j "$jobs" >>"$log" 2>&1
cmake --install "$work/qtbase" >>"$log" 2>&1

cp "$log" "$prefix/build.log"
rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"
