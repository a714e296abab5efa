// WebP animations: libwebp's demuxer finds the frames and libwebp decodes each one's own
// rectangle; the frames are composed here onto the canvas, with libwebp's own rules for
// blending (its rounding, and no blending at all on a key frame or over the rectangle of a
// frame just disposed of), so the canvas is the one libwebp's animation decoder gives.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "formats/canvas_animation.h"

namespace formats {
namespace {

struct DemuxDelete {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// The largest canvas played, in pixels (four bytes each).
constexpr std::int64_t kLargestCanvas = std::int64_t{1} << 26;

// What the composition needs of a frame besides its layout.
struct FrameCoding {
  bool blend = false;  // drawn over the canvas rather than replacing it
  int duration_ms = 0;
};

// A non-premultiplied pixel (red, green, blue, alpha bytes, a little-endian word) over
// another, in libwebp's integer steps.
std::uint32_t blend_pixel(std::uint32_t src, std::uint32_t dst) {
  const std::uint32_t src_a = src >> 24;
  if (src_a == 0) return dst;
  const std::uint32_t dst_a = ((dst >> 24) * (256 - src_a)) >> 8;
  const std::uint32_t blend_a = src_a + dst_a;
  const std::uint32_t scale = (std::uint32_t{1} << 24) / blend_a;
  std::uint32_t out = blend_a << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t c = ((src >> shift) & 0xFF) * src_a + ((dst >> shift) & 0xFF) * dst_a;
    out |= ((c * scale) >> 24) << shift;
  }
  return out;
}

class WebpAnimation : public CanvasAnimation {
 public:
  bool open(std::span<const std::uint8_t> file) {
    const WebPData data{file.data(), file.size()};
    demux_.reset(WebPDemux(&data));
    if (!demux_) return false;
    const std::uint32_t w = WebPDemuxGetI(demux_.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t h = WebPDemuxGetI(demux_.get(), WEBP_FF_CANVAS_HEIGHT);
    if (WebPDemuxGetI(demux_.get(), WEBP_FF_FRAME_COUNT) < 2 || w < 1 || h < 1 ||
        std::int64_t{w} * h > kLargestCanvas) {
      return false;
    }
    std::size_t largest = 0;
    WebPIterator it;
    if (!WebPDemuxGetFrame(demux_.get(), 1, &it)) return false;
    bool fits = true;
    do {
      FrameLayout f;
      f.x = it.x_offset;
      f.y = it.y_offset;
      f.width = it.width;
      f.height = it.height;
      fits = fits && f.x >= 0 && f.y >= 0 && f.width >= 1 && f.height >= 1 &&
             std::int64_t{f.x} + f.width <= w && std::int64_t{f.y} + f.height <= h;
      f.disposal =
          it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND ? Disposal::kClear : Disposal::kKeep;
      f.replaces = !it.has_alpha || it.blend_method == WEBP_MUX_NO_BLEND;
      layouts_.push_back(f);
      codings_.push_back({it.blend_method == WEBP_MUX_BLEND, it.duration});
      largest =
          std::max(largest, static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
    } while (fits && WebPDemuxNextFrame(&it));
    WebPDemuxReleaseIterator(&it);
    if (!fits || layouts_.size() < 2) return false;
    frame_count_ = static_cast<int>(std::min<std::size_t>(layouts_.size(), 1u << 30));
    plays_ = static_cast<int>(
        std::min<std::uint32_t>(WebPDemuxGetI(demux_.get(), WEBP_FF_LOOP_COUNT), 65536));
    if (!WebPInitDecoderConfig(&config_)) return false;
    config_.output.colorspace = MODE_RGBA;
    config_.output.is_external_memory = 1;
    config_.options.use_threads = 0;
    try {
      frame_.resize(largest * 4);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return make_canvas(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
  }

 protected:
  bool restart_at(int index) override {
    clear();
    shown_ = index - 1;
    previous_key_ = false;
    return true;
  }

  bool compose_next() override {
    const int next = shown_ + 1;
    const auto i = static_cast<std::size_t>(next);
    const FrameLayout& f = layouts_[i];
    WebPIterator it;
    if (!WebPDemuxGetFrame(demux_.get(), next + 1, &it)) return false;
    // The file as scanned: a frame that differs now (the file changed) is not drawn.
    const bool same =
        it.x_offset == f.x && it.y_offset == f.y && it.width == f.width && it.height == f.height;
    const bool key = key_frame_here(next);
    const bool blend = !key && codings_[i].blend;
    const std::size_t stride = static_cast<std::size_t>(blend ? f.width : width_) * 4;
    WebPRGBABuffer& out = config_.output.u.RGBA;
    out.rgba = blend ? frame_.data() : nullptr;
    out.stride = static_cast<int>(stride);
    out.size =
        stride * static_cast<std::size_t>(f.height - 1) + static_cast<std::size_t>(f.width) * 4;
    if (same && !blend) {
      // Replacing pixels are decoded where they go, once the frame before is disposed of.
      begin_frame(f);
      out.rgba = row(f.y) + static_cast<std::size_t>(f.x) * 4;
    }
    const bool decoded =
        same && WebPDecode(it.fragment.bytes, it.fragment.size, &config_) == VP8_STATUS_OK;
    WebPDemuxReleaseIterator(&it);
    if (!decoded) return false;
    if (blend) {
      begin_frame(f);
      blend_frame(f, next);
    }
    previous_key_ = key;
    delay_ms_ = frame_delay_ms(codings_[i].duration_ms);
    shown_ = next;
    return true;
  }

 private:
  // libwebp's key frames: the first; one that covers the canvas and replaces it; one after a
  // frame cleared away that covered the canvas or was itself a key frame. A restart is made
  // at one of the first two kinds (key_frame), which do not depend on the frame before.
  bool key_frame_here(int index) const {
    if (index == 0) return true;
    const FrameLayout& f = layouts_[static_cast<std::size_t>(index)];
    const FrameLayout& before = layouts_[static_cast<std::size_t>(index) - 1];
    if (f.replaces && covers(f)) return true;
    return before.disposal == Disposal::kClear && (covers(before) || previous_key_);
  }

  // The decoded frame over the canvas: its opaque pixels replace the canvas's; the others
  // are blended, but for those over the frame before when it was cleared away, which libwebp
  // leaves as decoded.
  void blend_frame(const FrameLayout& f, int index) {
    const FrameLayout& before = layouts_[static_cast<std::size_t>(index) - 1];
    const bool cleared = before.disposal == Disposal::kClear;
    for (std::int32_t y = 0; y < f.height; ++y) {
      const std::uint8_t* src = frame_.data() + static_cast<std::size_t>(y) * f.width * 4;
      std::uint8_t* dst = row(f.y + y) + static_cast<std::size_t>(f.x) * 4;
      const std::int32_t cy = f.y + y;
      const bool row_cleared = cleared && cy >= before.y && cy < before.y + before.height;
      for (std::int32_t x = 0; x < f.width; ++x) {
        std::uint32_t s, d;
        std::memcpy(&s, src + 4 * static_cast<std::size_t>(x), 4);
        const std::int32_t cx = f.x + x;
        if ((s >> 24) != 255 && !(row_cleared && cx >= before.x && cx < before.x + before.width)) {
          std::memcpy(&d, dst + 4 * static_cast<std::size_t>(x), 4);
          s = blend_pixel(s, d);
        }
        std::memcpy(dst + 4 * static_cast<std::size_t>(x), &s, 4);
      }
    }
  }

  std::unique_ptr<WebPDemuxer, DemuxDelete> demux_;
  WebPDecoderConfig config_{};
  std::vector<FrameCoding> codings_;  // one per frame, beside layouts_
  std::vector<std::uint8_t> frame_;   // a frame to be blended, decoded
  bool previous_key_ = false;         // the frame shown was a key frame
};

}  // namespace

std::unique_ptr<Animation> open_webp_animation(std::span<const std::uint8_t> file) {
  auto animation = std::make_unique<WebpAnimation>();
  if (!animation->open(file)) return nullptr;
  return animation;
}

}  // namespace formats
