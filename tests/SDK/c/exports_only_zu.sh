#!/bin/sh
# Fails when the shared library defines a dynamic symbol not named zu...
set -e
lib="$1"
symbols=$(nm -D --defined-only "$lib" | awk '{print $NF}')
[ -n "$symbols" ] || { echo "no dynamic symbols in $lib"; exit 1; }
echo "$symbols" | grep -q '^zuCreateKey$' || { echo "zuCreateKey is not exported"; exit 1; }
others=$(echo "$symbols" | grep -v '^zu' || true)
if [ -n "$others" ]; then
  echo "exported symbols not named zu...:"
  echo "$others"
  exit 1
fi
echo "$(echo "$symbols" | wc -l) symbols, all zu..."
