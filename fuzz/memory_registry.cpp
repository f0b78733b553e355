#include "fuzz/memory_registry.h"

#include <cstdio>
#include <cstdlib>

#include "server/reg_script_limits.h"

namespace lumbo::fuzz {

namespace {

[[noreturn]] void Broken(const char* promise) {
    std::fprintf(stderr, "registry script walk broke its promise: %s\n", promise);
    std::abort();
}

struct MemoryKey final : ScriptKey {
    explicit MemoryKey(std::shared_ptr<MemoryNode> opened) : node(std::move(opened)) {}
    std::shared_ptr<MemoryNode> node;
};

MemoryNode* NodeOf(ScriptKey* key) { return key == nullptr ? nullptr : static_cast<MemoryKey*>(key)->node.get(); }

// The key's node, or how the registry refuses a key that is null or deleted.
ScriptResult Usable(ScriptKey* key, MemoryNode*& node) {
    node = NodeOf(key);
    if (node == nullptr) return kInvalidHandle;
    return node->deleted ? kKeyDeleted : kScriptOk;
}

// The names forced deletions must spare, written out again rather than taken
// from the walk.
bool IsProtectedName(std::u16string_view name) {
    const std::u16string folded = FoldAsciiCase(name);
    for (const char16_t* protectedName :
         {u"appid", u"clsid", u"component categories", u"filetype", u"interface", u"hardware", u"mime", u"sam",
          u"security", u"system", u"software", u"typelib"}) {
        if (folded == protectedName) return true;
    }
    return false;
}

void CheckName(std::u16string_view name) {
    if (name.size() > kMaxScriptTokenLength) Broken("a name longer than a token may be");
}

void CheckKeyName(std::u16string_view name) {
    CheckName(name);
    if (name.empty() || name.find(u'\\') != std::u16string_view::npos) Broken("a key name that is no single level");
}

void MarkDeleted(MemoryNode& node) {
    node.deleted = true;
    for (auto& [folded, subkey] : node.subkeys) MarkDeleted(*subkey);
}

void DeleteTree(MemoryNode& parent, const std::u16string& folded) {
    const auto found = parent.subkeys.find(folded);
    if (found == parent.subkeys.end()) return;
    MarkDeleted(*found->second);
    parent.subkeys.erase(found);
}

int DepthBelow(const MemoryNode& node) {
    int deepest = node.level;
    for (const auto& [folded, subkey] : node.subkeys) deepest = std::max(deepest, DepthBelow(*subkey));
    return deepest;
}

bool HasNamed(const MemoryNode& node, const std::u16string& folded) {
    for (const auto& [name, subkey] : node.subkeys)
        if (name == folded || HasNamed(*subkey, folded)) return true;
    return false;
}

bool NodeWithin(const MemoryNode& part, const MemoryNode& whole, bool same) {
    if (part.name != whole.name) return false;
    if (same && (part.subkeys.size() != whole.subkeys.size() || part.values.size() != whole.values.size()))
        return false;
    for (const auto& [folded, value] : part.values) {
        const auto found = whole.values.find(folded);
        if (found == whole.values.end() || !(found->second == value)) return false;
    }
    for (const auto& [folded, subkey] : part.subkeys) {
        const auto found = whole.subkeys.find(folded);
        if (found == whole.subkeys.end() || !NodeWithin(*subkey, *found->second, same)) return false;
    }
    return true;
}

bool RegistriesWithin(const MemoryRegistry& part, const MemoryRegistry& whole, bool same) {
    for (int root = 0; root < kScriptRootCount; ++root)
        if (!NodeWithin(part.RootNode(root), whole.RootNode(root), same)) return false;
    return true;
}

// A quoted token: apostrophes doubled, and percent signs, which the
// variables' expansion halves before the token is read.
std::u16string Quoted(std::u16string_view text) {
    std::u16string quoted = u"'";
    for (const char16_t unit : text) {
        quoted.push_back(unit);
        if (unit == u'\'' || unit == u'%') quoted.push_back(unit);
    }
    return quoted + u"'";
}

std::u16string Units(const std::vector<std::uint8_t>& data) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return units;
}

std::u16string ValueText(const MemoryValue& value) {
    switch (value.type) {
    case ScriptValueType::String: {
        std::u16string text = Units(value.data);
        if (!text.empty()) text.pop_back();  // its terminator
        return u"s " + Quoted(text);
    }
    case ScriptValueType::MultiString: {
        // The strings before the first empty one, joined by backslash-zero.
        std::u16string joined;
        const std::u16string units = Units(value.data);
        std::size_t start = 0;
        while (start < units.size()) {
            const std::size_t end = units.find(u'\0', start);
            if (end == start || end == std::u16string::npos) break;
            if (!joined.empty()) joined += u"\\0";
            joined += units.substr(start, end - start);
            start = end + 1;
        }
        return u"m " + Quoted(joined);
    }
    case ScriptValueType::Dword: {
        std::uint32_t number = 0;
        for (std::size_t i = 0; i < 4 && i < value.data.size(); ++i) number |= std::uint32_t{value.data[i]} << (8 * i);
        const std::string digits = std::to_string(number);
        return u"d " + std::u16string(digits.begin(), digits.end());
    }
    case ScriptValueType::Binary: {
        static const char16_t kHex[] = u"0123456789ABCDEF";
        std::u16string hex;
        for (const std::uint8_t byte : value.data) {
            hex.push_back(kHex[byte >> 4]);
            hex.push_back(kHex[byte & 0xF]);
        }
        return u"b " + Quoted(hex);
    }
    }
    return u"";
}

bool Holds(const MemoryNode& node) { return !node.subkeys.empty() || !node.values.empty(); }

void AppendBlockBody(const MemoryNode& node, std::u16string& script) {
    for (const auto& [folded, value] : node.values) script += u"Val " + Quoted(value.name) + u" = " + ValueText(value) + u"\n";
    for (const auto& [folded, subkey] : node.subkeys) {
        // After "ForceRemove" a name "NoRemove" would still be the keyword;
        // after "NoRemove" it is a name (and the key stays when unregistered).
        script += (folded == u"noremove" ? u"NoRemove " : u"ForceRemove ") + Quoted(subkey->name) + u"\n";
        // A key with nothing in it has no block: the deepest keys a script
        // may write stand where no further block may open.
        if (!Holds(*subkey)) continue;
        script += u"{\n";
        AppendBlockBody(*subkey, script);
        script += u"}\n";
    }
}

const char16_t* const kRootNames[kScriptRootCount] = {u"HKCR", u"HKCU", u"HKLM", u"HKU", u"HKPD", u"HKDD", u"HKCC"};


}  // namespace

