// The shared folder set and filter patterns against the per-call queries
// they stand in for: a client writing thousands of random commits shaped
// like a sync (status flips, bulk inserts that split leaves, folders moved
// to new row numbers, names longer than a page), in both journal modes,
// with checkpoints, WAL restarts, VACUUM (page sizes changed too), the
// client quitting and the file replaced, and after
// each commit every handler's answer on a fixed set of items compared on
// both roads; the same from several threads at once; a filter file
// rewritten at the same size.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "shellext/overlay_decisions.h"
#include "shellext/overlay_frame.h"
#include "store/pending_folder_cache.h"
#include "store/read_transaction.h"
#include "store/status_queries.h"
#include "store/status_store.h"
#include "tests/support/installed_client.h"
#include "tests/support/test_database.h"
#include "text/conversions.h"

namespace lumbo {
namespace {

// Folders of the synchronised tree that rows name; the look-alikes differ
// from their neighbours only by case, a wildcard or a non-ASCII letter.
const std::vector<std::wstring> kFolders = {
    L"Sync\\docs", L"Sync\\docs\\a", L"Sync\\docs\\a\\b", L"Sync\\DOCS\\A\\c", L"Sync\\docsx", L"Sync\\d_1",
    L"Sync\\dA1", L"Sync\\p%q", L"Sync\\pXq", L"Sync\\x|y", L"Sync\\\u4E2D\u6587", L"Sync\\caf\u00E9",
    L"Sync\\CAF\u00C9", L"Sync\\gone"};

// Writes the bytes over the file: the same file, not a new one by rename.
void OverwriteInPlace(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("the database cannot be written over");
    DWORD count = 0;
    const bool written = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) &&
                         count == bytes.size() && SetEndOfFile(file);
    CloseHandle(file);
    if (!written) throw std::runtime_error("the database was not written over");
}

class ClientWriter {
public:
    explicit ClientWriter(std::wstring path) : m_path(std::move(path)) { Open(); }
    ~ClientWriter() { sqlite3_close(m_connection); }
    ClientWriter(const ClientWriter&) = delete;
    ClientWriter& operator=(const ClientWriter&) = delete;

    void Execute(const std::string& sql) { test::Execute(m_connection, sql); }

    // Another database takes the file's place, as a client restoring one
    // does: by rename, or its bytes written over the file's own.
    void Replace(const std::string& schema, const std::vector<std::string>& statements, int pageSize = 4096,
                 bool inPlace = false) {
        Stop();
        const std::wstring fresh = m_path + L".new";
        DeleteFileW(fresh.c_str());
        {
            ClientWriter other(fresh);
            other.Execute("pragma page_size = " + std::to_string(pageSize));
            other.Execute(schema);
            for (const std::string& statement : statements) other.Execute(statement);
        }
        if (inPlace) OverwriteInPlace(m_path, test::ReadFileBytes(fresh));
        else if (!MoveFileExW(fresh.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING))
            throw std::runtime_error("the database was not replaced");
        Open();
    }

    // The client quits: its last connection checkpoints a WAL into the main
    // file and removes it, so readers take the file alone.
    void Stop() {
        sqlite3_close(m_connection);
        m_connection = nullptr;
    }
    bool Running() const { return m_connection != nullptr; }

    void Open() {
        if (sqlite3_open_v2(WideToUtf8(m_path).c_str(), &m_connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the database for writing");
        Execute("pragma synchronous = off");
    }

private:
    std::wstring m_path;
    sqlite3* m_connection = nullptr;
};

struct Answers {
    bool synchronised = false;
    bool pending = false;
    bool failed = false;
    bool operator==(const Answers& other) const {
        return synchronised == other.synchronised && pending == other.pending && failed == other.failed;
    }
};

// Long enough to split and merge leaves many times over; a longer soak is
// asked for with LUMBO_DIFFERENTIAL_STEPS.
int DifferentialSteps() {
    const char* asked = std::getenv("LUMBO_DIFFERENTIAL_STEPS");
    const int steps = asked != nullptr ? std::atoi(asked) : 0;
    return steps > 0 ? steps : 600;
}

class SharedLookupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::wstring& folder : kFolders)
            if (folder != L"Sync\\gone") test::CreateFolders(m_tree / folder);
        for (const wchar_t* file : {L"Sync\\docs\\f0", L"Sync\\docs\\a\\f1", L"Sync\\new.txt", L"Sync\\~$x.tmp"})
            test::WriteFile(m_tree / file, "x");
        test::WriteFile(m_client.InstallFolder() + L"\\files\\filefilter", "^~\\$\n\\.partial$\n");
        m_items = {L"Sync", L"Sync\\docs\\f0", L"Sync\\docs\\a\\f1", L"Sync\\new.txt", L"Sync\\~$x.tmp"};
        for (const std::wstring& folder : kFolders) m_items.push_back(folder);
        m_client.Start();
    }

