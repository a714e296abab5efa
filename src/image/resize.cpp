#include "image/resize.h"

#include <algorithm>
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

// One resize, separable: each source row's horizontal sums are made once (the row shared by
// two new rows is the one kept), weighed by the row's share and added into the new row's
// totals, which are divided once. Sums stay below 255 w < 2^24, totals below 255 w h < 2^40.
class ResizeRun {
 public:
  ResizeRun(ResizeWorkspace& ws, ConstPlane source, std::int32_t w, std::int32_t h, Plane target,
            std::int32_t new_w, std::int32_t new_h)
      : ws_(ws), source_(source), w_(w), h_(h), target_(target), new_w_(new_w), new_h_(new_h) {}

  void run() {
    for (std::int32_t x = 0; x < new_w_; ++x) {
      const Span s = span_of(x, w_, new_w_);
      ws_.windows_[static_cast<std::size_t>(x)] = {s.first, s.last - s.first + 1, s.head, s.tail};
    }
    std::int32_t summed_row = -1;  // the source row whose sums the workspace holds
    std::int32_t single_row = -1;  // the one source row of the previous new row, if one
    for (std::int32_t y = 0; y < new_h_; ++y) {
      const Span s = span_of(y, h_, new_h_);
      Pixel* out = target_.row(y);
      if (s.first == s.last && s.first == single_row) {
        std::memcpy(out, target_.row(y - 1), static_cast<std::size_t>(new_w_) * sizeof(Pixel));
        continue;
      }
      for (std::int32_t j = s.first; j <= s.last; ++j) {
        if (j != summed_row) {
          horizontal_sums(source_.row(j));
          summed_row = j;
        }
        const std::uint32_t weight = j == s.first  ? s.head
                                     : j == s.last ? s.tail
                                                   : static_cast<std::uint32_t>(new_h_);
        add_row(weight, j == s.first);
      }
      divide(out);
      single_row = s.first == s.last ? s.first : -1;
    }
  }

 private:
  void horizontal_sums(const Pixel* row) {
    const auto inner = static_cast<std::uint32_t>(new_w_);
    std::uint32_t* sums = ws_.sums_.data();
    for (std::int32_t x = 0; x < new_w_; ++x) {
      const ResizeWorkspace::Window& win = ws_.windows_[static_cast<std::size_t>(x)];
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

  void add_row(std::uint32_t weight, bool first) {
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
  void divide(Pixel* out) const {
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

  ResizeWorkspace& ws_;
  ConstPlane source_;
  std::int32_t w_, h_;
  Plane target_;
  std::int32_t new_w_, new_h_;
};

platform::Status resize_picture(ImageStore& store, std::int32_t new_w, std::int32_t new_h,
                                ResizeWorkspace& workspace) {
  if (new_w > store.maxh || new_h > store.maxv || new_w > workspace.columns()) {
    return platform::Status::kSizeTooLarge;
  }
  if (new_w < 1 || new_h < 1) return platform::Status::kSizeTooSmall;
  // The processed image is the resampler's source; only blue, green and red are copied.
  const Plane working = store.working();
  const Plane processed = store.processed();
  const std::int32_t w = std::clamp(store.width, 0, store.maxh);
  const std::int32_t h = std::clamp(store.height, 0, store.maxv);
  for (std::int32_t y = 0; y < h; ++y) {
    const Pixel* in = working.row(y);
    Pixel* out = processed.row(y);
    for (std::int32_t x = 0; x < w; ++x) out[x] = in[x] & 0x00FFFFFF;
  }
  if (w >= 1 && h >= 1) {
    ResizeRun(workspace, processed, w, h, working, new_w, new_h).run();
  } else {
    for (std::int32_t y = 0; y < new_h; ++y) std::fill_n(working.row(y), new_w, Pixel{0});
  }
  store.width = new_w;
  store.height = new_h;
  return platform::Status::kNone;
}

}  // namespace img
