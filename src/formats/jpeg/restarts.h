// The restart markers of a scan. Each interval's data must end in the restart marker that
// follows it in turn (0xFF 0xD0 ... 0xD7, counting round); where it does not, or where an
// interval's data is damaged, the scan goes on at a later marker as libjpeg does, and the
// MCUs in between are left out: a marker one or two ahead of the expected one means that
// many intervals were lost, one behind is passed over, one further off is taken for the
// expected one; any other marker ends the scan's data, and the rest of its MCUs are left out.
#pragma once

#include <climits>
#include <cstdint>

#include "formats/jpeg/bit_reader.h"

namespace formats::jpeg {

class Restarts {
 public:
  // `interval`: MCUs from one restart marker to the next, 0 for a scan without them.
  explicit Restarts(std::uint16_t interval) : interval_(interval == 0 ? -1 : interval) {}

  enum class Step : std::uint8_t {
    kDecode,     // decode the MCU
    kRestarted,  // decode it after resetting the DC predictors (and the end-of-band run)
    kLeaveOut,   // leave it out
    kStop,       // the data ends before the scan does
  };

  // Before each MCU of the scan.
  [[gnu::always_inline]] Step before_mcu(BitReader& bits) {
    if (counter_ != interval_ && skip_ == 0) [[likely]] {
      ++counter_;
      return Step::kDecode;
    }
    return between(bits);
  }

  // After an MCU whose data no code matched, or that took bits beyond the data: true when
  // the scan goes on at a later marker (this MCU is to be left out), false when it cannot.
  bool damaged_mcu(BitReader& bits) { return interval_ > 0 && resync(bits, interval_ - counter_); }

  // Whether an interval was damaged, or a marker was not where it should be.
  bool damaged() const { return damaged_; }

 private:
  static constexpr int kRst0 = 0xD0;

  Step between(BitReader& bits) {
    if (skip_ > 0) {
      --skip_;
      return Step::kLeaveOut;
    }
    counter_ = 1;
    if (positioned_) {
      positioned_ = false;
      return Step::kRestarted;
    }
    if (bits.restart(next_ & 7)) {
      ++next_;
      return Step::kRestarted;
    }
    if (!resync(bits, 0)) return Step::kStop;
    return between(bits);
  }

  // Finds where the scan goes on after `left` more MCUs of the current interval; false when
  // the file ends before any marker.
  bool resync(BitReader& bits, int left) {
    damaged_ = true;
    for (;;) {
      std::size_t at = bits.position();
      const int code = bits.find_marker(at);
      if (code < 0) return false;
      if (code < kRst0 || code > kRst0 + 7) {
        skip_ = INT_MAX;  // the rest of the scan
        return true;
      }
      bits.seek(at + 2);
      int ahead = (code - kRst0 - next_) & 7;
      if (ahead >= 6) continue;  // an earlier interval's marker: look further
      if (ahead >= 3) ahead = 0;
      next_ += ahead + 1;
      skip_ = left + ahead * interval_;
      counter_ = interval_;  // the MCU after those left out starts the interval
      positioned_ = true;
      return true;
    }
  }

  int interval_;
  int counter_ = 0;          // MCUs begun in the current interval
  int next_ = 0;             // restart markers passed
  int skip_ = 0;             // MCUs still to be left out
  bool positioned_ = false;  // the reader is past the marker that starts the next interval
  bool damaged_ = false;
};

}  // namespace formats::jpeg
