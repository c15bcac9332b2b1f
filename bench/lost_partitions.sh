#!/usr/bin/env bash
# The lost-partition search of an 8 GiB sparse disk (LOST_PARTITIONS_SIZE to change it) whose table is gone,
# with volumes at the starts partitioning tools use: one track (63), 64 KiB (128), 1 MiB, a cylinder and one
# track after it, 64 KiB and one track into an extended partition, 4 KiB near the end. Its time (best of three,
# warm cache) against one `cat` of the disk (aim: at most 1.05x), and the partitions found against those placed.
# The disk is made once per size and kept (sparse) under the build folder (bench-cache/) for later runs.
#   bench/lost_partitions.sh [BUILD_DIR]     (BUILD_DIR holds tests/salvix-e2e; default build)
# Needs mkntfs, mkfs.fat, mke2fs and bc.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
source "$here/bench/lib/road.sh"
harness="$build/tests/salvix-e2e"
[ -x "$harness" ] || { echo "lost_partitions: $harness not built" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/salvix-lost-partitions.XXXXXX")"
trap 'rm -rf "$work"' EXIT
size="${LOST_PARTITIONS_SIZE:-8G}"
disk="$build/bench-cache/lost_partitions_$size.img"
if [ ! -s "$disk" ] || [ ! -s "$disk.placed" ]; then
mkdir -p "$build/bench-cache"
rm -f "$disk" "$disk.part"
truncate -s "$size" "$disk.part"
sectors=$(($(stat -c %s "$disk.part") / 512))

# place <kind> <first sector> <sectors>: makes the volume and writes it into the disk (holes stay holes).
: >"$work/placed.txt"
place() {
    local v="$work/v.img"
    rm -f "$v"
    truncate -s $(($3 * 512)) "$v"
    case "$1" in
    NTFS) mkntfs -q -F -Q "$v" >/dev/null 2>&1 ;;
    FAT16) mkfs.fat -F 16 "$v" >/dev/null ;;
    FAT32) mkfs.fat -F 32 -s 1 "$v" >/dev/null ;;
    EXT2) mke2fs -q -F -t ext2 "$v" ;;
    esac
    dd if="$v" of="$disk.part" bs=512 seek="$2" conv=notrunc,sparse status=none
    rm -f "$v"
    echo "$1 $2" >>"$work/placed.txt"
}
place FAT16 63 40000
place NTFS 128000 65536           # 64 KiB aligned (250 x 512)
place EXT2 $((2048 * 200)) 32768  # 1 MiB
place FAT32 $((16065 * 60 + 63)) 90000
place NTFS $((16065 * 100 + 128)) 65536
place EXT2 $((2048 * 900 + 63)) 32768
place FAT16 $((sectors - 200000 - (sectors - 200000) % 8 + 8 * 7)) 40000

mv "$work/placed.txt" "$disk.placed"
mv "$disk.part" "$disk"
fi
cp "$disk.placed" "$work/placed.txt"
sectors=$(($(stat -c %s "$disk") / 512))

road_warm "$disk"
cat_time=$(road_cat_seconds "$disk")
best=""
for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$harness" partitions "$disk" >"$work/found.txt" || true
    t=$(road_seconds_since "$start")
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
done
found=$(awk -F'\t' '{print $1" "$2}' "$work/found.txt" | sort)
placed=$(sort "$work/placed.txt")
matched=$(comm -12 <(echo "$placed") <(echo "$found") | wc -l)
printf 'lost-partition search of %s sectors: %.2f s, cat %.2f s, ratio %.2f\n' "$sectors" "$best" "$cat_time" \
    "$(echo "$best / $cat_time" | bc -l)"
printf 'partitions placed %d, found %d, found where placed %d\n' "$(wc -l <"$work/placed.txt")" \
    "$(wc -l <"$work/found.txt")" "$matched"
