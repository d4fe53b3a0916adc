#!/usr/bin/env bash
# Lists the DLLs a Windows executable imports (objdump -p) and fails when one
# is not on the allow-list: the system's known DLLs, which Windows always maps
# from System32 whatever folder the program starts in. Any other DLL would be
# looked for beside the executable first (a downloads folder) before
# SetDefaultDllDirectories can run, so such libraries are loaded at run time
# by full path instead. Also fails when a function the program calls has no
# code (a symbol at absolute address 0, as a thunk the linker lost leaves
# behind): the call would jump to address 0.
#
# Usage: check_imports.sh PROGRAM.exe...
set -euo pipefail

allowed=(
  advapi32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll
  oleaut32.dll rpcrt4.dll shell32.dll shlwapi.dll user32.dll ws2_32.dll psapi.dll
  setupapi.dll normaliz.dll nsi.dll sechost.dll wldap32.dll imagehlp.dll msctf.dll
  combase.dll clbcatq.dll coml2.dll difxapi.dll gdiplus.dll shcore.dll
)
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
nm=${NM:-${objdump%objdump}nm}
status=0
for exe in "$@"; do
  imports=$("$objdump" -p "$exe" | awk '/DLL Name:/ { print tolower($3) }' | sort -u)
  if [ -z "$imports" ]; then
    echo "check_imports: $exe: no import table found" >&2
    status=1
    continue
  fi
  lost=$("$nm" "$exe" | awk '$1 ~ /^0+$/ && $2 == "A" && $3 ~ /@[0-9]+$/ { print $3 }')
  if [ -n "$lost" ]; then
    echo "check_imports: $exe: functions without code: ${lost//$'\n'/ }" >&2
    status=1
  fi
  for dll in $imports; do
    ok=0
    for a in "${allowed[@]}"; do
      if [ "$dll" = "$a" ]; then ok=1; break; fi
    done
    if [ "$ok" = 1 ]; then
      echo "check_imports: $(basename "$exe"): $dll"
    else
      echo "check_imports: $(basename "$exe"): $dll is not a known system DLL" >&2
      status=1
    fi
  done
done
exit "$status"
