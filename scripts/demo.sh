#!/usr/bin/env bash
# The main job: installs any missing Debian packages (scripts/dependencies.sh),
# builds the programs (Release), draws the sample pictures and
# runs pvrtc-roundtrip and convert-test on them, each in its own work folder
# under build/demo, then says where the before and after files are.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/dependencies.sh
source scripts/dependencies.sh
ensure_dependencies
root="$(pwd)"
build="$root/build"
demo="$build/demo"

cmake --preset default
cmake --build --preset default -j "$(nproc)" --target make-samples pvrtc-roundtrip convert-test

rm -rf "$demo"
for program in roundtrip convert-test; do
  mkdir -p "$demo/$program"
  (cd "$demo/$program" && "$build/samples/make-samples")
done

echo "== pvrtc-roundtrip (in build/demo/roundtrip)"
(cd "$demo/roundtrip" && "$build/roundtrip/pvrtc-roundtrip")
echo "== convert-test (in build/demo/convert-test)"
(cd "$demo/convert-test" && "$build/convert-test/convert-test")

echo
echo "Compare each input with its before and after pictures (TGA, any image viewer):"
for program in roundtrip convert-test; do
  for name in globe alpha; do
    echo "  $demo/$program/$name.tga -> ${name}_before.tga, ${name}_after.tga"
  done
done
echo "Raw PVRTC 4 bpp data: $demo/convert-test/globe_after.tga.pvr, alpha_after.tga.pvr"
