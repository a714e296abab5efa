// Animations played a frame at a time. Each frame is composed onto one canvas of the
// animation's size as its file says (placement, disposal, blending); only that canvas is
// kept, with what a frame that is to be restored afterwards covers. Nothing is decoded ahead.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "formats/load_result.h"
#include "image/image_store.h"
#include "image/plane.h"

namespace formats {

class Animation {
 public:
  virtual ~Animation() = default;

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  int frame_count() const { return frame_count_; }
  // How many times the whole animation plays; 0 for ever.
  int plays() const { return plays_; }
  // The frame the canvas shows, -1 before the first.
  int shown() const { return shown_; }
  // How long the frame shown stays, in milliseconds.
  int delay_ms() const { return delay_ms_; }
  // False when the picture a load of the file shows is not the first frame (a file whose
  // default picture is not part of its animation).
  bool still_is_first() const { return still_is_first_; }

  // Composes the next frame onto the canvas; false after the last frame, or when the file is
  // damaged there (the canvas then holds what it held).
  bool advance();
  // Composes frame `index` as it shows at that point of the animation: from the nearest frame
  // at or before it that does not depend on the canvas, or onward from the frame shown.
  bool seek(int index);
  // Height rows of width red, green, blue, alpha bytes (alpha not premultiplied).
  virtual const std::uint8_t* canvas() const = 0;
  // The part of the canvas that the last advance or seek may have changed (the whole canvas
  // after a restart); empty when it changed nothing.
  img::Rect changed() const { return changed_; }

 protected:
  // Composes frame shown() + 1 and sets the delay; false when it cannot be read.
  virtual bool compose_next() = 0;
  // Clears the canvas and readies the decoder so that the next frame composed is `index`,
  // a frame key_frame() gave (or 0).
  virtual bool restart_at(int index) = 0;
  // The last frame at or before `index` whose picture does not depend on the frames before it.
  virtual int key_frame(int index) const {
    (void)index;
    return 0;
  }

  // Marks a rectangle of the canvas as changed by the frame being composed.
  void touch(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

  std::int32_t width_ = 0, height_ = 0;
  img::Rect changed_;
  int frame_count_ = 0;
  int plays_ = 1;
  int shown_ = -1;
  int delay_ms_ = 100;
  bool still_is_first_ = true;
};

// The shortest delay shown as given: shorter ones (0 or 10 ms, which some files use to mean
// "as fast as possible") are taken as 100 ms, as the common browsers do.
constexpr int frame_delay_ms(int milliseconds) {
  return milliseconds <= 10 ? 100 : milliseconds;
}

// An animation of more than one frame in `file`, or nullptr for a still picture or a file
// that cannot be played. The file must outlive the animation.
std::unique_ptr<Animation> open_animation(std::span<const std::uint8_t> file);

// Puts the canvas into the working image over black, reduced to fit the store as a load
// would; kFileLoaded, or kSizeTooLarge when the store cannot hold it (nothing changed).
platform::Status place_canvas(const Animation& animation, img::ImageStore& store);
// The same for only the part of the canvas the last frame changed, into a working image that
// holds the canvas as it was before that frame; false, with nothing changed, when the store
// holds it reduced or at another size (place it whole then).
bool place_canvas_change(const Animation& animation, img::ImageStore& store);

// The readers of each format (gif_animation.cpp, webp_animation.cpp, apng.cpp).
std::unique_ptr<Animation> open_gif_animation(std::span<const std::uint8_t> file);
std::unique_ptr<Animation> open_webp_animation(std::span<const std::uint8_t> file);
std::unique_ptr<Animation> open_apng_animation(std::span<const std::uint8_t> file);
// Whether a PNG file is an animation of more than one frame (its acTL chunk says so).
bool png_is_animated(std::span<const std::uint8_t> file);

}  // namespace formats
