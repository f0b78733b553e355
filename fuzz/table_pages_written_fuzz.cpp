// Databases that SQLite itself writes, shaped by the input (page size,
// auto-vacuum, rows inserted, deleted, grown past a page, vacuumed): the page
// reader must read every table as SQLite's dbstat does, or be unsure.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "fuzz/tree_checks.h"
#include "store/table_pages.h"

namespace {

void Run(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "writing the database failed: %s: %s\n", sql.c_str(), error ? error : "");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 600) return 0;
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 0;
    Run(db, "pragma page_size = " + std::to_string(512u << (data[0] % 4)) +
                "; pragma auto_vacuum = " + std::to_string(data[1] % 3) +
                "; create table file_status (local_filename text, status integer);"
                "create table config (key text, text_value text)");
    for (std::size_t at = 2; at + 3 <= size; at += 3) {
        const unsigned op = data[at] % 5;
        const long long rowid = (data[at + 1] % 64) * (data[at] >= 128 ? 1000003LL : 7);
        const int length = data[at + 2] * (data[at] % 2 ? 37 : 3);
        const std::string table = data[at] & 0x20 ? "config" : "file_status";
        switch (op) {
            case 0:
            case 1:
                Run(db, "insert or replace into " + table + " (rowid, " +
                            (table == "config" ? "key" : "local_filename") + ") values (" + std::to_string(rowid) +
                            ", printf('%." + std::to_string(length) + "c', 'x'))");
                break;
            case 2:
                Run(db, "delete from " + table + " where rowid between " + std::to_string(rowid) + " and " +
                            std::to_string(rowid + length));
                break;
            case 3:
                Run(db, "insert into " + table + " (rowid) with recursive c(x) as (select " +
                            std::to_string(rowid * 50 + 5000000) + " union all select x + 1 from c where x < " +
                            std::to_string(rowid * 50 + 5000000 + length % 200) +
                            ") select x from c where true on conflict do nothing");
                break;
            default:
                Run(db, data[at + 1] % 2 ? "vacuum" : "pragma incremental_vacuum(3)");
        }
    }
    sqlite3_int64 bytes = 0;
    unsigned char* image = sqlite3_serialize(db, "main", &bytes, 0);
    sqlite3_close(db);
    if (image == nullptr) return 0;
    const std::size_t imageSize = static_cast<std::size_t>(bytes);
    const std::optional<lumbo::DatabaseLayout> layout = lumbo::ReadDatabaseLayout(image, imageSize);
    if (!layout) {
        std::fprintf(stderr, "a database SQLite wrote has no layout we read\n");
        std::abort();
    }
    const std::uint32_t pagesInImage = static_cast<std::uint32_t>(imageSize / layout->pageSize);
    const lumbo::PageParser parse = lumbo::ParseFrom(*layout, lumbo::fuzz::ImagePages(image, imageSize, *layout));
    std::optional<lumbo::TableTree> tree;
    lumbo::fuzz::CompareWithDbstat(image, imageSize, *layout, [&](std::uint32_t root) -> const std::optional<lumbo::TableTree>& {
        tree = lumbo::ReadTableTree(root, *layout, parse);
        if (tree) lumbo::fuzz::CheckTreePromises(*tree, *layout, pagesInImage);
        return tree;
    });
    sqlite3_free(image);
    return 0;
}
