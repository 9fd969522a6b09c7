#!/usr/bin/env bash
# Each Windows program stands alone: it imports only DLLs of Windows itself, none of the compiler's
# runtime (libstdc++, libgcc, winpthread) nor of a library it was built with.
# usage: imports_test.sh OBJDUMP EXE...
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
objdump=$1
shift
system=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll gdi32.dll gdiplus.dll
  imm32.dll iphlpapi.dll kernel32.dll msimg32.dll msvcrt.dll ole32.dll oleacc.dll oleaut32.dll
  rpcrt4.dll secur32.dll shell32.dll shlwapi.dll user32.dll uuid.dll uxtheme.dll version.dll
  winmm.dll winspool.drv ws2_32.dll "
# One line, each name between spaces (a name at a line's end would not be matched).
system=" $(tr -s '\n ' '  ' <<<"$system") "
for exe in "$@"; do
  imports=$("$objdump" -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  check "$(basename "$exe") imports some DLLs" 1 "$([ -n "$imports" ] && echo 1)"
  others=""
  for dll in $imports; do
    [[ $system == *" $dll "* ]] || others+="$dll "
  done
  check "$(basename "$exe") imports only Windows' own DLLs" "" "$others"
done
summary
