#!/usr/bin/env bash
# Builds the workspace again with a sanitizer, in its own folder beside .ws:
#   tools/variant.sh asan   -> .ws-asan  (AddressSanitizer + UndefinedBehaviorSanitizer)
#   tools/variant.sh tsan   -> .ws-tsan  (ThreadSanitizer)
# The source packages are the same symlinks as in .ws; only compile and link flags differ.
set -eo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
name="${1:?usage: variant.sh asan|tsan [TARGET...]}"
shift
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(all tests)
jobs="${JOBS:-$(nproc)}"
case "$name" in
  asan) flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" ;;
  tsan) flags="-fsanitize=thread" ;;
  *) echo "variant.sh: unknown variant '$name'" >&2; exit 2 ;;
esac
ws="$root/.ws-$name"
mkdir -p "$ws/src"
for pkg in "$root"/*/package.xml; do
  p="$(basename "$(dirname "$pkg")")"
  ln -sfn "../../$p" "$ws/src/$p"
done
# RelWithDebInfo keeps the variant fast enough for the tests and its reports readable.
# The real-move_base tests stay in the release pass: the navigation underlay is not rebuilt here.
catkin_make -C "$ws" -DPYTHON_EXECUTABLE=/usr/bin/python3 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVO_NAV_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
  -j"$jobs" "${targets[@]}" > "$ws/build.log" 2>&1 || { tail -40 "$ws/build.log"; exit 1; }
echo "variant $name: built in $ws"
