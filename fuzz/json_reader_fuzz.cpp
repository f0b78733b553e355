// The settings' JSON reader on any text, against nlohmann's strict reader:
// whatever nlohmann accepts (RFC 8259, the whole text) ours must accept and
// read to the same tree, and the ignored-folder list must flatten it as the
// tree says. Our leniencies (letter case of the words, \' escapes, raw tabs,
// text after the value, invalid UTF-8 read as U+FFFD) only ever accept more.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "json/json_reader.h"
#include "store/settings.h"
#include "text/utf8_lenient.h"

namespace {

using lumbo::JsonKind;
using lumbo::JsonNode;

[[noreturn]] void Mismatch(const char* what, const std::string& text) {
    std::fprintf(stderr, "differential mismatch: %s\ninput: %s\n", what, text.c_str());
    std::abort();
}

// Our reader multiplies the exponent in one step at a time, nlohmann's
// strtod rounds once: equal up to that rounding, and both past the range
// together or not at all.
bool SameNumber(double ours, double theirs) {
    if (std::isinf(ours) || std::isinf(theirs)) return ours == theirs || std::fabs(ours) > 1e307 || std::fabs(theirs) > 1e307;
    const double scale = std::fmax(std::fabs(ours), std::fabs(theirs));
    if (scale < 1e-290) return true;
    return std::fabs(ours - theirs) <= scale * 1e-9;
}

int Depth(const nlohmann::json& value) {
    int deepest = 0;
    if (value.is_structured())
        for (const auto& inner : value) deepest = std::max(deepest, Depth(inner));
    return value.is_structured() ? deepest + 1 : 0;
}

bool Same(const JsonNode* ours, const nlohmann::json& theirs) {
    if (ours == nullptr) return false;
    switch (theirs.type()) {
        case nlohmann::json::value_t::null:
            return ours->Kind() == JsonKind::Null;
        case nlohmann::json::value_t::boolean:
            return ours->Kind() == JsonKind::Bool && ours->Flag() == theirs.get<bool>();
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return ours->Kind() == JsonKind::Number && SameNumber(ours->Number(), theirs.get<double>());
        case nlohmann::json::value_t::string:
            return ours->Kind() == JsonKind::String &&
                   ours->Text() == lumbo::Utf8ToWideLenient(theirs.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: {
            if (ours->Kind() != JsonKind::Array || ours->Elements().size() != theirs.size()) return false;
            for (std::size_t i = 0; i < theirs.size(); ++i)
                if (!Same(ours->Elements()[i].get(), theirs[i])) return false;
            return true;
        }
        case nlohmann::json::value_t::object: {
            if (ours->Kind() != JsonKind::Object || ours->Members().size() != theirs.size()) return false;
            for (const auto& [name, value] : theirs.items()) {
                const auto member = ours->Members().find(lumbo::Utf8ToWideLenient(name));
                if (member == ours->Members().end() || !Same(member->second.get(), value)) return false;
            }
            return true;
        }
        default:
            return false;
    }
}

std::wstring Flattened(const nlohmann::json& list) {
    std::wstring flattened;
    for (const auto& element : list) {
        if (element.is_string()) {
            const std::wstring name = lumbo::Utf8ToWideLenient(element.get_ref<const std::string&>());
            flattened.append(name, 0, name.find(L'\0'));
        }
        flattened += L';';
    }
    return flattened;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The client's settings are C strings: the text ends at its first NUL.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const std::unique_ptr<JsonNode> bytes = lumbo::ParseJsonText(text.c_str());
    const std::unique_ptr<JsonNode> utf8 = lumbo::ParseJsonUtf8(text.c_str());
    const std::wstring flattened = lumbo::FlattenFolderList(text);
    if (!utf8 && !flattened.empty()) Mismatch("a list flattened from a text that does not parse", text);

    // nlohmann skips a leading byte-order mark; ours reads it as text.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) return 0;
    const nlohmann::json theirs = nlohmann::json::parse(text, nullptr, false);
    if (theirs.is_discarded()) return 0;
    if (!utf8) {
        if (Depth(theirs) > lumbo::kJsonMaxDepth) return 0;  // our stack bound, on purpose
        Mismatch("nlohmann accepts, ours rejects", text);
    }
    if (!Same(utf8.get(), theirs)) Mismatch("different trees", text);
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && !Same(bytes.get(), theirs)) Mismatch("different trees from the byte reader on ASCII", text);
    if (flattened != (theirs.is_array() ? Flattened(theirs) : std::wstring()))
        Mismatch("the flattened folder list differs", text);
    return 0;
}
