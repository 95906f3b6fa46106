#!/bin/sh
# windows_program.sh OUT MAJOR MINOR PATCH BUILD: links a small Windows program carrying a
# version resource of that file version into OUT/bambu-studio.exe, with the MinGW-w64 binutils
# (windres, as, ld).
set -eu
out=$1
version="$2,$3,$4,$5"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/version.rc" <<RC
1 VERSIONINFO
FILEVERSION $version
PRODUCTVERSION $version
FILEOS 0x40004
FILETYPE 0x1
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904b0"
    BEGIN
      VALUE "FileDescription", "Test program"
      VALUE "FileVersion", "$2.$3.$4.$5"
      VALUE "ProductName", "Test program"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
RC
printf '.globl start\nstart:\n  ret\n' >"$work/start.s"
# The host C preprocessor stands in for the MinGW compiler, which windres would call.
x86_64-w64-mingw32-windres --preprocessor=cpp "$work/version.rc" -O coff -o "$work/version.o"
x86_64-w64-mingw32-as "$work/start.s" -o "$work/start.o"
mkdir -p "$out"
x86_64-w64-mingw32-ld -e start --subsystem console "$work/start.o" "$work/version.o" \
  -o "$out/bambu-studio.exe"
