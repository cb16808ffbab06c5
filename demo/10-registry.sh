#!/usr/bin/env bash
# Registers a database server in the registry store with qmreg, reads the
# entry back and lists the registered servers.
set -euo pipefail
export QUELMARA_REGISTRY="$TQ_DEMO_WORK/registry"
hosts='HKLM\Software\Quelmara\SQLHOSTS'

echo "Registry store (QUELMARA_REGISTRY): $QUELMARA_REGISTRY"
echo
echo "Registering the servers demo_tcp and demo_backup:"
for entry in "demo_tcp localhost 1526" "demo_backup backuphost qm_backup"; do
  read -r server host service <<<"$entry"
  qmreg add "$hosts\\$server" /v HOST /t REG_SZ /d "$host" /f >/dev/null
  qmreg add "$hosts\\$server" /v SERVICE /t REG_SZ /d "$service" /f >/dev/null
  qmreg add "$hosts\\$server" /v PROTOCOL /t REG_SZ /d kbsoctcp /f >/dev/null
  qmreg add "$hosts\\$server" /v OPTIONS /t REG_SZ /d "b=8192" /f >/dev/null
  echo "  qmreg add $hosts\\$server /v HOST|SERVICE|PROTOCOL|OPTIONS ... (done)"
done
echo
echo "Reading demo_tcp back (qmreg query $hosts\\demo_tcp):"
qmreg query "$hosts\\demo_tcp"
echo
echo "One value (qmreg query $hosts\\DEMO_TCP /v host) - names ignore case:"
qmreg query "$hosts\\DEMO_TCP" /v host
echo
echo "Registered servers (qmreg list $hosts):"
qmreg list "$hosts" | sed 's/^/  /'
echo
echo "A machine the store does not know is unreachable:"
if qmreg list "\\\\NOSUCHBOX\\$hosts" 2>&1; then
  echo "unexpected success" >&2
  exit 1
fi
