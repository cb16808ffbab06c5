#!/usr/bin/env bash
# The export: tqdump over the network from a server started here, first to
# an export directory (the schema file and one unload file per table), then
# to tape volumes of the tape-drive stand-in, changed by its autoloader.
set -euo pipefail
. "$(dirname "$0")/lib/serve.sh"
export QUELMARA_REGISTRY="$TQ_DEMO_WORK/registry"
data="$TQ_DEMO_WORK/server-data"
portfile="$TQ_DEMO_WORK/export.port"
log="$TQ_DEMO_WORK/export-serve.log"
user=$(id -un)
echo "tqdump needs DBA rights: $user becomes a DBA of 'shop'."
tqserver sql --data "$data" --user dbo shop <<SQL
grant dba to "$user";
SQL
demo_serve_start "$data" demo_export "$portfile" "$log"

work="$TQ_DEMO_WORK/export"
mkdir -p "$work"
cd "$work"
echo
echo "tqdump -q shop (to the directory shop.exp):"
tqdump -q shop | sed 's/^/  /'
echo "shop.exp holds:"
(cd shop.exp && for f in *; do printf '  %-16s %5d bytes\n' "$f" "$(wc -c <"$f")"; done)
echo "The schema file shop.sql:"
sed 's/^/  | /' shop.exp/shop.sql
for f in shop.exp/*.unl; do
  echo "Unload file $(basename "$f"):"
  sed 's/^/  | /' "$f"
done
echo
echo "The same export to tape: drive 0 of the stand-in with an autoloader,"
echo "blocks of 1 KB on volumes of 1 KB, so the export spans several volumes:"
export QUELMARA_TAPE_DIR="$TQ_DEMO_WORK/tapes"
qmtape create 0 autoload=yes >/dev/null
printf '\n\n\n\n\n\n\n\n\n\n' | tqdump -q -t '\\.\TAPE0' -b 1 -s 1 shop | sed 's/^/  /'
echo "The media written:"
qmtape show 0 | sed 's/^/  /'
echo
echo "An existing export directory is never written over:"
status=0
tqdump -q shop >"$work/again.out" || status=$?
sed 's/^/  /' "$work/again.out"
echo "  exit status $status"
[ "$status" -ne 0 ]
