#!/usr/bin/env bash
# The peak resident memory (GNU time's maximum resident set size) of the
# pvrtc tool on small files whose headers declare 32768 x 32768 pixels but
# hold a few bytes: each must be refused with one error line, in a few MiB.
# With LARGEST=1 also a real 32768 x 32768 picture of 130 KB (a 1-bit PNG of
# zeros): its encode to a zstd KTX 2.0 file with every mip level, and decodes
# of single levels of that file, which read only the level asked for, and its
# info, which reads no level.
#
#   bash scripts/test.sh                          # builds build/tool/pvrtc; this script builds nothing
#   bash bench/declared-size-memory.sh            # PVRTC=path/to/pvrtc to change
#   LARGEST=1 bash bench/declared-size-memory.sh  # several GiB and about half a minute more
#
# Needs python3 (its zlib) and GNU time (/usr/bin/time).
set -euo pipefail
cd "$(dirname "$0")/.."

PVRTC=${PVRTC:-$PWD/build/tool/pvrtc}
CORPUS=$PWD/fuzz/corpus
if [ ! -x "$PVRTC" ]; then
  echo "declared-size-memory: no $PVRTC; build it first (bash scripts/test.sh)" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/pvrtc-declared-size.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# A small picture and its textures, whose headers then say 32768 x 32768.
"$PVRTC" encode "$CORPUS/png/rgba-8x4" -o small.pvr --resize 8x8 -q
"$PVRTC" encode "$CORPUS/png/rgba-8x4" -o small.ktx --resize 8x8 -q
"$PVRTC" encode "$CORPUS/png/rgba-8x4" -o small.ktx2 --resize 8x8 --supercompress zstd -q
cp "$CORPUS/png/declares-32768-square" png.png
cp "$CORPUS/jpeg/baseline-declares-32768-square" baseline.jpg
cp "$CORPUS/jpeg/progressive-declares-32768-square" progressive.jpg
python3 - "${LARGEST:-0}" <<'PY'
import struct, sys, zlib
side = 32768
def tga(run_length, bits):
    header = bytearray(18)
    header[2] = 10 if run_length else 2
    header[12:16] = struct.pack('<HH', side, side)
    header[16] = bits
    return bytes(header) + bytes(64)
open('plain.tga', 'wb').write(tga(False, 32))
open('run-length.tga', 'wb').write(tga(True, 24))
for name, at in (('pvr', 24), ('ktx', 36), ('ktx2', 20)):
    texture = bytearray(open('small.' + name, 'rb').read())
    texture[at:at + 8] = struct.pack('<II', side, side)
    if name == 'ktx2':  # the level index's uncompressedByteLength too: 4 bits a pixel
        texture[96:104] = struct.pack('<Q', side * side // 2)
    open('texture.' + name, 'wb').write(texture)
if sys.argv[1] == '1':
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = zlib.compress(bytes(1 + side // 8) * side, 9)
    open('zeros.png', 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 1, 0, 0, 0, 0)) +
                                  chunk(b'IDAT', rows) + chunk(b'IEND', b''))
PY

# One row: the command's peak memory, status and what it printed on standard error.
row() {
  local what=$1
  shift
  local status=0
  /usr/bin/time -f '%M' -o time.txt "$PVRTC" "$@" >out.txt 2>err.txt || status=$?
  printf '| %s | %d | %s | %s |\n' "$what" "$(($(tail -n 1 time.txt) / 1024))" "$status" "$(head -c 160 err.txt | head -n 1)"
}

echo "| input | peak MiB | status | error line (cut at 160 characters) |"
echo "|---|---|---|---|"
for file in png.png baseline.jpg progressive.jpg plain.tga run-length.tga; do
  row "encode $file ($(stat -c %s "$file") bytes)" encode "$file" -o out.pvr
done
for file in texture.pvr texture.ktx texture.ktx2; do
  row "decode $file ($(stat -c %s "$file") bytes)" decode "$file" -o out.png
done
if [ "${LARGEST:-0}" = 1 ]; then
  row "encode zeros.png ($(stat -c %s zeros.png) bytes) to zstd KTX 2.0, every level" \
    encode zeros.png -o zeros.ktx2 --mipmaps --supercompress zstd --quality exact -q
  for level in 15 10 5; do
    row "decode --level $level of zeros.ktx2 ($(stat -c %s zeros.ktx2) bytes)" decode zeros.ktx2 --level "$level" -o out.png -q
  done
  row "info of zeros.ktx2 ($(stat -c %s zeros.ktx2) bytes)" info zeros.ktx2
fi
