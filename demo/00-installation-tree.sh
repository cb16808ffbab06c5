#!/usr/bin/env bash
# Shows what the installation tree holds: the directory QUELMARADIR names.
set -euo pipefail
echo "The installation tree (QUELMARADIR) is $QUELMARADIR. It holds:"
(cd "$QUELMARADIR" && find . -maxdepth 3 | sort | sed 's/^\.\///' | grep -v '^\.$' | sed 's/^/  /')
echo
echo "Its configuration file etc/quelmara.rc:"
sed 's/^/  | /' "$QUELMARADIR/etc/quelmara.rc"