    std::string Utf8(const std::wstring& relative) const { return WideToUtf8(m_tree / relative); }

    std::string Schema(bool primaryKey) const {
        const std::string table = primaryKey ? "create table file_status (local_filename text primary key, status "
                                               "integer); create index file_status_status on file_status (status);"
                                             : "create table file_status (local_filename text, status integer);";
        return table + ConfigTable();
    }
    std::string ConfigTable() const {
        return "create table config (key text, text_value text); insert into config values ('lumbo_path', '" +
               Utf8(L"Sync") + "'); insert into config values ('ignore_dirs', '[\"Ignored\"]');";
    }

    std::string DatabasePath() const { return WideToUtf8(m_client.DatabaseFile()); }

    std::int64_t PageCount() const {
        const StatusStore store = OpenStatusStore(DatabasePath());
        sqlite3_stmt* statement = nullptr;
        std::int64_t pages = 0;
        if (store && sqlite3_prepare_v2(store.get(), "pragma page_count", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            pages = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return pages;
    }

    Answers Ask(sqlite3* store, const std::wstring& item, LookupRoad road, std::string& remembered) const {
        const std::wstring path = m_tree / item;
        const std::string utf8 = WideToUtf8(path);
        const std::string databasePath = DatabasePath();
        const OverlayQuery query{store, databasePath, path.c_str()};
        return {HasSynchronisedBadge(store, utf8, road), HasPendingBadge(query, remembered, road),
                HasFailedBadge(store, utf8)};
    }

    // After every commit the folder look-up of every item on both roads, and
    // the full answers of every handler on one item in turn; all items'
    // full answers every 50th step. The number of differences.
    int CompareRoads(int step, std::string& failure) {
        const StatusStore store = OpenStatusStore(DatabasePath());
        if (!store) {
            failure = "the database did not open";
            return 1;
        }
        int differences = 0;
        // Every other step inside one read of the whole comparison, as a
        // call of the overlay frame holds it.
        std::optional<ReadTransaction> transaction;
        if (step % 2 == 1) transaction.emplace(store.get());
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            const std::string utf8 = WideToUtf8(m_tree / m_items[i]);
            bool same = HasPendingBelowShared(store.get(), utf8) == HasPendingBelow(store.get(), utf8);
            if (step % 50 == 0 || i == static_cast<std::size_t>(step) % m_items.size())
                same = same && Ask(store.get(), m_items[i], LookupRoad::Shared, m_rememberedShared) ==
                                   Ask(store.get(), m_items[i], LookupRoad::PerCall, m_rememberedPerCall);
            if (same) continue;
            ++differences;
            if (failure.empty()) failure = utf8;
        }
        return differences;
    }

    // CompareRoads, the first difference of a run kept with its step.
    int CompareRoadsAt(int step, std::string& firstFailure) {
        std::string failure;
        const int found = CompareRoads(step, failure);
        if (found != 0 && firstFailure.empty()) firstFailure = "step " + std::to_string(step) + ": " + failure;
        return found;
    }

    test::InstalledClient m_client;
    test::ScratchFolder m_tree;
    std::vector<std::wstring> m_items;
    std::string m_rememberedShared;
    std::string m_rememberedPerCall;
};

// The table a client writes its rows to, as it declares it: the columns
// beside the name and status it fills too (", column" and ", expression",
// which SQLite evaluates for every row), and whether it stores some
// statuses as text or real numbers.
struct WrittenTable {
    std::string name = "file_status";
    std::string extraColumns;
    std::string extraValues;
    bool mixedStatuses = false;
};

// One random change of the client, or several in one transaction. Names
// are UTF-8 paths of the tree, quoted for a statement.
class RandomClient {
public:
    RandomClient(std::function<std::string(const std::wstring&)> utf8, std::uint32_t seed, WrittenTable table = {})
        : m_random(seed), m_utf8(std::move(utf8)), m_table(std::move(table)) {
        for (const std::wstring& folder : kFolders) {
            m_names.push_back(folder);
            for (const wchar_t* file : {L"\\f0", L"\\f1", L"\\F1", L"\\deep\\x"}) m_names.push_back(folder + file);
        }
        m_names.push_back(L"Sync");
        m_names.push_back(L"Sync\\new.txt");
    }

