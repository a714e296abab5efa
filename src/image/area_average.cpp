#include "image/area_average.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace img {
namespace {

// One axis from old size n to new size m, in units of 1/m old pixel: new pixel k covers
// [k n, (k + 1) n) and old pixel i covers [i m, (i + 1) m); the weight of i in k is the
// length they share. Old pixels first … last take part: the first weighs `head`, the last
// `tail`, those between m; together n.
struct Span {
  std::int32_t first = 0;
  std::int32_t last = 0;
  std::uint32_t head = 0;
  std::uint32_t tail = 0;
};

Span span_of(std::int32_t k, std::int32_t n, std::int32_t m) {
  const std::int64_t lo = std::int64_t{k} * n;
  const std::int64_t hi = lo + n;
  Span s;
  s.first = static_cast<std::int32_t>(lo / m);
  s.last = static_cast<std::int32_t>((hi - 1) / m);
  s.head = static_cast<std::uint32_t>(s.first == s.last ? n : (s.first + 1) * std::int64_t{m} - lo);
  s.tail = static_cast<std::uint32_t>(hi - std::int64_t{s.last} * m);
  return s;
}

}  // namespace

bool ResizeWorkspace::reserve(std::int32_t maxh) {
  const auto n = static_cast<std::size_t>(std::max<std::int32_t>(maxh, 1));
  try {
    windows_.assign(n, Window{});
    sums_.assign(3 * n, 0);
    totals_.assign(3 * n, 0);
  } catch (...) {
    *this = ResizeWorkspace();
    return false;
  }
  columns_ = static_cast<std::int32_t>(n);
  return true;
}

// Separable: each source row's horizontal sums are made once, weighed by the row's share and
// added into the new row's totals, which are divided once. A source row shared by two new
// rows ends the one and begins the other. Sums stay below 255 w < 2^24, totals below
// 255 w h < 2^40.
AreaAverage::AreaAverage(ResizeWorkspace& ws, std::int32_t w, std::int32_t h, Plane target,
                         std::int32_t new_w, std::int32_t new_h, bool bottom_up)
    : ws_(ws), w_(w), h_(h), target_(target), new_w_(new_w), new_h_(new_h), bottom_up_(bottom_up) {
  for (std::int32_t x = 0; x < new_w_; ++x) {
    const Span s = span_of(x, w_, new_w_);
    ws_.windows_[static_cast<std::size_t>(x)] = {s.first, s.last - s.first + 1, s.head, s.tail};
  }
}

void AreaAverage::add_row(const Pixel* row, std::int32_t valid) {
  if (in_ >= h_) return;
  const std::int32_t j = in_++;
  bool summed = false;
  while (out_ < new_h_) {
    const Span s = span_of(out_, h_, new_h_);
    if (j < s.first) return;
    if (s.first == s.last && s.first == single_row) {
      // A row enlarged: the new row repeats the one before.
      std::memcpy(out_row(out_), out_row(out_ - 1),
                  static_cast<std::size_t>(new_w_) * sizeof(Pixel));
      ++out_;
      continue;
    }
    if (!summed) {
      horizontal_sums(row, row == nullptr ? 0 : std::min(valid, w_));
      summed = true;
    }
    const std::uint32_t weight = j == s.first  ? s.head
                                 : j == s.last ? s.tail
                                               : static_cast<std::uint32_t>(new_h_);
    add_sums(weight, j == s.first);
    if (j != s.last) return;
    divide(out_row(out_));
    single_row = s.first == s.last ? j : -1;
    ++out_;
  }
}

// Black rows add nothing: the new row under way is divided as it stands, the rest are black.
void AreaAverage::finish() {
  if (in_ >= h_) return;
  if (out_ < new_h_ && span_of(out_, h_, new_h_).first < in_) {
    divide(out_row(out_));
    ++out_;
  }
  for (; out_ < new_h_; ++out_) std::fill_n(out_row(out_), new_w_, Pixel{0});
  in_ = h_;
}

void AreaAverage::horizontal_sums(const Pixel* row, std::int32_t valid) {
  std::uint32_t* sums = ws_.sums_.data();
  const auto inner = static_cast<std::uint32_t>(new_w_);
  for (std::int32_t x = 0; x < new_w_; ++x) {
    const ResizeWorkspace::Window& win = ws_.windows_[static_cast<std::size_t>(x)];
    if (win.first + win.count > valid) {
      // A window reaching the black part: its pixels there add nothing, and the windows
      // after it lie wholly inside it.
      std::uint32_t b = 0, g = 0, r = 0;
      for (std::int32_t k = 0; k < win.count && win.first + k < valid; ++k) {
        const Pixel p = row[win.first + k];
        const std::uint32_t weight = k == 0 ? win.head : k == win.count - 1 ? win.tail : inner;
        b += (p & 0xFF) * weight;
        g += (p >> 8 & 0xFF) * weight;
        r += (p >> 16 & 0xFF) * weight;
      }
      sums[3 * x] = b;
      sums[3 * x + 1] = g;
      sums[3 * x + 2] = r;
      continue;
    }
    const Pixel* p = row + win.first;
    std::uint32_t b = (p[0] & 0xFF) * win.head;
    std::uint32_t g = (p[0] >> 8 & 0xFF) * win.head;
    std::uint32_t r = (p[0] >> 16 & 0xFF) * win.head;
    if (win.count > 1) {
      std::uint32_t ib = 0, ig = 0, ir = 0;
      for (std::int32_t k = 1; k < win.count - 1; ++k) {
        ib += p[k] & 0xFF;
        ig += p[k] >> 8 & 0xFF;
        ir += p[k] >> 16 & 0xFF;
      }
      const Pixel q = p[win.count - 1];
      b += ib * inner + (q & 0xFF) * win.tail;
      g += ig * inner + (q >> 8 & 0xFF) * win.tail;
      r += ir * inner + (q >> 16 & 0xFF) * win.tail;
    }
    sums[3 * x] = b;
    sums[3 * x + 1] = g;
    sums[3 * x + 2] = r;
  }
}

void AreaAverage::add_sums(std::uint32_t weight, bool first) {
  const std::uint32_t* sums = ws_.sums_.data();
  std::uint64_t* totals = ws_.totals_.data();
  const std::int32_t n = 3 * new_w_;
  if (first) {
    for (std::int32_t i = 0; i < n; ++i) totals[i] = std::uint64_t{sums[i]} * weight;
  } else {
    for (std::int32_t i = 0; i < n; ++i) totals[i] += std::uint64_t{sums[i]} * weight;
  }
}

// Each component is round(total / (w h)) with halves up. The quotient in double is whole
// after truncation: both operands are integers below 2^53, and a quotient that is not whole
// lies at least 1 / (w h) >= 2^-32 below the next integer, beyond its rounding (< 2^-45).
void AreaAverage::divide(Pixel* out) const {
  const std::uint64_t area = std::uint64_t(w_) * std::uint64_t(h_);
  const std::uint64_t half = area / 2;
  const auto divisor = static_cast<double>(area);
  const std::uint64_t* totals = ws_.totals_.data();
  for (std::int32_t x = 0; x < new_w_; ++x) {
    const auto c = [&](int lane) {
      return static_cast<Pixel>(static_cast<double>(totals[3 * x + lane] + half) / divisor);
    };
    out[x] = c(0) | c(1) << 8 | c(2) << 16;
  }
}

}  // namespace img
