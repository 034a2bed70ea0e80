#!/bin/sh
# Runs a command in a new network namespace, which has no network at all (not
# even a working loopback). Exits 77, which the test counts as skipped, where
# no such namespace can be made (not root, or no unshare).
if unshare -n true 2>/dev/null; then
  exec unshare -n "$@"
fi
echo "skipped: cannot make a network namespace here (unshare -n needs root)"
exit 77
