"""The rules of the package manifest schema for every element and attribute
the Windows 11 package uses, written down from Microsoft's published schema
facts (the manifest schema reference and the MSIX SDK's AppxManifestTypes,
FoundationManifestSchema, DesktopManifestSchema_v5 and ComManifestSchema).

Only what the package uses is described; anything else in a namespace named
here (an unknown element or attribute) is a failure, so a new element must be
described before it ships. xmllint cannot stand in: libxml2 refuses some of
the .NET regular expressions of Microsoft's own schema files.

validate(path) returns one line per broken rule.
"""
import re
import xml.etree.ElementTree as ElementTree

FOUNDATION = "http://schemas.microsoft.com/appx/manifest/foundation/windows10"
UAP = "http://schemas.microsoft.com/appx/manifest/uap/windows10"
UAP10 = "http://schemas.microsoft.com/appx/manifest/uap/windows10/10"
DESKTOP4 = "http://schemas.microsoft.com/appx/manifest/desktop/windows10/4"
DESKTOP5 = "http://schemas.microsoft.com/appx/manifest/desktop/windows10/5"
COM = "http://schemas.microsoft.com/appx/manifest/com/windows10"
RESCAP = "http://schemas.microsoft.com/appx/manifest/foundation/windows10/restrictedcapabilities"
KNOWN_NAMESPACES = {FOUNDATION, UAP, UAP10, DESKTOP4, DESKTOP5, COM, RESCAP}

# XSD patterns match the whole value; XSD's "." is any character but CR and LF.
_ANY = r"[^\r\n]"
_USHORT = r"(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
_RDN_KEY = (r"(CN|L|O|OU|E|C|S|STREET|T|G|I|SN|DC|SERIALNUMBER|Description|PostalCode|POBox|Phone|"
            r"X21Address|dnQualifier|(OID\.(0|[1-9][0-9]*)(\.(0|[1-9][0-9]*))+))")
_RDN = _RDN_KEY + r'=(([^,+="<>#;])+|"' + _ANY + r'*")'


class SimpleType:
    """A restriction of a string: its base's rules, then any one of its own
    patterns (patterns of one step are alternatives), length bounds and an
    enumeration."""

    def __init__(self, name, base=None, patterns=(), min_length=None, max_length=None, values=None):
        self.name, self.base, self.values = name, base, values
        self.patterns = [re.compile(pattern) for pattern in patterns]
        self.min_length, self.max_length = min_length, max_length

    def problem(self, value):
        if self.base is not None:
            problem = self.base.problem(value)
            if problem:
                return "%s, the base of %s" % (problem, self.name)
        if self.values is not None and value not in self.values:
            return "not one of %s (%s)" % (", ".join(sorted(self.values)), self.name)
        if self.min_length is not None and len(value) < self.min_length:
            return "shorter than %d characters (%s)" % (self.min_length, self.name)
        if self.max_length is not None and len(value) > self.max_length:
            return "longer than %d characters (%s)" % (self.max_length, self.name)
        if self.patterns and not any(pattern.fullmatch(value) for pattern in self.patterns):
            return "does not match the pattern of %s" % self.name
        return None


NON_EMPTY_STRING = SimpleType("ST_NonEmptyString", patterns=[r"[^\s]|([^\s]" + _ANY + r"*[^\s])"],
                              min_length=1, max_length=32767)
GUID = SimpleType("ST_GUID", NON_EMPTY_STRING,
                  [r"[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"])
