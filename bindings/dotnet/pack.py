#!/usr/bin/env python3
"""Assembles the NuGet package of the .NET binding (a .nupkg is a zip with a
.nuspec), or checks one by listing it.

    pack.py build OUT.nupkg --assembly Phonebk.dll --xml Phonebk.xml \\
        --win-x64 build/windows/src/phonebk.dll --win-x86 build/windows-x86/src/phonebk.dll \\
        --linux-x64 build/default/src/libphonebk.so.1
    pack.py check OUT.nupkg

The check lists the package and refuses it unless it holds the assembly
under lib/netstandard2.0/ and the three native libraries, each of its own
platform and width.
"""

import argparse
import struct
import sys
import zipfile

VERSION = "1.0.0"
NATIVE = {
    "runtimes/win-x64/native/phonebk.dll": ("PE", 0x8664),
    "runtimes/win-x86/native/phonebk.dll": ("PE", 0x014C),
    "runtimes/linux-x64/native/libphonebk.so.1": ("ELF", 62),
}
ASSEMBLY = "lib/netstandard2.0/Phonebk.dll"

NUSPEC = f"""<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd">
  <metadata>
    <id>Phonebk</id>
    <version>{VERSION}</version>
    <authors>phonebk developers</authors>
    <description>Fax phonebook files from .NET: books, entries, both searches and the library's statuses as exceptions, over the native phonebk library (included for win-x64, win-x86 and linux-x64).</description>
    <tags>phonebook fax native</tags>
    <dependencies>
      <group targetFramework=".NETStandard2.0" />
    </dependencies>
  </metadata>
</package>
"""

CONTENT_TYPES = """<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="nuspec" ContentType="application/octet" />
  <Default Extension="dll" ContentType="application/octet" />
  <Default Extension="xml" ContentType="application/octet" />
  <Default Extension="1" ContentType="application/octet" />
</Types>
"""


def machine(data):
    """("PE", machine) or ("ELF", e_machine) of a binary's first bytes."""
    if data[:2] == b"MZ":
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] == b"PE\0\0":
            return "PE", struct.unpack_from("<H", data, pe + 4)[0]
    if data[:4] == b"\x7fELF" and data[4] == 2:
        return "ELF", struct.unpack_from("<H", data, 18)[0]
    return None


def build(args):
    files = {
        "Phonebk.nuspec": NUSPEC.encode(),
        "[Content_Types].xml": CONTENT_TYPES.encode(),
        ASSEMBLY: open(args.assembly, "rb").read(),
        "lib/netstandard2.0/Phonebk.xml": open(args.xml, "rb").read(),
        "runtimes/win-x64/native/phonebk.dll": open(args.win_x64, "rb").read(),
        "runtimes/win-x86/native/phonebk.dll": open(args.win_x86, "rb").read(),
        "runtimes/linux-x64/native/libphonebk.so.1": open(args.linux_x64, "rb").read(),
    }
    with zipfile.ZipFile(args.package, "w", zipfile.ZIP_DEFLATED) as package:
        for name, data in files.items():
            package.writestr(name, data)
    return check(args)


def check(args):
    with zipfile.ZipFile(args.package) as package:
        names = package.namelist()
        for name in names:
            print(f"{package.getinfo(name).file_size:>9}  {name}")
        problems = [f"{name} is missing" for name in
                    ["Phonebk.nuspec", ASSEMBLY] + list(NATIVE) if name not in names]
        for name, wanted in NATIVE.items():
            if name in names and machine(package.read(name)[:4096]) != wanted:
                problems.append(f"{name} is not a {wanted[0]} binary of machine {wanted[1]:#x}")
        if ASSEMBLY in names and machine(package.read(ASSEMBLY)[:4096]) != ("PE", 0x014C):
            problems.append(f"{ASSEMBLY} is not a .NET assembly")
        if "Phonebk.nuspec" in names and b"<id>Phonebk</id>" not in package.read("Phonebk.nuspec"):
            problems.append("the .nuspec does not name the package Phonebk")
    for problem in problems:
        print(f"pack.py: {args.package}: {problem}", file=sys.stderr)
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    made = sub.add_parser("build")
    made.add_argument("package")
    for option in ("--assembly", "--xml", "--win-x64", "--win-x86", "--linux-x64"):
        made.add_argument(option, required=True)
    sub.add_parser("check").add_argument("package")
    args = parser.parse_args()
    return build(args) if args.command == "build" else check(args)


if __name__ == "__main__":
    sys.exit(main())