std::u16string FoldAsciiCase(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& unit : folded)
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + (u'a' - u'A'));
    return folded;
}

MemoryRegistry::MemoryRegistry() {
    for (int root = 0; root < kScriptRootCount; ++root) {
        m_roots[root] = std::make_shared<MemoryNode>();
        m_rootKeys[root] = std::make_unique<MemoryKey>(m_roots[root]);
    }
}

ScriptKey* MemoryRegistry::Root(ScriptRoot root) { return m_rootKeys[static_cast<int>(root)].get(); }

ScriptResult MemoryRegistry::OpenOrCreateKey(ScriptKey* parent, std::u16string_view name, OpenScriptKey& key) {
    CheckKeyName(name);
    MemoryNode* node = nullptr;
    if (const ScriptResult usable = Usable(parent, node); ScriptFailed(usable)) return usable;
    std::shared_ptr<MemoryNode>& subkey = node->subkeys[FoldAsciiCase(name)];
    if (!subkey) {
        subkey = std::make_shared<MemoryNode>();
        subkey->name = std::u16string(name);
        subkey->level = node->level + 1;
        if (subkey->level > kMaxScriptBlockDepth + 1) Broken("a key deeper than blocks may nest");
    }
    key = std::make_unique<MemoryKey>(subkey);
    return kScriptOk;
}

ScriptResult MemoryRegistry::OpenKeyForReading(ScriptKey* parent, std::u16string_view name, OpenScriptKey& key) {
    CheckKeyName(name);
    MemoryNode* node = nullptr;
    if (const ScriptResult usable = Usable(parent, node); ScriptFailed(usable)) return usable;
    const auto found = node->subkeys.find(FoldAsciiCase(name));
    if (found == node->subkeys.end()) return kScriptKeyNotFound;
    key = std::make_unique<MemoryKey>(found->second);
    return kScriptOk;
}

