# Sourced by the tools that run in stages (tools/test.sh,
# tools/tsan_cancel_sweep.sh). stage NAME COMMAND... runs one stage, unless
# one before it failed, and records its wall and CPU seconds in "$summary";
# the first failure's exit status is kept in "$status".
status=0
stage() {
  local name=$1; shift
  if [ "$status" -ne 0 ]; then return; fi
  echo "== $name"
  local TIMEFORMAT="$name %R %U %S"
  { time "$@" 2>&3; } 3>&2 2>>"$summary"
  local rc=$?
  if [ $rc -ne 0 ]; then
    echo "== $name failed (exit $rc)" >&2
    status=$rc
  fi
}
