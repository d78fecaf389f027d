#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing,
# and says which. apt-get as root, sudo otherwise.
set -euo pipefail
missing=()
for pkg in "$@"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "Installing missing Debian packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg at work holds the package locks: wait for it (up to a
# quarter of an hour) rather than fail.
wait_for_lock=(-o DPkg::Lock::Timeout=900)
# The package lists' own lock is not under that timeout everywhere: an
# update that fails is tried again, every ten seconds, as long.
for try in $(seq 90); do
  "${sudo[@]}" apt-get "${wait_for_lock[@]}" update -qq && break
  [[ $try -lt 90 ]] || exit 1
  echo "apt-get update failed (another apt at work?), again in 10 s"
  sleep 10
done
"${sudo[@]}" apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
