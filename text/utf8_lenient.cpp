#include "text/utf8_lenient.h"

namespace lumbo {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

void AppendCodePoint(std::wstring& out, char32_t value) {
    if (value < 0x10000) {
        out.push_back(static_cast<wchar_t>(value));
    } else {
        value -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (value >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (value & 0x3FF)));
    }
}

}  // namespace

std::wstring Utf8ToWideLenient(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        // The length the lead byte announces and the range its second byte
        // must lie in (which rules out overlong forms, surrogates and values
        // above U+10FFFF).
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t value = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        bool complete = true;
        for (int k = 1; k < length; ++k, ++next) {
            const unsigned char byte = next < utf8.size() ? static_cast<unsigned char>(utf8[next]) : 0;
            const bool fits = next < utf8.size() && (k == 1 ? byte >= low && byte <= high : IsContinuation(byte));
            if (!fits) {
                complete = false;
                break;
            }
            value = (value << 6) | (byte & 0x3F);
        }
        if (complete) {
            AppendCodePoint(out, value);
        } else {
            out.push_back(kReplacement);
        }
        i = next;
    }
    return out;
}

}  // namespace lumbo
