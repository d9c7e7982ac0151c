#include "view/title_table.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace zimvel {
namespace {

// Blocks start small, for the usual file of a few memos, and double up to one huge page.
constexpr size_t kFirstBlockSize = size_t{64} << 10;
constexpr size_t kLargestBlockSize = size_t{2} << 20;

size_t BlockSize(size_t blocks_before) {
  return blocks_before >= 5 ? kLargestBlockSize : kFirstBlockSize << blocks_before;
}

}  // namespace

TitleTable::Block::Block(size_t size) : size_(size) {
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  // A hint, for the largest blocks only: without huge pages it works the same.
  if (size >= kLargestBlockSize) ::madvise(memory, size, MADV_HUGEPAGE);
  data_ = static_cast<char*>(memory);
}

TitleTable::Block::~Block() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

TitleTable::Block::Block(Block&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

TitleTable::Block& TitleTable::Block::operator=(Block&& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  return *this;
}

void TitleTable::Clear() {
  text_.clear();
  ends_.clear();
  count_ = 0;
  total_ = 0;
}

void TitleTable::Add(std::string_view title) {
  if (text_.empty() || text_.back().block.size() - text_.back().used < title.size()) {
    // A title longer than a block gets one of its own.
    text_.push_back({Block(std::max(BlockSize(text_.size()), title.size())), total_, 0});
  }
  TextBlock& text = text_.back();
  std::memcpy(text.block.data() + text.used, title.data(), title.size());
  text.used += title.size();
  total_ += title.size();

  if (ends_.empty() || ends_.back().used == ends_.back().block.size() / sizeof(uint64_t)) {
    ends_.push_back({Block(BlockSize(ends_.size())), count_, 0});
  }
  EndBlock& ends = ends_.back();
  ends.ends()[ends.used++] = total_;
  ++count_;
}

uint64_t TitleTable::End(size_t n) const {
  if (n == 0) return 0;
  // The last block whose first title comes before title n holds its end.
  const auto after = std::upper_bound(ends_.begin(), ends_.end(), n,
                                      [](size_t at, const EndBlock& b) { return at <= b.first; });
  const EndBlock& ends = *(after - 1);
  return ends.ends()[n - ends.first - 1];
}

std::string_view TitleTable::operator[](int n) const {
  const uint64_t start = End(static_cast<size_t>(n) - 1);
  const size_t length = End(static_cast<size_t>(n)) - start;
  if (length == 0) return {};
  // The last block starting at or before it holds it whole.
  const auto after = std::upper_bound(text_.begin(), text_.end(), start,
                                      [](uint64_t at, const TextBlock& b) { return at < b.start; });
  const TextBlock& text = *(after - 1);
  return std::string_view(text.block.data() + (start - text.start), length);
}

}  // namespace zimvel
