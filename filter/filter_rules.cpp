#include "filter/filter_rules.h"

#include <list>
#include <stdexcept>

#ifdef _WIN32
// MinGW's Boost configuration leaves out the Win32 traits; they build and run
// fine with this compiler, and they give character classes the meaning of the
// user's default locale, as on Windows.
#include <boost/regex/config.hpp>
#include <boost/regex/v5/w32_regex_traits.hpp>
#endif
#include <boost/regex.hpp>

#include "filter/split_string.h"

namespace lumbo {

namespace {

#ifdef _WIN32
using FilterRegex = boost::basic_regex<wchar_t, boost::w32_regex_traits<wchar_t>>;
#else
using FilterRegex = boost::basic_regex<wchar_t>;
#endif

}  // namespace

std::vector<std::string> FilterPatternLines(const std::string& fileText) {
    std::list<std::string> lines;
    SplitString(fileText, "\n", lines);
    std::vector<std::string> patterns;
    for (std::string& line : lines)
        if (!line.empty()) patterns.push_back(std::move(line));
    return patterns;
}

struct FilterRules::Compiled {
    std::vector<FilterRegex> patterns;
};

FilterRules::FilterRules(const std::vector<std::wstring>& patterns) : m_compiled(std::make_unique<Compiled>()) {
    for (const std::wstring& pattern : patterns) {
        try {
            m_compiled->patterns.emplace_back(pattern, boost::regex_constants::normal);
        } catch (const boost::regex_error&) {
            // Not an expression: the client skips such a line too.
        }
    }
}

FilterRules::~FilterRules() = default;

bool FilterRules::MatchAny(std::wstring_view name) const {
    const std::wstring_view untilNul = name.substr(0, name.find(L'\0'));
    const wchar_t* begin = untilNul.data();
    const wchar_t* end = begin + untilNul.size();
    const auto deadline = std::chrono::steady_clock::now() + kFilterMatchBound;
    for (const FilterRegex& pattern : m_compiled->patterns) {
        try {
            if (boost::regex_search(begin, end, pattern, boost::match_default)) return true;
        } catch (const std::runtime_error&) {
            // The library stopped a runaway search; Explorer must not wait for it.
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return false;
}

std::size_t FilterRules::Count() const { return m_compiled->patterns.size(); }

std::optional<std::string> FilterPatternError(const std::wstring& pattern) {
    try {
        const FilterRegex compiled(pattern, boost::regex_constants::normal);
    } catch (const boost::regex_error& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

}  // namespace lumbo
