#!/usr/bin/env bash
# Shows what the installation tree holds: the directory QUELMARADIR names.
set -euo pipefail
echo "The installation tree (QUELMARADIR) is $QUELMARADIR. It holds:"
(cd "$QUELMARADIR" && find . -type d | sort | sed 's/^\.\///' | grep -v '^\.$' | while read -r d; do
  n=$(find "$d" -maxdepth 1 -type f | wc -l)
  printf '  %-22s %3d files' "$d/" "$n"
  [ "$d" = bin ] && printf ':  %s' "$(ls bin | tr '\n' ' ')"
  echo
done)
echo
echo "Its configuration file etc/quelmara.rc:"
sed 's/^/  | /' "$QUELMARADIR/etc/quelmara.rc"
