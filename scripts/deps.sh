#!/usr/bin/env bash
# Installs what the build needs and does nothing when all of it is there.
#   - Debian 12 packages through the system's apt-get.
#   - SDL3 and mGBA built from Debian trixie's source packages, and trixie's nanosvg headers, fetched through a
#     private apt configuration (own sources list, lists, cache and status): the system's sources are untouched.
#   - SameBoy's core library, when its released tarball is found (KESTRIN_SAMEBOY_TARBALL, by default
#     ../shared/deps/sameboy-1.0.3.tar.gz beside the checkout) and its SHA-256 matches; otherwise one line says
#     why and the build goes on without it (the Fast core stands in for the Accurate one).
#   - For the fuzz build, Debian 12's Lua (the version the program links) compiled from its bookworm source
#     package with clang under AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage, fetched
#     through the same private apt configuration; the program and the test builds keep the system's library.
#   - The launcher's five faces into a folder of their own named by their versions: JetBrains Mono Regular from
#     Debian's fonts-jetbrains-mono, Marcellus and Alegreya Sans from the npm registry's @expo-google-fonts
#     packages (npm pack, each tarball checked against its pinned SHA-512 integrity), with their licences.
# Prints "sameboy-root=<folder>" (empty without SameBoy), "fonts-root=<folder>", "lua-fuzz-root=<folder>" (empty
# when it could not be built), then the dependency prefix as its last line.
set -euo pipefail

SDL_VERSION=3.2.10
MGBA_VERSION=0.10.5
NANOSVG_VERSION=0.0~git20241219.ea6a6ac-1
KEY="sdl${SDL_VERSION}-mgba${MGBA_VERSION}-nanosvg${NANOSVG_VERSION//\~/_}-r1"
ROOT=${KESTRIN_DEPS:-/opt/kestrin-deps}
PREFIX="$ROOT/$KEY"
JOBS=${KESTRIN_DEPS_JOBS:-$(nproc)}  # parallel jobs of the builds (all cores unless told)

LUA_VERSION=5.4.4-3+deb12u1
LUA_FUZZ_PREFIX="$ROOT/lua${LUA_VERSION//+/_}-fuzz-r2"
# Signed overflow is defined (-fwrapv) and not reported in the library alone: 5.4.4 folds `x >> mininteger` by
# negating mininteger (lobject.c), which wraps as the program's gcc-built Lua does; our own code stays checked.
LUA_FUZZ_FLAGS="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all \
  -fwrapv -fno-sanitize=signed-integer-overflow"

SAMEBOY_VERSION=1.0.3
SAMEBOY_SHA256=5b96ac6228f3304178523676597e493d0197342c99fc6b9387afd3d890ab2f3c
SAMEBOY_PREFIX="$ROOT/sameboy${SAMEBOY_VERSION}-r5"
# The faces have a key of their own: a new font version fetches the fonts alone.
MARCELLUS_VERSION=0.4.1
MARCELLUS_INTEGRITY=sha512-oSi/MHPkzy8WXTv1ii71zRZq5NyLbb73dNhQf7zJTZkuar9pUqUeutii9IqzXYEkCyR+auq5Fz8zbFO2zkHaaA==
ALEGREYA_VERSION=0.4.2
ALEGREYA_INTEGRITY=sha512-9yEcTYgpWEKVUxaXaAggMMJlCrQtkQyfVonO1GsOUdox0mCoSpm5vXPdHSgPIk+MHTELiTzzge9t14MpYbe/MQ==
JETBRAINS_VERSION=2.242+ds-3
# The font's own name record 0 (its record 13 says OFL 1.1, while Debian's copyright file says Apache-2.0).
JETBRAINS_COPYRIGHT="Copyright 2020 The JetBrains Mono Project Authors (https://github.com/JetBrains/JetBrainsMono)"
FONTS_PREFIX="$ROOT/fonts-marcellus${MARCELLUS_VERSION}-alegreyasans${ALEGREYA_VERSION}-jetbrainsmono${JETBRAINS_VERSION//+/_}-r1"

CHECKOUT=$(cd "$(dirname "$0")/.." && pwd)
SAMEBOY_TARBALL=${KESTRIN_SAMEBOY_TARBALL:-$(dirname "$CHECKOUT")/shared/deps/sameboy-${SAMEBOY_VERSION}.tar.gz}

