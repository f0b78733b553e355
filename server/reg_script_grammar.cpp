#include "server/reg_script_grammar.h"

#include <cstdint>
#include <vector>

#include "server/reg_script_variables.h"

namespace lumbo {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool BeginsWith(const std::u16string& token, char16_t c) { return !token.empty() && token[0] == c; }

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c; }

// One level of a key path: not empty (an empty name would stand for the
// parent key itself) and without a backslash.
bool IsKeyName(const std::u16string& token) { return !token.empty() && token.find(u'\\') == std::u16string::npos; }

// What every read answers once a roll-back reaches the point where the
// registration it undoes stopped; never produced by anything else.
constexpr ScriptResult kEndOfRegisteredPart = kScriptAborted;

std::uint8_t HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return static_cast<std::uint8_t>(c - u'0');
    if (c >= u'a' && c <= u'f') return static_cast<std::uint8_t>(c - u'a' + 10);
    if (c >= u'A' && c <= u'F') return static_cast<std::uint8_t>(c - u'A' + 10);
    return 0;
}

// UTF-16 units as the registry stores them: little-endian.
std::vector<std::uint8_t> UnitBytes(const char16_t* units, std::size_t count) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(units[i] & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(units[i] >> 8));
    }
    return bytes;
}

// The "M" value's text as the registry's list: each backslash-zero ends a
// string, and the list ends at its first empty string.
std::vector<std::uint8_t> MultiStringBytes(const std::u16string& text) {
    std::vector<char16_t> strings;
    strings.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'0') {
            strings.push_back(u'\0');
            ++i;
        } else {
            strings.push_back(text[i]);
        }
    }
    strings.push_back(u'\0');
    strings.push_back(u'\0');
    // The two terminators added above guarantee an empty string.
    std::size_t units = 0;
    for (;;) {
        std::size_t length = 0;
        while (strings[units + length] != u'\0') ++length;
        units += length + 1;
        if (length == 0) break;
    }
    return UnitBytes(strings.data(), units);
}

// An even number of hexadecimal digits, two per byte, high nibble first; a
// character that is no digit counts as 0.
std::vector<std::uint8_t> BinaryBytes(const std::u16string& text) {
    std::vector<std::uint8_t> bytes(text.size() / 2, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t nibble = HexDigitValue(text[i]);
        bytes[i / 2] |= (i % 2 == 0) ? static_cast<std::uint8_t>(nibble << 4) : nibble;
    }
    return bytes;
}

const char16_t* const kProtectedKeyNames[] = {
    u"AppID", u"CLSID",    u"Component Categories", u"FileType", u"Interface", u"Hardware",
    u"Mime",  u"SAM",      u"SECURITY",             u"SYSTEM",   u"Software",  u"TypeLib",
};

struct RootKeyName {
    const char16_t* shortName;
    const char16_t* longName;
    ScriptRoot root;
};
const RootKeyName kRootKeys[] = {
    {u"HKCR", u"HKEY_CLASSES_ROOT", ScriptRoot::ClassesRoot},
    {u"HKCU", u"HKEY_CURRENT_USER", ScriptRoot::CurrentUser},
    {u"HKLM", u"HKEY_LOCAL_MACHINE", ScriptRoot::LocalMachine},
    {u"HKU", u"HKEY_USERS", ScriptRoot::Users},
    {u"HKPD", u"HKEY_PERFORMANCE_DATA", ScriptRoot::PerformanceData},
    {u"HKDD", u"HKEY_DYN_DATA", ScriptRoot::DynData},
    {u"HKCC", u"HKEY_CURRENT_CONFIG", ScriptRoot::CurrentConfig},
};

}  // namespace

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool IsDeletableKeyName(std::u16string_view name) {
    for (const char16_t* protectedName : kProtectedKeyNames) {
        if (EqualsIgnoringAsciiCase(name, protectedName)) return false;
    }
    return true;
}

