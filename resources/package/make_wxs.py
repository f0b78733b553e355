#!/usr/bin/env python3
"""The installer sources of one architecture, from the registration's rows.

  make_wxs.py ROWS.json ARCH VERSION FRAGMENT.wxs [PRODUCT.wxs TEXTS.json]

FRAGMENT.wxs is lumboExt.wxs of the zip: for a client installer built with
WiX 3, the components of lumboExt.dll, lumboDoctor.exe and the registration's
rows (capture_registration.sh), under a directory INSTALLDIR of the including
product. PRODUCT.wxs is the product around it for wixl (the MSI of the
release); it is built together with the same fragment in wixl's own words,
which differ from WiX's in two row kinds only: wixl ignores RegistryKey
Action="create" and RemoveRegistryKey, so it gets the Registry table's own
spelling of those rows (a value named "+" creates a key, "-" removes it with
all beneath it at uninstall). wixl crashes on non-ASCII text in a registry
value: such a value goes to wixl as a placeholder, and TEXTS.json maps each
placeholder to its text for fix_msi.py, which puts the text into the table.
"""
import json
import sys
import uuid
from xml.sax.saxutils import escape, quoteattr

# The one namespace of the package's fixed GUIDs: components, the product of
# each version and architecture.
NAMESPACE = uuid.UUID("6b1f4a2e-93c5-4d8e-a7f0-52c1e9d3b684")
# Never to change: Windows Installer finds the installed product to upgrade
# by it.
UPGRADE_CODES = {"win64": "0F4C7D2A-8E51-4B36-9A0D-6E2B5C7F1A93",
                 "win32": "7B2E9C14-5D3A-4F60-8E1B-A4C6D0F2B857"}
PROGRAM_FILES = {"win64": "ProgramFiles64Folder", "win32": "ProgramFilesFolder"}
# The DLL's path and folder where regsvr32 registered it, and what the
# installer writes instead: the installed file and its folder.
# Where the client names its install folder (default value) and its
# synchronised folder (value Target).
CLIENT_FOLDER_KEY = "Software\\Orvek\\lumbo\\lumboInstallPath\\lumbopath"
SYNC_FOLDER_KEY = "Software\\classes\\clsid\\{6E3C1B52-7A0D-4F4B-9C2E-1D5A8B7F0C31}\\Instance\\InitPropertyBag"
CAPTURED_DLL = "C:\\lumbo-capture\\lumboExt.dll"
CAPTURED_FOLDER = "C:\\lumbo-capture\\"


def fixed_guid(*parts):
    return str(uuid.uuid5(NAMESPACE, "/".join(parts))).upper()


def installed_form(text):
    """A captured text with the DLL's path and folder as the installer's
    formatted references. Text the installer would read as a reference or
    a number is refused rather than escaped: no row of ours holds any."""
    lower = text.lower()
    if lower == CAPTURED_DLL.lower():
        return "[#lumboExt.dll]"
    if lower in (CAPTURED_FOLDER.lower(), CAPTURED_FOLDER[:-1].lower()):
        return "[INSTALLDIR]"
    if "lumbo-capture" in lower or "[" in text or "]" in text or text.startswith("#"):
        sys.exit("make_wxs: a registry value the package cannot write as it is: " + text)
    return text


class Rows:
    def __init__(self, path, arch):
        with open(path, encoding="utf-8") as f:
            rows = json.load(f)
        self.arch = arch
        self.values = rows["values"]
        self.empty_keys = rows["empty_keys"]
        self.removed_keys = rows["removed_keys"]

    def views(self):
        found = {r["view"] for r in self.values + self.empty_keys + self.removed_keys}
        return sorted(found, reverse=True)


