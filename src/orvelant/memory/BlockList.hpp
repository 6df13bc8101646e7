// Lists of millions of small records that grow without copying: blocks that stay where
// they are once filled. The first block is small; the rest hold 2 MB each, aligned so the
// kernel can back each with one huge page (a 4 KB page fault costs microseconds).
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/Files.hpp"

namespace orvelant {

inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// Blocks of 2 MB and more come aligned to 2 MB with the huge-page hint; smaller ones as usual.
template <class T>
struct THugePageAllocator {
  using value_type = T;
  THugePageAllocator() = default;
  template <class U>
  THugePageAllocator(const THugePageAllocator<U>&) {}
  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePageBytes) return static_cast<T*>(::operator new(bytes));
    void* p = ::operator new(bytes, std::align_val_t(kHugePageBytes));
    base::AdviseHugePages(p, bytes);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kHugePageBytes)
      ::operator delete(p);
    else
      ::operator delete(p, std::align_val_t(kHugePageBytes));
  }
  bool operator==(const THugePageAllocator&) const { return true; }
};

// Records in list order: those pushed to the front (latest first), then the blocks.
template <class T>
class TBlockList {
 public:
  static constexpr std::size_t kFirstBlock = 4096;                      // records
  static constexpr std::size_t kBlock = kHugePageBytes / sizeof(T);  // records

  void PushBack(const T& e) {
    if (Blocks.empty() || Blocks.back().size() == Blocks.back().capacity()) NewBlock();
    Blocks.back().push_back(e);
    ++Count;
  }
  void PushFront(const T& e) {
    Front.push_back(e);
    ++Count;
  }
  std::size_t Size() const { return Count; }
  const T& operator[](std::size_t i) const {
    if (i < Front.size()) return Front[Front.size() - 1 - i];
    i -= Front.size();
    for (const auto& block : Blocks) {
      if (i < block.size()) return block[i];
      i -= block.size();
    }
    throw std::out_of_range("block list index out of range");
  }
  // Calls f on every record in list order.
  template <class F>
  void ForEach(F&& f) const {
    for (auto it = Front.rbegin(); it != Front.rend(); ++it) f(*it);
    for (const auto& block : Blocks)
      for (const T& e : block) f(e);
  }
  // The same, each record open to change.
  template <class F>
  void ForEachMutable(F&& f) {
    for (auto it = Front.rbegin(); it != Front.rend(); ++it) f(*it);
    for (auto& block : Blocks)
      for (T& e : block) f(e);
  }
  // Stable sort: records that compare equal keep their list order. A list already in
  // order is left as it is.
  template <class Less>
  void StableSort(Less less) {
    const T* last = nullptr;
    bool sorted = true;
    ForEach([&](const T& e) {
      sorted = sorted && (last == nullptr || !less(e, *last));
      last = &e;
    });
    if (sorted) return;
    // One block holds the sorted list; the old blocks go before the sort's own buffer comes.
    TBlock all;
    all.reserve(Count);
    ForEach([&](const T& e) { all.push_back(e); });
    Front.clear();
    Blocks.clear();
    std::stable_sort(all.begin(), all.end(), less);
    Blocks.push_back(std::move(all));
  }
  void Clear() {
    Front.clear();
    Blocks.clear();
    Count = 0;
  }

 private:
  using TBlock = std::vector<T, THugePageAllocator<T>>;
  void NewBlock() {
    // A short list stays in its first small block; a longer one goes on in huge pages at
    // once, since each 4 KB page it touches costs a fault.
    const std::size_t n = Blocks.empty() ? kFirstBlock : kBlock;
    Blocks.emplace_back().reserve(n);
  }

  std::vector<T> Front;  // latest pushed to the front first in list order, so stored last
  std::vector<TBlock> Blocks;
  std::size_t Count = 0;
};

}  // namespace orvelant