std::optional<ScriptRoot> RootKeyFromName(std::u16string_view name) {
    for (const RootKeyName& root : kRootKeys) {
        if (EqualsIgnoringAsciiCase(name, root.shortName) || EqualsIgnoringAsciiCase(name, root.longName))
            return root.root;
    }
    return std::nullopt;
}

void CRegScriptParser::SkipBlanks() {
    while (!AtEnd() && IsBlank(m_text[m_position])) ++m_position;
}

ScriptResult CRegScriptParser::ReadToken(std::u16string& token) {
    SkipBlanks();
    m_tokenStart = m_position;
    if (m_rollingBack && m_position >= m_rollbackEnd) return kEndOfRegisteredPart;
    if (AtEnd()) return kScriptSyntaxError;
    token.clear();
    // Characters are copied one unit at a time: a character with its
    // combining marks or a surrogate pair never holds a blank or an
    // apostrophe after its first unit, so stepping whole characters would
    // end every token at the same place and refuse the same lengths.
    const auto copyUnit = [&]() {
        if (token.size() + 1 > kMaxTokenLength) return false;
        token.push_back(m_text[m_position]);
        ++m_position;
        return true;
    };
    if (m_text[m_position] == u'\'') {
        ++m_position;
        for (;;) {
            if (AtEnd()) return kScriptSyntaxError;
            if (m_text[m_position] == u'\'') {
                if (m_position + 1 < m_text.size() && m_text[m_position + 1] == u'\'') {
                    if (token.size() + 1 > kMaxTokenLength) return kScriptSyntaxError;
                    token.push_back(u'\'');
                    m_position += 2;
                    continue;
                }
                ++m_position;
                return kScriptOk;
            }
            if (!copyUnit()) return kScriptSyntaxError;
        }
    }
    while (!AtEnd() && !IsBlank(m_text[m_position])) {
        if (!copyUnit()) return kScriptSyntaxError;
    }
    return kScriptOk;
}

ScriptResult CRegScriptParser::ApplyScript(std::u16string_view script, bool registerFlag) {
    ScriptResult result = ExpandScriptVariables(script, m_variables, m_text);
    if (ScriptFailed(result)) return result;
    m_position = 0;
    std::u16string token;
    token.reserve(kMaxTokenLength + 2);
    while (!AtEnd()) {
        result = ReadToken(token);
        if (ScriptFailed(result)) break;
        const std::optional<ScriptRoot> root = RootKeyFromName(token);
        if (!root) {
            result = kScriptSyntaxError;
            break;
        }
        ScriptKey* const rootKey = m_sink.Root(*root);
        result = ReadToken(token);
        if (ScriptFailed(result)) break;
        if (!BeginsWith(token, u'{')) {
            result = kScriptSyntaxError;
            break;
        }
        if (registerFlag) {
            const std::size_t blockStart = m_position;
            result = ApplyBlock(token, rootKey, true, false, 0);
            if (ScriptFailed(result)) {
                // Undo what this root block created; its own error is the
                // answer. The roll-back walks the block only up to the token
                // the registration stopped at: nothing after it was applied,
                // and whatever made it fail must not stop the undoing.
                m_rollbackEnd = m_tokenStart;
                m_rollingBack = true;
                m_position = blockStart;
                ApplyBlock(token, rootKey, false, false, 0);
                m_rollingBack = false;
                break;
            }
        } else {
            result = ApplyBlock(token, rootKey, false, false, 0);
            if (ScriptFailed(result)) break;
        }
        SkipBlanks();
    }
    m_text.clear();
    return result;
}

ScriptResult CRegScriptParser::ApplyBlock(std::u16string& token, ScriptKey* parent, bool registerFlag,
                                          bool recovery, int depth) {
    // A roll-back never goes deeper than the registration it undoes did.
    if (depth > kMaxBlockDepth) return m_rollingBack ? kEndOfRegisteredPart : kScriptSyntaxError;
    return registerFlag ? RegisterBlock(token, parent, depth) : UnregisterBlock(token, parent, recovery, depth);
}

