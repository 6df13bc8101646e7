#!/usr/bin/env bash
# Fails when a C++ source under src/, tests/, fuzz/ or bench/ is not formatted as
# .clang-format says; prints the files and the first lines that differ.
set -euo pipefail
cd "$1"
format=$(command -v clang-format-14 || command -v clang-format)
status=0
while IFS= read -r f; do
  if ! "$format" --style=file --dry-run --Werror "$f" 2>/dev/null; then
    echo "not formatted: $f"
    "$format" --style=file "$f" | diff "$f" - | head -8 || true
    status=1
  fi
done < <(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'fuzz/*.cpp' 'fuzz/*.hpp' 'bench/*.cpp' 'bench/*.hpp')
[ $status -eq 0 ] && echo "every source is formatted"
exit $status
