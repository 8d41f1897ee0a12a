#!/usr/bin/env bash
# Shows that two builds write the same error report: the text of every page
# (pdftotext -layout) and every page as a picture (pdftoppm -png) alike.
#   bench/check-report-output.sh OLD/bench_report NEW/bench_report [dpi]
# Both run at once, since the report prints the time of its preparation;
# they are run again until that second is the same.
set -euo pipefail
old=$1
new=$2
dpi=${3:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
for attempt in 1 2 3 4 5; do
  "$old" --write-pdf "$work/old.pdf" 2>/dev/null &
  "$new" --write-pdf "$work/new.pdf" 2>/dev/null
  wait
  pdftotext -layout "$work/old.pdf" "$work/old.txt"
  pdftotext -layout "$work/new.pdf" "$work/new.txt"
  if cmp -s "$work/old.txt" "$work/new.txt"; then
    break
  fi
  if [ "$attempt" = 5 ]; then
    diff "$work/old.txt" "$work/new.txt" | head -20
    echo "the texts differ"
    exit 1
  fi
done
pages=$(pdfinfo "$work/new.pdf" | awk '/^Pages:/ { print $2 }')
pdftoppm -png -r "$dpi" "$work/old.pdf" "$work/old"
pdftoppm -png -r "$dpi" "$work/new.pdf" "$work/new"
for picture in "$work"/old-*.png; do
  if ! cmp -s "$picture" "${picture/old-/new-}"; then
    echo "page $(basename "$picture") differs"
    exit 1
  fi
done
echo "same text and same pictures on all $pages pages"
