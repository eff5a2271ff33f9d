#!/usr/bin/env bash
# check-plugins.sh BUILD_DIR: one platform per process.
# - Every shared library of the suite that is not the platform itself (the today and home plug-ins,
#   the libraries the tests load) must use the platform of the program that loads it: it fails
#   when one of them defines a symbol of the platform's namespace, a copy of the platform of its own.
# - Each of the platform's own symbols is defined by one of its libraries only: a part that carries
#   a copy of a part below it (a static library linked into two of them) fails.
# Weak definitions are inline functions of the platform's headers that a library instantiated for
# itself, not a copy.
set -euo pipefail
build=${1:?usage: check-plugins.sh BUILD_DIR}
failed=0
checked=0
strong_platform_symbols() {  # LIB: "mangled<TAB>demangled" for the platform's strong symbols in LIB
  local mangled
  mangled=$(nm -D --defined-only "$1" | awk '$2 !~ /^[WVwvu]$/ { print $3 }')
  [ -n "$mangled" ] || return 0
  paste <(printf '%s\n' "$mangled") <(printf '%s\n' "$mangled" | c++filt) | awk -F'\t' '$2 ~ /^platform::/'
}
all=$(mktemp)
trap 'rm -f "$all"' EXIT
for lib in "$build"/lib/*.so; do
  [ -e "$lib" ] || continue
  name=$(basename "$lib")
  symbols=$(strong_platform_symbols "$lib")
  case "$name" in
    libplatform_*.so)
      [ -n "$symbols" ] && printf '%s\n' "$symbols" | sed "s|^|$name\t|" >>"$all"
      continue ;;
  esac
  checked=$((checked + 1))
  if [ -n "$symbols" ]; then
    echo "$name defines symbols of the platform (it carries its own copy):"
    printf '%s\n' "$symbols" | cut -f2 | head -10 | sed 's/^/  /'
    failed=1
  fi
done
twice=$(cut -f2 "$all" | sort | uniq -d | head -10)
if [ -n "$twice" ]; then
  echo "symbols of the platform defined by more than one of its libraries:"
  while IFS= read -r symbol; do
    awk -F'\t' -v s="$symbol" '$2 == s { libs = libs " " $1; name = $3 } END { print "  " name ":" libs }' "$all"
  done <<<"$twice"
  failed=1
fi
echo "plug-in libraries checked: $checked; platform libraries checked for copies of each other"
exit $failed
