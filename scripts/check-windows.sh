#!/usr/bin/env bash
# Compiles every Windows-only source file syntax-only with MinGW-w64 against the installed Qt
# headers, with the defines the Windows build uses. Windows itself is not at hand; this catches
# what a compiler catches. ActiveQt is not installed: scripts/windows-check holds a declaration
# stand-in of QAxWidget for this check only.
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=x86_64-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null || { echo "$compiler not found (g++-mingw-w64-x86-64-posix)" >&2; exit 1; }
qt=$(qtpaths6 --query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)

flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror
  -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX
  -DQT_NO_CAST_FROM_ASCII -DQT_NO_CONTEXTLESS_CONNECT -DQT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  -DQT_NO_FOREACH -DQT_NO_URL_CAST_FROM_STRING -DQT_USE_QSTRINGBUILDER
  -I. -isystem scripts/windows-check -isystem "$qt")
for module in QtCore QtGui QtWidgets QtSql; do
  flags+=(-isystem "$qt/$module")
done

failed=0
while IFS= read -r file; do
  echo "syntax check: $file"
  "$compiler" "${flags[@]}" "$file" || failed=1
done < <(git ls-files '*_win.cpp')
exit $failed
