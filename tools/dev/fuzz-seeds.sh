#!/usr/bin/env bash
# Seed inputs for the fuzz targets: small pictures of each PNG and BMP kind the decoders read, their Base64,
# and call arguments. Written into the given folder (ImageMagick's convert makes the pictures).
set -euo pipefail
out=$1
mkdir -p "$out/picture" "$out/base64" "$out/arguments"
cd "$out/picture"
convert -size 7x5 gradient:red-blue -depth 8 PNG32:rgba8.png
convert -size 9x4 xc:gray50 -depth 1 PNG8:grey1.png
convert -size 6x6 plasma: -depth 16 PNG64:rgb16.png
convert -size 11x9 gradient: -interlace PNG PNG24:interlaced.png
convert -size 5x3 gradient:green-yellow BMP3:rgb24.bmp
convert -size 5x3 gradient:green-yellow -type Palette BMP3:palette8.bmp
convert -size 4x4 'xc:rgba(10,20,30,0.5)' BMP:v5.bmp
for f in *; do base64 -w0 "$f" > "../base64/$f.b64"; done
cd ../arguments
printf '%s' '{"data":"aGVsbG8=","ext":"png"}' > export.json
printf '%s' '{"enabled":true,"shortcut":"F8"}' > settings.json
printf '%s' '{"data":12,"ext":null,"enabled":"yes","shortcut":["F8"]}' > wrong-types.json
printf '%s' '[{"data":"x"}]' > not-an-object.json
mkdir -p ../bridge_call
cd ../bridge_call
printf '%s' '{"cmd":"save_image","args":{"data":"aGVsbG8=","ext":"png"}}' > save.json
printf '%s' '{"cmd":"event:emit","args":{"event":"x","payload":[1,2.5,null,true,{"a":"\u0105"}]}}' > emit.json
printf '%s' '{"args":{"enabled":1e308},"cmd":"set_autostart"}' > args-first.json
printf '%s' '{"cmd":"set_autostart","args":{"enabled":1e999}}' > overflow.json
printf '%s' '{"cmd":"nope","args":[[[[{}]]]]}' > unknown.json
printf '%s' '{"cmd":"x","args":{"t":"\ud83d\ude00","u":"\ud800"}}' > surrogates.json
