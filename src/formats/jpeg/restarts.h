// The restart markers of a scan. Each interval's data must end in the restart marker that
// follows it in turn (0xFF 0xD0 ... 0xD7, counting round), maybe after fill bytes; where it
// does not, or where an interval's data is damaged, the scan goes on at a later marker as
// libjpeg does, and the MCUs in between are left out: a marker one or two ahead of the
// expected one means that many intervals were lost, one behind is passed over, one further
// off is taken for the expected one; any other marker ends the scan's data, and the rest of
// its MCUs are left out.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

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

  // Before each MCU of the scan. The reader (a BitReader, or an ArithmeticReader) is handed
  // on by the positions in its data only, so that the caller's reader can stay in registers.
  template <class Reader>
  [[gnu::always_inline]] Step before_mcu(Reader& bits) {
    if (counter_ != interval_ && skip_ == 0) [[likely]] {
      ++counter_;
      return Step::kDecode;
    }
    std::size_t at = bits.interval_end();
    const Step step = between(bits.data(), bits.size(), at);
    if (step == Step::kRestarted) bits.seek(at);
    return step;
  }

  // After an MCU whose data no code matched, or that took bits beyond the data: true when
  // the scan goes on at a later marker (this MCU is to be left out), false when it cannot.
  template <class Reader>
  [[gnu::always_inline]] bool damaged_mcu(const Reader& bits) {
    return interval_ > 0 && resync(bits.data(), bits.size(), bits.position(), interval_ - counter_);
  }

  // The same by runs of MCUs, for a walk whose inner loop decodes without looking at markers.
  // Before the MCU about to be decoded: how many MCUs from it on (at least one) decode
  // before the next marker; 0 when it is left out, -1 when the scan stops before it.
  // `restarted` says that it begins an interval after a marker.
  template <class Reader>
  [[gnu::always_inline]] int next_run(Reader& bits, bool& restarted) {
    restarted = false;
    if (counter_ != interval_ && skip_ == 0) [[likely]] {
      if (interval_ < 0) return INT_MAX;  // a scan without restart markers is one run
      const int run = interval_ - counter_;
      counter_ = interval_;
      return run;
    }
    const Step step = before_mcu(bits);
    if (step == Step::kStop) return -1;
    if (step == Step::kLeaveOut) return 0;
    restarted = true;
    counter_ = interval_;
    return interval_;
  }
  // After an MCU of a run that is damaged, with `left` MCUs of the run after it.
  template <class Reader>
  [[gnu::always_inline]] bool damaged_run(const Reader& bits, int left) {
    return interval_ > 0 && resync(bits.data(), bits.size(), bits.position(), left);
  }

  // Whether an interval was damaged, or a marker was not where it should be.
  bool damaged() const { return damaged_; }

 private:
  static constexpr int kRst0 = 0xD0;

  // The MCUs left out, the start of an interval, or the end of one at `at` (where the
  // next marker should be); for kRestarted, `at` becomes where the interval's data begins.
  [[gnu::noinline]] Step between(const std::uint8_t* data, std::size_t size, std::size_t& at) {
    if (skip_ > 0) {
      --skip_;
      return Step::kLeaveOut;
    }
    if (!positioned_) {
      std::size_t marker = at;
      while (marker + 2 < size && data[marker] == 0xFF && data[marker + 1] == 0xFF) ++marker;
      if (marker + 1 < size && data[marker] == 0xFF && data[marker + 1] == kRst0 + (next_ & 7)) {
        ++next_;
        counter_ = 1;
        at = marker + 2;
        return Step::kRestarted;
      }
      if (!resync(data, size, at, 0)) return Step::kStop;
      if (skip_ > 0) {
        --skip_;
        return Step::kLeaveOut;
      }
    }
    counter_ = 1;
    positioned_ = false;
    at = resume_;
    return Step::kRestarted;
  }

  // The code of the first marker at or after byte `at`, `at` moved to its 0xFF (the last
  // one, after fill bytes); -1 when the file ends first.
  static int find_marker(const std::uint8_t* data, std::size_t size, std::size_t& at) {
    for (; at + 1 < size; ++at) {
      if (data[at] != 0xFF) continue;
      const std::uint8_t next = data[at + 1];
      if (next == 0x00) {
        ++at;  // a stuffed byte
      } else if (next != 0xFF) {
        return next;
      }
    }
    return -1;
  }

  // Finds the marker from `at` on where the scan goes on after `left` more MCUs of the
  // current interval; false when the file ends before any marker.
  [[gnu::noinline]] bool resync(const std::uint8_t* data, std::size_t size, std::size_t at,
                                int left) {
    damaged_ = true;
    for (;;) {
      const int code = find_marker(data, size, at);
      if (code < 0) return false;
      if (code < kRst0 || code > kRst0 + 7) {
        skip_ = INT_MAX;  // the rest of the scan
        return true;
      }
      at += 2;
      int ahead = (code - kRst0 - next_) & 7;
      if (ahead >= 6) continue;  // an earlier interval's marker: look further
      if (ahead >= 3) ahead = 0;
      next_ += ahead + 1;
      skip_ = left + ahead * interval_;
      counter_ = interval_;  // the MCU after those left out starts an interval
      positioned_ = true;
      resume_ = at;
      return true;
    }
  }

  int interval_;
  int counter_ = 0;          // MCUs begun in the current interval
  int next_ = 0;             // restart markers passed
  int skip_ = 0;             // MCUs still to be left out
  bool positioned_ = false;  // the next interval's data begins at resume_
  std::size_t resume_ = 0;
  bool damaged_ = false;
};

}  // namespace formats::jpeg
