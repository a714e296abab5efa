// Arithmetic-coded scan data: the decoder of binary decisions whose probabilities adapt as
// they are used (T.81 Annex D), and how the coefficients of a block are coded in those
// decisions (Annexes F.1.4 and G.1.3) for every kind of scan.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace formats::jpeg {

// The conditioning of a file's arithmetic coding tables, as its DAC segments set it: for
// each DC table the bounds of the small differences (L and U), for each AC table the band
// limit (Kx). Every file starts with the defaults.
struct ArithmeticConditioning {
  std::array<std::uint8_t, 4> dc_low{0, 0, 0, 0};
  std::array<std::uint8_t, 4> dc_high{1, 1, 1, 1};
  std::array<std::uint8_t, 4> ac_band{5, 5, 5, 5};
};

// Reads an arithmetic-coded scan's data and holds its statistics: each bin keeps the index
// of its probability estimate in its low 7 bits and its more probable decision in its top
// bit. A 0xFF byte is followed by a stuffed zero; any other byte after it makes a marker,
// where the data ends and zeros are read instead (an encoder may leave out the zeros at the
// end of its data, so reading them is no fault). Going to a position starts an interval:
// the statistics and the DC contexts are cleared and the decoder takes its first two bytes.
class ArithmeticReader {
 public:
  ArithmeticReader(const std::uint8_t* data, std::size_t size, std::size_t start)
      : data_(data), size_(size) {
    seek(start);
  }

  // One decision in `bin`, which learns from it.
  int decode(std::uint8_t& bin);
  // One decision of even odds.
  int decode_even() {
    std::uint8_t bin = 0;  // the first estimate, one half, used once
    return decode(bin);
  }

  // Where the next marker is expected: after the bytes of the interval not needed yet.
  std::size_t interval_end() const;
  std::size_t position() const { return pos_; }
  void seek(std::size_t at);
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Damage cannot show as bits from beyond the data: every byte sequence decodes.
  static bool overran() { return false; }

  std::uint8_t dc_bins[4][64];   // per DC table
  std::uint8_t ac_bins[4][256];  // per AC table
  int dc_context[4];             // per scan component: the bin the next difference starts at

 private:
  int byte_in();

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  // The code register: the interval's base in the top 16 bits (in the units of `a_`), the
  // next bits of data below them, `ct_` of which are still to move up.
  std::uint32_t c_ = 0;
  std::uint32_t a_ = 0;  // the interval's size, 0x8000 to 0x10000 between decisions
  int ct_ = 0;
};

// A block's coefficients in zigzag order, each kind of scan's way; false at data that cannot
// be (a run past the band, a value of 16 bits or more).
// The DC difference of a block, coded in the bins of its component's DC table with the
// conditioning (low, high); `context` is its component's.
bool arithmetic_dc_difference(ArithmeticReader& r, std::uint8_t* bins, int& context, int low,
                              int high, int& difference);
// Coefficients ss..se (from 1) of a first scan, scaled by 2^al.
bool arithmetic_ac_first(ArithmeticReader& r, std::uint8_t* bins, int band, int ss, int se, int al,
                         std::int16_t* block);
// One more bit, 2^al, of coefficients ss..se (from 1): of those already nonzero, and of
// those that become nonzero.
bool arithmetic_ac_refine(ArithmeticReader& r, std::uint8_t* bins, int ss, int se, int al,
                          std::int16_t* block);

}  // namespace formats::jpeg