    unsigned Roll() { return m_random() % 1000; }

    std::string Commit() {
        const int changes = Roll() < 150 ? 2 + static_cast<int>(m_random() % 4) : 1;
        std::string sql = "begin;";
        for (int i = 0; i < changes; ++i) sql += Change();
        return sql + "commit;";
    }

    // Rows for a database made afresh.
    std::vector<std::string> Rows(int count) {
        std::vector<std::string> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back(Insert(Name(), Status()));
        return rows;
    }

private:
    std::string Name() { return Quote(m_utf8(m_names[m_random() % m_names.size()])); }
    std::string Status() {
        const unsigned status = m_random() % 3;
        if (m_table.mixedStatuses && m_random() % 4 == 0) {
            const char* forms[] = {"'0'", "'1'", "'2'", "1.0", "'01'"};
            return forms[m_random() % 5];
        }
        return std::to_string(status);
    }
    const std::string& Table() const { return m_table.name; }
    std::string InsertInto() const {
        return "insert or replace into " + Table() + " (local_filename, status" + m_table.extraColumns + ") ";
    }
    std::string Insert(const std::string& name, const std::string& status) const {
        return InsertInto() + "values (" + name + ", " + status + m_table.extraValues + ");";
    }

    std::string Change() {
        const unsigned kind = m_random() % 40;
        if (kind < 14) return Insert(Name(), Status());
        if (kind < 24) return "update " + Table() + " set status = " + Status() + " where local_filename = " + Name() + ";";
        if (kind < 30) return "delete from " + Table() + " where local_filename = " + Name() + ";";
        if (kind == 30) return "delete from " + Table() + " where " + Beneath(Folder()) + ";";
        if (kind == 31) return Setting();
        if (kind < 34) return BulkInsert();
        if (kind == 34) return "delete from " + Table() + " where " + Beneath(Folder() + "\\b") + ";";
        if (kind < 37) return MoveRows();
        if (kind == 37) return LongName();
        if (kind == 38) {
            // A rename in place: the row keeps its number, its text grows or shrinks.
            return "update or replace " + Table() + " set local_filename = " + Quote(Folder() + "\\r" + Number()) +
                   " where local_filename = " + Name() + ";";
        }
        return "update " + Table() + " set status = " + Status() + " where " + Beneath(Folder()) + ";";
    }

    std::string Folder() { return m_utf8(kFolders[m_random() % kFolders.size()]); }
    std::string Number() { return std::to_string(m_random() % 100000); }

    // Every row beneath the UTF-8 prefix (a folder, or a folder and the start
    // of a name): compared as bytes, since the names hold like wildcards.
    static std::string Beneath(const std::string& prefix) {
        return "substr(local_filename, 1, " + std::to_string(prefix.size()) + ") = " + Quote(prefix);
    }

    // Tens to a hundred and more rows at once: leaves split, and deeper trees.
    std::string BulkInsert() {
        const std::string prefix = Folder() + "\\b" + Number() + "_";
        const unsigned count = 20 + m_random() % 130;
        const unsigned shift = m_random() % 3;
        return "with recursive n(i) as (select 1 union all select i + 1 from n where i < " + std::to_string(count) +
               ") " + InsertInto() + "select " + Quote(prefix) + " || i, (i * 7 + " + std::to_string(shift) +
               ") % 3" + m_table.extraValues + " from n;";
    }

    // A folder renamed: its rows deleted and inserted again under the other
    // name, with new row numbers, so they leave their pages for others.
    std::string MoveRows() {
        const std::string from = Folder() + "\\b";
        const std::string to = Folder() + "\\m" + Number();
        return InsertInto() + "select " + Quote(to) + " || substr(local_filename, " + std::to_string(from.size() + 1) +
               "), status" + m_table.extraValues + " from " + Table() + " where " + Beneath(from) + "; delete from " +
               Table() + " where " + Beneath(from) + ";";
    }

