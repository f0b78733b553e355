#pragma once

// A read-only view of a whole file, through a handle another owner keeps
// open. While a view exists the file cannot be cut shorter, so one is made
// only while a lock keeps every writer out, and dropped before the lock is.

#include <cstddef>
#include <optional>

#include <windows.h>

#include "store/unique_handle.h"

namespace lumbo {

class MappedFile {
public:
    // Nothing for an empty file or when the system refuses the view.
    static std::optional<MappedFile> Map(HANDLE file);

    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* Data() const { return m_view; }
    std::size_t Size() const { return m_size; }

private:
    MappedFile(UniqueHandle mapping, const unsigned char* view, std::size_t size)
        : m_mapping(std::move(mapping)), m_view(view), m_size(size) {}

    UniqueHandle m_mapping;
    const unsigned char* m_view = nullptr;
    std::size_t m_size = 0;
};

}  // namespace lumbo