ASCII_IDENTIFIER = SimpleType("ST_AsciiIdentifier", NON_EMPTY_STRING, [r"[-.A-Za-z0-9]+"])
PACKAGE_NAME = SimpleType("ST_PackageName", ASCII_IDENTIFIER, min_length=3, max_length=50)
PUBLISHER = SimpleType("ST_Publisher_2010_v2", NON_EMPTY_STRING, [_RDN + "(, " + _RDN + ")*"], max_length=8192)
VERSION_QUAD = SimpleType("ST_VersionQuad", NON_EMPTY_STRING, [_USHORT + r"(\." + _USHORT + r"){3}"])
ARCHITECTURE = SimpleType("ST_Architecture_v2", values={"x86", "x64", "arm", "arm64", "x86a64", "neutral"})
RESOURCE_REFERENCE = SimpleType("ST_ResourceReference", NON_EMPTY_STRING, [r"ms-resource:" + _ANY + r"{1,256}"])
DISPLAY_TEXT = SimpleType("ST_DisplayName", NON_EMPTY_STRING, max_length=256)
DESCRIPTION = SimpleType("ST_Description", NON_EMPTY_STRING, [r"[^\x01-\x1f]+"], max_length=2048)
FILE_NAME_CHARS = SimpleType("ST_FileNameCharSet", NON_EMPTY_STRING, [r'[^<>":%\|\?\*\x01-\x1f]+'])
FILE_NAME = SimpleType("ST_FileName", FILE_NAME_CHARS, [r"([^/\\]*[^./\\]+)(\\[^/\\]*[^./\\]+)*",
                                                         r"([^/\\]*[^./\\]+)(/[^/\\]*[^./\\]+)*"])
IMAGE_FILE = SimpleType("ST_ImageFile", FILE_NAME, [_ANY + r"+\.((jpg)|(png)|(jpeg))"])
EXECUTABLE = SimpleType("ST_ExecutableAnyCase", FILE_NAME, [_ANY + r"+\.([Ee][Xx][Ee])"])
APPLICATION_ID = SimpleType("ST_ApplicationId", SimpleType(
    "ST_AsciiWindowsId", NON_EMPTY_STRING, [r"([A-Za-z][A-Za-z0-9]*)(\.[A-Za-z][A-Za-z0-9]*)*"], max_length=255),
    max_length=64)
VERB_ID = SimpleType("ST_FileTypeAssociationSupportedVerbId", NON_EMPTY_STRING, [r"([A-Za-z0-9]*)"],
                     min_length=3, max_length=64)
ITEM_TYPE = SimpleType("ST_FileTypeOrStarWithDirectory", NON_EMPTY_STRING,
                       [r"(\*|(\.[^.\\]+))", r"Directory", r"Directory\\Background"], max_length=64)
THREADING_MODEL = SimpleType("ST_ThreadingModel", values={"Both", "STA", "MTA", "MainSTA", "Neutral"})
LANGUAGE = SimpleType("xs:language", patterns=[r"[a-zA-Z]{1,8}(-[a-zA-Z0-9]{1,8})*"])
BOOLEAN = SimpleType("xs:boolean", values={"true", "false", "1", "0"})
TRUST_LEVEL = SimpleType("uap10:TrustLevel", values={"appContainer", "mediumIL"})
RUNTIME_BEHAVIOR = SimpleType("uap10:RuntimeBehavior", values={"packagedClassicApp", "win32App", "windowsApp"})
APP_LIST_ENTRY = SimpleType("uap:AppListEntry", values={"default", "none"})
# A named colour or #RRGGBB ("transparent" is a name).
COLOR = SimpleType("ST_Color", patterns=[r"#[0-9a-fA-F]{6}", r"[a-zA-Z]+"])
# The restricted capabilities this package asks for; any other name must be
# looked up and added here first.
RESCAP_NAME = SimpleType("rescap:Capability", values={"runFullTrust", "unvirtualizedResources"})
DEVICE_FAMILY = SimpleType("TargetDeviceFamily Name", ASCII_IDENTIFIER,
                           values={"Windows.Universal", "Windows.Desktop", "Windows.Mobile", "Windows.Xbox",
                                   "Windows.Holographic", "Windows.Team", "Windows.IoT"})
APP_EXTENSION_CATEGORY = {DESKTOP4: {"windows.fileExplorerContextMenus"}, COM: {"windows.comServer"}}


class Text:
    """An element holding text of a simple type."""

    def __init__(self, simple_type):
        self.simple_type = simple_type


def _q(namespace, name):
    return "{%s}%s" % (namespace, name)


class Element:
    """An element: attributes (name -> (type, required)) and children
    (name -> (min, max)); `ordered` for an xs:sequence, whose children must
    come in the order listed."""

    def __init__(self, attributes=None, children=None, ordered=False, text=None):
        self.attributes = attributes or {}
        self.children = children or {}
        self.ordered = ordered
        self.text = text


