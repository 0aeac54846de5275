#!/usr/bin/env bash
# Renders the SVG sources into the PNG and WebP files the client serves. Run by hand after gen.py;
# the results are committed, so building never needs these tools (librsvg2-bin, webp).
set -euo pipefail
cd "$(dirname "$0")"
python3 gen.py
pub=../public
assets=../src/assets
mkdir -p "$pub/brands" "$pub/channels" "$assets"
png() { rsvg-convert -w "$3" -h "$4" "svg/$1" -o "$2"; }
png favicon.svg "$pub/favicon.png" 64 64
png apple-touch-icon.svg "$pub/apple-touch-icon.png" 180 180
png logo.svg "$pub/logo.png" 512 512
for b in r3d esun sunlu tinmorry; do png "brands/$b.svg" "$pub/brands/$b.png" 128 128; done
for c in taobao jd pdd douyin; do png "channels/$c.svg" "$pub/channels/$c.png" 128 128; done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The accessory strip: 20 cells of 96 px, drawn at twice that for sharp phone screens.
png accessory-icons.svg "$tmp/acc.png" 3840 192
cwebp -quiet -q 90 -alpha_q 100 "$tmp/acc.png" -o "$assets/accessory-icons.webp"
for a in ai-screws ai-inserts ai-reel; do
  png "$a.svg" "$tmp/$a.png" 800 450
  cwebp -quiet -q 88 "$tmp/$a.png" -o "$assets/$a.webp"
done
