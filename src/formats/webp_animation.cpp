// WebP animations through libwebp's animation decoder, which composes each frame on a canvas
// of its own (and keeps the one before it for disposal): the canvas here is that one.
#include <webp/demux.h>

#include <algorithm>
#include <memory>

#include "formats/animation.h"

namespace formats {
namespace {

struct DecoderDelete {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
struct DemuxDelete {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// The largest canvas played, in pixels (four bytes each, twice over).
constexpr std::int64_t kLargestCanvas = std::int64_t{1} << 26;

class WebpAnimation : public Animation {
 public:
  bool open(std::span<const std::uint8_t> file) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return false;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{file.data(), file.size()};
    decoder_.reset(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info{};
    if (!decoder_ || !WebPAnimDecoderGetInfo(decoder_.get(), &info) || info.frame_count < 2 ||
        info.canvas_width < 1 || info.canvas_height < 1 ||
        std::int64_t{info.canvas_width} * info.canvas_height > kLargestCanvas) {
      return false;
    }
    // The frames' places, for the part of the canvas each changes.
    demux_.reset(WebPDemux(&data));
    width_ = static_cast<std::int32_t>(info.canvas_width);
    height_ = static_cast<std::int32_t>(info.canvas_height);
    frame_count_ = static_cast<int>(std::min<std::uint32_t>(info.frame_count, 1u << 30));
    plays_ = static_cast<int>(std::min<std::uint32_t>(info.loop_count, 65536));
    return true;
  }

  const std::uint8_t* canvas() const override { return canvas_; }

 protected:
  bool compose_next() override {
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder_.get(), &canvas, &timestamp) || canvas == nullptr) {
      return false;
    }
    canvas_ = canvas;
    touch_frame();
    // Each frame's timestamp is when it ends.
    delay_ms_ = frame_delay_ms(timestamp - end_);
    end_ = timestamp;
    ++shown_;
    return true;
  }

  bool restart_at(int index) override {
    (void)index;  // always 0: every frame depends on the decoder's own canvas
    WebPAnimDecoderReset(decoder_.get());
    previous_disposed_ = true;
    shown_ = -1;
    end_ = 0;
    return true;
  }

 private:
  // The decoder draws each frame over the canvas before it, with the frame before that one
  // cleared when it is to be disposed of; it clears the whole canvas first for a frame that
  // covers it, or after a frame disposed of (counted here as changing it all).
  void touch_frame() {
    WebPIterator frame;
    const bool known = demux_ && WebPDemuxGetFrame(demux_.get(), shown_ + 2, &frame) != 0;
    if (!known) {
      touch(0, 0, width_, height_);
      previous_disposed_ = true;
      return;
    }
    const bool whole = previous_disposed_ || (frame.x_offset == 0 && frame.y_offset == 0 &&
                                              frame.width == width_ && frame.height == height_);
    if (whole) {
      touch(0, 0, width_, height_);
    } else {
      touch(frame.x_offset, frame.y_offset, frame.width, frame.height);
    }
    previous_disposed_ = frame.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND;
    WebPDemuxReleaseIterator(&frame);
  }

  std::unique_ptr<WebPAnimDecoder, DecoderDelete> decoder_;
  std::unique_ptr<WebPDemuxer, DemuxDelete> demux_;
  bool previous_disposed_ = true;  // the frame before is cleared away (or there is none)
  const std::uint8_t* canvas_ = nullptr;
  int end_ = 0;  // when the frame shown ends, in ms from the start
};

}  // namespace

std::unique_ptr<Animation> open_webp_animation(std::span<const std::uint8_t> file) {
  auto animation = std::make_unique<WebpAnimation>();
  if (!animation->open(file)) return nullptr;
  return animation;
}

}  // namespace formats
