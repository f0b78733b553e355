#include "store/status_queries.h"

#include <string>

#include <windows.h>

#include "store/statement.h"
#include "text/conversions.h"

namespace lumbo {

namespace {

// Paths are bound, never spliced: an apostrophe in a file name must not change
// what a statement means. The first column is still compared here, byte for
// byte, so a collation the client may declare cannot widen a match.
constexpr char kStatusListStatement[] =
    "select local_filename from file_status where status = ?1 and local_filename = ?2";
constexpr char kListedStatement[] = "select local_filename from file_status where local_filename = ?1";
// The second column answers as the status-1 list's `where status = 1` would.
constexpr char kListedStatusStatement[] =
    "select local_filename, status = 1 from file_status where local_filename = ?1";
#define LUMBO_PENDING_BELOW_WHERE "local_filename like ?1 escape '|' and " LUMBO_PENDING_BELOW_STATUS
constexpr char kPendingBelowStatement[] = "select status from file_status where " LUMBO_PENDING_BELOW_WHERE " limit 1";
constexpr char kPendingRowBelowStatement[] =
    "select status from file_status where _rowid_ = ?2 and " LUMBO_PENDING_BELOW_WHERE;

constexpr char kLikeEscape = '|';

LookupResult AnyRowEquals(Statement& statement, std::string_view utf8Path) {
    while (statement.Step()) {
        const char* text = statement.ColumnText(0);
        if (text != nullptr && std::string_view(text) == utf8Path) return LookupResult::Found;
    }
    return statement.Failed() ? LookupResult::Unreadable : LookupResult::NotFound;
}

}  // namespace

LookupResult StatusListContains(sqlite3* connection, FileStatus status, std::string_view utf8Path) {
    Statement statement(connection, kStatusListStatement);
    if (!statement || !statement.Bind(1, static_cast<int>(status)) || !statement.Bind(2, utf8Path))
        return LookupResult::Unreadable;
    return AnyRowEquals(statement, utf8Path);
}

LookupResult IsListed(sqlite3* connection, std::string_view utf8Path) {
    Statement statement(connection, kListedStatement);
    if (!statement || !statement.Bind(1, utf8Path)) return LookupResult::Unreadable;
    return AnyRowEquals(statement, utf8Path);
}

ListedStatus ReadListedStatus(sqlite3* connection, std::string_view utf8Path) {
    ListedStatus found;
    Statement statement(connection, kListedStatusStatement);
    if (!statement || !statement.Bind(1, utf8Path)) return ListedStatus{LookupResult::Unreadable, false};
    while (statement.Step()) {
        const char* text = statement.ColumnText(0);
        if (text == nullptr || std::string_view(text) != utf8Path) continue;
        found.listed = LookupResult::Found;
        if (statement.ColumnInt(1) == 1) {
            found.pending = true;
            return found;
        }
    }
    // A row of status 1 may have stood behind the one that failed.
    if (statement.Failed()) return ListedStatus{LookupResult::Unreadable, false};
    return found;
}

std::string FolderContentPattern(std::string_view utf8Folder) {
    std::string pattern;
    pattern.reserve(utf8Folder.size() + 8);
    for (const char c : utf8Folder) {
        if (c == '%' || c == '_' || c == kLikeEscape) pattern += kLikeEscape;
        pattern += c;
    }
    if (utf8Folder.empty() || utf8Folder.back() != '\\') pattern += '\\';
    pattern += '%';
    return pattern;
}

bool IsExistingFolder(std::string_view utf8Path) {
    // Asked in UTF-16: the ANSI form would lose letters the code page lacks,
    // and such a folder would never learn of the entries waiting in it.
    std::wstring widePath;
    try {
        widePath = Utf8ToWide(utf8Path);
    } catch (const ConversionError&) {
        return false;  // not UTF-8: no folder on disk has that name
    }
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// The first row of a pending-below statement: Found, NotFound or Unreadable.
LookupResult FirstRow(Statement& statement) {
    if (statement.Step()) return LookupResult::Found;
    return statement.Failed() ? LookupResult::Unreadable : LookupResult::NotFound;
}

}  // namespace

LookupResult HasPendingBelow(sqlite3* connection, std::string_view utf8Path) {
    if (utf8Path.empty() || !IsExistingFolder(utf8Path)) return LookupResult::NotFound;

    Statement statement(connection, kPendingBelowStatement);
    if (!statement || !statement.Bind(1, FolderContentPattern(utf8Path))) return LookupResult::Unreadable;
    return FirstRow(statement);
}

LookupResult HasPendingRowBelow(sqlite3* connection, std::string_view utf8Path, long long rowid) {
    Statement statement(connection, kPendingRowBelowStatement);
    if (!statement || !statement.Bind(1, FolderContentPattern(utf8Path)) || !statement.Bind64(2, rowid))
        return LookupResult::Unreadable;
    return FirstRow(statement);
}

}  // namespace lumbo