ELEMENTS = {
    _q(FOUNDATION, "Package"): Element(
        {"IgnorableNamespaces": (NON_EMPTY_STRING, False)},
        {_q(FOUNDATION, "Identity"): (1, 1), _q(FOUNDATION, "Properties"): (1, 1),
         _q(FOUNDATION, "Resources"): (0, 1), _q(FOUNDATION, "Dependencies"): (1, 1),
         _q(FOUNDATION, "Capabilities"): (0, 1), _q(FOUNDATION, "Applications"): (0, 1)}),
    _q(FOUNDATION, "Identity"): Element(
        {"Name": (PACKAGE_NAME, True), "Publisher": (PUBLISHER, True), "Version": (VERSION_QUAD, True),
         "ProcessorArchitecture": (ARCHITECTURE, False)}),
    _q(FOUNDATION, "Properties"): Element(children={
        _q(FOUNDATION, "DisplayName"): (1, 1), _q(FOUNDATION, "PublisherDisplayName"): (1, 1),
        _q(FOUNDATION, "Logo"): (1, 1), _q(UAP10, "AllowExternalContent"): (0, 1)}),
    _q(FOUNDATION, "DisplayName"): Element(text=Text(DISPLAY_TEXT)),
    _q(FOUNDATION, "PublisherDisplayName"): Element(text=Text(DISPLAY_TEXT)),
    _q(FOUNDATION, "Logo"): Element(text=Text(IMAGE_FILE)),
    _q(UAP10, "AllowExternalContent"): Element(text=Text(BOOLEAN)),
    _q(FOUNDATION, "Resources"): Element(children={_q(FOUNDATION, "Resource"): (0, 200)}),
    _q(FOUNDATION, "Resource"): Element({"Language": (LANGUAGE, False)}),
    _q(FOUNDATION, "Dependencies"): Element(children={_q(FOUNDATION, "TargetDeviceFamily"): (1, 128)}, ordered=True),
    _q(FOUNDATION, "TargetDeviceFamily"): Element(
        {"Name": (DEVICE_FAMILY, True), "MinVersion": (VERSION_QUAD, True), "MaxVersionTested": (VERSION_QUAD, True)}),
    _q(FOUNDATION, "Capabilities"): Element(children={_q(RESCAP, "Capability"): (0, 100)}),
    _q(RESCAP, "Capability"): Element({"Name": (RESCAP_NAME, True)}),
    _q(FOUNDATION, "Applications"): Element(children={_q(FOUNDATION, "Application"): (1, 100)}),
    _q(FOUNDATION, "Application"): Element(
        {"Id": (APPLICATION_ID, True), "Executable": (EXECUTABLE, False),
         _q(UAP10, "TrustLevel"): (TRUST_LEVEL, False), _q(UAP10, "RuntimeBehavior"): (RUNTIME_BEHAVIOR, False)},
        {_q(UAP, "VisualElements"): (1, 1), _q(FOUNDATION, "Extensions"): (0, 1)}),
    _q(UAP, "VisualElements"): Element(
        {"DisplayName": (SimpleType("uap:DisplayName", DISPLAY_TEXT), True), "Description": (DESCRIPTION, True),
         "BackgroundColor": (COLOR, True), "Square150x150Logo": (IMAGE_FILE, True),
         "Square44x44Logo": (IMAGE_FILE, True), "AppListEntry": (APP_LIST_ENTRY, False)}),
    _q(FOUNDATION, "Extensions"): Element(children={_q(DESKTOP4, "Extension"): (0, 10000),
                                                    _q(COM, "Extension"): (0, 10000)}),
    _q(DESKTOP4, "Extension"): Element({"Category": (None, True)},
                                       {_q(DESKTOP4, "FileExplorerContextMenus"): (1, 1)}),
    _q(DESKTOP4, "FileExplorerContextMenus"): Element(children={_q(DESKTOP5, "ItemType"): (0, 10000)}),
    _q(DESKTOP5, "ItemType"): Element({"Type": (ITEM_TYPE, True)}, {_q(DESKTOP5, "Verb"): (0, 10000)}),
    _q(DESKTOP5, "Verb"): Element({"Id": (VERB_ID, True), "Clsid": (GUID, True)}),
    _q(COM, "Extension"): Element({"Category": (None, True)}, {_q(COM, "ComServer"): (0, 1)}),
    _q(COM, "ComServer"): Element(children={_q(COM, "SurrogateServer"): (0, 1000)}, ordered=True),
    _q(COM, "SurrogateServer"): Element({"DisplayName": (DISPLAY_TEXT, False), "AppId": (GUID, False)},
                                        {_q(COM, "Class"): (1, 10000)}),
    _q(COM, "Class"): Element({"Id": (GUID, True), "Path": (FILE_NAME, True),
                               "ThreadingModel": (THREADING_MODEL, True), "DisplayName": (DISPLAY_TEXT, False)}),
}


