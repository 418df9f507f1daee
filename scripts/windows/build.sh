#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# make windows: the Windows build, cross-compiled with MinGW-w64 and tested under Wine.
#  1. the Debian packages (scripts/setup.sh build windows), and the Windows libraries, built once into
#     ~/.cache/zelvo/windows-deps (scripts/windows/deps.sh);
#  2. zelvo.exe, zelvo-cli.exe and the tests in build-windows/, all programs and their DLLs in bin/;
#  3. build-windows/zelvo-windows-x64.zip, the portable copy;
#  4. the tests under Wine: the core and CLI tests through CTest, then zelvo.exe unpacked from the zip on an
#     X desktop and the Linux and Windows zelvo-cli reading each other's notebooks.
# Env: JOBS (6), BUILD_WINDOWS (build-windows), BUILD (the Linux build with zelvo-cli, build).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=${JOBS:-6}
out=${BUILD_WINDOWS:-build-windows}
linux_build=${BUILD:-build}
step() { printf '== %s\n' "$*"; }

scripts/setup.sh build windows
step "Windows libraries"
prefix=$(scripts/windows/deps.sh)

step "Cross-building in $out"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ ! -f "$out/CMakeCache.txt" ]; then
    cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_WERROR=ON \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$root/$out/bin" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/windows/wine-run.sh" "${launcher[@]}" >/dev/null
fi

# Beside the programs: the DLLs they load and the Qt plugins, as in the portable copy; there before the
# build, which runs a tool of its own.
bin=$out/bin
mkdir -p "$bin"
mingw_dlls=(libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll libssp-0.dll)
for dll in "${mingw_dlls[@]}"; do
    cp -u "$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")" "$bin/"
done
cp -u "$prefix"/bin/Qt6{Core,Gui,Widgets,Network,Test}.dll "$prefix"/bin/libsodium-23.dll "$bin/"
for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll; do
    mkdir -p "$bin/$(dirname "$plugin")"
    cp -u "$prefix/plugins/$plugin" "$bin/$plugin"
done
cmake --build "$out" -j "$jobs" -- --quiet

step "Portable copy"
stage=$out/stage/Zelvo
rm -rf "$out/stage"
mkdir -p "$stage/LICENSES"
cp "$bin"/zelvo.exe "$bin"/zelvo-cli.exe "$stage/"
for dll in "${mingw_dlls[@]}" Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll libsodium-23.dll; do
    cp "$bin/$dll" "$stage/"
done
cp -r "$bin"/platforms "$bin"/styles "$bin"/tls "$stage/"
cp LICENSE "$stage/LICENSE.txt"
cp /usr/share/doc/libqt6core6/copyright "$stage/LICENSES/Qt.txt"
cp /usr/share/doc/libsodium23/copyright "$stage/LICENSES/libsodium.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/LICENSES/MinGW-w64-runtime.txt"
x86_64-w64-mingw32-strip "$stage"/*.exe
rm -f "$out/zelvo-windows-x64.zip"
(cd "$out/stage" && zip -qr9 ../zelvo-windows-x64.zip Zelvo)

step "Tests under Wine"
[ -x "$linux_build/src/cli/zelvo-cli" ] || cmake --build "$linux_build" -j "$jobs" --target zelvo-cli
status=0
xvfb-run -a -s "-screen 0 1280x800x24" ctest --test-dir "$out" --output-on-failure -j "$jobs" --timeout 300 ||
    status=$?
if [ "$status" -eq 0 ]; then
    (cd tests/e2e && ZELVO_WINDOWS_BIN="$root/$bin" ZELVO_WINDOWS_ZIP="$root/$out/zelvo-windows-x64.zip" \
        ZELVO_CLI="$root/$linux_build/src/cli/zelvo-cli" ZELVO_ARTIFACTS="$root/$out/e2e-artifacts" \
        PYTHONDONTWRITEBYTECODE=1 python3 -m unittest -v test_windows) || status=$?
fi
if [ "$status" -ne 0 ]; then
    rm -f "$out/zelvo-windows-x64.zip" # only a tested build is handed out
    echo "make windows: tests failed" >&2
    exit "$status"
fi

step "Done: $out/zelvo-windows-x64.zip ($(du -h "$out/zelvo-windows-x64.zip" | cut -f1))"
