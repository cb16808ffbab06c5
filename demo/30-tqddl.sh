#!/usr/bin/env bash
# tqddl: the schema of the database the server step built, read over the
# network from "tqserver serve" and printed as SQL; then one table, its
# privileges, and a selection that finds nothing.
set -euo pipefail
. "$(dirname "$0")/lib/serve.sh"
export QUELMARA_REGISTRY="$TQ_DEMO_WORK/registry"
data="$TQ_DEMO_WORK/server-data"
portfile="$TQ_DEMO_WORK/tqddl.port"
log="$TQ_DEMO_WORK/tqddl-serve.log"
me=$(id -un)

# The demo's own user may read the catalog.
tqserver sql --data "$data" --user dbo shop <<SQL
grant dba to "$me";
SQL
demo_serve_start "$data" demo_ddl "$portfile" "$log"

echo "tqddl -d shop (every object of the database):"
tqddl -q -d shop | sed 's/^/  /'
echo
echo "tqddl -d shop -t customer -ss (one table with its storage clause) into a file:"
tqddl -q -d shop -t customer -ss "$TQ_DEMO_WORK/customer.sql"
sed 's/^/  /' "$TQ_DEMO_WORK/customer.sql"
echo
echo "tqddl -d shop -p alice (what alice was granted):"
tqddl -q -d shop -p alice | sed 's/^/  /'
echo
echo "tqddl -d shop -t nosuch (a notice, exit status 0):"
tqddl -q -d shop -t nosuch | sed 's/^/  /'
echo
echo "tqddl -d shop -x (the usage, exit status 1):"
status=0
tqddl -q -d shop -x >"$TQ_DEMO_WORK/usage.txt" || status=$?
head -n 3 "$TQ_DEMO_WORK/usage.txt" | sed 's/^/  /'
echo "  exit status $status"
[ "$status" -eq 1 ]
