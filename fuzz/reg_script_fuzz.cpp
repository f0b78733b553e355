// The registry-script walk (variables, tokens, nesting, registering and
// unregistering) over a registry held in memory. Promises held, besides no
// crash, overflow or unbounded recursion: the answer is one a script can
// give (never the walk's internal end-of-roll-back); no name, value or key
// depth passes its bound; forced deletions spare the protected names;
// unregistering only ever removes; a script that ends inside a block is a
// syntax error and leaves nothing of its failed root block; and the registry
// a script wrote, printed back as a script, registers to the same registry,
// and unregisters to nothing, and unregistering it from beside other keys
// leaves those as they were, as does a root block that fails after writing it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/memory_registry.h"
#include "server/reg_script_grammar.h"

namespace {

using lumbo::CRegScriptParser;
using lumbo::ScriptResult;
using lumbo::fuzz::MemoryRegistry;

[[noreturn]] void Broken(const char* promise) {
    std::fprintf(stderr, "registry script broke its promise: %s\n", promise);
    std::abort();
}

// The variables the DLL gives its scripts, and some that reach the bounds:
// a value one token can nearly hold, and half of the deepest nesting.
class FuzzVariables final : public lumbo::ScriptVariables {
public:
    FuzzVariables() {
        m_pairs.emplace_back(u"MODULE", u"C:\\Program Files\\lumbo\\lumbo''s Ext\\lumboExt.dll");
        m_pairs.emplace_back(u"Module_Raw", u"C:\\Program Files\\lumbo\\lumbo''s Ext\\lumboExt.dll");
        m_pairs.emplace_back(u"APPID", u"{6A0B5E39-2D1C-4F8E-9B7A-3C5D8E1F2A40}");
        m_pairs.emplace_back(u"module", u"shadowed by the first pair");
        m_pairs.emplace_back(u"LONG", std::u16string(lumbo::kMaxScriptTokenLength - 4, u'x'));
        std::u16string open;
        std::u16string close;
        for (int level = 0; level < lumbo::kMaxScriptBlockDepth / 2; ++level) {
            open += u"k { ";
            close += u"} ";
        }
        m_pairs.emplace_back(u"OPEN", open);
        m_pairs.emplace_back(u"CLOSE", close);
    }
    bool Find(std::u16string_view name, std::u16string& value) const override {
        for (const auto& [variable, text] : m_pairs) {
            if (lumbo::EqualsIgnoringAsciiCase(variable, name)) {
                value = text;
                return true;
            }
        }
        return false;
    }

private:
    std::vector<std::pair<std::u16string, std::u16string>> m_pairs;
};

const FuzzVariables& Variables() {
    static const FuzzVariables variables;
    return variables;
}

ScriptResult Apply(MemoryRegistry& registry, std::u16string_view script, bool registerFlag) {
    CRegScriptParser parser(Variables(), registry);
    const ScriptResult result = parser.ApplyScript(script, registerFlag);
    switch (result) {
    case lumbo::kScriptOk:
    case lumbo::kScriptSyntaxError:
    case lumbo::kScriptFailed:
    case lumbo::kScriptOutOfMemory:
    case lumbo::kScriptKeyNotFound:
    case lumbo::fuzz::kInvalidHandle:
    case lumbo::fuzz::kAccessDenied:
    case lumbo::fuzz::kKeyDeleted:
    case lumbo::fuzz::kTypeMismatch:
        return result;
    default:
        Broken("an answer no script gives (the roll-back's own end escaped?)");
    }
}

// A key no script of the input names, to hold a copy of what it wrote.
const char16_t kScratchName[] = u"lumbo fuzz scratch";

void CheckWhatWasWritten(const std::u16string& script, const MemoryRegistry& written) {
    // Ending inside a block is a syntax error, and the failed root block
    // leaves nothing of itself.
    {
        MemoryRegistry registry;
        if (Apply(registry, script + u"\nHKCR {", true) != lumbo::kScriptSyntaxError)
            Broken("a script ending inside a block is not a syntax error");
        if (!SameRegistry(registry, written)) Broken("an empty failed root block changed the registry");
    }
    // The registry written, printed back, registers to the same registry and
    // unregisters to nothing (no key of it is marked NoRemove).
    const std::u16string printed = lumbo::fuzz::RegistryAsScript(written);
    {
        MemoryRegistry registry;
        if (Apply(registry, printed, true) != lumbo::kScriptOk) Broken("the printed registry does not register");
        if (!SameRegistry(registry, written)) Broken("the printed registry registers to another registry");
        if (Apply(registry, printed, false) != lumbo::kScriptOk) Broken("the printed registry does not unregister");
        if (!registry.Empty() && !written.HasKeyNamed(u"NoRemove"))
            Broken("unregistering what was registered left something behind");
    }
    // The same below a scratch key, beside what the script wrote: registered
    // and unregistered again, or registered by a root block that then fails,
    // it leaves the script's keys as they were.
    if (written.HasKeyNamed(u"NoRemove") || written.HasKeyNamed(kScratchName) ||
        written.Depth() + 2 > lumbo::kMaxScriptBlockDepth + 1)
        return;
    const std::u16string scratchBlock =
        u"HKCU {\nForceRemove '" + std::u16string(kScratchName) + u"' {\n" + lumbo::fuzz::RegistryAsKeys(written) + u"}\n";
    {
        MemoryRegistry registry;
        if (Apply(registry, script, true) != lumbo::kScriptOk) Broken("registering is not repeatable");
        if (Apply(registry, scratchBlock + u"}\n", true) != lumbo::kScriptOk) Broken("the scratch copy does not register");
        if (Apply(registry, scratchBlock + u"}\n", false) != lumbo::kScriptOk)
            Broken("the scratch copy does not unregister");
        if (!SameRegistry(registry, written)) Broken("unregistering the scratch copy changed other keys");
    }
    {
        MemoryRegistry registry;
        Apply(registry, script, true);
        if (Apply(registry, scratchBlock + u"'", true) != lumbo::kScriptSyntaxError)
            Broken("an unterminated quote is not a syntax error");
        if (!SameRegistry(registry, written)) Broken("a failed root block left something of itself");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input as UTF-16 units, little-endian; the script ends at its first
    // NUL, as the walk reads it.
    std::u16string script;
    for (std::size_t i = 0; i + 1 < size; i += 2) script.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const std::size_t end = script.find(u'\0');
    if (end != std::u16string::npos) script.resize(end);

    MemoryRegistry untouched;
    Apply(untouched, script, false);
    if (!untouched.Empty()) Broken("unregistering created something");

    MemoryRegistry written;
    const ScriptResult registered = Apply(written, script, true);
    {
        MemoryRegistry registry;
        Apply(registry, script, true);
        Apply(registry, script, false);
        if (!lumbo::fuzz::RegistryWithin(registry, written)) Broken("unregistering added or changed something");
    }
    if (registered == lumbo::kScriptOk) CheckWhatWasWritten(script, written);
    return 0;
}
