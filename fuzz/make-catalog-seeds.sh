#!/usr/bin/env bash
# Makes the seed catalogs of the catalog fuzz targets: a sound catalog and
# hostile ones (a trigger, a view registered as a volume table, a virtual
# table, a newer format, a huge description, a bit-flipped copy), with small
# pages so that each stays a few kilobytes.
#   fuzz/make-catalog-seeds.sh OUT_DIR
set -euo pipefail
out=${1:?output folder}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

schema=$(cat <<'SQL'
PRAGMA page_size = 512;
CREATE TABLE "Index" (tablename TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE, date TEXT,
  size REAL, free REAL, used REAL, dirs INTEGER, files INTEGER, volumetype INTEGER, version REAL);
CREATE INDEX "#IndexTableName" ON "Index" (tablename);
CREATE TABLE "Description Temp" (path TEXT COLLATE NOCASE, description TEXT COLLATE NOCASE);
CREATE INDEX "#DescriptionPath" ON "Description Temp" (path);
CREATE TABLE "vol" (INDEXKEY INTEGER PRIMARY KEY, NAME TEXT COLLATE NOCASE, FILESIZE INTEGER,
  INDENTLEVEL INTEGER, PARENT INTEGER, ISDIR INTEGER, HASCHILDREN INTEGER,
  EXTENSION TEXT COLLATE NOCASE, DESCRIPTION TEXT COLLATE NOCASE, PATH TEXT COLLATE NOCASE,
  MTIME INTEGER);
CREATE INDEX "#KeyIndex:vol" ON "vol" (INDEXKEY, PARENT, HASCHILDREN);
CREATE INDEX "#ParentIndex:vol" ON "vol" (PARENT);
INSERT INTO "Index" VALUES ('vol', 'Photos', '01/02/24', 1000, 10, 990, 2, 3, 3, 1.0004);
INSERT INTO vol VALUES (1, 'c:\', 60, 1, 0, 1, 1, NULL, NULL, '\\', NULL);
INSERT INTO vol VALUES (2, 'trip', 50, 2, 1, 1, NULL, NULL, 'a folder', '\\trip . . . (50)', 0);
INSERT INTO vol VALUES (3, 'a', 10, 2, 2, 0, NULL, 'jpg', 'sea', '\\trip\\a.jpg . . . (10)', 0);
INSERT INTO vol VALUES (4, 'b', 40, 2, 2, 0, NULL, 'txt', NULL, '\\trip\\b.txt . . . (40)', 0);
INSERT INTO vol VALUES (5, 'c', 10, 1, 1, 0, NULL, NULL, NULL, '\\c . . . (10)', 0);
SQL
)

seed() {  # name, extra SQL
    rm -f "$work/$1"
    sqlite3 "$work/$1" "$schema $2"
    cp "$work/$1" "$out/$1"
}

seed sound.mdb ''
seed trigger.mdb 'CREATE TRIGGER wipe AFTER UPDATE ON vol BEGIN DELETE FROM "Index"; END;'
seed view-volume.mdb 'CREATE VIEW endless AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL
  SELECT x + 1 FROM n) SELECT x AS INDEXKEY, x AS PARENT FROM n;
  INSERT INTO "Index" (tablename, name) VALUES ('"'endless', 'Endless'"');'
seed virtual.mdb 'CREATE VIRTUAL TABLE shape USING rtree(id, x0, x1);'
seed newer.mdb 'UPDATE "Index" SET version = 9.5;'
seed huge-description.mdb "UPDATE vol SET DESCRIPTION = printf('%.*c', 40000, 'x') WHERE INDEXKEY = 3;"
# A sound catalog with the cell pointers of some of its pages overwritten.
cp "$out/sound.mdb" "$work/flipped.mdb"
pages=$(( $(stat -c %s "$work/flipped.mdb") / 512 ))
for page in $(seq 3 2 "$((pages - 1))"); do
    printf '\xa5\x5a\xff\x00\x13' | dd of="$work/flipped.mdb" bs=1 seek=$((page * 512 + 8)) \
        conv=notrunc status=none
done
cp "$work/flipped.mdb" "$out/flipped.mdb"
