#!/usr/bin/env python3
"""The package check against broken copies of this build's Windows 11
package: each variant breaks one rule of the schema or one fact of the build,
and the check must fail it, naming what broke; the package as built passes.

usage: win11_package_check_test.py PACKAGE_FOLDER GUIDS_C VERSION ARCHITECTURE
(the arguments of win11_package_check.py)
"""
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import win11_package_check  # noqa: E402

GUID = r"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"

# (what is broken, pattern, replacement, text the failure must hold)
VARIANTS = [
    ("braces around the verb's class id", r'Clsid="(%s)"' % GUID, r'Clsid="{\1}"', "Verb/@Clsid"),
    ("braces around com:Class Id", r'Class Id="(%s)"' % GUID, r'Class Id="{\1}"', "ST_GUID"),
    ("a GUID one digit short", r'(Class Id="[0-9A-F-]{35})[0-9A-F]"', r'\1"', "ST_GUID"),
    ("ItemType Folder", r'ItemType Type="Directory"', 'ItemType Type="Folder"', "ST_FileTypeOrStarWithDirectory"),
    ("ItemType without its dot", r'ItemType Type="\*"', 'ItemType Type="txt"', "ST_FileTypeOrStarWithDirectory"),
    ("ThreadingModel Apartment", r'ThreadingModel="STA"', 'ThreadingModel="Apartment"', "ST_ThreadingModel"),
    ("a version of three parts", r'(<Identity [^>]*Version=")[0-9.]+"', r'\g<1>1.0.0"', "ST_VersionQuad"),
    ("a version part past 65535", r'(<Identity [^>]*Version=")[0-9.]+"', r'\g<1>1.0.0.65536"', "ST_VersionQuad"),
    ("a version part with a leading zero", r'MaxVersionTested="[0-9.]+"', 'MaxVersionTested="10.0.026100.0"',
     "ST_VersionQuad"),
    ("Windows 10 as MinVersion", r'MinVersion="[0-9.]+"', 'MinVersion="10.0.19041.0"', "Windows 11 only"),
    ("a package name with an underscore", r'Identity Name="[^"]*"', 'Identity Name="Orvek_lumboExt"',
     "ST_PackageName"),
    ("a package name of two characters", r'Identity Name="[^"]*"', 'Identity Name="Ov"', "ST_PackageName"),
    ("another package name than the DLL's", r'Identity Name="([^"]*)"', r'Identity Name="\1x"',
     "lumboExt.dll admits"),
    ("a publisher that is no distinguished name", r'Publisher="[^"]*"', 'Publisher="Orvek Ltd"',
     "ST_Publisher"),
    ("a publisher with a blank after the comma missing", r'Publisher="[^"]*"', 'Publisher="CN=Orvek,O=Orvek"',
     "ST_Publisher"),
    ("processor architecture amd64", r'ProcessorArchitecture="[^"]*"', 'ProcessorArchitecture="amd64"',
     "ST_Architecture"),
    ("no Logo", r'<Logo>[^<]*</Logo>', '', "0 Logo"),
    ("a logo that is a GIF", r'<Logo>[^<]*</Logo>', r'<Logo>Assets\\StoreLogo.gif</Logo>', "ST_ImageFile"),
    ("no Dependencies", r'<Dependencies>.*?</Dependencies>', '', "0 Dependencies"),
    ("an application id starting with a digit", r'Application Id="[^"]*"', 'Application Id="1lumbo"',
     "ST_ApplicationId"),
    ("an executable without .exe", r'Executable="[^"]*"', 'Executable="lumbo"', "ST_ExecutableAnyCase"),
    ("a verb id of two letters", r'Verb Id="[^"]*"', 'Verb Id="go"', "ST_FileTypeAssociationSupportedVerbId"),
    ("a misspelt extension category", r'"windows.fileExplorerContextMenus"', '"windows.fileExplorerContextMenu"',
     "Category"),
    ("an unknown attribute", r'<desktop5:Verb ', '<desktop5:Verb Icon="x.ico" ', "Icon is not allowed"),
    ("a misspelt element", r'desktop5:ItemType', 'desktop5:Itemtype', "Itemtype is no element"),
    ("a trust level of another spelling", r'uap10:TrustLevel="[^"]*"', 'uap10:TrustLevel="medium"',
     "TrustLevel"),
    ("an undeclared ignorable namespace", r'IgnorableNamespaces="', 'IgnorableNamespaces="uap99 ', "uap99"),
    ("a missing required attribute", r' MaxVersionTested="[^"]*"', '', "MaxVersionTested is missing"),
    ("a description with a leading blank", r'Description="', 'Description=" ', "ST_Description"),
    ("a verb naming a class no one declares", r'(<desktop5:Verb [^>]*Clsid=")[0-9A-F]', r'\g<1>0', "no com:Class"),
]


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    folder, guids_c, version, architecture = argv[1:]
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "package")
        shutil.copytree(os.path.join(folder, "win11"), os.path.join(copy, "win11"))
        shutil.copy(os.path.join(folder, "lumboExt.dll"), copy)
        manifest = os.path.join(copy, "win11", "AppxManifest.xml")
        with open(manifest, encoding="utf-8") as source:
            built = source.read()

        as_built = win11_package_check.check(copy, guids_c, version, architecture)
        if as_built:
            failed += 1
            print("FAILED the package as built fails the check: %s" % as_built)
        for name, pattern, replacement, expected in VARIANTS:
            broken, count = re.subn(pattern, replacement, built, flags=re.S)
            if count == 0:
                failed += 1
                print("FAILED %s: the pattern does not occur in the built manifest" % name)
                continue
            with open(manifest, "w", encoding="utf-8") as target:
                target.write(broken)
            failures = win11_package_check.check(copy, guids_c, version, architecture)
            if not any(expected in failure for failure in failures):
                failed += 1
                print("FAILED %s: no failure names %r; the check said %s" % (name, expected, failures))
            else:
                print("ok     %s" % name)
    print("package check: %d broken variants, %d not caught" % (len(VARIANTS), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
