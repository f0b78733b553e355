#include "text/lenient_conversions.h"

#include <limits>

namespace lumbo {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

}  // namespace

std::wstring CodePageToWide(std::string_view text, UINT codePage) {
    if (text.empty()) return {};
    if (text.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        const int length = static_cast<int>(text.size());
        const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
        if (units > 0) {
            std::wstring out(static_cast<std::size_t>(units), L'\0');
            MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), units);
            return out;
        }
    }
    if (codePage == CP_UTF8) return Utf8ToWideLenient(text);

    // Something in it the code page cannot read: character by character, so
    // only that part is lost.
    CPINFO info = {};
    if (!GetCPInfo(codePage, &info)) info.MaxCharSize = 1;
    const auto isLeadByte = [&](unsigned char byte) {
        for (int k = 0; k + 1 < MAX_LEADBYTES && info.LeadByte[k] != 0; k += 2) {
            if (byte >= info.LeadByte[k] && byte <= info.LeadByte[k + 1]) return true;
        }
        return false;
    };
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const int length = info.MaxCharSize == 2 && isLeadByte(static_cast<unsigned char>(text[i])) &&
                                   i + 1 < text.size()
                               ? 2
                               : 1;
        wchar_t decoded[2] = {};
        const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data() + i, length, decoded, 2);
        if (units > 0) {
            out.append(decoded, static_cast<std::size_t>(units));
            i += static_cast<std::size_t>(length);
        } else {
            out.push_back(kReplacement);
            ++i;
        }
    }
    return out;
}

std::string WideToCodePage(std::wstring_view text, UINT codePage) {
    const std::size_t end = text.find(L'\0');
    if (end != std::wstring_view::npos) text = text.substr(0, end);
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4)) return {};
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), length, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace lumbo