ScriptResult MemoryRegistry::SetValue(ScriptKey* key, const std::u16string* nameOrNull, ScriptValueType type,
                                      const std::vector<std::uint8_t>& data) {
    const std::u16string name = nameOrNull == nullptr ? std::u16string() : *nameOrNull;
    CheckName(name);
    const bool isText = type == ScriptValueType::String || type == ScriptValueType::MultiString;
    if (isText && (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 || data[data.size() - 2] != 0))
        Broken("a text value without its terminator");
    if (isText && data.size() > 2 * (kMaxScriptTokenLength + 2)) Broken("a text value longer than its token");
    if (type == ScriptValueType::Dword && data.size() != 4) Broken("a DWORD that is not 4 bytes");
    MemoryNode* node = nullptr;
    if (const ScriptResult usable = Usable(key, node); ScriptFailed(usable)) return usable;
    node->values[FoldAsciiCase(name)] = MemoryValue{name, type, data};
    return kScriptOk;
}

ScriptResult MemoryRegistry::DeleteValue(ScriptKey* key, std::u16string_view name) {
    CheckName(name);
    MemoryNode* node = nullptr;
    if (const ScriptResult usable = Usable(key, node); ScriptFailed(usable)) return usable;
    node->values.erase(FoldAsciiCase(name));
    return kScriptOk;
}

bool MemoryRegistry::HasSubkeys(ScriptKey* key) {
    const MemoryNode* node = NodeOf(key);
    return node != nullptr && !node->deleted && !node->subkeys.empty();
}

ScriptResult MemoryRegistry::CloseKey(OpenScriptKey key) {
    if (!key) Broken("a key closed that was never opened");
    return kScriptOk;
}

ScriptResult MemoryRegistry::DeleteKey(ScriptKey* parent, std::u16string_view name) {
    CheckKeyName(name);
    MemoryNode* node = nullptr;
    if (const ScriptResult usable = Usable(parent, node); ScriptFailed(usable)) return usable;
    const auto found = node->subkeys.find(FoldAsciiCase(name));
    if (found == node->subkeys.end()) return kScriptKeyNotFound;
    if (!found->second->subkeys.empty()) return kAccessDenied;
    found->second->deleted = true;
    node->subkeys.erase(found);
    return kScriptOk;
}

void MemoryRegistry::DeleteKeyTree(ScriptKey* parent, std::u16string_view name) {
    CheckKeyName(name);
    if (IsProtectedName(name)) Broken("a forced deletion of a protected name");
    MemoryNode* node = NodeOf(parent);
    if (node == nullptr || node->deleted) return;
    DeleteTree(*node, FoldAsciiCase(name));
}

ScriptResult MemoryRegistry::NumberFromText(std::u16string_view text, std::uint32_t& number) {
    if (text.empty() || text.size() > 10) return kTypeMismatch;
    std::uint64_t value = 0;
    for (const char16_t unit : text) {
        if (unit < u'0' || unit > u'9') return kTypeMismatch;
        value = value * 10 + (unit - u'0');
    }
    if (value > 0xFFFFFFFFu) return kTypeMismatch;
    number = static_cast<std::uint32_t>(value);
    return kScriptOk;
}

bool MemoryRegistry::Empty() const {
    for (const auto& root : m_roots)
        if (Holds(*root)) return false;
    return true;
}

int MemoryRegistry::Depth() const {
    int deepest = 0;
    for (const auto& root : m_roots) deepest = std::max(deepest, DepthBelow(*root));
    return deepest;
}

bool MemoryRegistry::HasKeyNamed(std::u16string_view name) const {
    const std::u16string folded = FoldAsciiCase(name);
    for (const auto& root : m_roots)
        if (HasNamed(*root, folded)) return true;
    return false;
}

bool SameRegistry(const MemoryRegistry& a, const MemoryRegistry& b) { return RegistriesWithin(a, b, true); }

bool RegistryWithin(const MemoryRegistry& part, const MemoryRegistry& whole) {
    return RegistriesWithin(part, whole, false);
}

namespace {

// Each root that holds anything as a block opened by `opening` and its name.
std::u16string RootBlocks(const MemoryRegistry& registry, std::u16string_view opening) {
    std::u16string script;
    for (int root = 0; root < kScriptRootCount; ++root) {
        if (!Holds(registry.RootNode(root))) continue;
        script += std::u16string(opening) + kRootNames[root] + u" {\n";
        AppendBlockBody(registry.RootNode(root), script);
        script += u"}\n";
    }
    return script;
}

}  // namespace

std::u16string RegistryAsScript(const MemoryRegistry& registry) { return RootBlocks(registry, u""); }

std::u16string RegistryAsKeys(const MemoryRegistry& registry) { return RootBlocks(registry, u"ForceRemove "); }

}  // namespace lumbo::fuzz
