#pragma once

// A registry held in memory for the script walk: keys and values as the real
// registry keeps them (names compared without ASCII case, the first
// creation's case kept, a deleted key's open handles failing), with the
// promises of the walk checked at every operation.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/reg_script_sink.h"

namespace lumbo::fuzz {

struct MemoryValue {
    std::u16string name;
    ScriptValueType type = ScriptValueType::String;
    std::vector<std::uint8_t> data;
    bool operator==(const MemoryValue& other) const {
        return name == other.name && type == other.type && data == other.data;
    }
};

struct MemoryNode {
    std::u16string name;
    int level = 0;  // 0 for a root
    bool deleted = false;
    // Both by name folded to lower-case ASCII.
    std::map<std::u16string, std::shared_ptr<MemoryNode>> subkeys;
    std::map<std::u16string, MemoryValue> values;
};

// Registry failures as the walk sees them.
constexpr ScriptResult kInvalidHandle = static_cast<ScriptResult>(0x80070006u);
constexpr ScriptResult kAccessDenied = static_cast<ScriptResult>(0x80070005u);
constexpr ScriptResult kKeyDeleted = static_cast<ScriptResult>(0x800703FAu);
constexpr ScriptResult kTypeMismatch = static_cast<ScriptResult>(0x80020005u);

class MemoryRegistry final : public RegistryScriptSink {
public:
    MemoryRegistry();

    ScriptKey* Root(ScriptRoot root) override;
    ScriptResult OpenOrCreateKey(ScriptKey* parent, std::u16string_view name, OpenScriptKey& key) override;
    ScriptResult OpenKeyForReading(ScriptKey* parent, std::u16string_view name, OpenScriptKey& key) override;
    ScriptResult SetValue(ScriptKey* key, const std::u16string* nameOrNull, ScriptValueType type,
                          const std::vector<std::uint8_t>& data) override;
    ScriptResult DeleteValue(ScriptKey* key, std::u16string_view name) override;
    bool HasSubkeys(ScriptKey* key) override;
    ScriptResult CloseKey(OpenScriptKey key) override;
    ScriptResult DeleteKey(ScriptKey* parent, std::u16string_view name) override;
    void DeleteKeyTree(ScriptKey* parent, std::u16string_view name) override;
    // Decimal digits only, up to 4294967295; anything else kTypeMismatch.
    ScriptResult NumberFromText(std::u16string_view text, std::uint32_t& number) override;

    const MemoryNode& RootNode(int root) const { return *m_roots[root]; }
    bool Empty() const;
    // The deepest key's level below its root (0 when there are none).
    int Depth() const;
    // True when some key has this name (without ASCII case).
    bool HasKeyNamed(std::u16string_view name) const;

private:
    std::shared_ptr<MemoryNode> m_roots[kScriptRootCount];
    std::unique_ptr<ScriptKey> m_rootKeys[kScriptRootCount];
};

// The two registries hold the same keys (names in the same case) and values.
bool SameRegistry(const MemoryRegistry& a, const MemoryRegistry& b);
// Every key and value of `part` is in `whole`, with the same data.
bool RegistryWithin(const MemoryRegistry& part, const MemoryRegistry& whole);

// The registry as a script that registers it: one root block per root that
// holds anything, every key "ForceRemove" (so any name it can hold stays a
// key name; a key named "NoRemove" is "NoRemove" itself), every value a "Val"
// entry, a block only below a key that holds anything.
std::u16string RegistryAsScript(const MemoryRegistry& registry);
// The same as the body of a block: each root as a key named like the root.
std::u16string RegistryAsKeys(const MemoryRegistry& registry);

std::u16string FoldAsciiCase(std::u16string_view name);

}  // namespace lumbo::fuzz