def _namespace(tag):
    return tag[1:].split("}", 1)[0] if tag.startswith("{") else ""


def _short(tag):
    return tag.split("}", 1)[-1]


def _check_element(element, where, failures):
    rule = ELEMENTS.get(element.tag)
    if rule is None:
        failures.append("%s: %s is no element this package may use" % (where, _short(element.tag)))
        return
    for name, value in element.attrib.items():
        if name not in rule.attributes:
            if _namespace(name) == "" or _namespace(name) in KNOWN_NAMESPACES:
                failures.append("%s: attribute %s is not allowed here" % (where, _short(name)))
            continue
        simple_type = rule.attributes[name][0]
        if name == "Category":
            allowed = APP_EXTENSION_CATEGORY[_namespace(element.tag)]
            problem = None if value in allowed else "not one of %s" % ", ".join(sorted(allowed))
        else:
            problem = simple_type.problem(value)
        if problem:
            failures.append("%s/@%s %r: %s" % (where, _short(name), value, problem))
    for name, (_, required) in rule.attributes.items():
        if required and name not in element.attrib:
            failures.append("%s: required attribute %s is missing" % (where, _short(name)))
    if rule.text is not None:
        problem = rule.text.simple_type.problem(element.text or "")
        if problem:
            failures.append("%s %r: %s" % (where, element.text, problem))
    counts = {}
    last_position = -1
    order = list(rule.children)
    for child in element:
        if not isinstance(child.tag, str):
            continue  # a comment
        counts[child.tag] = counts.get(child.tag, 0) + 1
        if child.tag in rule.children and rule.ordered:
            position = order.index(child.tag)
            if position < last_position:
                failures.append("%s: %s comes out of order" % (where, _short(child.tag)))
            last_position = position
        _check_element(child, "%s/%s" % (where, _short(child.tag)), failures)
    for name, (least, most) in rule.children.items():
        count = counts.get(name, 0)
        if not least <= count <= most:
            failures.append("%s: %d %s, expected %d to %d" % (where, count, _short(name), least, most))


def validate(path):
    """Every broken rule of the manifest at `path`, one line each."""
    declared = {}
    try:
        for _, (prefix, uri) in ElementTree.iterparse(path, events=("start-ns",)):
            declared[prefix] = uri
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as error:
        return ["the manifest does not parse: %s" % error]
    failures = []
    if root.tag != _q(FOUNDATION, "Package"):
        return ["the root is %s, not Package of %s" % (root.tag, FOUNDATION)]
    for prefix in (root.get("IgnorableNamespaces") or "").split():
        if prefix not in declared:
            failures.append("IgnorableNamespaces names %s, which is not declared" % prefix)
    for prefix, uri in declared.items():
        if uri not in KNOWN_NAMESPACES:
            failures.append("namespace %s=%s is none this package may use" % (prefix or "(default)", uri))
    _check_element(root, "Package", failures)

    # Identity constraints: class ids unique, every verb naming a declared class.
    classes = [c.get("Id") for c in root.iter(_q(COM, "Class"))]
    if len(set(classes)) != len(classes):
        failures.append("a class id is declared twice: %s" % classes)
    for verb in root.iter(_q(DESKTOP5, "Verb")):
        if verb.get("Clsid") not in classes:
            failures.append("verb %s names %s, which no com:Class declares" % (verb.get("Id"), verb.get("Clsid")))
    return failures
