#!/usr/bin/env bash
# Whole runs of the pvrtc tool on an 8192 x 8192 photograph-like picture,
# timed side by side in one run, as ratios of the two commands of each row.
#
#   bash scripts/test.sh               # builds build/tool/pvrtc; this script builds nothing
#   bash bench/whole-process.sh        # REPS=5 SIDE=4096 PVRTC=path/to/pvrtc to change
#   LARGEST=1 bash bench/whole-process.sh   # also the memory of a 32768 x 32768 run
#
# Needs Debian's python3-pil for the picture and the PIL side, and GNU time
# (/usr/bin/time) for the memory rows. Every row runs
# its two commands one after the other, REPS times over all the rows, and
# keeps the fastest time of each. A command's time is its whole process by
# the wall clock, except PIL's, which times only its save or load call (its
# interpreter start and imports left out).
set -euo pipefail
cd "$(dirname "$0")/.."

PVRTC=${PVRTC:-$PWD/build/tool/pvrtc}
PYTHON=${PYTHON:-/usr/bin/python3}
REPS=${REPS:-3}
SIDE=${SIDE:-8192}
if [ ! -x "$PVRTC" ]; then
  echo "whole-process: no $PVRTC; build it first (bash scripts/test.sh)" >&2
  exit 1
fi
if ! "$PYTHON" -c 'import PIL' 2>/dev/null; then
  echo "whole-process: $PYTHON has no PIL; install Debian's python3-pil" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pvrtc-whole-process.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "whole-process: drawing a $SIDE x $SIDE photograph-like picture in $work" >&2
# Smooth colour fields at two scales, gradients, hard-edged discs softened a
# little, and grain; the same picture on every run.
"$PYTHON" - "$SIDE" <<'EOF'
import random, sys
from PIL import Image, ImageChops, ImageDraw, ImageFilter

side = int(sys.argv[1])
rng = random.Random(20240611)

def noise(n):
    return Image.frombytes("RGB", (n, n), rng.randbytes(n * n * 3))

