#include "filter/filter_patterns.h"

#include <optional>
#include <vector>

#include "filter/filter_rules.h"
#include "text/conversions.h"
#include "text/lenient_conversions.h"

namespace lumbo {

namespace {

std::vector<std::wstring> WidePatterns(const std::string& fileText) {
    const UINT codePage = ConversionCodePage();
    std::vector<std::wstring> patterns;
    for (const std::string& line : FilterPatternLines(fileText)) patterns.push_back(CodePageToWide(line, codePage));
    return patterns;
}

}  // namespace

struct CFilterPatterns::Compiled {
    explicit Compiled(const std::vector<std::wstring>& patterns) : rules(patterns) {}
    FilterRules rules;
};

CFilterPatterns::CFilterPatterns(const std::string& fileText)
    : m_compiled(std::make_unique<Compiled>(WidePatterns(fileText))) {}

CFilterPatterns::~CFilterPatterns() = default;

bool CFilterPatterns::MatchAny(std::wstring name) const { return m_compiled->rules.MatchAny(name); }

std::size_t CFilterPatterns::Count() const { return m_compiled->rules.Count(); }

std::vector<FilterLineError> FindFilterLineErrors(const std::string& fileText, std::size_t& lineCount) {
    // ReadFileText gives each piece fgets read, then a line feed: a piece
    // holds its own line feed when it ended a line of the file, and it is
    // 1023 bytes long when a longer line goes on in the next piece. The
    // non-empty pieces are the patterns, in the order CFilterPatterns
    // compiles them; counting the file's lines along the way names them.
    constexpr std::size_t kPieceBytes = 1023;
    const UINT codePage = ConversionCodePage();
    std::vector<FilterLineError> errors;
    lineCount = 0;
    std::size_t fileLine = 1;
    for (std::size_t at = 0; at < fileText.size();) {
        std::size_t end = fileText.find('\n', at);
        if (end == std::string::npos) end = fileText.size();
        const std::string piece = fileText.substr(at, end - at);
        const std::size_t lineOfPiece = fileLine;
        at = end + 1;
        if (piece.size() != kPieceBytes) {
            // Its own line feed, then the one ReadFileText added.
            if (at < fileText.size() && fileText[at] == '\n') ++at;
            ++fileLine;
        }
        if (piece.empty()) continue;
        ++lineCount;
        if (std::optional<std::string> error = FilterPatternError(CodePageToWide(piece, codePage)))
            errors.push_back({lineOfPiece, piece, std::move(*error)});
    }
    return errors;
}

}  // namespace lumbo
