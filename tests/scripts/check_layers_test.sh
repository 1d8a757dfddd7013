#!/usr/bin/env bash
# The layer check passes on the engine as it is, and fails on a copy where a lower layer
# includes a higher one, or where two headers include each other.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
check="$root/scripts/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$check" "$root/engine"

mkdir -p "$work/upward/base" "$work/upward/session"
printf 'base\nsession\n' > "$work/upward/layers.txt"
printf '#include "engine/session/record.h"\n' > "$work/upward/base/low.h"
printf '#pragma once\n' > "$work/upward/session/record.h"
if out=$(bash "$check" "$work/upward"); then echo "an upward include passed"; exit 1; fi
grep -q 'engine/base/low.h: includes engine/session/record.h (session lies above base)' <<<"$out"

mkdir -p "$work/cycle/io"
printf 'io\n' > "$work/cycle/layers.txt"
printf '#include "engine/io/b.h"\n' > "$work/cycle/io/a.h"
printf '#include "engine/io/a.h"\n' > "$work/cycle/io/b.h"
if out=$(bash "$check" "$work/cycle"); then echo "an include cycle passed"; exit 1; fi
grep -q 'include cycle: engine/io/a.h -> engine/io/b.h -> engine/io/a.h' <<<"$out"
echo "layer check: ok"
