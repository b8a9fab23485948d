# One line per check for the package scripts: "ok" or "FAIL", with the
# check's own output shown only when it fails.
#   source checks.sh; check "what it checks" command args...; finish_checks "package"
failures=0

check() {
  local what="$1"; shift
  local output
  if output="$("$@" 2>&1)"; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    printf '%s\n' "$output" | sed 's/^/     /'
    failures=$((failures + 1))
  fi
}

finish_checks() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures $1 check(s) failed"
    exit 1
  fi
  echo "all $1 checks passed"
}
