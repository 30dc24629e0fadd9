#!/usr/bin/env bash
# Plays one installation with the script front end on a throw-away machine and takes pictures of
# the welcome dialog, the folder browser, the progress dialog and the completion prompt: as PNG
# files in docs/pictures/ (the windows as the desktop draws them), and as text on standard output
# (the screen as the terminal shows it). The README's pictures come from here.
set -euo pipefail
cd "$(dirname "$0")/.."
out=docs/pictures
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/script" <<SCRIPT
snapshot "$work/progress.txt" when "Installation" closes
snapshot "$out/progress.png" when "Installation" closes
expect dialog "Lumivane Setup"
snapshot "$work/welcome.txt"
snapshot "$out/welcome.png"
key Alt+B
expect browser "Browse for Folder"
select "C:\Program Files"
snapshot "$work/browser.txt"
snapshot "$out/browser.png"
click ok
expect dialog "Lumivane Setup"
click ok
expect message "Installation succesfully terminated"
snapshot "$work/prompt.txt"
snapshot "$out/prompt.png"
click no
SCRIPT
W32_MACHINE="$work/machine" W32_SCRIPT="$work/script" build/setup
for part in welcome browser progress prompt; do
  echo "### $part ($out/$part.png)"
  echo '```'
  sed -e '/./,$!d' "$work/$part.txt" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
  echo '```'
done
