// Mapped windows on DOS: there are none; the line reader reads the log in
// blocks.
#include "mapped_file.h"

namespace traffic {

std::int64_t MappableLength(const OpenFile& /*file*/) { return -1; }

std::size_t WindowPageSize() { return 4096; }

void PositionFile(const OpenFile& /*file*/, std::int64_t /*offset*/, std::string_view /*where*/) {}

bool MappedWindow::Map(const OpenFile& /*file*/, std::int64_t /*offset*/, std::size_t /*length*/) { return false; }

void MappedWindow::Unmap() { data_ = nullptr; }

}  // namespace traffic