    // Names longer than a page: their payload overflows onto other pages.
    std::string LongName() {
        const std::size_t length = 300 + m_random() % 6000;
        return Insert(Quote(Folder() + "\\L" + std::string(length, 'n')), Status());
    }

    // The monitored folder moved, emptied or gone; the ignored folders
    // changed, broken or gone.
    std::string Setting() {
        const bool monitored = m_random() % 2 == 0;
        const char* key = monitored ? "lumbo_path" : "ignore_dirs";
        const unsigned choice = m_random() % 4;
        std::string sql = std::string("delete from config where key = '") + key + "';";
        if (choice == 3) return sql;
        std::string value;
        if (monitored) value = choice == 0 ? Quote(m_utf8(L"Sync")) : choice == 1 ? Quote(m_utf8(L"Sync\\docs")) : "''";
        else value = choice == 0 ? "'[\"docs\"]'" : choice == 1 ? "'[\"Ignored\"]'" : "'not json'";
        return sql + "insert into config values ('" + key + "', " + value + ");";
    }

    static std::string Quote(const std::string& text) {
        std::string quoted = "'";
        for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return quoted + "'";
    }

    std::mt19937 m_random;
    std::function<std::string(const std::wstring&)> m_utf8;
    WrittenTable m_table;
    std::vector<std::wstring> m_names;
};

TEST_F(SharedLookupsTest, AnswerAsThePerCallQueriesThroughThousandsOfCommits) {
    ClientWriter writer(m_client.DatabaseFile());
    bool primaryKey = false;
    writer.Execute("pragma page_size = 1024");
    writer.Execute(Schema(primaryKey));
    RandomClient client([this](const std::wstring& relative) { return Utf8(relative); }, 16061);
    bool wal = false;
    int commits = 0;
    int differences = 0;
    int walkedClosed = 0;
    std::int64_t mostPages = 0;
    std::string firstFailure;
    const int steps = DifferentialSteps();
    const PendingFolderCacheActivity before = PendingFolderCacheCounts();
    for (int step = 0; step < steps; ++step) {
        const unsigned roll = client.Roll();
        if (roll >= 30 && roll < 40 && writer.Running()) {
            // The client quits for a while; the next write starts it again.
            writer.Stop();
        } else {
            if (!writer.Running()) writer.Open();
            if (roll < 4) {
                primaryKey = !primaryKey;
                const int pageSizes[] = {512, 1024, 4096};
                writer.Replace(Schema(primaryKey), client.Rows(40), pageSizes[roll % 3]);
                wal = false;
            } else if (roll < 12) {
                wal = !wal;
                writer.Execute(wal ? "pragma journal_mode = wal" : "pragma journal_mode = delete");
            } else if (roll < 16) {
                writer.Execute("vacuum");
            } else if (roll < 18 && !wal) {
                // Only a rollback-mode VACUUM can change the page size.
                writer.Execute(roll == 16 ? "pragma page_size = 512; vacuum" : "pragma page_size = 2048; vacuum");
            } else if (roll < 30 && wal) {
                const char* modes[] = {"passive", "full", "restart", "truncate"};
                writer.Execute(std::string("pragma wal_checkpoint(") + modes[roll % 4] + ")");
            } else {
                writer.Execute(client.Commit());
                ++commits;
            }
        }
        if (!writer.Running() && wal) ++walkedClosed;
        differences += CompareRoadsAt(step, firstFailure);
        if (step % 100 == 0) mostPages = std::max(mostPages, PageCount());
    }
    EXPECT_EQ(differences, 0) << "first at " << firstFailure;
    EXPECT_GT(commits, steps * 7 / 10);
    // Most states must be reached from the pages a commit changed.
    const PendingFolderCacheActivity after = PendingFolderCacheCounts();
    const std::size_t updates = after.pageUpdates - before.pageUpdates;
    const std::size_t wholeReads = after.wholeReads - before.wholeReads;
    std::printf("states reached by changed pages: %zu, read in full: %zu\n", updates, wholeReads);
    EXPECT_GT(updates, wholeReads * 3);
    // The run must reach trees of many pages and WAL databases read closed.
    EXPECT_GT(mostPages, 50);
    EXPECT_GT(walkedClosed, 0);
}

// The tables a client may keep: each layout of file_status, and the
// database settings around it, through random syncs in both journal modes,
// with the file written over in place by a rebuilt copy (its tables created
// in another order). Layouts the kept state cannot follow by pages are
// answered by a whole read at every new state, never by a stale one.
struct Layout {
    const char* name;
    std::string pragmas;  // before any table
    std::string tables;   // file_status, or what it stands on
    WrittenTable written;
    bool followedByPages;  // new states reached from the pages changed
    bool incrementalVacuum = false;
};

TEST_F(SharedLookupsTest, EveryLayoutOfTheTableAnswersAsThePerCallQueries) {
    const std::string keyed = "create table file_status (local_filename text primary key, status integer);";
    const WrittenTable plain;
    const std::vector<Layout> layouts = {
        {"auto-vacuum full", "pragma auto_vacuum = full;", keyed, plain, true},
        {"auto-vacuum incremental", "pragma auto_vacuum = incremental;", keyed, plain, true, true},
        {"strict", "", "create table file_status (local_filename text primary key, status integer) strict;", plain,
         true},
        {"without rowid", "",
         "create table file_status (local_filename text primary key, status integer) without rowid;", plain, false},
        {"integer primary key, random ids", "",
         "create table file_status (id integer primary key, local_filename text, status integer);"
         "create index file_status_name on file_status (local_filename);",
         {"file_status", ", id", ", abs(random()) % 1000000000"}, true},
        {"no key, no types, statuses as text", "", "create table file_status (local_filename, status);",
         {"file_status", "", "", true}, true},
        {"a column named rowid", "", "create table file_status (rowid text, local_filename text, status integer);",
         {"file_status", ", rowid", ", hex(randomblob(3))"}, true},
        {"a column named _rowid_", "",
         "create table file_status (local_filename text, status integer, _rowid_ integer);",
         {"file_status", ", _rowid_", ", abs(random()) % 1000"}, false},
        {"a wide column before the name", "",
         "create table file_status (wide blob, local_filename text, status integer);",
         {"file_status", ", wide", ", randomblob(1100 + abs(random()) % 3000)"}, true},
        {"indexes on status", "",
         keyed + "create index by_status on file_status (status);"
                 "create index pending on file_status (local_filename) where status = 1;",
         plain, true},
        {"names without case", "",
         "create table file_status (local_filename text collate nocase primary key, status integer);", plain, true},
        {"utf-16", "pragma encoding = 'UTF-16le';", keyed, plain, false},
        {"a view", "",
         "create table entries (local_filename text, status integer, shown integer);"
         "create view file_status as select local_filename, status from entries where shown;",
         {"entries", ", shown", ", abs(random()) % 4 <> 0"}, false},
    };
    std::uint32_t seed = 7001;
    for (const Layout& layout : layouts) {
        // A whole read at every state needs fewer steps to show itself right.
        const int steps = std::max(20, DifferentialSteps() / (layout.followedByPages ? 8 : 16));
        const std::wstring database = m_client.DatabaseFile();
        DeleteFileW(database.c_str());
        DeleteFileW((database + L"-wal").c_str());
        ClientWriter writer(database);
        writer.Execute("pragma page_size = 1024;" + layout.pragmas);
        writer.Execute(layout.tables + ConfigTable());
        RandomClient client([this](const std::wstring& relative) { return Utf8(relative); }, ++seed, layout.written);
        for (const std::string& row : client.Rows(30)) writer.Execute(row);
        bool wal = false;
        int differences = 0;
        std::string firstFailure;
        const PendingFolderCacheActivity before = PendingFolderCacheCounts();
        for (int step = 0; step < steps; ++step) {
            const unsigned roll = client.Roll();
            if (roll >= 40 && roll < 60 && writer.Running()) {
                writer.Stop();
            } else {
                if (!writer.Running()) writer.Open();
                if (roll < 15) {
                    // Rebuilt with config first: file_status lands on another page.
                    writer.Replace("pragma page_size = 1024;" + layout.pragmas +
                                       (wal ? "pragma journal_mode = wal;" : "") + ConfigTable() + layout.tables,
                                   client.Rows(30), 1024, true);
                } else if (roll < 50) {
                    wal = !wal;
                    writer.Execute(wal ? "pragma journal_mode = wal" : "pragma journal_mode = delete");
                } else if (roll < 80) {
                    writer.Execute("vacuum");
                } else if (roll < 140 && layout.incrementalVacuum) {
                    writer.Execute("pragma incremental_vacuum(" + std::to_string(1 + roll % 20) + ")");
                } else if (roll < 170 && wal) {
                    const char* modes[] = {"passive", "full", "restart", "truncate"};
                    writer.Execute(std::string("pragma wal_checkpoint(") + modes[roll % 4] + ")");
                } else {
                    writer.Execute(client.Commit());
                }
            }
            differences += CompareRoadsAt(step, firstFailure);
        }
        EXPECT_EQ(differences, 0) << layout.name << ", first at " << firstFailure;
        const PendingFolderCacheActivity after = PendingFolderCacheCounts();
        const std::size_t updates = after.pageUpdates - before.pageUpdates;
        const std::size_t wholeReads = after.wholeReads - before.wholeReads;
        std::printf("%s: states reached by changed pages: %zu, read in full: %zu\n", layout.name, updates, wholeReads);
        if (layout.followedByPages) {
            EXPECT_GT(updates, wholeReads) << layout.name;
        } else {
            EXPECT_EQ(updates, 0u) << layout.name;
        }
    }
}

// Rewrites the file in place, same size, and puts its last-write time back:
// nothing but the bytes tells the new content from the old.
void RewriteInPlace(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME written;
    ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr));
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
}

