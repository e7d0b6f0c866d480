#!/usr/bin/python3
"""Checks the built plug-in file: what a host reads from it without loading
it (exports, version resource, manifest), what it depends on (imports), its
size, and whether it carries an Authenticode signature (scripts/sign.sh), for
the 32-bit (x86) or the 64-bit (x64) build: the one --arch names, or else
the one its file header names. Prints one line per failure and
exits non-zero if there is any; with --require-signature an unsigned file is
a failure too. The signature's cryptography is checked by `osslsigncode
verify` (docs/signing.md)."""

import argparse
import struct
import sys
import xml.etree.ElementTree as ElementTree

import pefile

SIZE_LIMIT = 16 * 1024

# What the file header says for each build, and the window-slot writer each
# imports: on 64-bit Windows SetWindowLongA cannot set a window procedure.
ARCHES = {
    "x86": {"machine": 0x014C, "machine_name": "i386", "magic": 0x10B, "magic_name": "PE32",
            "window_slots": "SetWindowLongA", "not_window_slots": "SetWindowLongPtrA"},
    "x64": {"machine": 0x8664, "machine_name": "AMD64", "magic": 0x20B, "magic_name": "PE32+",
            "window_slots": "SetWindowLongPtrA", "not_window_slots": "SetWindowLongA"},
}

EXPORTS = {1: "NP_GetEntryPoints", 2: "NP_Initialize", 3: "NP_Shutdown"}
IMPORTS = ["KERNEL32.dll", "USER32.dll", "ADVAPI32.dll", "ole32.dll", "OLEAUT32.dll"]
# Every platform call the module makes, reviewed: those that take or give back
# a resource (heap, BSTR, key, window slot, apartment, object) are the ones
# host/platform_probe.cpp watches and fails. A call not listed here fails the
# check until it is added, and hooked there if it holds a resource.
FUNCTIONS = {
    "kernel32.dll": {"GetProcessHeap", "HeapAlloc", "HeapFree", "MultiByteToWideChar",
                     "WideCharToMultiByte"},
    "user32.dll": {"DefWindowProcA", "SetWindowLongA", "SetWindowLongPtrA"},
    "advapi32.dll": {"RegOpenKeyExA", "RegCloseKey"},
    "ole32.dll": {"CoInitialize", "CoUninitialize", "CoCreateInstance"},
    "oleaut32.dll": {"SysAllocStringLen", "SysAllocStringByteLen", "SysFreeString",
                     "SysStringByteLen"},
}
LANGUAGE = 0x0409
CODE_PAGE = 0x04E4
STRING_TABLE = "040904e4"
STRINGS = {
    "MIMEType": "application/zomtri",
    "FileExtents": " ",
    "FileOpenName": "npzomtri",
    "FileDescription": "npzomtri",
    "InternalName": "npzomtri",
    "OriginalFilename": "npzomtri.dll",
    "FileVersion": "1, 0, 0, 1",
    "ProductVersion": "1, 0, 0, 1",
    "CompanyName": "Zomtri Project",
    "ProductName": "Zomtri Plug-in",
    "LegalCopyright": "Copyright (C) 2026 Zomtri Project",
}
FIXED = {
    "FileVersionMS": 0x00010000,
    "FileVersionLS": 0x00000001,
    "ProductVersionMS": 0x00010000,
    "ProductVersionLS": 0x00000001,
    "FileFlagsMask": 0x3F,
    "FileFlags": 0,
    "FileOS": 0x40004,
    "FileType": 2,
    "FileSubtype": 0,
    "FileDateMS": 0,
    "FileDateLS": 0,
}
SECURITY_DIRECTORY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]
WIN_CERT_REVISION_2_0 = 0x0200
WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002
RT_VERSION = pefile.RESOURCE_TYPE["RT_VERSION"]
RT_MANIFEST = pefile.RESOURCE_TYPE["RT_MANIFEST"]


def text(value):
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)


def arch_of(pe):
    """The build the file header names, None for a machine of neither."""
    for arch, expected in ARCHES.items():
        if pe.FILE_HEADER.Machine == expected["machine"]:
            return arch
    return None


def check_header(pe, arch, fail):
    expected = ARCHES[arch]
    machine = pe.FILE_HEADER.Machine
    if machine != expected["machine"]:
        fail(f"machine is 0x{machine:04x}, expected 0x{expected['machine']:04x} "
             f"({expected['machine_name']})")
    if pe.OPTIONAL_HEADER.Magic != expected["magic"]:
        fail(f"optional header magic is 0x{pe.OPTIONAL_HEADER.Magic:x}, "
             f"expected 0x{expected['magic']:x} ({expected['magic_name']})")
    if not pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"]:
        fail(f"characteristics 0x{pe.FILE_HEADER.Characteristics:04x} lack IMAGE_FILE_DLL")


