#pragma once

#include <windows.h>

#include "server/reg_script_grammar.h"
#include "server/reg_script_sink.h"

// The registry-script walk (server/reg_script_grammar.h) as the DLL runs it:
// over the real registry.
namespace lumbo {

// The sink that applies a script to the registry of the calling process,
// each operation with the registry's own calls.
class RealRegistrySink final : public RegistryScriptSink {
public:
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
    ScriptResult NumberFromText(std::u16string_view text, std::uint32_t& number) override;
};

// Deletes parent\name with all its subkeys; the first error ends it.
LONG DeleteKeyTree(HKEY parent, const wchar_t* name);

}  // namespace lumbo