log() { printf 'deps: %s\n' "$*" >&2; }

# Checkouts beside each other share the prefixes, and two runs may start while one is incomplete: each prefix is
# checked and built under a lock of its own in the root, so a second run waits, then finds it complete (without
# the lock one run's rm -rf of an incomplete prefix removed what the other had just installed).
locked() {  # lock-name command...
  local name=$1; shift
  ( flock 8; "$@" ) 8>"$ROOT/.$name.lock"
}

# The root, made once and owned by whoever runs the build.
make_root() {
  [ -d "$ROOT" ] && [ -w "$ROOT" ] && return 0
  as_root mkdir -p "$ROOT"
  [ -w "$ROOT" ] || as_root chown "$(id -u):$(id -g)" "$ROOT"
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else log "needs root (or sudo) to run: $*"; exit 1
  fi
}

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev ca-certificates openssl
  libgtest-dev libgmock-dev zlib1g-dev valgrind
  liblua5.4-dev libstb-dev libinih-dev libcurl4-openssl-dev
  clang libclang-rt-14-dev
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev libxss-dev libxtst-dev
  libxkbcommon-dev libwayland-dev wayland-protocols libdecor-0-dev libegl-dev libgl-dev libgles-dev
  libdrm-dev libgbm-dev libasound2-dev libpulse-dev libpipewire-0.3-dev libudev-dev libdbus-1-dev
  xvfb xauth x11-apps netpbm python3 xdotool openbox
  fonts-jetbrains-mono
)