def check_exports(pe, fail):
    directory = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if directory is None:
        fail("no export directory")
        return
    if text(directory.name) != "npzomtri.dll":
        fail(f"export directory name is {text(directory.name)!r}, expected 'npzomtri.dll'")
    found = {}
    for symbol in directory.symbols:
        name = text(symbol.name) if symbol.name is not None else None
        if symbol.forwarder is not None:
            fail(f"export @{symbol.ordinal} {name} is forwarded to {text(symbol.forwarder)}")
        found[symbol.ordinal] = name
    if found != EXPORTS:
        shown = ", ".join(f"{name} @{ordinal}" for ordinal, name in sorted(found.items()))
        fail(f"exports are [{shown}], expected "
             "[NP_GetEntryPoints @1, NP_Initialize @2, NP_Shutdown @3]")


def check_imports(pe, arch, fail):
    entries = getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
    names = [text(entry.dll) for entry in entries]
    if sorted(name.lower() for name in names) != sorted(name.lower() for name in IMPORTS):
        fail(f"imports from {names}, expected exactly {IMPORTS}")
    for entry in entries:
        dll = text(entry.dll)
        reviewed = FUNCTIONS.get(dll.lower(), set())
        unknown = [text(function.name) if function.name is not None else f"#{function.ordinal}"
                   for function in entry.imports
                   if function.name is None or text(function.name) not in reviewed]
        if unknown:
            fail(f"{dll} imports {unknown}, not among the reviewed calls (FUNCTIONS in "
                 "check_dll.py; one that takes or gives back a resource needs a hook in "
                 "host/platform_probe.cpp)")
    user32 = [text(function.name) for entry in entries if text(entry.dll).lower() == "user32.dll"
              for function in entry.imports if function.name is not None]
    wanted, unwanted = ARCHES[arch]["window_slots"], ARCHES[arch]["not_window_slots"]
    if wanted not in user32:
        fail(f"USER32.dll imports {user32}, expected {wanted} among them")
    if unwanted in user32:
        fail(f"USER32.dll imports {unwanted}, which the {arch} build must not use")


def check_unwind_info(pe, arch, fail):
    """64-bit Windows unwinds through a DLL's frames from its exception
    directory, so every exported function and the entry point must lie in a
    function it describes; the 32-bit build carries none."""
    functions = getattr(pe, "DIRECTORY_ENTRY_EXCEPTION", [])
    if arch == "x86":
        if functions:
            fail(f"exception directory with {len(functions)} entries, expected none on x86")
        return
    if not functions:
        fail("no exception directory: the x64 build carries no unwind information")
        return
    ranges = [(entry.struct.BeginAddress, entry.struct.EndAddress) for entry in functions]
    starts = {"the entry point": pe.OPTIONAL_HEADER.AddressOfEntryPoint}
    directory = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    for symbol in directory.symbols if directory else []:
        starts[text(symbol.name)] = symbol.address
    for name, address in starts.items():
        if not any(begin <= address < end for begin, end in ranges):
            fail(f"{name} at RVA 0x{address:x} has no unwind information")


def resources_of(pe, type_id):
    """(name id, language id, data entry) of every resource of one type."""
    found = []
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for type_entry in directory.entries if directory else []:
        if type_entry.id != type_id:
            continue
        for name_entry in type_entry.directory.entries:
            for language_entry in name_entry.directory.entries:
                found.append((name_entry.id, language_entry.id, language_entry.data.struct))
    return found


def check_one_resource(pe, type_id, type_name, name_id, fail):
    found = resources_of(pe, type_id)
    placed = [(name, language) for name, language, _ in found]
    if placed != [(name_id, LANGUAGE)]:
        shown = ", ".join(f"id {name} lang 0x{language:04x}" for name, language in placed)
        fail(f"{type_name} resources are [{shown}], expected [id {name_id} lang 0x0409]")
    return found[0][2] if found else None


def check_version(pe, fail):
    if check_one_resource(pe, RT_VERSION, "RT_VERSION", 1, fail) is None:
        return
    tables = []
    translations = None
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            key = text(getattr(entry, "Key", b""))
            if key == "StringFileInfo":
                tables.extend(entry.StringTable)
            elif key == "VarFileInfo":
                for var in entry.Var:
                    if "Translation" in {text(k) for k in var.entry}:
                        translations = [text(v) for k, v in var.entry.items()
                                        if text(k) == "Translation"][0]
    keys = [text(table.LangID).lower() for table in tables]
    if keys != [STRING_TABLE]:
        fail(f"string tables are {keys}, expected ['{STRING_TABLE}']")
    if tables:
        strings = {text(k): text(v) for k, v in tables[0].entries.items()}
        for key, expected in STRINGS.items():
            if key not in strings:
                fail(f"version string {key} is missing, expected {expected!r}")
            elif strings[key] != expected:
                fail(f"version string {key} is {strings[key]!r}, expected {expected!r}")
        for key in sorted(set(strings) - set(STRINGS)):
            fail(f"version string {key} = {strings[key]!r} is not expected")
    if translations is None:
        fail("VarFileInfo has no Translation")
    else:
        pairs = [int(word, 16) for word in translations.split()]
        if pairs != [LANGUAGE, CODE_PAGE]:
            shown = " ".join(f"0x{word:04x}" for word in pairs)
            fail(f"Translation is [{shown}], expected [0x0409 0x04e4]")
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed:
        fail("no VS_FIXEDFILEINFO")
        return
    for field, expected in FIXED.items():
        actual = getattr(fixed[0], field)
        if actual != expected:
            fail(f"VS_FIXEDFILEINFO.{field} is 0x{actual:x}, expected 0x{expected:x}")


