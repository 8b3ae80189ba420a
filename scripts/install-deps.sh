#!/usr/bin/env bash
# Installs what building the kiosk needs on Debian 12; with "--tests", also what the tests need.
set -euo pipefail

packages=(cmake ninja-build g++ qt6-base-dev qt6-l10n-tools zlib1g-dev libsodium-dev libqt6sql6-sqlite
  # read-aloud (optional at build time); Debian 12's qt6-speech-dev includes headers of
  # qt6-declarative-dev without depending on it
  qt6-speech-dev qt6-declarative-dev)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(python3 postgresql libqt6sql6-psql libqt6sql6-odbc tdsodbc odbc-postgresql odbcinst g++-mingw-w64-x86-64-posix openssl
    # the screen-reader walk of the real kiosk: an X server, the accessibility bus and its client
    xvfb xauth dbus at-spi2-core python3-pyatspi qt6-qpa-plugins
    # a real speech engine with a Swedish voice for the read-aloud test
    qt6-speech-speechd-plugin speech-dispatcher speech-dispatcher-espeak-ng
    # the signed document rendered as a reader of the journal sees it
    libreoffice-writer-nogui poppler-utils)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
