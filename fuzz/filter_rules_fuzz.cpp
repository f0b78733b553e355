// The filter file's reader and rules: line splitting, pattern compilation in
// Boost's Perl syntax, the match on names. The input is a filter text, a NUL,
// then names separated by '/'. Promises held: a pattern is skipped exactly
// when it does not compile; a pattern without special characters matches
// exactly the names that contain it (when the match ended within its bound);
// and one name's match over all the patterns ends near the bound, however
// runaway the patterns.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "filter/filter_rules.h"

namespace {

[[noreturn]] void Broken(const char* promise, const std::string& input) {
    std::fprintf(stderr, "filter rules broke a promise: %s\ninput: %s\n", promise, input.c_str());
    std::abort();
}

// The harness reads bytes as Latin-1, one unit each, as a single-byte code page does.
std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool IsLiteral(const std::wstring& pattern) {
    return pattern.find_first_of(L"\\^$.|?*+()[]{}") == std::wstring::npos;
}

// Sanitizers slow Boost's search many times over; a hang is many seconds.
constexpr std::chrono::milliseconds kSlack{3000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string text = input.substr(0, split);
    std::vector<std::wstring> patterns;
    for (const std::string& line : lumbo::FilterPatternLines(text)) {
        if (line.empty() || line.find('\n') != std::string::npos) Broken("a pattern line is empty or holds a line feed", input);
        patterns.push_back(Widened(line));
    }
    const lumbo::FilterRules rules(patterns);
    std::size_t compiled = 0;
    for (const std::wstring& pattern : patterns) compiled += lumbo::FilterPatternError(pattern) ? 0 : 1;
    if (rules.Count() != compiled) Broken("the patterns kept are not those that compile", input);

    std::vector<std::wstring> names;
    if (split != std::string::npos) {
        std::string rest = input.substr(split + 1);
        for (std::size_t at = 0; at <= rest.size();) {
            std::size_t end = rest.find('/', at);
            if (end == std::string::npos) end = rest.size();
            names.push_back(Widened(rest.substr(at, std::min<std::size_t>(end - at, 255))));
            at = end + 1;
        }
    }
    for (const std::wstring& name : names) {
        const auto start = std::chrono::steady_clock::now();
        const bool matched = rules.MatchAny(name);
        const auto took = std::chrono::steady_clock::now() - start;
        if (took > lumbo::kFilterMatchBound + kSlack) Broken("one name's match ran far past the bound", input);
        // Past the bound the patterns not yet tried count as not found.
        if (took >= lumbo::kFilterMatchBound) continue;
        const std::wstring untilNul = name.substr(0, name.find(L'\0'));
        bool literalFound = false;
        for (const std::wstring& pattern : patterns)
            literalFound = literalFound || (IsLiteral(pattern) && untilNul.find(pattern) != std::wstring::npos);
        if (literalFound && !matched) Broken("a name holding a literal pattern does not match", input);
    }
    return 0;
}
