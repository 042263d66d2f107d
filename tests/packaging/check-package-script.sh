#!/usr/bin/env bash
# ./scripts/package.sh stops before building, and says why, without its tools or in a tree with
# changes that are not committed. Usage: check-package-script.sh SOURCE_DIR
set -uo pipefail
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A checkout of its own holding the script, as the script finds its tree from where it lives.
repo=$scratch/repo
mkdir -p "$repo/scripts"
cp "$source/scripts/package.sh" "$repo/scripts/"
git -C "$repo" init -q
git -C "$repo" add scripts/package.sh
git -C "$repo" -c user.name=test -c user.email=test@localhost commit -q -m script

# Each row: what is done to the tree or the tools | what the script must say.
check() {
  local name=$1 expected=$2
  shift 2
  out=$("$@" 2>&1)
  status=$?
  if [ $status -eq 0 ] || ! grep -qF -- "$expected" <<<"$out" || [ -d "$repo/build-package" ]; then
    echo "FAIL: $name (status $status): $out"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

# Tools: a PATH that holds only what a shell script needs, without Debian's packaging tools.
bin=$scratch/bin
mkdir -p "$bin"
for tool in bash env dirname git sed printf cat; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
check "no packaging tools" "dpkg-shlibdeps (dpkg-dev)" env PATH="$bin" "$repo/scripts/package.sh"
check "no scdoc" "scdoc (scdoc)" env PATH="$bin" "$repo/scripts/package.sh"

# The tree: an untracked file, then a changed one.
if command -v dpkg-shlibdeps >/dev/null && command -v scdoc >/dev/null; then
  echo new >"$repo/notes.txt"
  check "untracked file" "?? notes.txt" "$repo/scripts/package.sh"
  rm "$repo/notes.txt"
  echo "# edited" >>"$repo/scripts/package.sh"
  check "changed file" " M scripts/package.sh" "$repo/scripts/package.sh"
else
  echo "skipped: the tree checks need the packaging tools installed"
fi
[ $failures -eq 0 ]
