# Shared by the command scripts of this folder: sourced after `torvane` and `work` are set.
fails=0
passes=0

check() { # description, condition...
  local what=$1
  shift
  if "$@"; then
    passes=$((passes + 1))
  else
    echo "FAIL: $what" >&2
    fails=$((fails + 1))
  fi
}
fresh() {
  dir=$(mktemp -d "$work/case.XXXX")
  cd "$dir" || exit 1
}
run() { # args...: sets out, err, rc
  out=$("$torvane" "$@" 2>"$dir/.stderr" </dev/null)
  rc=$?
  err=$(cat "$dir/.stderr")
}
contains() { [[ "$1" == *"$2"* ]]; }
# Runs `torvane ARGS...` on the files m1.py ... mCOUNT.py of the current case (their texts
# before in orig/, after a complete run in done/), killing it after each delay of DELAYS; true
# when every file is then the old text or the new one (or passes the function named in
# $also_whole, given the file) and nothing else is left behind.
interrupted_runs_leave_files_whole() { # count, delays, args...
  local count=$1 delays=$2 delay pid i ok=true
  shift 2
  for delay in $delays; do
    cp orig/m*.py .
    "$torvane" "$@" >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    for i in $(seq 1 "$count"); do
      cmp -s "m$i.py" "orig/m$i.py" || cmp -s "m$i.py" "done/m$i.py" ||
        { [ -n "${also_whole:-}" ] && "$also_whole" "m$i.py" "$i"; } ||
        { ok=false; echo "torn: m$i.py" >&2; }
    done
    [ -z "$(ls -A | grep -v -E '^(m[0-9]+\.py|orig|done|torvane\.toml|\.stderr)$')" ] ||
      { ok=false; echo "left behind: $(ls -A)" >&2; }
  done
  $ok
}
