#pragma once

// What the page reader promises of every tree it is sure of, and SQLite's own
// view of the same file (its dbstat table) to hold such a tree against.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "store/table_pages.h"

namespace lumbo::fuzz {

// The pages of a file image (page 1 first), as a reader of the tree asks them.
PageReader ImagePages(const std::uint8_t* image, std::size_t size, const DatabaseLayout& layout);

// Aborts unless every page is met once, lies within the file (and the
// header's page count), and the leaves' rowids ascend from leaf to leaf.
void CheckTreePromises(const TableTree& tree, const DatabaseLayout& layout, std::uint32_t pagesInFile);

// Opens the image with SQLite; if it holds a sound database (integrity_check
// says "ok"), every rowid table whose tree `treeOf(root)` gives must list the
// same pages, kinds and cell counts as dbstat. Aborts on a difference.
// Returns how many tables were compared.
using TreeOf = std::function<const std::optional<TableTree>&(std::uint32_t root)>;
int CompareWithDbstat(const std::uint8_t* image, std::size_t size, const DatabaseLayout& layout, const TreeOf& treeOf);

}  // namespace lumbo::fuzz
