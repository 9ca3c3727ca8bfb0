#!/usr/bin/env bash
# Fails when a C or C++ source of the project differs from what clang-format
# makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.c' '*.cpp' '*.h'
else
  find app engine programmer linnox sim tests bench fuzz tools -type f \
    \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0
fi | xargs -0 clang-format --dry-run --Werror
