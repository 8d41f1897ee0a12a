#!/usr/bin/env bash
# Applies .clang-format to the tracked C++ files; with --check changes nothing, lists the files that differ and exits 1.
#
#   scripts/format.sh           formats every tracked .cpp and .h in place
#   scripts/format.sh --check   lists the files whose layout differs; exit status 1 when there is one
#
# The layout is clang-format 14's (Debian 12's package clang-format); other versions lay some lines out differently,
# so the script refuses them. CLANG_FORMAT names another binary of version 14.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
clang_format=${CLANG_FORMAT:-clang-format}

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

if ! version=$("$clang_format" --version 2>/dev/null); then
  echo "$clang_format not found (Debian 12: apt-get install clang-format)" >&2
  exit 2
fi
if [[ ! $version =~ version\ 14\. ]]; then
  echo "$clang_format is not version 14: $version" >&2
  exit 2
fi

cd "$here"
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')

if [[ $check == 0 ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 20 -P 4 "$clang_format" -i --style=file
  exit 0
fi

status=0
for f in "${files[@]}"; do
  if ! "$clang_format" --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    status=1
  fi
done
exit "$status"
