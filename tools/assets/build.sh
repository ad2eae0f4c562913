#!/usr/bin/env bash
# Regenerates the device renders, their catalogue and the scene pictures with Blender (Cycles on the CPU).
# Usage: tools/assets/build.sh [all|devices|render|encode|catalogue|scenes] [type:yaw ... | scene ...]
# JOBS blender processes of one thread each share the frames (at most 8: the box is shared).
set -euo pipefail
cd "$(dirname "$0")/../.."
HERE=tools/assets
STAGE=${1:-all}; shift || true
JOBS=${JOBS:-8}
[ "$JOBS" -gt 8 ] && JOBS=8
SAMPLES=${SAMPLES:-64}
SCENE_SAMPLES=${SCENE_SAMPLES:-128}
QUALITY=${QUALITY:-62}
WORK=${WORK:-/tmp/tesvo-assets}
FRAMES=$WORK/frames
SCENES=$WORK/scenes
# The small ghostscript sRGB profile keeps 264 pictures near 7 MB; colord's is 20 KB a picture.
ICC=${ICC:-/usr/share/color/icc/ghostscript/srgb.icc}
[ -f "$ICC" ] || ICC=/usr/share/color/icc/colord/sRGB.icc
mkdir -p "$FRAMES" "$SCENES" src/devices src/scenes

now() { date +%s.%N; }
T0=$(now)

render_devices() {
  local t0 i pids=()
  t0=$(now)
  rm -f "$WORK"/devices.*.log
  for ((i = 0; i < JOBS; i++)); do
    nice blender -b --factory-startup --python "$HERE/render_devices.py" -- "$FRAMES" "$i" "$JOBS" "$SAMPLES" "$@" \
      >"$WORK/devices.$i.log" 2>&1 &
    pids+=($!)
  done
  # Progress every half minute while the workers run: frames done, elapsed time and a rough estimate. A full
  # run renders 152 frames: the mirrored types' positive yaws are flopped from their negative ones.
  local total=$#
  [ "$total" -gt 0 ] || total=152
  local alive done el
  while :; do
    alive=0
    for i in "${pids[@]}"; do kill -0 "$i" 2>/dev/null && alive=1; done
    [ "$alive" -eq 1 ] || break
    sleep 30
    done=$(cat "$WORK"/devices.*.log 2>/dev/null | grep -c '^frame ' || true)
    el=$(awk "BEGIN{printf \"%d\", $(now) - $t0}")
    awk -v d="$done" -v t="$total" -v e="$el" 'BEGIN { printf "devices: %d/%d frames, %d s", d, t, e;
      if (d > 0) printf ", about %d s to go", e / d * (t - d); printf "\n" }' >&2
  done
  local fail=0
  for i in "${pids[@]}"; do wait "$i" || fail=1; done
  grep -h '^frame ' "$WORK"/devices.*.log | sort -k4 -n | awk '{print "  " $2 " " $3 ": " $4}' | tail -n 3
  grep -h '^frame ' "$WORK"/devices.*.log | awk -v wall="$(awk "BEGIN{print $(now) - $t0}")" -v jobs="$JOBS" '
    { s = $4; sub(/s$/, "", s); t += s; n++ }
    END { if (n) printf "devices: %d frames, %.1f s a frame on one core, %.0f s wall on %d processes\n", n, t / n, wall, jobs }'
  [ "$fail" -eq 0 ] || { echo "a blender worker failed; see $WORK/devices.*.log" >&2; exit 1; }
}

encode() {
  # Lone specks out (edges and alpha kept), lossy colour, lossless alpha (the catalogue's boxes are measured on
  # the alpha), then the profile.
  local src=$1 dst=$2 q=$3
  node tools/assets/despeckle.mjs "$src" "$dst.tmp.png"
  cwebp -quiet -q "$q" -alpha_q 100 -m 6 -sharp_yuv "$dst.tmp.png" -o "$dst.tmp.webp"
  rm -f "$dst.tmp.png"
  webpmux -set icc "$ICC" "$dst.tmp.webp" -o "$dst" >/dev/null 2>&1
  rm -f "$dst.tmp.webp"
}
export -f encode
export ICC

encode_devices() {
  # Optional type names limit the encoding to those types.
  local pick='.'
  [ $# -gt 0 ] && pick="^($(IFS='|'; echo "$*"))_"
  find "$FRAMES" -name '*.png' -printf '%f\n' | sed 's/\.png$//' | grep -E "$pick" |
    xargs -P "$JOBS" -I{} bash -c 'encode "$0/{}.png" "src/devices/{}.webp" "$1"' "$FRAMES" "$QUALITY"
  echo "devices: $(find src/devices -name '*.webp' | wc -l) pictures, $(du -cb src/devices/*.webp | tail -1 | cut -f1) bytes"
}

catalogue() {
  node "$HERE/catalogue.mjs" "$FRAMES" src/devices
}

render_scenes() {
  local t0
  t0=$(now)
  blender -b --factory-startup --python "$HERE/render_scenes.py" -- "$SCENES" "$JOBS" "$SCENE_SAMPLES" "$@" \
    >"$WORK/scenes.log" 2>&1 || { tail -n 30 "$WORK/scenes.log" >&2; exit 1; }
  grep '^scene ' "$WORK/scenes.log" | sed 's/^/  /'
  local f
  for f in biurko podium noc; do [ -f "$SCENES/$f.png" ] && encode "$SCENES/$f.png" "src/scenes/$f.webp" 78; done
  for f in dlon headphones; do [ -f "$SCENES/$f.png" ] && encode "$SCENES/$f.png" "src/scenes/$f.webp" 80; done
  echo "scenes: $(du -cb src/scenes/*.webp | tail -1 | cut -f1) bytes in $(awk "BEGIN{printf \"%d\", $(now) - $t0}") s"
}

case "$STAGE" in
  all) render_devices; encode_devices; catalogue; render_scenes ;;
  devices) render_devices "$@"; encode_devices; catalogue ;;
  render) render_devices "$@" ;;
  encode) encode_devices "$@"; catalogue ;;
  catalogue) catalogue ;;
  scenes) render_scenes "$@" ;;
  *) echo "usage: $0 [all|devices|render|encode|catalogue|scenes] [name ...]" >&2; exit 2 ;;
esac
printf 'total: %.0f s\n' "$(awk "BEGIN{print $(now) - $T0}")"
