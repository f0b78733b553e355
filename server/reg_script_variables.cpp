#include "server/reg_script_variables.h"

#include <limits>

namespace lumbo {

namespace {

// The expanded text grows by doubling from twice the script's length.
class ExpandedText {
public:
    explicit ExpandedText(std::u16string& text, std::size_t scriptLength) : m_text(text) {
        std::size_t capacity = scriptLength <= std::numeric_limits<std::size_t>::max() / 2 ? scriptLength * 2 : 0;
        if (capacity < 100) capacity = 1000;
        m_text.clear();
        m_text.reserve(capacity);
    }
    // False when the capacity cannot grow any further.
    bool Append(std::u16string_view piece) {
        const std::size_t needed = m_text.size() + piece.size();
        if (needed < m_text.size()) return false;
        std::size_t capacity = m_text.capacity();
        while (needed > capacity) {
            if (capacity > m_text.max_size() / 2) return false;
            capacity *= 2;
        }
        if (capacity != m_text.capacity()) m_text.reserve(capacity);
        m_text.append(piece);
        return true;
    }

private:
    std::u16string& m_text;
};

}  // namespace

ScriptResult ExpandScriptVariables(std::u16string_view script, const ScriptVariables& variables,
                                   std::u16string& expanded) {
    // The script ends at its first NUL, as a C string would.
    const std::size_t end = script.find(u'\0');
    if (end != std::u16string_view::npos) script = script.substr(0, end);
    ExpandedText text(expanded, script.size());
    std::u16string value;
    std::size_t position = 0;
    while (position < script.size()) {
        const std::size_t percent = script.find(u'%', position);
        if (!text.Append(script.substr(position, percent == std::u16string_view::npos ? script.size() - position
                                                                                      : percent - position)))
            return kScriptOutOfMemory;
        if (percent == std::u16string_view::npos) break;
        if (percent + 1 < script.size() && script[percent + 1] == u'%') {
            if (!text.Append(u"%")) return kScriptOutOfMemory;
            position = percent + 2;
            continue;
        }
        const std::size_t closing = script.find(u'%', percent + 1);
        if (closing == std::u16string_view::npos) return kScriptSyntaxError;
        const std::u16string_view name = script.substr(percent + 1, closing - percent - 1);
        if (name.size() > kMaxScriptVariableNameLength) return kScriptFailed;
        if (!variables.Find(name, value)) return kScriptSyntaxError;
        if (!text.Append(value)) return kScriptOutOfMemory;
        position = closing + 1;
    }
    return kScriptOk;
}

}  // namespace lumbo
