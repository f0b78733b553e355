// The configuration file's "weba" line and the address the menu opens from it.
// Promises held: the word found is one word of a "weba" line; what is opened
// is an http(s) address of printable ASCII without blanks or quotes (nothing
// of it can pass for another argument of the browser's command line), and
// making it openable again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shellext/web_address_text.h"

namespace {

[[noreturn]] void Broken(const char* promise, const std::string& input) {
    std::fprintf(stderr, "web address broke its promise: %s\ninput: %s\n", promise, input.c_str());
    std::abort();
}

bool StartsWithScheme(const std::wstring& text) {
    for (const std::wstring scheme : {L"http://", L"https://"}) {
        if (text.size() < scheme.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            const wchar_t unit = text[i] >= L'A' && text[i] <= L'Z' ? text[i] - L'A' + L'a' : text[i];
            same = same && unit == scheme[i];
        }
        if (same) return true;
    }
    return false;
}

void CheckOpenable(const std::wstring& target, const std::string& input) {
    const std::optional<std::wstring> opened = lumbo::OpenableWebAddress(target);
    if (!opened) return;
    if (!StartsWithScheme(*opened)) Broken("opens what is no http(s) address", input);
    for (const wchar_t unit : *opened)
        if (unit <= L' ' || unit >= 0x7F || unit == L'"' || unit == L'<' || unit == L'>' ||
            unit == L'\\' || unit == L'^' || unit == L'`' || unit == L'{' || unit == L'|' || unit == L'}')
            Broken("opens a character a URL may not hold as it stands", input);
    const std::optional<std::wstring> again = lumbo::OpenableWebAddress(*opened);
    if (!again || *again != *opened) Broken("opening the opened address changes it", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<std::string> address = lumbo::FindWebAddress(text)) {
        if (address->empty() || address->find_first_of(" \n") != std::string::npos)
            Broken("the address is not one word", text);
        const std::size_t at = text.find(*address);
        if (at == std::string::npos) Broken("the address is not in the text", text);
        const std::string target = lumbo::WebTarget(*address);
        // The DLL widens the target from the ANSI code page; here byte by byte.
        CheckOpenable(std::wstring(target.begin(), target.end()), text);
    }
    // The bytes as a target themselves, one unit each, and as UTF-16 units.
    CheckOpenable(std::wstring(text.begin(), text.end()), text);
    // The same bytes as UTF-16 units, as the shell might hand any text over.
    std::wstring units;
    for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
    CheckOpenable(units, text);
    return 0;
}
