#!/usr/bin/env bash
# The stand-in server on the network: "tqserver serve" over the data
# directory the previous step built, on a free port written to a port file;
# "tqserver register" writes the registry entry that lets a tool reach it
# by its name alone (QUELMARASERVER); SIGTERM stops it cleanly.
set -euo pipefail
export QUELMARA_REGISTRY="$TQ_DEMO_WORK/registry"
data="$TQ_DEMO_WORK/server-data"
portfile="$TQ_DEMO_WORK/serve.port"
log="$TQ_DEMO_WORK/serve.log"

echo "Starting: tqserver serve --data $data --port-file $portfile --name demo_serve"
tqserver serve --data "$data" --port-file "$portfile" --name demo_serve 2>"$log" &
pid=$!
for _ in $(seq 1 200); do
  [ -s "$portfile" ] && break
  sleep 0.05
done
port=$(cat "$portfile")
echo "  listening on port $port (port 0 asked for a free one)"
tqserver register --name demo_serve --port "$port"
echo "Registered (qmreg query HKLM\\Software\\Quelmara\\SQLHOSTS\\demo_serve):"
qmreg query 'HKLM\Software\Quelmara\SQLHOSTS\demo_serve' | sed 's/^/  /'
echo "With QUELMARASERVER=demo_serve a tool needs nothing more to find it."
echo
echo "A bad option gives the usage line and exit status 2:"
if tqserver serve --bogus 2>&1 | sed 's/^/  /'; then :; fi
echo
echo "Stopping it with SIGTERM (open transactions are rolled back):"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
sed 's/^/  /' "$log"
echo "  exit status $status"
[ "$status" -eq 0 ]
