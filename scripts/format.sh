#!/usr/bin/env bash
# Formats the project's own C++ sources with .clang-format (clang-format 14).
#   scripts/format.sh           # rewrites the files in place
#   scripts/format.sh --check   # lists the files it would change; fails if there are any
# Only files git tracks are touched: nothing in build folders, nothing generated.
set -euo pipefail
cd "$(dirname "$0")/.."
FORMAT="${CLANG_FORMAT:-clang-format-14}"
command -v "$FORMAT" >/dev/null 2>&1 || { echo "$FORMAT not found (Debian package clang-format-14)" >&2; exit 2; }
FOLDERS=(engine assistant shared editor deliverables tests benchmarks tools)
mapfile -t FILES < <(git ls-files -- "${FOLDERS[@]/%//*.cpp}" "${FOLDERS[@]/%//*.h}")
if [ "${1:-}" = "--check" ]; then
    status=0
    for f in "${FILES[@]}"; do
        if ! "$FORMAT" --style=file "$f" | cmp -s - "$f"; then
            echo "$f"
            status=1
        fi
    done
    exit $status
fi
printf '%s\0' "${FILES[@]}" | xargs -0 -n 20 -P "${ORVANE_FORMAT_JOBS:-4}" "$FORMAT" --style=file -i
