#!/usr/bin/env bash
# What each table and index of a catalogue costs per entry:
#   ./bench/store/catalog-size.sh BUILD_DIR [ENTRIES]
# Catalogues a synthetic tree of ENTRIES (300,000 by default) with kadrix-cli,
# then reads the engine's page statistics (dbstat) of the catalog: bytes per
# entry for each object, its share, and the whole file. Needs the sqlite3 tool.
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR [ENTRIES]}"
entries="${2:-300000}"
work="$(mktemp -d "${KADRIX_BENCH_DIR:-/tmp}/kadrix-size-bench.XXXXXX")"
trap 'rm -rf --one-file-system "$work"' EXIT

mkdir "$work/bin"
cp "$build/bin/kadrix-cli" "$build/bin/dist.tpl" "$build/bin/header.rtf" "$work/bin/"
cli() { "$work/bin/kadrix-cli" --db "$work/cat.mdb" "$@"; }
"$build/bench/kadrix-maketree" "$work/tree" "$entries" >/dev/null
cli new "$work/cat.mdb" >/dev/null
cli catalog "$work/tree" --name Size >/dev/null
# Every row counts, the root included, as the volume's table holds it.
rows=$(sqlite3 "$work/cat.mdb" "SELECT tablename FROM \"Index\"" | while read -r t; do
    sqlite3 "$work/cat.mdb" "SELECT count(*) FROM \"$t\""
done | awk '{s += $1} END {print s}')
bytes=$(stat -c %s "$work/cat.mdb")
echo "catalog of $rows entries: $bytes bytes, $(awk -v b="$bytes" -v r="$rows" 'BEGIN {printf "%.1f", b / r}') bytes per entry"
# Volume tables and their indexes are named after the volume: shown by kind.
sqlite3 -separator '|' "$work/cat.mdb" "
  SELECT CASE
           WHEN s.type = 'table' AND i.tablename IS NOT NULL THEN 'volume table'
           WHEN s.name LIKE '#KeyIndex:%' THEN 'index #KeyIndex (INDEXKEY, PARENT, HASCHILDREN)'
           WHEN s.name LIKE '#ParentIndex:%' THEN 'index #ParentIndex (PARENT)'
           WHEN d.name LIKE 'sqlite_autoindex%' THEN 'engine index ' || d.name
           ELSE d.name END AS kind,
         sum(d.pgsize), sum(d.payload), sum(d.unused)
  FROM dbstat d LEFT JOIN sqlite_schema s ON s.name = d.name
       LEFT JOIN \"Index\" i ON i.tablename = d.name COLLATE NOCASE
  GROUP BY kind ORDER BY sum(d.pgsize) DESC" |
    awk -F'|' -v r="$rows" -v total="$bytes" '{
        printf "  %-52s %7.1f bytes/entry (%4.1f%%), payload %6.1f, unused %5.1f\n",
               $1, $2 / r, 100 * $2 / total, $3 / r, $4 / r }'
# What each column of the volume table holds, on average, in its stored form.
t=$(sqlite3 "$work/cat.mdb" "SELECT tablename FROM \"Index\" LIMIT 1")
sqlite3 -separator '|' "$work/cat.mdb" "
  SELECT 'INDEXKEY', avg(length(CAST(INDEXKEY AS BLOB))) FROM \"$t\" UNION ALL
  SELECT 'NAME', avg(length(CAST(NAME AS BLOB))) FROM \"$t\" UNION ALL
  SELECT 'FILESIZE', avg(length(CAST(FILESIZE AS BLOB))) FROM \"$t\" UNION ALL
  SELECT 'EXTENSION', avg(length(CAST(EXTENSION AS BLOB))) FROM \"$t\" UNION ALL
  SELECT 'PATH', avg(length(CAST(PATH AS BLOB))) FROM \"$t\" UNION ALL
  SELECT 'MTIME', avg(length(CAST(MTIME AS BLOB))) FROM \"$t\"" |
    awk -F'|' '{ printf "  column %-10s %6.1f bytes as text (average)\n", $1, $2 }'