ScriptResult CRegScriptParser::RegisterBlock(std::u16string& token, ScriptKey* parent, int depth) {
    OpenScriptKey current;
    ScriptResult result = ReadToken(token);
    if (ScriptFailed(result)) return result;
    while (!BeginsWith(token, u'}')) {
        result = RegisterEntry(token, parent, current);
        if (ScriptFailed(result)) return result;
        if (token == u"{") {
            result = ApplyBlock(token, current.get(), true, false, depth + 1);
            if (ScriptFailed(result)) return result;
            result = ReadToken(token);
            if (ScriptFailed(result)) return result;
        }
    }
    return result;
}

ScriptResult CRegScriptParser::RegisterEntry(std::u16string& token, ScriptKey* parent, OpenScriptKey& current) {
    ScriptResult result = kScriptOk;
    const bool isDelete = EqualsIgnoringAsciiCase(token, u"Delete");
    if (isDelete || EqualsIgnoringAsciiCase(token, u"ForceRemove")) {
        result = ReadToken(token);
        if (ScriptFailed(result)) return result;
        if (!IsKeyName(token)) return kScriptSyntaxError;
        // Whatever was there goes; a failure here only means less to replace.
        if (IsDeletableKeyName(token)) m_sink.DeleteKeyTree(parent, token);
        if (isDelete) {
            result = ReadToken(token);
            if (ScriptFailed(result)) return result;
            return SkipAssignment(token);
        }
    }
    if (EqualsIgnoringAsciiCase(token, u"NoRemove")) {
        result = ReadToken(token);
        if (ScriptFailed(result)) return result;
    }
    if (EqualsIgnoringAsciiCase(token, u"Val")) {
        std::u16string valueName;
        result = ReadValueName(valueName, token);
        if (ScriptFailed(result)) return result;
        return SetScriptValue(parent, &valueName, token);
    }
    if (!IsKeyName(token)) return kScriptSyntaxError;

    OpenScriptKey opened;
    result = m_sink.OpenOrCreateKey(parent, token, opened);
    if (ScriptFailed(result)) {
        current.reset();
        return result;
    }
    current = std::move(opened);
    result = ReadToken(token);
    if (ScriptFailed(result)) return result;
    if (BeginsWith(token, u'=')) return SetScriptValue(current.get(), nullptr, token);
    return kScriptOk;
}

// After "Val": the value's name, then the "=" that must follow it (left in `token`).
ScriptResult CRegScriptParser::ReadValueName(std::u16string& valueName, std::u16string& token) {
    ScriptResult result = ReadToken(valueName);
    if (ScriptFailed(result)) return result;
    result = ReadToken(token);
    if (ScriptFailed(result)) return result;
    return BeginsWith(token, u'=') ? kScriptOk : kScriptSyntaxError;
}

