// Lists of millions of small records that grow without copying: blocks that stay where
// they are once filled. The first block is small; the rest hold 2 MB each, aligned so the
// kernel can back each with one huge page (a 4 KB page fault costs microseconds).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <vector>

#include "base/Files.hpp"

namespace orvelant {

inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// Blocks of 2 MB and more are mapped on their own, aligned to 2 MB with the huge-page
// hint, so that a freed block goes back to the system at once (the heap would keep it);
// smaller ones come as usual.
template <class T>
struct THugePageAllocator {
  using value_type = T;
  THugePageAllocator() = default;
  template <class U>
  THugePageAllocator(const THugePageAllocator<U>&) {}
  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePageBytes) return static_cast<T*>(::operator new(bytes));
    const std::size_t mapped = Rounded(bytes);
    // Mapped with a huge page to spare, then trimmed to the aligned part.
    void* raw = ::mmap(nullptr, mapped + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (at + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1);
    if (aligned > at) ::munmap(raw, aligned - at);
    if (const std::size_t tail = at + mapped + kHugePageBytes - (aligned + mapped))
      ::munmap(reinterpret_cast<void*>(aligned + mapped), tail);
    base::AdviseHugePages(reinterpret_cast<void*>(aligned), mapped);
    return reinterpret_cast<T*>(aligned);
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kHugePageBytes)
      ::operator delete(p);
    else
      ::munmap(p, Rounded(n * sizeof(T)));
  }
  static std::size_t Rounded(std::size_t bytes) { return (bytes + 4095) & ~std::size_t(4095); }
  bool operator==(const THugePageAllocator&) const { return true; }
};

// Records in list order: those pushed to the front (latest first), then the blocks.
template <class T>
class TBlockList {
  using TBlock = std::vector<T, THugePageAllocator<T>>;

 public:
  static constexpr std::size_t kFirstBlock = 4096;                   // records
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
    ForEachFront(f);
    for (const auto& block : Blocks)
      for (const T& e : block) f(e);
  }
  // Moves the records pushed to the front into a block of their own ahead of the rest:
  // the whole list then lies in its blocks, in list order.
  void Gather() {
    if (Front.empty()) return;
    TBlock first(Front.rbegin(), Front.rend());
    Blocks.insert(Blocks.begin(), std::move(first));
    Front = {};
  }
  // The first and last records of a gathered list that is not empty.
  const T& First() const {
    for (const auto& block : Blocks)
      if (!block.empty()) return block.front();
    throw std::out_of_range("no first record in an empty block list");
  }
  const T& Last() const {
    for (auto it = Blocks.rbegin(); it != Blocks.rend(); ++it)
      if (!it->empty()) return it->back();
    throw std::out_of_range("no last record in an empty block list");
  }
  // A position in a gathered list that steps forward, its record open to change.
  class TCursor {
   public:
    explicit TCursor(TBlockList& list) : Blocks(&list.Blocks) { Enter(0); }
    bool Done() const { return At == nullptr; }
    T& operator*() const { return *At; }
    T* operator->() const { return At; }
    TCursor& operator++() {
      if (++At == End) Enter(Block + 1);
      return *this;
    }

   private:
    void Enter(std::size_t block) {
      for (Block = block; Block < Blocks->size(); ++Block)
        if (auto& b = (*Blocks)[Block]; !b.empty()) {
          At = b.data(), End = b.data() + b.size();
          return;
        }
      At = End = nullptr;
    }
    std::vector<TBlock>* Blocks;
    std::size_t Block = 0;
    T* At = nullptr;
    T* End = nullptr;
  };
  // Calls f on every record in list order and gives back the memory of each block's
  // records once done with them (2 MB at a time, also in the one large block of a
  // sorted list): the list is empty after.
  template <class F>
  void Drain(F&& f) {
    ForEachFront(f);
    Front = {};
    for (auto& block : Blocks) {
      for (std::size_t at = 0; at < block.size(); at += kBlock) {
        const std::size_t end = std::min(block.size(), at + kBlock);
        for (std::size_t i = at; i < end; ++i) f(block[i]);
        if (block.capacity() > kBlock) ReleasePages(block.data() + at, block.data() + end);
      }
      TBlock().swap(block);
    }
    Clear();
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
    // One block holds the sorted list; each old block goes once copied, and all of them
    // before the sort's own buffer comes.
    TBlock all;
    all.reserve(Count);
    Drain([&](const T& e) { all.push_back(e); });
    Count = all.size();
    std::stable_sort(all.begin(), all.end(), less);
    Blocks.push_back(std::move(all));
  }
  void Clear() {
    Front.clear();
    Blocks.clear();
    Count = 0;
  }

 private:
  // The whole pages between two records go back to the system (read as zeros after).
  static void ReleasePages(const T* from, const T* to) {
    const auto begin = (reinterpret_cast<std::uintptr_t>(from) + 4095) & ~std::uintptr_t(4095);
    const auto end = reinterpret_cast<std::uintptr_t>(to) & ~std::uintptr_t(4095);
    if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  }
  template <class F>
  void ForEachFront(F& f) const {
    for (auto it = Front.rbegin(); it != Front.rend(); ++it) f(*it);
  }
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
