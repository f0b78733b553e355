// The WAL frame reader against SQLite's own reader. A writer commits what the
// input says to a WAL database while a reader holds a snapshot; the input may
// then damage bytes of the log. In the reader's next transaction the frames
// between its two snapshots are laid over the main file: either the reader
// refuses them (salts or running checksum do not end as the snapshot says),
// or every page it then reads is the page SQLite's sqlite_dbpage gives in the
// same transaction. Unsure is allowed, wrong is not.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "store/snapshot_pages.h"
#include "store/table_pages.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "wal frames: %s %s\n", what, detail.c_str());
    std::abort();
}

void Run(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) Fail("statement failed:", sql + ": " + (error ? error : ""));
}

std::string Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/lumbo-wal-fuzz-XXXXXX";
        if (mkdtemp(name) == nullptr) Fail("no scratch folder");
        return std::string(name);
    }();
    return folder;
}

std::vector<unsigned char> PageAsSqliteReadsIt(sqlite3* db, std::uint32_t page) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "select data from sqlite_dbpage where pgno = ?1", -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, page);
    std::vector<unsigned char> bytes;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(statement, 0));
        bytes.assign(data, data + sqlite3_column_bytes(statement, 0));
    }
    sqlite3_finalize(statement);
    return bytes;
}

lumbo::WalPosition Snapshot(sqlite3* db) {
    sqlite3_snapshot* snapshot = nullptr;
    if (sqlite3_snapshot_get(db, "main", &snapshot) != SQLITE_OK) Fail("no snapshot");
    unsigned char bytes[48];
    std::memcpy(bytes, snapshot, sizeof bytes);
    sqlite3_snapshot_free(snapshot);
    return lumbo::ReadWalPosition(bytes);
}

void Commit(sqlite3* writer, const std::uint8_t* op) {
    const long long rowid = op[1] % 48;
    const int length = op[2] * (op[0] % 2 ? 23 : 2);
    switch (op[0] % 4) {
        case 0:
        case 1:
            Run(writer, "insert or replace into file_status (rowid, local_filename, status) values (" +
                            std::to_string(rowid) + ", printf('%." + std::to_string(length) + "c', 'y'), 1)");
            break;
        case 2:
            Run(writer, "delete from file_status where rowid <= " + std::to_string(rowid));
            break;
        default:
            Run(writer, "update file_status set status = status + 1 where rowid % 3 = " + std::to_string(rowid % 3));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || size > 400) return 0;
    const std::string path = Folder() + "/db";
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());

    sqlite3* writer = nullptr;
    sqlite3* reader = nullptr;
    if (sqlite3_open(path.c_str(), &writer) != SQLITE_OK) Fail("no writer");
    Run(writer, "pragma page_size = " + std::to_string(512u << (data[0] % 3)) +
                    "; pragma journal_mode = wal; pragma wal_autocheckpoint = 0;"
                    "create table file_status (local_filename text, status integer);"
                    "insert into file_status values ('a', 0), ('b', 1)");
    // A checkpoint first, on request: the reader's first snapshot then starts
    // at frame 0 of a restarted log.
    if (data[1] & 1) Run(writer, "pragma wal_checkpoint(truncate)");
    if (sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Fail("no reader");
    Run(reader, "begin; select count(*) from file_status");
    const lumbo::WalPosition from = Snapshot(reader);
    Run(reader, "commit");

    // Commits of three bytes each, then damage of three bytes each (offset, value).
    std::size_t at = 2;
    const std::size_t commits = data[1] >> 4;
    for (std::size_t i = 0; i < commits && at + 3 <= size; ++i, at += 3) Commit(writer, data + at);
    Run(reader, "begin; select count(*) from file_status");
    const lumbo::WalPosition to = Snapshot(reader);
    if (at + 3 <= size) {
        // Damage written behind SQLite's back, after the reader took its snapshot.
        FILE* wal = std::fopen((path + "-wal").c_str(), "r+b");
        for (; wal != nullptr && at + 3 <= size; at += 3) {
            std::fseek(wal, (data[at] << 8 | data[at + 1]) * 3L, SEEK_SET);
            std::fputc(data[at + 2], wal);
        }
        if (wal != nullptr) std::fclose(wal);
    }

    const std::vector<unsigned char> first = PageAsSqliteReadsIt(reader, 1);
    const std::optional<lumbo::DatabaseLayout> layout = lumbo::ReadDatabaseLayout(first.data(), first.size());
    if (!layout) Fail("no layout of a database SQLite wrote");
    std::optional<lumbo::SnapshotPages> pages = lumbo::SnapshotPages::Open(reader, *layout);
    if (!pages) Fail("no pages inside a read transaction");
    if (pages->LayWalFrames(from, to)) {
        // The pages of the frames laid are the snapshot's; so is every page
        // when the log was read from its start.
        std::vector<std::uint32_t> compared = pages->FramePages();
        if (from.maxFrame == 0) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(reader, "pragma page_count", -1, &statement, nullptr);
            const sqlite3_int64 count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
            sqlite3_finalize(statement);
            compared.clear();
            for (std::uint32_t page = 1; page <= count; ++page) compared.push_back(page);
        }
        for (const std::uint32_t page : compared) {
            std::vector<unsigned char> ours;
            if (!pages->Read(page, ours)) Fail("a laid page does not read:", std::to_string(page));
            if (ours != PageAsSqliteReadsIt(reader, page)) Fail("a page differs from SQLite's:", std::to_string(page));
        }
    }
    Run(reader, "commit");
    sqlite3_close(reader);
    sqlite3_close(writer);
    return 0;
}
