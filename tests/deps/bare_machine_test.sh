#!/bin/sh
# Both package sets of deps.sh judged as a bare machine would meet them: apt-get -s against an
# empty package status (nothing installed), with the machine's package lists, through the
# installer's own refusal rule. Any refused package fails the test, named.
# usage: bare_machine_test.sh SCRIPTS_DIR
set -eu
scripts=$1
if ! ls /var/lib/apt/lists/*_Packages* >/dev/null 2>&1; then
  echo "SKIPPED: apt has no package lists here (run apt-get update first)"; exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/status"
failed=0
for set in run test; do
  # shellcheck disable=SC2046
  if ! apt-get -s -o Dir::State::status="$work/status" install --no-install-recommends \
      $("$scripts/deps.sh" list $set) >"$work/sim" 2>"$work/err"; then
    echo "FAIL: deps.sh $set: apt-get cannot resolve the set on a bare machine:"; sed 's/^/  /' "$work/err"
    failed=1; continue
  fi
  awk '$1 == "Inst" {print $2}' "$work/sim" >"$work/incoming"
  # shellcheck disable=SC2046
  refused=$("$scripts/mp3-encoder-packages.sh" $("$scripts/deps.sh" allowed) <"$work/incoming")
  if [ -n "$refused" ]; then
    echo "FAIL: deps.sh $set on a bare machine would be refused for:" $refused; failed=1
  else
    echo "ok: deps.sh $set: $(wc -l <"$work/incoming") packages on a bare machine, none refused"
  fi
done
exit $failed