def signature_table(pe, data, fail):
    """(file offset, size) of the certificate table, None for an unsigned file."""
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY_DIRECTORY]
    offset, size = directory.VirtualAddress, directory.Size
    if offset == 0 and size == 0:
        return None
    # Authenticode hashes everything before the table, so it must come last.
    if offset + size != len(data):
        fail(f"certificate table at {offset} of {size} bytes does not end the "
             f"{len(data)}-byte file")
        return None
    return offset, size


def check_signature(pe, data, require, fail):
    """Prints whether the file is signed and checks the certificate table's
    entries; answers the size of the file without the table."""
    table = signature_table(pe, data, fail)
    if table is None:
        print("signature: none (unsigned)")
        if require:
            fail("the file is not signed (--require-signature)")
        return len(data)
    offset, size = table
    position, entries = offset, []
    while position + 8 <= offset + size:
        length, revision, kind = struct.unpack_from("<IHH", data, position)
        if length < 8 or position + length > offset + size:
            fail(f"certificate entry at {position} has length {length}, "
                 f"outside the table ({offset}..{offset + size})")
            break
        entries.append((length, revision, kind))
        position += (length + 7) & ~7
    for length, revision, kind in entries:
        if (revision, kind) != (WIN_CERT_REVISION_2_0, WIN_CERT_TYPE_PKCS_SIGNED_DATA):
            fail(f"certificate entry of {length} bytes has revision 0x{revision:04x} type "
                 f"0x{kind:04x}, expected revision 0x0200 type 0x0002 (PKCS#7 signed data)")
    if not entries:
        fail(f"certificate table of {size} bytes holds no entry")
    print(f"signature: Authenticode, {len(entries)} PKCS#7 signed-data "
          f"entr{'y' if len(entries) == 1 else 'ies'} in a {size}-byte certificate table")
    return offset


def local_name(tag):
    return tag.rsplit("}", 1)[-1]


def check_manifest(pe, fail):
    data = check_one_resource(pe, RT_MANIFEST, "RT_MANIFEST", 2, fail)
    if data is None:
        return
    raw = pe.get_data(data.OffsetToData, data.Size)
    try:
        root = ElementTree.fromstring(raw)
    except ElementTree.ParseError as error:
        fail(f"manifest is not well-formed XML: {error}")
        return
    levels = [element for element in root.iter()
              if local_name(element.tag) == "requestedExecutionLevel"]
    if len(levels) != 1:
        fail(f"manifest has {len(levels)} requestedExecutionLevel elements, expected 1")
    for element in levels:
        level, ui_access = element.get("level"), element.get("uiAccess")
        if (level, ui_access) != ("asInvoker", "false"):
            fail(f"requestedExecutionLevel level={level!r} uiAccess={ui_access!r}, "
                 "expected level='asInvoker' uiAccess='false'")
    dependencies = [local_name(element.tag) for element in root.iter()
                    if local_name(element.tag) in ("dependency", "dependentAssembly")]
    if dependencies:
        fail(f"manifest declares {dependencies}, expected no dependency")


def main(argv):
    parser = argparse.ArgumentParser(description="Checks the built npzomtri.dll.")
    parser.add_argument("--arch", choices=sorted(ARCHES),
                        help="the build the file must come from (default: the one its "
                             "header names)")
    parser.add_argument("--require-signature", action="store_true",
                        help="an unsigned file is a failure")
    parser.add_argument("dll", help="the npzomtri.dll to check")
    arguments = parser.parse_args(argv[1:])
    path, arch = arguments.dll, arguments.arch
    require_signature = arguments.require_signature
    failures = []
    fail = failures.append
    try:
        with open(path, "rb") as file:
            data = file.read()
        pe = pefile.PE(data=data)
    except (OSError, pefile.PEFormatError) as error:
        print(f"{path}: cannot read as a PE file: {error}")
        return 1
    if arch is None:
        arch = arch_of(pe)
        if arch is None:
            print(f"{path}: machine 0x{pe.FILE_HEADER.Machine:04x} is neither x86 nor x64")
            return 1
        print(f"{path}: {len(data)} bytes ({arch}, from its header)")
    else:
        print(f"{path}: {len(data)} bytes ({arch})")
    # The limit is on what the build makes; a signature adds the signer's
    # certificates, as many as the organisation's chain has.
    unsigned_size = check_signature(pe, data, require_signature, fail)
    if unsigned_size > SIZE_LIMIT:
        fail(f"file is {unsigned_size} bytes without its signature, above the limit of {SIZE_LIMIT}")
    check_header(pe, arch, fail)
    check_exports(pe, fail)
    check_imports(pe, arch, fail)
    check_unwind_info(pe, arch, fail)
    check_version(pe, fail)
    check_manifest(pe, fail)
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