def registry_component(rows, view, wixl, texts):
    win64 = "yes" if rows.arch == "win64" and view == 64 else "no"
    name = "lumboExt.registry%d" % view
    # Other rows, another component: its GUID follows the rows.
    content = json.dumps([r for r in rows.values + rows.empty_keys + rows.removed_keys if r["view"] == view],
                         sort_keys=True, ensure_ascii=False)
    lines = ["      <!-- The registration's rows in the %d-bit registry view. -->" % view,
             "      <Component Id=%s Guid=%s Win64=%s>" % (
                 quoteattr(name), quoteattr(fixed_guid(rows.arch, name, content)), quoteattr(win64))]
    key_path = True
    for row in (r for r in rows.values if r["view"] == view):
        kind = row["type"]
        data = str(row["data"]) if kind == "integer" else installed_form(row["data"])
        if wixl and not data.isascii():
            placeholder = "lumbo-text-%d" % len(texts)
            texts[placeholder] = data
            data = placeholder
        attributes = "Root=\"HKLM\" Key=%s" % quoteattr(row["key"])
        if row["name"]:
            attributes += " Name=%s" % quoteattr(row["name"])
        attributes += " Type=%s Value=%s" % (quoteattr(kind), quoteattr(data))
        if key_path:
            attributes += " KeyPath=\"yes\""
            key_path = False
        lines.append("        <RegistryValue %s/>" % attributes)
    for row in (r for r in rows.empty_keys if r["view"] == view):
        key = quoteattr(row["key"])
        lines.append("        <RegistryValue Root=\"HKLM\" Key=%s Name=\"+\" Type=\"string\" Value=\"\"/>" % key
                     if wixl else "        <RegistryKey Root=\"HKLM\" Key=%s Action=\"create\"/>" % key)
    for row in (r for r in rows.removed_keys if r["view"] == view):
        key = quoteattr(row["key"])
        lines.append("        <RegistryValue Root=\"HKLM\" Key=%s Name=\"-\" Type=\"string\" Value=\"\"/>" % key
                     if wixl else "        <RemoveRegistryKey Root=\"HKLM\" Key=%s Action=\"removeOnUninstall\"/>" % key)
    lines.append("      </Component>")
    return name, lines


def fragment(rows, wixl, texts):
    win64 = "yes" if rows.arch == "win64" else "no"
    components = []
    body = []
    for file_name in ("lumboExt.dll", "lumboDoctor.exe"):
        components.append(file_name)
        body += ["      <Component Id=%s Guid=%s Win64=%s>" % (
                     quoteattr(file_name), quoteattr(fixed_guid(rows.arch, file_name)), quoteattr(win64)),
                 "        <File Id=%s Name=%s Source=%s KeyPath=\"yes\"/>" % (
                     quoteattr(file_name), quoteattr(file_name), quoteattr(file_name)),
                 "      </Component>"]
    for view in rows.views():
        name, lines = registry_component(rows, view, wixl, texts)
        components.append(name)
        body += lines
    head = [
        '<?xml version="1.0" encoding="utf-8"?>',
        "<!-- lumboExt %s for a client installer built with WiX 3: the extension, its" % rows.arch,
        "     support tool and the registry rows of its registration (exactly what its",
        "     DllRegisterServer writes; no self-registration). Include it, define a",
        "     directory INSTALLDIR (the client's install folder), reference the",
        "     component group lumboExt from a per-machine feature, and build with this",
        "     package's folder as a bind path (light -b FOLDER). -->",
        '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">',
        "  <Fragment>",
        '    <DirectoryRef Id="INSTALLDIR">']
    tail = ["    </DirectoryRef>", '    <ComponentGroup Id="lumboExt">']
    tail += ["      <ComponentRef Id=%s/>" % quoteattr(c) for c in components]
    tail += ["    </ComponentGroup>", "  </Fragment>", "</Wix>", ""]
    return "\r\n".join(head + body + tail)


