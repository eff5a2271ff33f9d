#!/usr/bin/env bash
# check-plugins.sh BUILD_DIR: every shared library of the suite that is not the platform itself (the
# today and home plug-ins, the libraries the tests load) must use the platform of the program
# that loads it. It fails when one of them defines a symbol of the platform's namespace: such a
# library carries a copy of the platform of its own. Weak definitions are inline functions of the
# platform's headers that the library instantiated for itself, not a copy.
set -euo pipefail
build=${1:?usage: check-plugins.sh BUILD_DIR}
failed=0
checked=0
for lib in "$build"/lib/*.so; do
  [ -e "$lib" ] || continue
  case "$(basename "$lib")" in libplatform_*.so) continue ;; esac
  checked=$((checked + 1))
  copies=$(nm -D --defined-only -C "$lib" | awk '$2 !~ /^[WVwvu]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
           grep -E '^platform::' || true)
  if [ -n "$copies" ]; then
    echo "$(basename "$lib") defines symbols of the platform (it carries its own copy):"
    echo "$copies" | head -10 | sed 's/^/  /'
    failed=1
  fi
done
echo "plug-in libraries checked: $checked"
exit $failed
