#include "formats/row_sink.h"

#include <algorithm>
#include <new>

namespace formats {

// Pictures of more pixels than this are refused as too large rather than reduced: a header
// that claims more is a bomb sooner than a photograph, and would take minutes to read through.
constexpr std::int64_t kLargestReduced = std::int64_t{1} << 31;
// Nor a side longer than this: a source row is held whole on the way.
constexpr std::int32_t kLongestReducedSide = 1 << 20;

StoredSize stored_size(const img::ImageStore& store, std::int32_t width, std::int32_t height,
                       bool turns) {
  // The box holds the upright picture; the planes hold it as stored, and turned when it turns.
  const std::int32_t box_w =
      store.fit_width > 0 ? std::min(store.fit_width, store.maxh) : store.maxh;
  const std::int32_t box_h =
      store.fit_height > 0 ? std::min(store.fit_height, store.maxv) : store.maxv;
  std::int32_t max_w = turns ? std::min({box_h, store.maxh, store.maxv}) : box_w;
  std::int32_t max_h = turns ? std::min({box_w, store.maxv, store.maxh}) : box_h;
  max_w = std::min(max_w, store.reduce_workspace.columns());
  if (width <= max_w && height <= max_h) return {width, height, false, true};
  if (!store.reduce_large || width < 1 || height < 1 || max_w < 1 ||
      std::int64_t{width} * height > kLargestReduced || width > kLongestReducedSide ||
      height > kLongestReducedSide) {
    return {0, 0, false, false};
  }
  const StoredSize s = fit_within(width, height, max_w, max_h);
  return {s.width, s.height, true, true};
}

StoredSize fit_within(std::int32_t width, std::int32_t height, std::int32_t max_w,
                      std::int32_t max_h) {
  if (width <= max_w && height <= max_h) return {width, height, false, true};
  // The side that overflows most sets the scale; the other follows it, rounded.
  StoredSize s{0, 0, true, true};
  const std::int64_t w = width, h = height;
  if (w * max_h >= h * max_w) {
    s.width = max_w;
    s.height = static_cast<std::int32_t>((h * max_w * 2 + w) / (2 * w));
  } else {
    s.height = max_h;
    s.width = static_cast<std::int32_t>((w * max_h * 2 + h) / (2 * h));
  }
  s.width = std::clamp(s.width, 1, max_w);
  s.height = std::clamp(s.height, 1, max_h);
  return s;
}

void note_reduction(LoadResult& result, std::int32_t width, std::int32_t height,
                    const StoredSize& size) {
  if (!size.reduced) return;
  result.file_width = width;
  result.file_height = height;
}

RowSink::RowSink(img::ImageStore& store, img::Plane target, std::int32_t width, std::int32_t height,
                 const StoredSize& size, bool bottom_up)
    : target_(target), size_(size) {
  if (!size_.reduced) return;
  try {
    row_.assign(static_cast<std::size_t>(width), 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  average_.emplace(store.reduce_workspace, width, height, target, size_.width, size_.height,
                   bottom_up);
}

}  // namespace formats
