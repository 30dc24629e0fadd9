#!/usr/bin/env bash
# Plays one installation with the script front end on a throw-away machine and prints the
# pictures of the welcome dialog, the folder browser, the progress dialog and the completion
# prompt, as the terminal shows them. The README's pictures come from here.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/script" <<SCRIPT
snapshot "$work/progress.txt" when "Installation" closes
expect dialog "Lumivane Setup"
snapshot "$work/welcome.txt"
key Alt+B
expect browser "Browse for Folder"
select "C:\Program Files"
snapshot "$work/browser.txt"
click ok
expect dialog "Lumivane Setup"
click ok
expect message "Installation succesfully terminated"
snapshot "$work/prompt.txt"
click no
SCRIPT
W32_MACHINE="$work/machine" W32_SCRIPT="$work/script" build/setup
for part in welcome browser progress prompt; do
  echo "### $part"
  echo '```'
  sed -e '/./,$!d' "$work/$part.txt" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
  echo '```'
done