TEST_F(SharedLookupsTest, AFilterFileRewrittenAtTheSameSizeCountsAtTheNextCall) {
    ClientWriter writer(m_client.DatabaseFile());
    writer.Execute(Schema(false));
    const std::wstring filter = m_client.InstallFolder() + L"\\files\\filefilter";
    test::WriteFile(filter, "new\\.txt$\n");
    std::string remembered;
    // Sync\new.txt is not listed: pending unless a pattern sets it apart.
    const auto pending = [&] {
        const StatusStore store = OpenStatusStore(DatabasePath());
        return store && Ask(store.get(), L"Sync\\new.txt", LookupRoad::Shared, remembered).pending;
    };
    EXPECT_FALSE(pending());
    EXPECT_FALSE(pending());
    RewriteInPlace(filter, "old\\.txt$\n");
    EXPECT_TRUE(pending());
    RewriteInPlace(filter, "new\\.txt$\n");
    EXPECT_FALSE(pending());
    DeleteFileW(filter.c_str());
    EXPECT_TRUE(pending());
}

// The settings live in the database: a commit that changes them counts at
// the next call, in either journal mode, though the kept values of the state
// before were read inside a call's read.
TEST_F(SharedLookupsTest, SettingsChangedByACommitCountAtTheNextCall) {
    ClientWriter writer(m_client.DatabaseFile());
    writer.Execute(Schema(true));
    struct Case {
        std::string change;
        bool pending;  // of Sync\new.txt, not listed
    };
    const std::string sync = Utf8(L"Sync");
    const std::vector<Case> cases = {
        {"select 1", true},
        {"update config set text_value = 'C:\\Elsewhere' where key = 'lumbo_path'", false},
        {"update config set text_value = '' where key = 'lumbo_path'", false},
        {"update config set text_value = '" + sync + "' where key = 'lumbo_path'", true},
        {"update config set text_value = '[\"new.txt\"]' where key = 'ignore_dirs'", false},
        {"update config set text_value = 'not json' where key = 'ignore_dirs'", true},
    };
    for (const bool wal : {false, true}) {
        writer.Execute(wal ? "pragma journal_mode = wal" : "pragma journal_mode = delete");
        // Each handler object remembers its own last monitored folder.
        std::string remembered;
        std::string rememberedPerCall;
        for (const Case& c : {cases[3], cases[0], cases[1], cases[2], cases[3], cases[4], cases[5]}) {
            writer.Execute(c.change);
            for (int repeat = 0; repeat < 2; ++repeat) {
                const StatusStore store = OpenStatusStore(DatabasePath());
                ASSERT_TRUE(store);
                const ReadTransaction transaction(store.get());
                const bool shared = Ask(store.get(), L"Sync\\new.txt", LookupRoad::Shared, remembered).pending;
                const bool perCall =
                    Ask(store.get(), L"Sync\\new.txt", LookupRoad::PerCall, rememberedPerCall).pending;
                EXPECT_EQ(shared, perCall) << (wal ? "wal, " : "rollback, ") << c.change;
                // An emptied folder leaves the one remembered before.
                if (c.change.find("''") == std::string::npos) {
                    EXPECT_EQ(shared, c.pending) << (wal ? "wal, " : "rollback, ") << c.change;
                }
            }
        }
    }
}

