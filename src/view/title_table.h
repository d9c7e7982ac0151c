// The titles the memo list collects, numbered from 1 and kept end to end in large blocks: a
// file of millions of memos costs no allocation per title, the table grows without moving
// what it holds, and its memory comes as huge pages where the system has them (millions of
// small page faults would otherwise cost the list more than reading the file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zimvel {

class TitleTable {
 public:
  TitleTable() = default;
  TitleTable(TitleTable&&) = default;
  TitleTable& operator=(TitleTable&&) = default;

  void Clear();
  void Add(std::string_view title);
  int Count() const { return static_cast<int>(count_); }
  // Title `n`, 1 to Count().
  std::string_view operator[](int n) const;

 private:
  // Memory straight from the system, given back when the block goes.
  class Block {
   public:
    explicit Block(size_t size);
    ~Block();
    Block(Block&& other) noexcept;
    Block& operator=(Block&& other) noexcept;
    char* data() const { return data_; }
    size_t size() const { return size_; }

   private:
    char* data_ = nullptr;
    size_t size_ = 0;
  };
  struct TextBlock {
    Block block;
    uint64_t start;  // where its first title starts in the titles end to end
    size_t used;     // bytes
  };
  struct EndBlock {
    Block block;
    size_t first;  // it holds the ends of titles first + 1, first + 2, ...
    size_t used;   // ends
    uint64_t* ends() const { return reinterpret_cast<uint64_t*>(block.data()); }
  };
  // Where title n ends in the titles end to end; 0 for n = 0.
  uint64_t End(size_t n) const;

  std::vector<TextBlock> text_;
  std::vector<EndBlock> ends_;
  size_t count_ = 0;
  uint64_t total_ = 0;  // bytes of every title
};

}  // namespace zimvel
