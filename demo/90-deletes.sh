#!/usr/bin/env bash
# Registers a service in a scratch registry store with qmreg, removes it
# with deletes, and shows what deletes says for a name no service has and
# for a user who does not administer the service control manager.
set -euo pipefail
export QUELMARA_REGISTRY="$TQ_DEMO_WORK/services-registry"
services='HKLM\System\CurrentControlSet\Services'
manager='HKLM\System\CurrentControlSet\Control\ServiceManager'
list_services() {
  local names
  names=$(qmreg list "$services")
  if [ -n "$names" ]; then sed 's/^/  /' <<<"$names"; else echo "  (none)"; fi
}

echo "Registry store (QUELMARA_REGISTRY): $QUELMARA_REGISTRY"
echo
echo "Registering the service qm_demo (qmreg add $services\\qm_demo ...):"
qmreg add "$services\\qm_demo" /v Type /t REG_DWORD /d 16 >/dev/null
qmreg add "$services\\qm_demo" /v Start /t REG_DWORD /d 3 >/dev/null
qmreg add "$services\\qm_demo" /v ImagePath /t REG_EXPAND_SZ /d 'c:\quelmara\bin\qm_demo.exe' >/dev/null
qmreg add "$services\\qm_demo" /v DisplayName /d 'Quelmara demo service' >/dev/null
qmreg add "$services\\qm_demo\\Parameters" /v Port /d 1526 >/dev/null
qmreg query "$services\\qm_demo" /s
echo
echo "Registered services (qmreg list $services):"
list_services
echo
echo "Removing it: deletes QM_DEMO (names ignore case)"
deletes QM_DEMO
echo "  exit code $?"
echo "Registered services now:"
list_services
echo
echo "A name that no service has: deletes qm_demo"
rc=0
deletes qm_demo || rc=$?
echo "  exit code $rc"
[ "$rc" -eq 1 ]
echo
echo "Without a name: deletes"
rc=0
deletes || rc=$?
echo "  exit code $rc"
[ "$rc" -eq 1 ]
echo
echo "Only LocalSystem administers the manager now (qmreg add $manager /v Administrators ...):"
qmreg add "$services\\qm_guarded" /v Type /t REG_DWORD /d 16 >/dev/null
qmreg add "$manager" /v Administrators /t REG_MULTI_SZ /d 'S-1-5-18' >/dev/null
rc=0
deletes qm_guarded || rc=$?
echo "  exit code $rc"
[ "$rc" -eq 1 ]
echo "The service is still registered:"
list_services
