// The arc table: one record per stretch the split and merge visits, in the order
// it visits them (a parent before its first half's records, those before its
// second half's), with a mark for the records that lost the comparison with their
// parent or their halves. Record numbers are 1-based; the table is emptied per
// chain and keeps its capacity.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "arcseg/record.h"

namespace arcseg {

enum record_status : unsigned char {
  record_kept = 0,
  record_replaced = 1,
};

struct arc_entry {
  record values;  // first_index and last_index hold the method's 1-based stretch ends
  record_status status = record_kept;
};

class arc_table {
 public:
  int size() const { return count_; }
  void clear() { count_ = 0; }

  // Appends a record and returns its number; its values are the caller's to fill.
  int append() {
    ++count_;
    if (static_cast<std::size_t>(count_ >> block_shift) >= blocks_.size()) {
      blocks_.push_back(std::make_unique<arc_entry[]>(block_size));
    }
    (*this)[count_] = arc_entry{};
    return count_;
  }

  arc_entry& operator[](int number) { return blocks_[block_of(number)][slot_of(number)]; }
  const arc_entry& operator[](int number) const { return blocks_[block_of(number)][slot_of(number)]; }

 private:
  // Held in blocks of a fixed size, so that growing never copies the table.
  static constexpr int block_shift = 12;
  static constexpr int block_size = 1 << block_shift;
  static std::size_t block_of(int number) { return static_cast<std::size_t>(number >> block_shift); }
  static std::size_t slot_of(int number) { return static_cast<std::size_t>(number & (block_size - 1)); }

  std::vector<std::unique_ptr<arc_entry[]>> blocks_;  // slot 0 of block 0 is never used
  int count_ = 0;
};

}  // namespace arcseg
