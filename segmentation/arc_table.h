// The arc table: the records of a chain's description that stand so far, in the
// order the description lists them. The split and merge appends the record of
// every stretch it does not split as soon as it is fitted; a stretch it splits
// waits on its stack until its halves are described and compared with it. When
// the halves stand, the stretch's own record is never appended; when the
// stretch's own ellipse stands, the table is cut back to where it stood before
// the halves and the stretch's record appended in their place. So the table
// holds only records that may be written, and once the chain is described, exactly
// those that are. Record numbers are 1-based; the table is emptied per chain and
// keeps its capacity.
#pragma once

#include <cstddef>
#include <vector>

#include "arcseg/record.h"

namespace arcseg {

class arc_table {
 public:
  int size() const { return count_; }
  void clear() { count_ = 0; }
  // Drops every record after the first count.
  void cut_back(int count) { count_ = count; }

  // Appends a record (its first_index and last_index hold the method's 1-based
  // stretch ends) and returns its number.
  int append(const record& values) {
    append_slot() = values;
    return count_;
  }
  // Appends a record to be written in place, and returns it (as it was left).
  record& append_slot() {
    ++count_;
    const std::size_t b = block_of(count_);
    if (b >= blocks_.size()) {
      // Room for the whole block, whose slots are made only as they are first
      // used: a table of a few records touches a few records' memory.
      blocks_.emplace_back();
      blocks_.back().reserve(block_size);
    }
    std::vector<record>& block = blocks_[b];
    const std::size_t slot = slot_of(count_);
    if (slot >= block.size()) block.resize(slot + 1);
    return block[slot];
  }

  const record& operator[](int number) const { return blocks_[block_of(number)][slot_of(number)]; }

 private:
  record& operator[](int number) { return blocks_[block_of(number)][slot_of(number)]; }

  // Held in blocks of a fixed size, each reserved whole when it is begun, so
  // that growing never copies the table.
  static constexpr int block_shift = 12;
  static constexpr int block_size = 1 << block_shift;
  static std::size_t block_of(int number) { return static_cast<std::size_t>(number >> block_shift); }
  static std::size_t slot_of(int number) { return static_cast<std::size_t>(number & (block_size - 1)); }

  std::vector<std::vector<record>> blocks_;  // slot 0 of block 0 is never used
  int count_ = 0;
};

}  // namespace arcseg
