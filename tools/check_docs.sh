#!/usr/bin/env bash
# Keeps the documents true to the tree (run by tools/test.sh after the build):
#   - every test command README.md gives, `build/tests/<program> --gtest_filter='...'`,
#     names a built program, and each pattern of its filter selects at least one test;
#   - every path docs/naming.md names in backticks (a folder or a file, with or
#     without its .h/.cpp, from the top of the tree or from Qorvel/) exists.
# Usage: bash tools/check_docs.sh [build folder]   (default build-check)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-check}
failed=0

commands=$(grep -o "build/tests/[A-Za-z0-9_]* --gtest_filter='[^']*'" README.md | sort -u)
if [ -z "$commands" ]; then
  echo "README.md: no test command found" >&2
  failed=1
fi
while IFS= read -r command; do
  [ -n "$command" ] || continue
  program=${command%% *}
  program=$build/${program#build/}
  filter=${command#*--gtest_filter=\'}
  filter=${filter%\'}
  if [ ! -x "$program" ]; then
    echo "README.md: $command: no program $program" >&2
    failed=1
    continue
  fi
  IFS=: read -ra patterns <<<"$filter"
  for pattern in "${patterns[@]}"; do
    # --gtest_list_tests prints each suite unindented and its tests indented.
    if ! "$program" --gtest_filter="$pattern" --gtest_list_tests 2>/dev/null | grep -q '^  '; then
      echo "README.md: $command: '$pattern' selects no test" >&2
      failed=1
    fi
  done
done <<<"$commands"

while IFS= read -r path; do
  found=
  for base in "" Qorvel/; do
    for ext in "" .h .cpp; do
      if [ -e "$base$path$ext" ]; then found=1; fi
    done
  done
  if [ -z "$found" ]; then
    echo "docs/naming.md: \`$path\` names nothing in the tree" >&2
    failed=1
  fi
done < <(grep -o '`[A-Za-z0-9_.][A-Za-z0-9_./-]*/[A-Za-z0-9_./-]*`' docs/naming.md | tr -d '`' | sort -u)

if [ "$failed" -eq 0 ]; then
  echo "README.md's test commands each select tests; docs/naming.md names only paths that exist"
fi
exit $failed
