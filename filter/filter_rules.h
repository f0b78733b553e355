#pragma once

// The filter file's patterns compiled and matched, in plain C++ with no
// system calls: the DLL (with Boost's Win32 traits, so that character classes
// follow the user's locale) and the fuzz harnesses (with its C++ traits) build
// this same code. Reading the file and its code page stay with the callers.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumbo {

// The patterns of a filter text: its non-empty segments between line feeds,
// in order.
std::vector<std::string> FilterPatternLines(const std::string& fileText);

// The longest one name's match may take over all the patterns. Each search is
// bounded by the regex library's complexity limit (about 50 ms for a runaway
// pattern on a 255-character name); a file of many such lines would add
// them up. Past this time the patterns not yet tried count as not found,
// as a runaway search does.
inline constexpr std::chrono::milliseconds kFilterMatchBound{200};

class FilterRules {
public:
    // Perl syntax, case-sensitive; a pattern that does not compile is skipped.
    explicit FilterRules(const std::vector<std::wstring>& patterns);
    ~FilterRules();
    FilterRules(const FilterRules&) = delete;
    FilterRules& operator=(const FilterRules&) = delete;

    // Whether some pattern occurs in the name (up to its first NUL), within
    // kFilterMatchBound.
    bool MatchAny(std::wstring_view name) const;

    std::size_t Count() const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> m_compiled;
};

// The regex library's words when the pattern does not compile.
std::optional<std::string> FilterPatternError(const std::wstring& pattern);

}  // namespace lumbo
