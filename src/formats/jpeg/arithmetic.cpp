#include "formats/jpeg/arithmetic.h"

#include <cstring>

namespace formats::jpeg {
namespace {

// The probability estimates (T.81 Table D.2): the size of the less probable decision's
// part of the interval, the estimate after a more probable decision and after a less
// probable one, and whether a less probable decision swaps the meaning of the two.
struct Estimate {
  std::uint16_t qe;
  std::uint8_t next_mps;
  std::uint8_t next_lps;
  bool swap;
};

constexpr Estimate kEstimates[113] = {
    {0x5A1D, 1, 1, true},      {0x2586, 2, 14, false},    {0x1114, 3, 16, false},
    {0x080B, 4, 18, false},    {0x03D8, 5, 20, false},    {0x01DA, 6, 23, false},
    {0x00E5, 7, 25, false},    {0x006F, 8, 28, false},    {0x0036, 9, 30, false},
    {0x001A, 10, 33, false},   {0x000D, 11, 35, false},   {0x0006, 12, 9, false},
    {0x0003, 13, 10, false},   {0x0001, 13, 12, false},   {0x5A7F, 15, 15, true},
    {0x3F25, 16, 36, false},   {0x2CF2, 17, 38, false},   {0x207C, 18, 39, false},
    {0x17B9, 19, 40, false},   {0x1182, 20, 42, false},   {0x0CEF, 21, 43, false},
    {0x09A1, 22, 45, false},   {0x072F, 23, 46, false},   {0x055C, 24, 48, false},
    {0x0406, 25, 49, false},   {0x0303, 26, 51, false},   {0x0240, 27, 52, false},
    {0x01B1, 28, 54, false},   {0x0144, 29, 56, false},   {0x00F5, 30, 57, false},
    {0x00B7, 31, 59, false},   {0x008A, 32, 60, false},   {0x0068, 33, 62, false},
    {0x004E, 34, 63, false},   {0x003B, 35, 32, false},   {0x002C, 9, 33, false},
    {0x5AE1, 37, 37, true},    {0x484C, 38, 64, false},   {0x3A0D, 39, 65, false},
    {0x2EF1, 40, 67, false},   {0x261F, 41, 68, false},   {0x1F33, 42, 69, false},
    {0x19A8, 43, 70, false},   {0x1518, 44, 72, false},   {0x1177, 45, 73, false},
    {0x0E74, 46, 74, false},   {0x0BFB, 47, 75, false},   {0x09F8, 48, 77, false},
    {0x0861, 49, 78, false},   {0x0706, 50, 79, false},   {0x05CD, 51, 48, false},
    {0x04DE, 52, 50, false},   {0x040F, 53, 50, false},   {0x0363, 54, 51, false},
    {0x02D4, 55, 52, false},   {0x025C, 56, 53, false},   {0x01F8, 57, 54, false},
    {0x01A4, 58, 55, false},   {0x0160, 59, 56, false},   {0x0125, 60, 57, false},
    {0x00F6, 61, 58, false},   {0x00CB, 62, 59, false},   {0x00AB, 63, 61, false},
    {0x008F, 32, 61, false},   {0x5B12, 65, 65, true},    {0x4D04, 66, 80, false},
    {0x412C, 67, 81, false},   {0x37D8, 68, 82, false},   {0x2FE8, 69, 83, false},
    {0x293C, 70, 84, false},   {0x2379, 71, 86, false},   {0x1EDF, 72, 87, false},
    {0x1AA9, 73, 87, false},   {0x174E, 74, 72, false},   {0x1424, 75, 72, false},
    {0x119C, 76, 74, false},   {0x0F6B, 77, 74, false},   {0x0D51, 78, 75, false},
    {0x0BB6, 79, 77, false},   {0x0A40, 48, 77, false},   {0x5832, 81, 80, true},
    {0x4D1C, 82, 88, false},   {0x438E, 83, 89, false},   {0x3BDD, 84, 90, false},
    {0x34EE, 85, 91, false},   {0x2EAE, 86, 92, false},   {0x299A, 87, 93, false},
    {0x2516, 71, 86, false},   {0x5570, 89, 88, true},    {0x4CA9, 90, 95, false},
    {0x44D9, 91, 96, false},   {0x3E22, 92, 97, false},   {0x3824, 93, 99, false},
    {0x32B4, 94, 99, false},   {0x2E17, 86, 93, false},   {0x56A8, 96, 95, true},
    {0x4F46, 97, 101, false},  {0x47E5, 98, 102, false},  {0x41CF, 99, 103, false},
    {0x3C3D, 100, 104, false}, {0x375E, 93, 99, false},   {0x5231, 102, 105, false},
    {0x4C0F, 103, 106, false}, {0x4639, 104, 107, false}, {0x415E, 99, 103, false},
    {0x5627, 106, 105, true},  {0x50E7, 107, 108, false}, {0x4B85, 103, 109, false},
    {0x5597, 109, 110, false}, {0x504F, 107, 111, false}, {0x5A10, 111, 110, true},
    {0x5522, 109, 112, false}, {0x59EB, 111, 112, true}};

}  // namespace

void ArithmeticReader::seek(std::size_t at) {
  pos_ = at;
  std::memset(dc_bins, 0, sizeof dc_bins);
  std::memset(ac_bins, 0, sizeof ac_bins);
  std::memset(dc_context, 0, sizeof dc_context);
  const std::uint32_t first = static_cast<std::uint32_t>(byte_in());
  const std::uint32_t second = static_cast<std::uint32_t>(byte_in());
  c_ = first << 24 | second << 16;
  a_ = 0x10000;
  ct_ = 0;
}

int ArithmeticReader::byte_in() {
  if (pos_ < size_) {
    const std::uint8_t b = data_[pos_];
    if (b != 0xFF) {
      ++pos_;
      return b;
    }
    if (pos_ + 1 < size_ && data_[pos_ + 1] == 0x00) {
      pos_ += 2;
      return 0xFF;
    }
  }
  return 0;  // a marker, or the end of the file
}

std::size_t ArithmeticReader::interval_end() const {
  std::size_t at = pos_;
  while (at + 1 < size_ && !(data_[at] == 0xFF && data_[at + 1] != 0x00)) {
    at += data_[at] == 0xFF ? 2 : 1;
  }
  return at;
}

int ArithmeticReader::decode(std::uint8_t& bin) {
  const Estimate& e = kEstimates[bin & 0x7F];
  const int mps = bin >> 7;
  // The more probable decision takes the lower part of the interval, a_ - qe, the other the
  // upper part, qe; when the lower part is the smaller one the two are exchanged.
  a_ -= e.qe;
  int decision;
  bool more_probable;
  if ((c_ >> 16) < a_) {
    if (a_ >= 0x8000) return mps;  // no renormalisation, no new estimate
    more_probable = a_ >= e.qe;
  } else {
    c_ -= a_ << 16;
    more_probable = a_ < e.qe;
    a_ = e.qe;
  }
  if (more_probable) {
    decision = mps;
    bin = static_cast<std::uint8_t>(mps << 7 | e.next_mps);
  } else {
    decision = 1 - mps;
    bin = static_cast<std::uint8_t>((e.swap ? 1 - mps : mps) << 7 | e.next_lps);
  }
  do {
    if (ct_ == 0) {
      c_ |= static_cast<std::uint32_t>(byte_in()) << 8;
      ct_ = 8;
    }
    a_ <<= 1;
    c_ <<= 1;
    --ct_;
  } while (a_ < 0x8000);
  return decision;
}

bool arithmetic_dc_difference(ArithmeticReader& r, std::uint8_t* bins, int& context, int low,
                              int high, int& difference) {
  std::uint8_t* s = bins + context;
  if (r.decode(s[0]) == 0) {
    context = 0;
    difference = 0;
    return true;
  }
  const int sign = r.decode(s[1]);
  // The magnitude's top bit m (|difference| - 1 lies in m .. 2m - 1), then the bits below.
  std::uint8_t* at = s + 2 + sign;
  int m = r.decode(*at);
  if (m != 0) {
    at = bins + 20;
    while (r.decode(*at) != 0) {
      m <<= 1;
      if (m == 0x8000) return false;
      ++at;
    }
  }
  // The next difference's bins follow from this one's size: zero, small or large.
  if (m < (1 << low) >> 1) {
    context = 0;
  } else if (m > (1 << high) >> 1) {
    context = 12 + 4 * sign;
  } else {
    context = 4 + 4 * sign;
  }
  int v = m;
  at += 14;
  while ((m >>= 1) != 0) {
    if (r.decode(*at) != 0) v |= m;
  }
  difference = sign != 0 ? -(v + 1) : v + 1;
  return true;
}

bool arithmetic_ac_first(ArithmeticReader& r, std::uint8_t* bins, int band, int ss, int se, int al,
                         std::int16_t* block) {
  for (int k = ss; k <= se; ++k) {
    std::uint8_t* at = bins + 3 * (k - 1);
    if (r.decode(at[0]) != 0) return true;  // the rest of the band is zero
    while (r.decode(at[1]) == 0) {          // a zero coefficient
      at += 3;
      if (++k > se) return false;
    }
    const int sign = r.decode_even();
    at += 2;
    int m = r.decode(*at);
    if (m != 0 && r.decode(*at) != 0) {
      m <<= 1;
      at = bins + (k <= band ? 189 : 217);
      while (r.decode(*at) != 0) {
        m <<= 1;
        if (m == 0x8000) return false;
        ++at;
      }
    }
    int v = m;
    at += 14;
    while ((m >>= 1) != 0) {
      if (r.decode(*at) != 0) v |= m;
    }
    block[k] = static_cast<std::int16_t>((sign != 0 ? -(v + 1) : v + 1) * (1 << al));
  }
  return true;
}

bool arithmetic_ac_refine(ArithmeticReader& r, std::uint8_t* bins, int ss, int se, int al,
                          std::int16_t* block) {
  const int p1 = 1 << al;
  // Up to the last coefficient nonzero before this scan, the band cannot end.
  int last = se;
  while (last > 0 && block[last] == 0) --last;
  for (int k = ss; k <= se; ++k) {
    std::uint8_t* at = bins + 3 * (k - 1);
    if (k > last && r.decode(at[0]) != 0) return true;
    for (;;) {
      std::int16_t& c = block[k];
      if (c != 0) {  // one more bit of a coefficient already nonzero
        if (r.decode(at[2]) != 0) c = static_cast<std::int16_t>(c < 0 ? c - p1 : c + p1);
        break;
      }
      if (r.decode(at[1]) != 0) {  // a coefficient that becomes nonzero
        c = static_cast<std::int16_t>(r.decode_even() != 0 ? -p1 : p1);
        break;
      }
      at += 3;
      if (++k > se) return false;
    }
  }
  return true;
}

}  // namespace formats::jpeg
