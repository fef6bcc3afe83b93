#!/usr/bin/env bash
# The desktop entry never makes the wizard the program that opens AVI files: with a
# player's entry beside ours, the desktop's lookup of the default (xdg-mime: the mimeapps
# lists, then the database update-desktop-database writes) names the player, and with ours
# alone it names nothing. The database lists entries by name, ours before most players,
# and the first one listed is the default where nobody chose one: the entry therefore
# names no MIME type, and "Open With" offers it among all programs, with the files chosen.
#   check_desktop_default.sh ENTRY.desktop
set -euo pipefail
entry=$1
id=$(basename "$entry")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
apps="$work/share/applications"
mkdir -p "$apps" "$work/home" "$work/config"
cp "$entry" "$apps/$id"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

default_for_avi() {
  update-desktop-database "$apps"
  # A desktop of its own, with no choices of a user or a system in it.
  env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_CONFIG_DIRS="$work/config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_DATA_DIRS="$work/share" xdg-mime query default video/x-msvideo
}

[[ -z $(default_for_avi) ]] || fail "with no player, $(default_for_avi) opens AVI files"
for player in vlc mpv org.gnome.Totem; do
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s %%U\nMimeType=video/x-msvideo;\n' \
    "$player" "$player" >"$apps/$player.desktop"
done
default=$(default_for_avi)
[[ $default == mpv.desktop ]] || fail "AVI files open with '$default', not with the player mpv"
! grep -q "$id" "$apps/mimeinfo.cache" || fail "the desktop database lists $id for a type"

# What "Open With" needs to offer it and hand it the files: a program shown among the
# others that takes files.
grep -qx 'Type=Application' "$entry" || fail "the entry is not an application"
grep -qE '^Exec=clip-mender( .*)? %F$' "$entry" || fail "the entry does not take files"
! grep -qE '^(NoDisplay|Hidden)=true' "$entry" || fail "the entry is hidden from the desktop"
echo "AVI files open with $default; $id is offered to open them with"