def product(rows, version):
    arch = rows.arch
    other = "win64.msi on 64-bit Windows" if arch == "win32" else "arm64 zip on Windows on Arm"
    fits = "NOT VersionNT64" if arch == "win32" else "Msix64"
    kind = "32-bit Windows" if arch == "win32" else "64-bit Windows on x64 processors"
    win64 = ' Win64="yes"' if arch == "win64" else ""
    client_key = quoteattr(CLIENT_FOLDER_KEY)
    sync_key = quoteattr(SYNC_FOLDER_KEY)
    return "\n".join([
        '<?xml version="1.0" encoding="utf-8"?>',
        '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">',
        '  <Product Id=%s Name="lumboExt" Language="1033" Version=%s Manufacturer="Orvek" UpgradeCode=%s>' % (
            quoteattr(fixed_guid("product", arch, version)), quoteattr(version), quoteattr(UPGRADE_CODES[arch])),
        '    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"'
        ' Description="lumboExt, the Explorer extension of lumbo"/>',
        '    <MajorUpgrade DowngradeErrorMessage="A newer lumboExt is already installed."/>',
        '    <Media Id="1" Cabinet="lumboExt.cab" EmbedCab="yes"/>',
        '    <Condition Message=%s>%s</Condition>' % (quoteattr(
            "This package is for %s. Install lumboExt-%s-%s instead." % (kind, version, other)), fits),
        # The client's install folder: its value as it is, and the folder it
        # names if that exists (a directory search resolves a relative or
        # empty value against some folder of its own choosing).
        '    <Property Id="LUMBO_CLIENT_VALUE">',
        '      <RegistrySearch Id="ClientValue" Root="HKLM" Key=%s Name="" Type="raw"%s/>' % (client_key, win64),
        '    </Property>',
        '    <Property Id="LUMBO_CLIENT_FOLDER">',
        '      <RegistrySearch Id="ClientFolder" Root="HKLM" Key=%s Name="" Type="directory"%s/>' % (client_key, win64),
        '    </Property>',
        '    <Property Id="LUMBO_SYNC_FOLDER">',
        '      <RegistrySearch Id="SyncFolder" Root="HKLM" Key=%s Name="Target" Type="raw"%s/>' % (sync_key, win64),
        '    </Property>',
        '    <CustomAction Id="InstallIntoClientFolder" Property="INSTALLDIR" Value="[LUMBO_CLIENT_FOLDER]"/>',
        '    <InstallExecuteSequence>',
        # Only a value that names an absolute folder on a drive, which
        # exists, and never the synchronised folder or one inside it (nor
        # one whose name merely begins like it).
        '      <Custom Action="InstallIntoClientFolder" After="AppSearch">%s</Custom>' % escape(
            'LUMBO_CLIENT_VALUE >< ":\\" AND LUMBO_CLIENT_FOLDER ~<< LUMBO_CLIENT_VALUE'
            ' AND (NOT LUMBO_SYNC_FOLDER OR NOT (LUMBO_CLIENT_FOLDER ~<< LUMBO_SYNC_FOLDER))'),
        '    </InstallExecuteSequence>',
        '    <Directory Id="TARGETDIR" Name="SourceDir">',
        '      <Directory Id=%s>' % quoteattr(PROGRAM_FILES[arch]),
        '        <Directory Id="INSTALLDIR" Name="lumboExt"/>',
        '      </Directory>',
        '    </Directory>',
        '    <Feature Id="lumboExt" Level="1"><ComponentGroupRef Id="lumboExt"/></Feature>',
        '  </Product>',
        '</Wix>', ""])


def main(argv):
    if len(argv) not in (5, 7):
        sys.exit(__doc__)
    rows = Rows(argv[1], argv[2])
    texts = {}
    with open(argv[4], "w", encoding="utf-8", newline="") as out:
        out.write(fragment(rows, False, texts))
    if len(argv) == 7:
        with open(argv[5], "w", encoding="utf-8") as out:
            out.write(product(rows, argv[3]))
        with open(argv[5][:-4] + ".fragment.wxs", "w", encoding="utf-8") as out:
            out.write(fragment(rows, True, texts))
        with open(argv[6], "w", encoding="utf-8") as out:
            json.dump(texts, out, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main(sys.argv)
