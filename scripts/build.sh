#!/usr/bin/env bash
# Installs what is missing and builds the client into build/ (binaries in build/bin).
# Extra arguments are passed to the CMake configure step. BUILD_DIR names another build
# folder; BUILD_TARGETS (names separated by blanks) builds only those targets and what
# they need.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
configure=(cmake -S . -B "$BUILD_DIR" "${generator[@]}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@")
# Configuring costs seconds even when nothing changed, and the build runs CMake again by
# itself when a CMakeLists.txt changes: so the folder is configured only when it has no
# cache yet or when the configure command differs from the last one that succeeded, which
# the folder keeps.
configured=$BUILD_DIR/configure-command.txt
wanted=$(printf '%q ' "${configure[@]}")
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ] || [ ! -f "$configured" ] || [ "$(cat "$configured")" != "$wanted" ]; then
  rm -f "$configured"
  "${configure[@]}"
  printf '%s\n' "$wanted" > "$configured"
fi
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$BUILD_DIR" -j "$(nproc)" "${targets[@]}"
