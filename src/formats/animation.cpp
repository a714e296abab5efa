#include "formats/animation.h"

#include <algorithm>
#include <string_view>

#include "formats/format_table.h"
#include "formats/row_sink.h"
#include "formats/scratch.h"

namespace formats {

bool Animation::advance() {
  if (shown_ + 1 >= frame_count_) return false;
  return compose_next();
}

bool Animation::seek(int index) {
  if (index < 0 || index >= frame_count_) return false;
  if (index == shown_) return true;
  const int key = key_frame(index);
  // Going on from the frame shown is never more work than starting again from the key frame.
  if (index < shown_ || key > shown_) {
    if (!restart_at(key)) return false;
  }
  while (shown_ < index) {
    if (!compose_next()) return false;
  }
  return true;
}

std::unique_ptr<Animation> open_animation(std::span<const std::uint8_t> file) {
  const Format* format = format_of(file);
  if (format == nullptr) return nullptr;
  if (format->name == "GIF") return open_gif_animation(file);
  if (format->name == "WebP") return open_webp_animation(file);
  if (format->name == "PNG") return open_apng_animation(file);
  return nullptr;
}

platform::Status place_canvas(const Animation& animation, img::ImageStore& store) {
  const std::int32_t width = animation.width(), height = animation.height();
  const StoredSize size = stored_size(store, width, height);
  if (!size.fits) return platform::Status::kSizeTooLarge;
  RowSink sink(store, store.working(), width, height, size);
  if (!sink.ok()) return platform::Status::kSizeTooLarge;
  const std::uint8_t* canvas = animation.canvas();
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  for (std::int32_t y = 0; y < height; ++y) {
    rgba_row_over_black(canvas + static_cast<std::size_t>(y) * row_bytes, sink.row(y), width);
    sink.put();
  }
  sink.finish();
  store.width = size.width;
  store.height = size.height;
  return platform::Status::kFileLoaded;
}

}  // namespace formats