// The client rebuilds its database in a fresh file, creating its tables in
// another order (file_status on another page, the same schema version), and
// writes the bytes over the old file. Every later commit must count, in
// rollback mode and in WAL mode with the client closing after each commit.
TEST_F(SharedLookupsTest, ADatabaseOverwrittenInPlaceByARebuiltCopyIsReadAfresh) {
    for (const wchar_t* folder : {L"Sync\\D1", L"Sync\\D2\\Inner"}) test::CreateFolders(m_tree / folder);
    const std::string config = "create table config (key text, text_value text); insert into config values "
                               "('lumbo_path', '" + Utf8(L"Sync") + "');";
    const std::string statusTable = "create table file_status (local_filename text primary key, status integer);";
    std::string rows;
    for (const wchar_t* name : {L"Sync\\D1", L"Sync\\D1\\f1.txt", L"Sync\\D2", L"Sync\\D2\\Inner",
                                L"Sync\\D2\\Inner\\f2.txt"})
        rows += "insert into file_status values ('" + Utf8(name) + "', 0);";
    const std::wstring database = m_client.DatabaseFile();
    for (const bool wal : {false, true}) {
        const std::string journal = wal ? "pragma journal_mode = wal;" : "";
        DeleteFileW(database.c_str());
        test::ExecuteSql(database, journal + statusTable + config + rows);
        const std::wstring rebuilt = database + L".rebuilt";
        DeleteFileW(rebuilt.c_str());
        test::ExecuteSql(rebuilt, journal + config + statusTable + rows);

        struct Stage {
            std::string commit;
            std::vector<const wchar_t*> pendingFolders;
        };
        const std::vector<Stage> stages = {
            {"", {}},
            {"overwrite", {}},
            {"update file_status set status = 1 where local_filename = '" + Utf8(L"Sync\\D1\\f1.txt") + "'",
             {L"Sync\\D1"}},
            {"insert into file_status values ('" + Utf8(L"Sync\\D2\\Inner\\new.txt") + "', 1)",
             {L"Sync\\D1", L"Sync\\D2", L"Sync\\D2\\Inner"}},
        };
        for (const Stage& stage : stages) {
            if (stage.commit == "overwrite") OverwriteInPlace(database, test::ReadFileBytes(rebuilt));
            else if (!stage.commit.empty()) test::ExecuteSql(database, stage.commit);
            for (const wchar_t* folder : {L"Sync\\D1", L"Sync\\D2", L"Sync\\D2\\Inner"}) {
                const bool pending = std::find_if(stage.pendingFolders.begin(), stage.pendingFolders.end(),
                                                  [&](const wchar_t* p) { return std::wstring(p) == folder; }) !=
                                     stage.pendingFolders.end();
                // Twice: the state reached, then the state kept.
                for (int repeat = 0; repeat < 2; ++repeat) {
                    const StatusStore store = OpenStatusStore(DatabasePath());
                    ASSERT_TRUE(store);
                    std::string remembered;
                    const Answers answers = Ask(store.get(), folder, LookupRoad::Shared, remembered);
                    EXPECT_EQ(answers.synchronised, !pending)
                        << (wal ? "wal, " : "rollback, ") << stage.commit << ": " << WideToUtf8(folder);
                    EXPECT_EQ(answers.pending, pending)
                        << (wal ? "wal, " : "rollback, ") << stage.commit << ": " << WideToUtf8(folder);
                }
            }
        }
    }
}