install_debian_packages() {
  local missing=()
  for p in "${DEBIAN_PACKAGES[@]}"; do
    dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The private apt configuration lives under the prefix's work folder.
APT_DIR="$ROOT/.apt"
apt_private() {
  local cmd=$1; shift
  "$cmd" -o Dir::Etc::SourceList="$APT_DIR/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache" \
    -o Dir::State::Status="$APT_DIR/status" -o APT::Architecture=amd64 \
    -o APT::Sandbox::User=root "$@"
}

setup_private_apt() {
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  touch "$APT_DIR/status"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  cat > "$APT_DIR/sources.list" <<SRC
deb-src [signed-by=$keyring] http://deb.debian.org/debian trixie main
deb [signed-by=$keyring] http://deb.debian.org/debian trixie main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
SRC
  apt_private apt-get update -qq
}

fetch_source() {  # package version destination
  local pkg=$1 version=$2 dest=$3
  rm -rf "$dest"; mkdir -p "$dest"
  (cd "$dest" && apt_private apt-get source --download-only -qq "$pkg=$version" >/dev/null)
  local dsc; dsc=$(ls "$dest"/*.dsc)
  (cd "$dest" && dpkg-source --no-check -x "$(basename "$dsc")" src >/dev/null)
}

build_sdl3() {
  local work=$1
  fetch_source libsdl3 "${SDL_VERSION}+ds-1" "$work/sdl3"
  cmake -S "$work/sdl3/src" -B "$work/sdl3/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF \
    -DSDL_INSTALL_TESTS=OFF -DSDL_X11=ON -DSDL_WAYLAND=ON -DSDL_ALSA=ON -DSDL_PULSEAUDIO=ON -DSDL_PIPEWIRE=ON \
    >/dev/null
  cmake --build "$work/sdl3/build" -j "$JOBS" >/dev/null
  cmake --install "$work/sdl3/build" >/dev/null
}

# Every optional part of mGBA is switched off by name, so its generated flags.h and its link line are the same
# on every machine whatever else is installed.
build_mgba() {
  local work=$1
  fetch_source mgba "${MGBA_VERSION}+dfsg-1" "$work/mgba"
  cmake -S "$work/mgba/src" -B "$work/mgba/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DLIBMGBA_ONLY=ON -DBUILD_STATIC=ON -DBUILD_SHARED=OFF -DSKIP_LIBRARY=OFF \
    -DM_CORE_GB=ON -DM_CORE_GBA=OFF \
    -DBUILD_QT=OFF -DBUILD_SDL=OFF -DBUILD_GL=OFF -DBUILD_GLES2=OFF -DBUILD_GLES3=OFF -DBUILD_LIBRETRO=OFF \
    -DBUILD_PERF=OFF -DBUILD_TEST=OFF -DBUILD_SUITE=OFF -DBUILD_CINEMA=OFF -DBUILD_EXAMPLE=OFF \
    -DBUILD_PYTHON=OFF -DBUILD_UPDATER=OFF -DBUILD_DOCGEN=OFF \
    -DUSE_DEBUGGERS=OFF -DUSE_GDB_STUB=OFF -DENABLE_SCRIPTING=OFF -DUSE_LUA=OFF \
    -DUSE_FFMPEG=OFF -DUSE_LIBZIP=OFF -DUSE_MINIZIP=OFF -DUSE_ZLIB=OFF -DUSE_PNG=OFF -DUSE_SQLITE3=OFF \
    -DUSE_LZMA=OFF -DUSE_ELF=OFF -DUSE_EPOXY=OFF -DUSE_EDITLINE=OFF -DUSE_DISCORD_RPC=OFF \
    -DUSE_PTHREADS=ON \
    >/dev/null
  cmake --build "$work/mgba/build" -j "$JOBS" >/dev/null
  cmake --install "$work/mgba/build" >/dev/null
  # The adapter reaches into the GB core's internals (memory table, timing, CPU): install those headers too,
  # with the generated flags.h beside them.
  mkdir -p "$PREFIX/include"
  cp -r "$work/mgba/src/include/mgba" "$work/mgba/src/include/mgba-util" "$PREFIX/include/"
  cp "$work/mgba/build/include/mgba/flags.h" "$PREFIX/include/mgba/flags.h"
}

fetch_nanosvg() {
  local work=$1
  mkdir -p "$work/nanosvg"
  (cd "$work/nanosvg" && apt_private apt-get download -qq "libnanosvg-dev=${NANOSVG_VERSION}" >/dev/null)
  dpkg -x "$work"/nanosvg/libnanosvg-dev_*.deb "$work/nanosvg/x"
  mkdir -p "$PREFIX/include"
  cp "$work"/nanosvg/x/usr/include/nanosvg/nanosvg*.h "$PREFIX/include/"
}

# SameBoy's own Makefile builds its core: the optimised library for the program and the tests, and one built
# with AddressSanitizer and UndefinedBehaviorSanitizer (at -O1, as the sanitizer builds compile) that the sanitizer builds link instead, so
# that they check SameBoy's own code too. That one keeps the release library's assertions (none: NDEBUG), so
# that both behave alike. SameBoy is written in GNU C, which defines a left shift of a negative value (its CPU
# core forms the result of every subtraction that borrows so), and it copies and clears memories of no bytes
# through null pointers (a cartridge without RAM): those two checks are left out of its build, so that every
# other report of its code stops the run. The headers are its Core/ folder as released.
build_sameboy() {
  local work="$ROOT/.work-sameboy${SAMEBOY_VERSION}"
  rm -rf "$work" "$SAMEBOY_PREFIX"
  mkdir -p "$work/release" "$work/sanitize"
  tar -xzf "$SAMEBOY_TARBALL" -C "$work/release" --strip-components=1
  tar -xzf "$SAMEBOY_TARBALL" -C "$work/sanitize" --strip-components=1
  make -C "$work/release" -j "$JOBS" lib CC=gcc CONF=release >/dev/null 2>&1 &&
    make -C "$work/sanitize" -j "$JOBS" lib CC="gcc -O1 -fsanitize=address,undefined -fno-sanitize=shift-base,nonnull-attribute -fno-omit-frame-pointer -DNDEBUG" \
      CONF=debug >/dev/null 2>&1 || { rm -rf "$work"; return 1; }
  mkdir -p "$SAMEBOY_PREFIX/lib" "$SAMEBOY_PREFIX/include"
  cp "$work/release/build/lib/libsameboy.a" "$SAMEBOY_PREFIX/lib/libsameboy.a"
  cp "$work/sanitize/build/lib/libsameboy.a" "$SAMEBOY_PREFIX/lib/libsameboy-sanitize.a"
  cp "$work/release/Core/"*.h "$SAMEBOY_PREFIX/include/"
  cp "$work/release/LICENSE" "$SAMEBOY_PREFIX/LICENSE"
  rm -rf "$work"
  touch "$SAMEBOY_PREFIX/.complete"
}

# Prints the SameBoy prefix, or nothing (with one line on the standard error stream saying why).
sameboy() {
  [ -d "$SAMEBOY_TARBALL" ] && SAMEBOY_TARBALL="$SAMEBOY_TARBALL/sameboy-${SAMEBOY_VERSION}.tar.gz"
  if [ ! -f "$SAMEBOY_TARBALL" ]; then
    log "SameBoy: no $SAMEBOY_TARBALL; building without the Accurate core"
    return 0
  fi
  if [ "$(sha256sum "$SAMEBOY_TARBALL" | cut -d' ' -f1)" != "$SAMEBOY_SHA256" ]; then
    log "SameBoy: $SAMEBOY_TARBALL is not SameBoy ${SAMEBOY_VERSION} as released (SHA-256 differs); building without the Accurate core"
    return 0
  fi
  make_root
  locked sameboy sameboy_prefix
}

# Under the SameBoy lock: builds the prefix when it is incomplete and prints it (nothing when the build fails).
sameboy_prefix() {
  if [ ! -f "$SAMEBOY_PREFIX/.complete" ]; then
    log "building SameBoy ${SAMEBOY_VERSION} into $SAMEBOY_PREFIX"
    if ! build_sameboy; then
      log "SameBoy: its build failed; building without the Accurate core"
      return 0
    fi
  fi
  echo "$SAMEBOY_PREFIX"
}

# Debian 12's Lua for the fuzz build: the library's sources of its source package (not lua.c and luac.c),
# compiled as Debian compiles them (5.3 compatibility, Linux) with the fuzz build's sanitizers, into one static
# library with the patched headers beside it.
build_lua_fuzz() {
  local work="$ROOT/.work-lua-fuzz" f
  rm -rf "$work" "$LUA_FUZZ_PREFIX"
  setup_private_apt || return 1
  fetch_source lua5.4 "$LUA_VERSION" "$work" || return 1
  mkdir -p "$work/obj" "$LUA_FUZZ_PREFIX/lib" "$LUA_FUZZ_PREFIX/include"
  for f in "$work"/src/src/*.c; do
    case $(basename "$f") in lua.c | luac.c) continue ;; esac
    echo "$f"
  done | xargs -P "$JOBS" -I{} sh -c \
    'clang -c $1 -DLUA_COMPAT_5_3 -DLUA_USE_LINUX "$2" -o "$3/$(basename "$2" .c).o"' _ "$LUA_FUZZ_FLAGS" {} \
    "$work/obj" || { rm -rf "$work"; return 1; }
  ar rcs "$LUA_FUZZ_PREFIX/lib/liblua5.4-fuzz.a" "$work"/obj/*.o || return 1
  for f in lua.h luaconf.h lualib.h lauxlib.h lua.hpp; do cp "$work/src/src/$f" "$LUA_FUZZ_PREFIX/include/"; done
  cp "$work/src/debian/copyright" "$LUA_FUZZ_PREFIX/copyright"
  rm -rf "$work"
  touch "$LUA_FUZZ_PREFIX/.complete"
}

# Under the Lua lock: builds the fuzz build's Lua when it is incomplete and prints its folder (nothing, with one
# line saying so, when it cannot be built: the fuzz build then links the system's library).
lua_fuzz_prefix() {
  if [ ! -f "$LUA_FUZZ_PREFIX/.complete" ]; then
    log "building Lua ${LUA_VERSION} for the fuzz build into $LUA_FUZZ_PREFIX"
    if ! build_lua_fuzz; then
      log "Lua for the fuzz build: its build failed; the fuzz build links the system's Lua"
      return 0
    fi
  fi
  echo "$LUA_FUZZ_PREFIX"
}

# npm pack of name@version into the folder, refused unless the tarball's SHA-512 is the pinned integrity; the
# package is unpacked into a folder named after it. Called where set -e does not hold: every step is checked.
npm_pack_checked() {  # name version integrity folder
  local name=$1 version=$2 integrity=$3 dest=$4 file actual
  file=${name#@}; file="${file//\//-}-$version.tgz"
  (cd "$dest" && npm pack --silent "$name@$version" >/dev/null) || return 1
  actual="sha512-$(openssl dgst -sha512 -binary "$dest/$file" | base64 -w0)"
  if [ "$actual" != "$integrity" ]; then
    log "fonts: $name@$version is not the tarball pinned in deps.sh ($actual)"
    return 1
  fi
  mkdir -p "$dest/${name##*/}" && tar -xzf "$dest/$file" -C "$dest/${name##*/}" --strip-components=1
}

fetch_fonts() {
  local work="$ROOT/.work-fonts" installed
  installed=$(dpkg-query -W -f='${Version}' fonts-jetbrains-mono) || return 1
  if [ "$installed" != "$JETBRAINS_VERSION" ]; then
    log "fonts: fonts-jetbrains-mono is $installed, deps.sh expects $JETBRAINS_VERSION"
    return 1
  fi
  if ! command -v npm >/dev/null 2>&1; then
    log "installing npm"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq || return 1
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm >/dev/null || return 1
  fi
  log "fetching the fonts into $FONTS_PREFIX"
  rm -rf "$work" "$FONTS_PREFIX" && mkdir -p "$work" "$FONTS_PREFIX" || return 1
  npm_pack_checked @expo-google-fonts/marcellus "$MARCELLUS_VERSION" "$MARCELLUS_INTEGRITY" "$work" || return 1
  npm_pack_checked @expo-google-fonts/alegreya-sans "$ALEGREYA_VERSION" "$ALEGREYA_INTEGRITY" "$work" || return 1
  local m="$work/marcellus" a="$work/alegreya-sans" j=/usr/share/fonts/truetype/jetbrains-mono pair
  for pair in "$m/400Regular/Marcellus_400Regular.ttf:Marcellus-Regular.ttf" \
      "$a/400Regular/AlegreyaSans_400Regular.ttf:AlegreyaSans-Regular.ttf" \
      "$a/500Medium/AlegreyaSans_500Medium.ttf:AlegreyaSans-Medium.ttf" \
      "$a/400Regular_Italic/AlegreyaSans_400Regular_Italic.ttf:AlegreyaSans-Italic.ttf" \
      "$j/JetBrainsMono-Regular.ttf:JetBrainsMono-Regular.ttf" \
      "$m/LICENSE_FONT:Marcellus-OFL.txt" "$a/LICENSE_FONT:AlegreyaSans-OFL.txt" \
      "/usr/share/doc/fonts-jetbrains-mono/copyright:JetBrainsMono-Debian-copyright.txt"; do
    cp "${pair%%:*}" "$FONTS_PREFIX/${pair##*:}" || return 1
  done
  # The OFL 1.1 text as the other families carry it (their first line is their copyright line).
  { echo "$JETBRAINS_COPYRIGHT" && tail -n +2 "$a/LICENSE_FONT"; } > "$FONTS_PREFIX/JetBrainsMono-OFL.txt" || return 1
  rm -rf "$work"
  touch "$FONTS_PREFIX/.complete"
}

# Prints the fonts' folder; stops the script when they cannot be had (the build cannot go on without them).
fonts() {
  [ -d "$ROOT" ] || as_root mkdir -p "$ROOT"
  [ -w "$ROOT" ] || as_root chown "$(id -u):$(id -g)" "$ROOT"
  exec 8>"$ROOT/.fonts.lock"
  flock 8  # checkouts beside each other share the folder
  if [ ! -f "$FONTS_PREFIX/.complete" ]; then
    fetch_fonts || { log "fonts: not fetched"; exit 1; }
  fi
  echo "$FONTS_PREFIX"
}

# Under the prefix's lock: SDL3, mGBA and nanosvg built into it when it is incomplete.
sdl_mgba_prefix() {
  [ -f "$PREFIX/.complete" ] && return 0
  log "building SDL3 ${SDL_VERSION} and mGBA ${MGBA_VERSION} into $PREFIX"
  rm -rf "$PREFIX"
  local work="$ROOT/.work-$KEY"
  setup_private_apt
  build_mgba "$work"
  fetch_nanosvg "$work"
  build_sdl3 "$work"
  rm -rf "$work"
  touch "$PREFIX/.complete"
}

main() {
  install_debian_packages
  if [ ! -f "$PREFIX/.complete" ]; then
    make_root
    locked "$KEY" sdl_mgba_prefix
  fi
  echo "sameboy-root=$(sameboy)"
  local fonts_root
  fonts_root=$(fonts)
  echo "fonts-root=$fonts_root"
  make_root
  echo "lua-fuzz-root=$(locked lua-fuzz lua_fuzz_prefix)"
  echo "$PREFIX"
}

main "$@"