picture = Image.blend(noise(48).resize((side, side), Image.BICUBIC),
                      noise(side // 16).resize((side, side), Image.BICUBIC), 0.25)
ramp = Image.linear_gradient("L").resize((side, side), Image.BILINEAR)
red, green, blue = picture.split()
picture = Image.merge("RGB", [ImageChops.multiply(red, ramp.rotate(90)), green, ImageChops.add(blue, ramp, 2)])
draw = ImageDraw.Draw(picture)
for _ in range(60):
    x, y, r = rng.randrange(side), rng.randrange(side), rng.randrange(side // 128, side // 16)
    draw.ellipse((x - r, y - r, x + r, y + r), fill=(rng.randrange(256), rng.randrange(256), rng.randrange(256)))
picture = Image.blend(picture.filter(ImageFilter.GaussianBlur(2)), noise(side), 0.06)
picture.save("photo.png", compress_level=1)
picture.save("photo.tga")
EOF
"$PVRTC" encode photo.png -o photo.pvr --quality exact -q
"$PVRTC" decode photo.pvr -o decoded.tga -q
# The batch: four squares of a quarter of the picture's side, along its diagonal.
mkdir -p batch
"$PYTHON" -c '
from PIL import Image
picture = Image.open("photo.png"); side = picture.size[0] // 4
for i in range(4):
    picture.crop((i * side, i * side, (i + 1) * side, (i + 1) * side)).save("batch/%d.png" % i, compress_level=1)'
# LARGEST=1: the largest picture the tool takes, 32768 x 32768 (the photograph
# scaled up), for the memory rows; it needs about 9 GiB and a few minutes.
if [ "${LARGEST:-0}" = 1 ]; then
  echo "whole-process: scaling it up to 32768 x 32768" >&2
  "$PYTHON" -c '
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
Image.open("photo.png").resize((32768, 32768), Image.BILINEAR).save("largest.png", compress_level=1)'
fi

# PIL, timing one call: save of the decoded picture, or load of a PNG.
pil_save() {
  "$PYTHON" -c '
import sys, time
from PIL import Image
picture = Image.open("decoded.tga"); picture.load()
start = time.perf_counter(); picture.save("pil-%s.png" % sys.argv[1], compress_level=int(sys.argv[1]))
print("seconds", time.perf_counter() - start)' "$1"
}
pil_load() {
  "$PYTHON" -c '
import sys, time
from PIL import Image
start = time.perf_counter(); Image.open(sys.argv[1]).load()
print("seconds", time.perf_counter() - start)' "$1"
}

# One row a line: name | command A | command B | goal for A / B. Another row
# is one more line.
ROWS=(
  "decode to PNG / decode to TGA|$PVRTC decode photo.pvr -o out.png -q|$PVRTC decode photo.pvr -o out.tga -q|<= 3"
  "decode to PNG / decode to TGA, 1 thread|$PVRTC decode photo.pvr -o out.png -q -j 1|$PVRTC decode photo.pvr -o out.tga -q -j 1|<= 3"
  "decode to PNG / PIL save, level 1|$PVRTC decode photo.pvr -o out.png -q|pil_save 1|< 1"
  "decode to PNG --png-level 6 / PIL save, level 6|$PVRTC decode photo.pvr -o out6.png -q --png-level 6|pil_save 6|< 1"
  "encode from PNG / encode from TGA|$PVRTC encode photo.png -o in.pvr --format alpha4 --quality exact -q|$PVRTC encode photo.tga -o in.pvr --format alpha4 --quality exact -q|"
  "encode from PNG / PIL load of the PNG|$PVRTC encode photo.png -o in.pvr --format alpha4 --quality exact -q|pil_load photo.png|"
  "encode --mipmaps --quality exact / PIL load of the PNG|$PVRTC encode photo.png -o mip.pvr --mipmaps --quality exact -q|pil_load photo.png|<= 1.3"
  "encode --mipmaps --quality exact / the same, 1 thread|$PVRTC encode photo.png -o mip.pvr --mipmaps --quality exact -q|$PVRTC encode photo.png -o mip.pvr --mipmaps --quality exact -q -j 1|<= 1"
  "encode --mipmaps --quality fast, 8 threads / 1 thread|$PVRTC encode photo.png -o mip.pvr --mipmaps --quality fast -q -j 8|$PVRTC encode photo.png -o mip.pvr --mipmaps --quality fast -q -j 1|<= 0.5"
  "encode from TGA --mipmaps --quality fast, 8 threads / 1 thread|$PVRTC encode photo.tga -o mip.pvr --mipmaps --quality fast -q -j 8|$PVRTC encode photo.tga -o mip.pvr --mipmaps --quality fast -q -j 1|<= 0.5"
  "batch of 4 --mipmaps --quality exact / the same, 1 thread|$PVRTC encode batch/*.png --out-dir batch-out --mipmaps --quality exact -q|$PVRTC encode batch/*.png --out-dir batch-out --mipmaps --quality exact -q -j 1|<= 1"
)

# Peak resident memory of whole runs against the bytes of the picture they
# encode (4 a pixel): one line a row, name | command | picture side.
MEMORY_ROWS=(
  "encode --mipmaps --quality exact / RGBA picture|$PVRTC encode photo.png -o mip.pvr --mipmaps --quality exact -q|$SIDE"
  "encode --mipmaps --quality fast / RGBA picture|$PVRTC encode photo.png -o mip.pvr --mipmaps --quality fast -q|$SIDE"
  "encode --mipmaps, default --quality normal / RGBA picture|$PVRTC encode photo.png -o mip.pvr --mipmaps -q|$SIDE"
)

# Seconds taken by a command: the "seconds N" line it prints, else its run.
time_command() {
  local start end output
  start=$(date +%s.%N)
  output=$(eval "$1")
  end=$(date +%s.%N)
  if [[ $output =~ seconds\ ([0-9.e+-]+) ]]; then
    echo "${BASH_REMATCH[1]}"
  else
    awk -v start="$start" -v end="$end" 'BEGIN { print end - start }'
  fi
}

declare -A best
for ((rep = 1; rep <= REPS; rep++)); do
  echo "whole-process: repetition $rep of $REPS" >&2
  for i in "${!ROWS[@]}"; do
    IFS='|' read -r _ a b _ <<<"${ROWS[$i]}"
    for side in a b; do
      seconds=$(time_command "${!side}")
      key="$i.$side"
      if [ -z "${best[$key]:-}" ] || awk -v s="$seconds" -v b="${best[$key]}" 'BEGIN { exit !(s < b) }'; then
        best[$key]=$seconds
      fi
    done
  done
done

echo "$SIDE x $SIDE photograph-like picture ($(stat -c %s photo.png) bytes as a PIL level 1 PNG), $(nproc) cores, fastest of $REPS"
printf '| %s | %s | %s | %s | %s |\n' "row: A / B" "A (s)" "B (s)" "A / B" "goal"
printf '|---|---|---|---|---|\n'
for i in "${!ROWS[@]}"; do
  IFS='|' read -r name _ _ goal <<<"${ROWS[$i]}"
  a=${best[$i.a]}
  b=${best[$i.b]}
  printf '| %s | %.2f | %.2f | %.2f | %s |\n' "$name" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')" "${goal:--}"
done
if [ "${LARGEST:-0}" = 1 ]; then
  MEMORY_ROWS+=("32768 x 32768: encode --mipmaps --quality exact / RGBA picture|$PVRTC encode largest.png -o largest.pvr --mipmaps --quality exact -q|32768")
fi
echo
printf '| %s | %s | %s | %s | %s |\n' "peak memory: A / B" "A (MiB)" "B (MiB)" "A / B" "goal"
printf '|---|---|---|---|---|\n'
for row in "${MEMORY_ROWS[@]}"; do
  IFS='|' read -r name command side <<<"$row"
  kilobytes=$(eval "/usr/bin/time -f %M $command" 2>&1 >/dev/null | tail -n 1)
  awk -v name="$name" -v k="$kilobytes" -v side="$side" 'BEGIN {
    a = k / 1024; b = side * side * 4 / 1048576
    printf "| %s | %.0f | %.0f | %.2f | <= 2 |\n", name, a, b, a / b }'
done
sizes=""
for file in out.png out6.png pil-1.png pil-6.png out.tga; do sizes+=" $file $(stat -c %s "$file"),"; done
echo "Bytes:${sizes%,} (out: the tool's decode; out6: at --png-level 6)."
