#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "server/reg_script_limits.h"
#include "server/reg_script_sink.h"

namespace lumbo {

// Walks one registry script: substitutes the registrar's variables, then
// creates (registering) or removes (unregistering) through the sink the keys
// and values that its root blocks describe. Lives for one script. Portable:
// the DLL walks its scripts over the real registry, the fuzz harness over
// one in memory.
class CRegScriptParser {
public:
    static constexpr std::size_t kMaxTokenLength = kMaxScriptTokenLength;
    static constexpr std::size_t kMaxVariableNameLength = kMaxScriptVariableNameLength;
    static constexpr int kMaxBlockDepth = kMaxScriptBlockDepth;

    CRegScriptParser(const ScriptVariables& variables, RegistryScriptSink& sink)
        : m_variables(variables), m_sink(sink) {}

    // kScriptOk when every root block was applied; otherwise the first error.
    // A root block that fails while registering is unregistered again; root
    // blocks before it stay applied.
    ScriptResult ApplyScript(std::u16string_view script, bool registerFlag);

private:
    bool AtEnd() const { return m_position >= m_text.size(); }
    void SkipBlanks();
    ScriptResult ReadToken(std::u16string& token);
    ScriptResult ApplyBlock(std::u16string& token, ScriptKey* parent, bool registerFlag, bool recovery, int depth);
    ScriptResult RegisterBlock(std::u16string& token, ScriptKey* parent, int depth);
    ScriptResult RegisterEntry(std::u16string& token, ScriptKey* parent, OpenScriptKey& current);
    ScriptResult UnregisterBlock(std::u16string& token, ScriptKey* parent, bool recovery, int depth);
    ScriptResult SetScriptValue(ScriptKey* key, const std::u16string* valueName, std::u16string& token);
    ScriptResult SkipAssignment(std::u16string& token);
    ScriptResult ReadValueName(std::u16string& valueName, std::u16string& token);

    const ScriptVariables& m_variables;
    RegistryScriptSink& m_sink;
    std::u16string m_text;
    std::size_t m_position = 0;
    // Where the last token read begins (after its blanks).
    std::size_t m_tokenStart = 0;
    // While a failed root block is undone: it is walked only up to where its
    // registration stopped.
    bool m_rollingBack = false;
    std::size_t m_rollbackEnd = 0;
};

// The two texts are equal but for the case of ASCII letters (the grammar's
// keywords and names are ASCII).
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

// False for the top-level names that forced deletions never remove
// (case-insensitive, the key's own name).
bool IsDeletableKeyName(std::u16string_view name);

// The root key a script names ("HKCR", "HKEY_CLASSES_ROOT", ... in any case).
std::optional<ScriptRoot> RootKeyFromName(std::u16string_view name);

}  // namespace lumbo
