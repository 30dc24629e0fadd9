# Shared by the clean-root tests (sourced): the test's folder inside the root, the script of one
# whole install, the same install made outside the root as the reference, and the comparison of
# what an install left (files, registry values, shortcuts), read from outside the root.
#   Needs: build, suite, root, source_dir set; defines name, work, socket, fail, describe, compare.
name=lvtest.$$
work=$root/$name  # /$name inside the root
socket=lvroot-$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work" "$root/run/current-system"
}
trap cleanup EXIT
mkdir -p "$work"
cp "$build/setup" "$work/setup"
fail() {
  echo "FAIL ($suite): $*" >&2
  exit 1
}

cat > "$work/script" <<'SCRIPT'
expect dialog "Lumivane Setup"
click ok
expect message "Installation succesfully terminated"
click no
SCRIPT

# The same install outside the root: what the runs inside must match.
env -i PATH="$PATH" W32_MACHINE="$work/reference" W32_SCRIPT="$work/script" "$build/setup" \
  || fail "the reference install outside the root failed"

# Everything the install left, as seen from outside the root.
describe() {
  local machine=$1
  (cd "$machine/drive_c" && find . -type f ! -name lv-launch.log ! -name '*.lnk' -print0 | sort -z | xargs -0 sha256sum)
  for key in "HKCU\\Software\\Corvandel\\Lumivane" \
             "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane"; do
    W32_MACHINE="$machine" "$build/reg" query "$key" /s
  done
  (cd "$machine/drive_c" && find . -name '*.lnk' -print0 | sort -z | while IFS= read -r -d '' link; do
     echo "== $link"
     # Times and the drive's serial number belong to the moment and the machine folder.
     lnkinfo "$link" | grep -v -e '^lnkinfo ' -e 'time[[:space:]]*:' -e 'serial number'
   done)
}
describe "$work/reference" > "$work/expected.txt"
grep -q 'DisplayName' "$work/expected.txt" || fail "the reference install has no uninstall entry"
[ "$(grep -c '^== ' "$work/expected.txt")" -eq 5 ] || fail "the reference install has not 5 shortcuts"

compare() {
  local what=$1 machine=$2
  describe "$machine" > "$work/$what.txt"
  diff -u "$work/expected.txt" "$work/$what.txt" >&2 || fail "$what: the install differs from the one outside the root"
}

