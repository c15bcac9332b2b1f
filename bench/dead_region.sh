#!/usr/bin/env bash
# A disk with a dead region: sparse images of 1 GiB and 8 GiB (FAT32 by mkfs.fat; a 100 MiB file at the start,
# then 40 files of 1 MiB, every other one deleted, written with mtools) of which everything past the first
# 100 MiB fails with EIO (SALVIX_E2E_BAD_SECTORS), run through every mode of salvix-e2e: the failed reads each
# run cost ("N failed reads"; aim: at most 1,000 for the one dead region, whatever its size) and its time
# against the same image without bad sectors. Everything is made at run time in a temporary folder and removed.
# Usage: dead_region.sh [build folder] [sizes in GiB, default "1 8"]
set -euo pipefail
build=${1:-build}
sizes=${2:-1 8}
harness=$build/tests/salvix-e2e
[[ -x "$harness" ]] || { echo "dead_region.sh: $harness is not built; skipped"; exit 0; }
for tool in mkfs.fat mcopy mdel; do
    command -v "$tool" >/dev/null || { echo "dead_region.sh: $tool is missing; skipped"; exit 0; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/salvix-bench-dead.XXXXXX")
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1

run() { # mode image [environment...]: prints "seconds failed-reads exit-code"
    local mode=$1 img=$2 start t code=0
    shift 2
    rm -rf "$work/out"
    start=$(date +%s.%N)
    if [[ $mode == partitions ]]; then
        env "$@" timeout 3600 "$harness" partitions "$img" >"$work/report" 2>&1 || code=$?
    else
        env "$@" timeout 3600 "$harness" "$mode" "$img" "$work/out" >"$work/report" 2>&1 || code=$?
    fi
    t=$(echo "$(date +%s.%N) - $start" | bc)
    local reads
    reads=$(grep -o '^[0-9]* failed reads' "$work/report" | cut -d' ' -f1 || true)
    echo "$t ${reads:-0} $code"
}

for gib in $sizes; do
    img="$work/disk$gib.img"
    truncate -s "${gib}G" "$img"
    mkfs.fat -F 32 -s 8 -S 512 "$img" >/dev/null
    head -c $((100 * 1024 * 1024)) /dev/zero | tr '\0' 'x' >"$work/filler"
    mcopy -i "$img" "$work/filler" ::FILLER.BIN
    for i in $(seq 1 40); do
        head -c $((1024 * 1024)) /dev/urandom >"$work/f"
        mcopy -i "$img" "$work/f" "::F$i.BIN"
    done
    for i in $(seq 1 2 40); do mdel -i "$img" "::F$i.BIN"; done
    rm -f "$work/filler" "$work/f"
    sectors=$(($(stat -c %s "$img") / 512))
    bad="SALVIX_E2E_BAD_SECTORS=204800-$((sectors - 1))"
    echo "== ${gib} GiB, sectors 204800 to $((sectors - 1)) failing"
    printf '%-11s %12s %12s %14s %6s\n' mode "clean (s)" "failing (s)" "failed reads" exit
    for mode in deleted format raw lost partitions; do
        read -r tc _ _ <<<"$(run "$mode" "$img" SALVIX_E2E_NONE=1)"
        read -r tf reads code <<<"$(run "$mode" "$img" "$bad")"
        printf '%-11s %12.2f %12.2f %14s %6s\n' "$mode" "$tc" "$tf" "$reads" "$code"
    done
    rm -f "$img"
done
echo "aim: at most 1,000 failed reads per dead region in every mode"
