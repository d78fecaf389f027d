#!/usr/bin/env bash
# Runs every libFuzzer target of a build folder for SECONDS each, side by
# side, starting from the seed corpus in fuzz/corpus/<name> with the words of
# fuzz/dict/<name>.dict, and keeping what it finds in BUILD/fuzz/corpus/<name>
# for the next run. Fails on any finding
# (the input is saved in BUILD/fuzz/findings/). Every run's execution count
# is added to BUILD/fuzz/executions.tsv, and the totals are printed.
#   scripts/fuzz.sh BUILD SECONDS
set -uo pipefail
build=${1:?build folder}
seconds=${2:?seconds per target}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out="$build/fuzz"
mkdir -p "$out/findings" "$out/logs"

targets=(reader unescape strtoint json movie)
declare -A max_len=([reader]=8192 [unescape]=4096 [strtoint]=64 [json]=4096 [movie]=4096)

pids=()
for name in "${targets[@]}"; do
  mkdir -p "$out/corpus/$name"
  dict=()
  [[ -f "$source_dir/fuzz/dict/$name.dict" ]] && dict=(-dict="$source_dir/fuzz/dict/$name.dict")
  "$out/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -max_len="${max_len[$name]}" "${dict[@]}" \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$out/findings/$name-" \
    "$out/corpus/$name" "$source_dir/fuzz/corpus/$name" >"$out/logs/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  wait "${pids[$i]}"; rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$name.log" | tail -1)
  printf '%s\t%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$name" "${runs:-0}" "$seconds" "$rc" >>"$out/executions.tsv"
  if [[ $rc -ne 0 ]]; then
    failed=1
    echo "fuzz_$name: FINDING (exit $rc); log $out/logs/$name.log:"
    grep -v '^#[0-9]' "$out/logs/$name.log" | tail -40
  fi
done

echo "Fuzzing, ${seconds}s per target; executions this run / in all runs of $out (no finding):"
for name in "${targets[@]}"; do
  awk -F'\t' -v n="$name" '$2 == n { total += $3; if ($5 == 0) clean += $3; last = $3 }
    END { printf "  fuzz_%-9s %12d this run, %14d in all, %14d without a finding\n", n, last, total, clean }' \
    "$out/executions.tsv"
done
exit $failed
