#!/usr/bin/env bash
# Builds the fuzz targets and runs each one listed in tests/fuzz/targets.txt on a copy of its
# seed corpus.
# usage: scripts/fuzz.sh [SECONDS_PER_TARGET [TARGET...]]   (default 60, every target)
# A crash, hang, sanitizer report or oversized allocation fails the target; the input that
# caused it is left as crash-*/timeout-*/oom-* in build/fuzz/findings/TARGET. Every target
# runs even when one fails; the script fails when any did and names them.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
chosen=" $* "
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)"
bin="$PWD/build/fuzz/tests/fuzz"
failed=()
while read -r target corpus maxlen timeout; do
  [[ -z "$target" || "$target" == \#* ]] && continue
  [[ "$chosen" != "  " && "$chosen" != *" $target "* ]] && continue
  findings="$PWD/build/fuzz/findings/$target"
  work="$PWD/build/fuzz/corpus-$corpus"
  mkdir -p "$findings" "$work"
  cp -n tests/fuzz/corpus/"$corpus"/* "$work"/ 2>/dev/null || true
  echo "== $target for ${seconds}s"
  if ! (cd "$findings" && "$bin/$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
      -malloc_limit_mb=1024 -max_len="$maxlen" -print_final_stats=1 "$work" >"$findings/log.txt" 2>&1); then
    failed+=("$target")
  fi
  tail -n 12 "$findings/log.txt"
done < tests/fuzz/targets.txt
if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]} (build/fuzz/findings)" >&2
  exit 1
fi
