#include "store/mapped_file.h"

#include <cstdint>
#include <limits>

namespace lumbo {

std::optional<MappedFile> MappedFile::Map(HANDLE file) {
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0 ||
        static_cast<std::uint64_t>(size.QuadPart) > std::numeric_limits<std::size_t>::max())
        return std::nullopt;
    UniqueHandle mapping(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) return std::nullopt;
    const void* view = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) return std::nullopt;
    return MappedFile(std::move(mapping), static_cast<const unsigned char*>(view),
                      static_cast<std::size_t>(size.QuadPart));
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_mapping(std::move(other.m_mapping)), m_view(other.m_view), m_size(other.m_size) {
    other.m_view = nullptr;
    other.m_size = 0;
}

MappedFile::~MappedFile() {
    if (m_view != nullptr) UnmapViewOfFile(m_view);
}

}  // namespace lumbo