// A status the client stored as text in a column without a type: the
// status lists compare with `status = N`, which text does not match, while
// the pending-below test reads the status as an integer, so '1' counts as
// pending there. Both roads, and a declared integer column for contrast.
TEST_F(SharedLookupsTest, AStatusStoredAsTextIsReadAsEachLookupReadsIt) {
    test::CreateFolders(m_tree / L"Sync\\D1");
    test::WriteFile(m_tree / L"Sync\\D1\\f1.txt", "x");
    struct Case {
        const char* columns;
        const char* status;   // of D1\f1.txt, as a literal
        bool fileInPendingList;  // where status = 1
        bool fileInSynchronisedList;  // where status = 0
        bool pendingBelow;       // sqlite3_column_int(status) = 1
    };
    const std::vector<Case> cases = {
        {"local_filename, status", "'1'", false, false, true},
        {"local_filename, status", "'01'", false, false, true},
        {"local_filename, status", "1.0", true, false, true},
        {"local_filename, status", "'0'", false, false, false},
        {"local_filename, status", "4294967297", false, false, true},
        {"local_filename, status", "x'31'", false, false, true},
        {"local_filename text, status integer", "'1'", true, false, true},
        {"local_filename text, status integer", "'0'", false, true, false},
    };
    const std::wstring database = m_client.DatabaseFile();
    for (const Case& c : cases) {
        DeleteFileW(database.c_str());
        test::ExecuteSql(database, std::string("create table file_status (") + c.columns +
                                       "); create table config (key text, text_value text); insert into config "
                                       "values ('lumbo_path', '" + Utf8(L"Sync") + "'); insert into file_status "
                                       "values ('" + Utf8(L"Sync\\D1") + "', 0); insert into file_status values ('" +
                                       Utf8(L"Sync\\D1\\f1.txt") + "', " + c.status + ");");
        const std::string where = std::string(c.columns) + ", status " + c.status;
        for (const LookupRoad road : {LookupRoad::Shared, LookupRoad::PerCall}) {
            for (int repeat = 0; repeat < 2; ++repeat) {
                const StatusStore store = OpenStatusStore(DatabasePath());
                ASSERT_TRUE(store);
                std::string remembered;
                const Answers file = Ask(store.get(), L"Sync\\D1\\f1.txt", road, remembered);
                EXPECT_EQ(file.pending, c.fileInPendingList) << where;
                EXPECT_EQ(file.synchronised, c.fileInSynchronisedList) << where;
                const Answers folder = Ask(store.get(), L"Sync\\D1", road, remembered);
                EXPECT_EQ(folder.synchronised, !c.pendingBelow) << where;
                EXPECT_EQ(folder.pending, c.pendingBelow) << where;
            }
        }
    }
}

