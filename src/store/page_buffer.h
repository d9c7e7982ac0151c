// The read buffer of a file, starting on a page: the system copies into a buffer that starts
// 16 bytes past a page (where a plain allocation of a megabyte lands) several times slower
// than into one that starts on it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace zimvel {

class PageBuffer {
 public:
  static constexpr size_t kPage = 4096;

  bool empty() const { return size_ == 0; }
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  char operator[](size_t i) const { return bytes_[i]; }
  // Makes room for `size` bytes, zeroed, once; what was there is not kept.
  void resize(size_t size) {
    const size_t rounded = (size + kPage - 1) / kPage * kPage;
    void* memory = std::aligned_alloc(kPage, rounded);
    if (memory == nullptr) throw std::bad_alloc();
    bytes_.reset(static_cast<char*>(memory));
    std::fill_n(bytes_.get(), rounded, '\0');
    size_ = size;
  }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char[], Free> bytes_;
  size_t size_ = 0;
};

}  // namespace zimvel
