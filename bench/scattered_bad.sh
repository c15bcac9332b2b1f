#!/usr/bin/env bash
# Scattered bad sectors, as most dying disks fail: 256 MiB FAT32 (mkfs.fat; files written and two deleted with
# mtools) and NTFS (mkntfs; files written with ntfscp) images of which one sector in 1,000, in 100 and in 37
# fails with EIO (SALVIX_E2E_BAD_SECTORS), run through every mode of salvix-e2e: per mode the sectors the run
# told unreadable against those that fail (aim: equal for the modes that scan the whole image; the deleted-file
# mode reads only what it needs), the failed reads, and the time against the same image without bad sectors.
# Everything is made at run time in a temporary folder and removed.
# Usage: scattered_bad.sh [build folder]
set -euo pipefail
build=${1:-build}
harness=$build/tests/salvix-e2e
[[ -x "$harness" ]] || { echo "scattered_bad.sh: $harness is not built; skipped"; exit 0; }
for tool in mkfs.fat mcopy mdel mkntfs ntfscp; do
    command -v "$tool" >/dev/null || { echo "scattered_bad.sh: $tool is missing; skipped"; exit 0; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/salvix-bench-scattered.XXXXXX")
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1

run() { # mode image [environment...]: prints "seconds told-sectors failed-reads exit-code"
    local mode=$1 img=$2 start t code=0 told reads
    shift 2
    rm -rf "$work/out"
    start=$(date +%s.%N)
    env "$@" timeout 3600 "$harness" "$mode" "$img" "$work/out" >"$work/report" 2>&1 || code=$?
    t=$(echo "$(date +%s.%N) - $start" | bc)
    told=$(grep -o '^[0-9]* sectors could not be read' "$work/report" | cut -d' ' -f1 || true)
    reads=$(grep -o '^[0-9]* failed reads' "$work/report" | cut -d' ' -f1 || true)
    echo "$t ${told:-0} ${reads:-0} $code"
}

for i in 1 2 3 4 5 6; do head -c $((i * 3000000)) /dev/urandom >"$work/F$i.BIN"; done
truncate -s 256M "$work/fat32.img"
mkfs.fat -F 32 "$work/fat32.img" >/dev/null
(cd "$work" && mcopy -i fat32.img F1.BIN F2.BIN F3.BIN F4.BIN F5.BIN F6.BIN ::/)
mdel -i "$work/fat32.img" ::/F2.BIN ::/F5.BIN
truncate -s 256M "$work/ntfs.img"
mkntfs -q -F -f "$work/ntfs.img" >/dev/null 2>&1
for i in 1 2 3 4 5 6; do ntfscp -q "$work/ntfs.img" "$work/F$i.BIN" "F$i.BIN" >/dev/null 2>&1; done
rm -f "$work"/F*.BIN
sectors=$((256 * 2048))

for img in fat32 ntfs; do
    for every in 1000 100 37; do
        bad=$(awk -v n="$sectors" -v e="$every" 'BEGIN { for (s = 150; s < n; s += e) out = out (s > 150 ? "," : "") s; print out }')
        failing=$(((sectors - 150 + every - 1) / every))
        echo "== $img, one sector in $every failing ($failing sectors)"
        printf '%-9s %10s %12s %12s %13s %6s\n' mode "clean (s)" "failing (s)" "told lost" "failed reads" exit
        for mode in deleted format lost raw; do
            read -r tc _ _ _ <<<"$(run "$mode" "$work/$img.img" SALVIX_E2E_NONE=1)"
            read -r tf told reads code <<<"$(run "$mode" "$work/$img.img" SALVIX_E2E_BAD_SECTORS="$bad")"
            printf '%-9s %10.2f %12.2f %12s %13s %6s\n' "$mode" "$tc" "$tf" "$told" "$reads" "$code"
        done
    done
done
echo "aim: told lost equal to the failing sectors in the modes that scan (format, lost, raw)"
