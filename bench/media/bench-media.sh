#!/usr/bin/env bash
# Reading photo details against the floor, over the same files:
#   ./bench/media/bench-media.sh BUILD_DIR
# KADRIX_BENCH_PHOTOS small JPEGs with EXIF (10,000 by default, in 100
# folders, written here byte for byte): `catalog --metadata` against
# `exiv2 -pa` over the photos (exiv2 the tool, Debian's package exiv2), and
# against the plain catalogue plus exiv2. All in the page cache; the best of
# KADRIX_BENCH_RUNS runs is reported. The target: within 1.3 x.
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR}"
runs="${KADRIX_BENCH_RUNS:-3}"
photos="${KADRIX_BENCH_PHOTOS:-10000}"
command -v exiv2 >/dev/null || { echo "exiv2 (the tool) is not installed: apt-get install exiv2" >&2; exit 1; }
work="$(mktemp -d "${KADRIX_BENCH_DIR:-/tmp}/kadrix-media-bench.XXXXXX")"
trap 'rm -rf --one-file-system "$work"' EXIT

# The program copied into a folder of its own, so its settings and catalog stay there.
mkdir "$work/bin"
cp "$build/bin/kadrix-cli" "$build/bin/dist.tpl" "$build/bin/header.rtf" "$work/bin/"
cli() { "$work/bin/kadrix-cli" --db "$work/cat.mdb" "$@"; }
cli new "$work/cat.mdb" >/dev/null

# Each figure: the best of $runs of "$@", as wall-clock seconds and as the
# processor seconds (user + system) the run and its children took; the
# second stays fair on a machine that is busy with other work.
best() {
    local b="" c=""
    for _ in $(seq "$runs"); do
        local t
        t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 | tail -1)
        b=$(echo "$t ${b:-999999}" | awk '{print ($1<$4)?$1:$4}')
        c=$(echo "$t ${c:-999999}" | awk '{d=$2+$3; print (d<$4)?d:$4}')
    done
    echo "$b $c"
}

# Baseline JPEGs with an Exif block (Make, Model, DateTimeOriginal, GPS),
# a frame header, a scan of 2 KiB and EOI: what a camera writes, small.
medium="$work/photos"
python3 - "$medium" "$photos" <<'PY'
import os, struct, sys
root, n = sys.argv[1], int(sys.argv[2])
def ifd(entries, start):
    head = struct.pack("<H", len(entries))
    values = b""
    at = start + 2 + 12 * len(entries) + 4
    for tag, typ, count, data in entries:
        if len(data) <= 4:
            head += struct.pack("<HHI", tag, typ, count) + data.ljust(4, b"\0")
        else:
            head += struct.pack("<HHII", tag, typ, count, at + len(values))
            values += data + (b"\0" if len(data) % 2 else b"")
    return head + struct.pack("<I", 0) + values
def size(entries):
    return 2 + 12 * len(entries) + 4 + sum(len(d) + len(d) % 2 for _, _, _, d in entries if len(d) > 4)
def asc(tag, text):
    b = text.encode() + b"\0"
    return (tag, 2, len(b), b)
def rat(tag, values):
    return (tag, 5, len(values), b"".join(struct.pack("<II", v, 1) for v in values))
cameras = [("Canon", "Canon EOS 80D"), ("NIKON CORPORATION", "NIKON D750"), ("SONY", "ILCE-7M3"),
           ("FUJIFILM", "X-T3"), ("Apple", "iPhone 12")]
for i in range(n):
    make, model = cameras[i % len(cameras)]
    exif = [asc(0x9003, "20%02d:%02d:%02d %02d:%02d:%02d" % (10 + i % 14, 1 + i % 12, 1 + i % 28,
                                                         i % 24, i % 60, (i * 7) % 60))]
    gps = [asc(1, "N"), rat(2, [48, 51, 24]), asc(3, "E"), rat(4, [2, 21, 3])]
    ifd0 = [asc(0x010f, make), asc(0x0110, model), (0x8769, 4, 1, b"\0\0\0\0"), (0x8825, 4, 1, b"\0\0\0\0")]
    exif_at = 8 + size(ifd0)
    gps_at = exif_at + size(exif)
    ifd0[2] = (0x8769, 4, 1, struct.pack("<I", exif_at))
    ifd0[3] = (0x8825, 4, 1, struct.pack("<I", gps_at))
    tiff = b"II*\0" + struct.pack("<I", 8) + ifd(ifd0, 8) + ifd(exif, exif_at) + ifd(gps, gps_at)
    app1 = b"Exif\0\0" + tiff
    sof = bytes([8]) + struct.pack(">HH", 3000, 4000) + b"\x01\x01\x11\x00"
    sos = b"\x01\x01\x00\x00\x3f\x00"
    jpeg = (b"\xff\xd8" + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 +
            b"\xff\xc0" + struct.pack(">H", len(sof) + 2) + sof +
            b"\xff\xda" + struct.pack(">H", len(sos) + 2) + sos + os.urandom(2048) + b"\xff\xd9")
    d = os.path.join(root, "DCIM%03d" % (i % 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "IMG_%05d.JPG" % i), "wb") as f:
        f.write(jpeg)
PY
# exiv2 over every photo, in as few runs of the tool as the command line allows.
exiv2all() { find "$medium" -name '*.JPG' -print0 | xargs -0 exiv2 -pa >/dev/null 2>&1 || true; }
cli catalog "$medium" --name Photos >/dev/null
exiv2all  # the files into the page cache
read -r w_exiv2 c_exiv2 <<<"$(best exiv2all)"
read -r w_plain c_plain <<<"$(best cli catalog "$medium")"
plain_and_exiv2() { cli catalog "$medium" && exiv2all; }
read -r w_both c_both <<<"$(best plain_and_exiv2)"
read -r w_meta c_meta <<<"$(best cli catalog "$medium" --metadata)"
said=$(cli catalog "$medium" --metadata | grep -o 'Read the details of [^.]*' || true)
echo "$photos photos (JPEG with EXIF), in the page cache: ${said:-no details said}"
echo "                             wall s   cpu s   (ratios of wall, of cpu)"
awk -v we="$w_exiv2" -v ce="$c_exiv2" -v wp="$w_plain" -v cp="$c_plain" -v wb="$w_both" \
    -v cb="$c_both" -v wm="$w_meta" -v cm="$c_meta" 'BEGIN {
    printf "  exiv2 -pa                  %6.2f  %6.2f\n", we, ce
    printf "  catalog                    %6.2f  %6.2f\n", wp, cp
    printf "  catalog + exiv2 -pa        %6.2f  %6.2f\n", wb, cb
    printf "  catalog --metadata         %6.2f  %6.2f  (%.2f, %.2f x exiv2 -pa; %.2f, %.2f x catalog + exiv2 -pa)\n", wm, cm, wm / we, cm / ce, wm / wb, cm / cb
    printf "  the details pass alone     %6.2f  %6.2f  (%.2f, %.2f x exiv2 -pa)\n", wm - wp, cm - cp, (wm - wp) / we, (cm - cp) / ce }'
