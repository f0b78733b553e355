// The page reader on any file image, from every page as a root: whatever it
// answers must keep its promises (every page read once, leaves in rowid
// order, each page within the file), and when SQLite finds the image a sound
// database, a tree the reader is sure of must be the one SQLite's dbstat
// walks: unsure is allowed, wrong is not.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include <sqlite3.h>

#include "fuzz/tree_checks.h"
#include "store/table_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A whole file image (it starts with SQLite's magic), or else pages the
    // fuzzer need not wrap in a valid header: two bytes choose the page size
    // and the reserved bytes, the rest is the pages, page 1 first.
    std::optional<lumbo::DatabaseLayout> layout = lumbo::ReadDatabaseLayout(data, size);
    const bool image = layout.has_value();
    if (!image) {
        if (size < 2) return 0;
        unsigned char header[100] = "SQLite format 3";
        const unsigned pageSize = 512u << (data[0] % 2);
        header[16] = static_cast<unsigned char>(pageSize >> 8);
        header[20] = data[1] % 33;
        header[21] = 64;
        header[22] = 32;
        header[23] = 32;
        const std::uint32_t pages = static_cast<std::uint32_t>((size - 2) / pageSize);
        header[28] = static_cast<unsigned char>(pages >> 24);
        header[29] = static_cast<unsigned char>(pages >> 16);
        header[30] = static_cast<unsigned char>(pages >> 8);
        header[31] = static_cast<unsigned char>(pages);
        layout = lumbo::ReadDatabaseLayout(header, sizeof header);
        if (!layout) return 0;
        data += 2;
        size -= 2;
    }
    const std::uint32_t pagesInImage = static_cast<std::uint32_t>(size / layout->pageSize);
    const lumbo::PageParser parse = lumbo::ParseFrom(*layout, lumbo::fuzz::ImagePages(data, size, *layout));
    // Every page tried as a root (a bounded number): the reader never knows
    // which pages the schema names.
    const std::uint32_t roots = std::min<std::uint32_t>(pagesInImage, 64);
    std::vector<std::optional<lumbo::TableTree>> trees(roots + 1);
    for (std::uint32_t root = 1; root <= roots; ++root) {
        trees[root] = lumbo::ReadTableTree(root, *layout, parse);
        if (trees[root]) lumbo::fuzz::CheckTreePromises(*trees[root], *layout, pagesInImage);
    }
    if (image)
        lumbo::fuzz::CompareWithDbstat(data, size, *layout, [&](std::uint32_t root) -> const std::optional<lumbo::TableTree>& {
            static const std::optional<lumbo::TableTree> none;
            return root <= roots ? trees[root] : none;
        });
    return 0;
}
