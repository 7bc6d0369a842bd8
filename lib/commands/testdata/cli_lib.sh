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