ScriptResult CRegScriptParser::UnregisterBlock(std::u16string& token, ScriptKey* parent, bool recovery, int depth) {
    OpenScriptKey current;
    ScriptResult result = ReadToken(token);
    if (ScriptFailed(result)) return result;
    while (!BeginsWith(token, u'}')) {
        bool mayDelete = true;
        if (EqualsIgnoringAsciiCase(token, u"ForceRemove") || EqualsIgnoringAsciiCase(token, u"Delete")) {
            result = ReadToken(token);
            if (ScriptFailed(result)) return result;
        }
        if (EqualsIgnoringAsciiCase(token, u"NoRemove")) {
            mayDelete = false;
            result = ReadToken(token);
            if (ScriptFailed(result)) return result;
        }
        if (EqualsIgnoringAsciiCase(token, u"Val")) {
            std::u16string valueName;
            result = ReadValueName(valueName, token);
            if (ScriptFailed(result)) return result;
            if (!recovery && mayDelete) {
                result = m_sink.DeleteValue(parent, valueName);
                if (ScriptFailed(result)) return result;
            }
            result = SkipAssignment(token);
            if (ScriptFailed(result)) return result;
            continue;
        }
        if (!IsKeyName(token)) return kScriptSyntaxError;

        current.reset();
        ScriptResult opened = kScriptKeyNotFound;
        if (!recovery) opened = m_sink.OpenKeyForReading(parent, token, current);
        // Below a key that is not there, nothing can be removed.
        const bool subtreeRecovery = recovery || opened != kScriptOk;
        const std::u16string keyName = token;
        result = ReadToken(token);
        if (!ScriptFailed(result)) result = SkipAssignment(token);
        if (!ScriptFailed(result) && token == u"{") {
            result = ApplyBlock(token, current.get(), false, subtreeRecovery, depth + 1);
            if (result != kEndOfRegisteredPart) {
                if (ScriptFailed(result) && !subtreeRecovery) return result;
                result = ReadToken(token);
            }
        }
        // A roll-back that reached its end still finishes this key: the
        // registration created it before it stopped.
        const bool registeredPartEnds = result == kEndOfRegisteredPart;
        if (ScriptFailed(result) && !registeredPartEnds) return result;
        if (opened == kScriptOk) {
            const bool hasSubkeys = m_sink.HasSubkeys(current.get());
            const ScriptResult closed = m_sink.CloseKey(std::move(current));
            if (ScriptFailed(closed)) return closed;
            if (mayDelete && !hasSubkeys) {
                const ScriptResult deleted = m_sink.DeleteKey(parent, keyName);
                if (ScriptFailed(deleted)) return deleted;
            }
        } else if (opened != kScriptKeyNotFound && !recovery) {
            return opened;
        }
        if (registeredPartEnds) return result;
    }
    return result;
}

ScriptResult CRegScriptParser::SetScriptValue(ScriptKey* key, const std::u16string* valueName,
                                              std::u16string& token) {
    ScriptResult result = ReadToken(token);
    if (ScriptFailed(result)) return result;
    if (token.size() != 1) return kScriptSyntaxError;
    const char16_t type = static_cast<char16_t>(token[0] | 0x20);
    if (type != u's' && type != u'm' && type != u'd' && type != u'b') return kScriptSyntaxError;
    SkipBlanks();
    result = ReadToken(token);
    if (ScriptFailed(result)) return result;

    switch (type) {
    case u's':
        result = m_sink.SetValue(key, valueName, ScriptValueType::String, UnitBytes(token.c_str(), token.size() + 1));
        break;
    case u'm':
        result = m_sink.SetValue(key, valueName, ScriptValueType::MultiString, MultiStringBytes(token));
        break;
    case u'd': {
        std::uint32_t number = 0;
        // A number the conversion refuses fails the entry rather than
        // writing an arbitrary value.
        result = m_sink.NumberFromText(token, number);
        if (ScriptFailed(result)) return result;
        const std::vector<std::uint8_t> data = {
            static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
            static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
        result = m_sink.SetValue(key, valueName, ScriptValueType::Dword, data);
        break;
    }
    case u'b':
        if (token.size() % 2 != 0) return kScriptFailed;
        result = m_sink.SetValue(key, valueName, ScriptValueType::Binary, BinaryBytes(token));
        break;
    }
    if (ScriptFailed(result)) return result;
    return ReadToken(token);
}

ScriptResult CRegScriptParser::SkipAssignment(std::u16string& token) {
    if (!BeginsWith(token, u'=')) return kScriptOk;
    ScriptResult result = ReadToken(token);
    if (ScriptFailed(result)) return result;
    SkipBlanks();
    result = ReadToken(token);
    if (ScriptFailed(result)) return result;
    return ReadToken(token);
}

}  // namespace lumbo
