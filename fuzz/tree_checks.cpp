#include "fuzz/tree_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace lumbo::fuzz {

namespace {

[[noreturn]] void Broken(const char* promise, std::uint32_t page) {
    std::fprintf(stderr, "page reader broke its promise: %s (page %u)\n", promise, page);
    std::abort();
}

struct PageFacts {
    bool leaf = false;
    std::uint32_t cells = 0;
    bool operator==(const PageFacts& other) const { return leaf == other.leaf && cells == other.cells; }
};

}  // namespace

PageReader ImagePages(const std::uint8_t* image, std::size_t size, const DatabaseLayout& layout) {
    const std::size_t pageSize = layout.pageSize;
    const std::size_t pages = size / pageSize;
    return [image, pageSize, pages](std::uint32_t page, std::vector<unsigned char>& bytes) {
        if (page == 0 || page > pages) return false;
        bytes.assign(image + (page - 1) * pageSize, image + page * pageSize);
        return true;
    };
}

void CheckTreePromises(const TableTree& tree, const DatabaseLayout& layout, std::uint32_t pagesInFile) {
    std::set<std::uint32_t> seen;
    for (const auto* pages : {&tree.interiors, &tree.leaves}) {
        for (const TreePage& page : *pages) {
            if (!seen.insert(page.page).second) Broken("a page met twice", page.page);
            if (page.page == 0 || page.page > pagesInFile) Broken("a page outside the file", page.page);
            if (layout.pageCount != 0 && page.page > layout.pageCount) Broken("a page past the header's count", page.page);
            if (page.content.leaf != (pages == &tree.leaves)) Broken("a page in the wrong list", page.page);
        }
    }
    bool any = false;
    std::int64_t last = 0;
    for (const TreePage& leaf : tree.leaves) {
        if (leaf.content.cellCount == 0) {
            if (tree.leaves.size() != 1 || !tree.interiors.empty()) Broken("an empty leaf below a root", leaf.page);
            continue;
        }
        if (leaf.content.firstRowid > leaf.content.lastRowid) Broken("a leaf's rowids descend", leaf.page);
        if (any && leaf.content.firstRowid <= last) Broken("leaves out of rowid order", leaf.page);
        any = true;
        last = leaf.content.lastRowid;
    }
}

int CompareWithDbstat(const std::uint8_t* image, std::size_t size, const DatabaseLayout& layout, const TreeOf& treeOf) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    int compared = 0;
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(size));
    if (copy != nullptr) {
        std::memcpy(copy, image, size);
        // SQLite owns (and frees) the copy from here on, whatever the outcome.
        const int loaded = sqlite3_deserialize(db, "main", copy, static_cast<sqlite3_int64>(size),
                                               static_cast<sqlite3_int64>(size),
                                               SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
        // A damaged image may make SQLite work long; it has no say here.
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
        std::string verdict;
        sqlite3_stmt* check = nullptr;
        if (loaded == SQLITE_OK &&
            sqlite3_prepare_v2(db, "pragma quick_check(1)", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW && sqlite3_column_text(check, 0) != nullptr)
            verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        sqlite3_finalize(check);
        // dbstat's own walk, each b-tree by its root (a name may be stored
        // as a blob, so names are matched as dbstat gives them).
        std::map<std::string, std::uint32_t> roots;
        std::map<std::string, std::map<std::uint32_t, PageFacts>> walked;
        sqlite3_stmt* stat = nullptr;
        if (verdict == "ok" &&
            sqlite3_prepare_v2(db, "select name, path, pageno, pagetype, ncell from dbstat", -1, &stat, nullptr) ==
                SQLITE_OK) {
            while (sqlite3_step(stat) == SQLITE_ROW) {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stat, 0));
                const std::string name(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stat, 0)));
                const char* path = reinterpret_cast<const char*>(sqlite3_column_text(stat, 1));
                const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(stat, 3));
                const auto page = static_cast<std::uint32_t>(sqlite3_column_int64(stat, 2));
                if (path != nullptr && std::string(path) == "/") roots[name] = page;
                if (type == "overflow") continue;
                walked[name][page] = {type == "leaf", static_cast<std::uint32_t>(sqlite3_column_int64(stat, 4))};
            }
        }
        sqlite3_finalize(stat);
        // Rowid tables only: an index's pages are of other kinds.
        sqlite3_stmt* tables = nullptr;
        if (verdict == "ok" &&
            sqlite3_prepare_v2(db,
                               "select rootpage from sqlite_schema where type = 'table' and rootpage > 0 and "
                               "sql not like '%without rowid%'",
                               -1, &tables, nullptr) == SQLITE_OK) {
            while (sqlite3_step(tables) == SQLITE_ROW) {
                const auto root = static_cast<std::uint32_t>(sqlite3_column_int64(tables, 0));
                const std::optional<TableTree>& tree = treeOf(root);
                if (!tree) continue;  // unsure: allowed
                std::map<std::uint32_t, PageFacts> ours;
                for (const TreePage& page : tree->interiors) ours[page.page] = {false, page.content.cellCount};
                for (const TreePage& page : tree->leaves) ours[page.page] = {true, page.content.cellCount};
                std::map<std::uint32_t, PageFacts> theirs;
                for (const auto& [name, page] : roots)
                    if (page == root) theirs = walked[name];
                if (ours != theirs) {
                    std::fprintf(stderr, "differential mismatch with dbstat on the table of root %u: %zu pages ours, %zu theirs\n",
                                 root, ours.size(), theirs.size());
                    std::abort();
                }
                ++compared;
            }
        }
        sqlite3_finalize(tables);
    }
    (void)layout;
    sqlite3_close(db);
    return compared;
}

}  // namespace lumbo::fuzz