// Explorer asks from several threads at once while the set is built,
// published and replaced: every thread must answer as one thread does.
TEST_F(SharedLookupsTest, ThreadsAtOnceAnswerAsOneThread) {
    ClientWriter writer(m_client.DatabaseFile());
    writer.Execute(Schema(true));
    RandomClient client([this](const std::wstring& relative) { return Utf8(relative); }, 4242);
    for (const std::string& row : client.Rows(60)) writer.Execute(row);
    constexpr int kThreads = 4;
    std::atomic<int> wrong{0};
    std::atomic<int> asked{0};
    std::mutex failuresLock;
    std::string failures;
    for (int round = 0; round < 6; ++round) {
        std::vector<Answers> expected;
        {
            const StatusStore store = OpenStatusStore(DatabasePath());
            ASSERT_TRUE(store);
            std::string remembered;
            for (const std::wstring& item : m_items)
                expected.push_back(Ask(store.get(), item, LookupRoad::PerCall, remembered));
        }
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                std::string remembered;
                for (int repeat = 0; repeat < 2; ++repeat) {
                    const StatusStore store = OpenStatusStore(DatabasePath());
                    for (std::size_t i = 0; i < m_items.size(); ++i) {
                        // Each thread walks the items from another start.
                        const std::size_t item = (i + static_cast<std::size_t>(t) * 5) % m_items.size();
                        if (!store || !(Ask(store.get(), m_items[item], LookupRoad::Shared, remembered) ==
                                        expected[item])) {
                            ++wrong;
                            std::lock_guard<std::mutex> lock(failuresLock);
                            failures += "round " + std::to_string(round) + " " + WideToUtf8(m_items[item]) + "; ";
                        }
                        ++asked;
                    }
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        writer.Execute(round == 3 ? "pragma journal_mode = wal" : client.Commit());
        if (round > 3) writer.Execute(client.Commit());
    }
    EXPECT_EQ(wrong.load(), 0) << "of " << asked.load() << ": " << failures;
}

}  // namespace
}  // namespace lumbo
