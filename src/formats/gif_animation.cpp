// GIF animations. giflib reads the records (the frames' places, disposals and the loop count,
// scanned once, then each frame's where its records start); the pixel data of each frame is
// expanded here, straight into indices for the canvas rows.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "formats/canvas_animation.h"
#include "formats/gif_input.h"
#include "formats/gif_lzw.h"

namespace formats {
namespace {

// What a graphic control block says of the frame after it.
struct Control {
  int transparent = -1;
  int delay_cs = 0;
  Disposal disposal = Disposal::kKeep;
};

// Disposal methods 2 (to the background, which over black is transparency) and 3 (to what was
// there before); 0, 1 and the undefined ones leave the frame in place.
Disposal disposal_of(int method) {
  return method == 2 ? Disposal::kClear : method == 3 ? Disposal::kRestore : Disposal::kKeep;
}

// Reads one extension: a graphic control block fills `control`, a loop block `loops` (the
// times the animation repeats after it first plays, 0 for ever).
bool read_extension(GifFileType* gif, Control& control, int* loops) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  bool looping = false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    control.transparent = (block[1] & 1) != 0 ? block[4] : -1;
    control.delay_cs = block[2] | (block[3] << 8);
    control.disposal = disposal_of((block[1] >> 2) & 7);
  }
  if (code == APPLICATION_EXT_FUNC_CODE && block != nullptr && block[0] == 11 &&
      (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 ||
       std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0)) {
    looping = true;
  }
  for (;;) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    if (block == nullptr) return true;
    if (looping && loops != nullptr && block[0] >= 3 && block[1] == 1) {
      *loops = block[2] | (block[3] << 8);
      looping = false;
    }
  }
}

// giflib keeps a record of every frame description it reads; an animation that plays for
// ever must not, so the record is dropped before each.
bool read_description(GifFileType* gif) {
  GifFreeSavedImages(gif);
  gif->SavedImages = nullptr;
  gif->ImageCount = 0;
  return DGifGetImageDesc(gif) == GIF_OK;
}

// The part of the frame described last that lies on the screen.
FrameLayout on_screen(const GifFileType* gif) {
  const GifImageDesc& d = gif->Image;
  const int w = gif->SWidth, h = gif->SHeight;
  FrameLayout f;
  f.x = std::clamp(d.Left, 0, w);
  f.y = std::clamp(d.Top, 0, h);
  f.width = std::clamp(d.Left + d.Width, f.x, w) - f.x;
  f.height = std::clamp(d.Top + d.Height, f.y, h) - f.y;
  return f;
}

class GifAnimation : public CanvasAnimation {
 public:
  explicit GifAnimation(std::span<const std::uint8_t> file) : input_{file} {}

  // Scans the frames; false for a file with fewer than two, or damaged before its end.
  bool open() {
    int error = 0;
    gif_.reset(DGifOpen(&input_, read_gif_memory, &error));
    if (!gif_ || gif_->SWidth < 1 || gif_->SHeight < 1) return false;
    const std::size_t start = input_.position;
    int loops = -1;
    Control control;
    std::size_t frame_start = start;
    std::size_t largest = 0;
    for (;;) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_.get(), &type) != GIF_OK) return false;
      if (type == TERMINATE_RECORD_TYPE) break;
      if (type == EXTENSION_RECORD_TYPE) {
        if (!read_extension(gif_.get(), control, &loops)) return false;
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE || !read_description(gif_.get())) return false;
      const GifImageDesc& d = gif_->Image;
      if (d.Width < 1 || d.Height < 1) return false;
      FrameLayout f = on_screen(gif_.get());
      f.disposal = control.disposal;
      f.replaces = control.transparent < 0;
      layouts_.push_back(f);
      starts_.push_back(frame_start);
      largest =
          std::max(largest, static_cast<std::size_t>(d.Width) * static_cast<std::size_t>(d.Height));
      int size = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(gif_.get(), &size, &block) != GIF_OK) return false;
      while (block != nullptr) {
        if (DGifGetCodeNext(gif_.get(), &block) != GIF_OK) return false;
      }
      control = Control{};
      frame_start = input_.position;
    }
    frame_count_ = static_cast<int>(layouts_.size());
    if (frame_count_ < 2) return false;
    plays_ = loops < 0 ? 1 : loops == 0 ? 0 : std::min(loops + 1, 65536);
    if (!lzw_.reserve(largest)) return false;
    // giflib starts each frame afresh; the handle is rewound by moving the input.
    input_.position = start;
    return make_canvas(gif_->SWidth, gif_->SHeight);
  }

 protected:
  bool restart_at(int index) override {
    clear();
    shown_ = index - 1;
    input_.position = starts_[static_cast<std::size_t>(index)];
    return true;
  }

  bool compose_next() override {
    Control control;
    for (;;) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_.get(), &type) != GIF_OK) return false;
      if (type == IMAGE_DESC_RECORD_TYPE) break;
      if (type != EXTENSION_RECORD_TYPE || !read_extension(gif_.get(), control, nullptr)) {
        return false;
      }
    }
    if (!read_description(gif_.get())) return false;
    const GifImageDesc& d = gif_->Image;
    const int next = shown_ + 1;
    const FrameLayout& layout = layouts_[static_cast<std::size_t>(next)];
    // The file as scanned: a frame that differs now (the file changed) is not drawn.
    const FrameLayout here = on_screen(gif_.get());
    if (d.Width < 1 || d.Height < 1 || here.x != layout.x || here.y != layout.y ||
        here.width != layout.width || here.height != layout.height) {
      return false;
    }
    // giflib has read the frame's description through its code size byte.
    std::size_t at = input_.position - 1;
    const std::size_t pixels =
        static_cast<std::size_t>(d.Width) * static_cast<std::size_t>(d.Height);
    if (!lzw_.decode(input_.file, at, pixels)) return false;
    input_.position = at;
    const std::array<std::uint32_t, 256> colours =
        colour_table(d.ColorMap != nullptr ? d.ColorMap : gif_->SColorMap);
    begin_frame(layout);
    const std::int32_t first = layout.x - d.Left;  // the frame's columns on the screen
    const std::int32_t end = first + layout.width;
    const auto width = static_cast<std::size_t>(d.Width);
    for (std::int32_t i = 0; i < d.Height; ++i) {
      const std::int32_t y = d.Top + stored_row(i, d.Height, d.Interlace);
      if (y < 0 || y >= height_) continue;
      const std::uint8_t* line = lzw_.indices() + static_cast<std::size_t>(i) * width;
      std::uint8_t* out = row(y) + static_cast<std::size_t>(d.Left) * 4;
      if (control.transparent < 0) {
        for (std::int32_t x = first; x < end; ++x) {
          std::memcpy(out + static_cast<std::size_t>(x) * 4, &colours[line[x]], 4);
        }
        continue;
      }
      for (std::int32_t x = first; x < end; ++x) {
        const std::uint8_t index = line[x];
        if (index == control.transparent) continue;
        std::memcpy(out + static_cast<std::size_t>(x) * 4, &colours[index], 4);
      }
    }
    delay_ms_ = frame_delay_ms(control.delay_cs * 10);
    shown_ = next;
    return true;
  }

 private:
  // The rows of an interlaced frame come every 8th from 0, every 8th from 4, every 4th from
  // 2, every 2nd from 1.
  static std::int32_t stored_row(std::int32_t line, std::int32_t height, bool interlaced) {
    if (!interlaced) return line;
    constexpr std::int32_t kFirst[4] = {0, 4, 2, 1};
    constexpr std::int32_t kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      const std::int32_t rows =
          kFirst[pass] < height ? (height - kFirst[pass] + kStep[pass] - 1) / kStep[pass] : 0;
      if (line < rows) return kFirst[pass] + line * kStep[pass];
      line -= rows;
    }
    return height;
  }

  // Opaque red, green, blue, alpha bytes of each index; black past the table, grey levels
  // without one.
  static std::array<std::uint32_t, 256> colour_table(const ColorMapObject* map) {
    std::array<std::uint32_t, 256> colours{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint8_t rgba[4] = {0, 0, 0, 255};
      if (map == nullptr) {
        rgba[0] = rgba[1] = rgba[2] = static_cast<std::uint8_t>(i);
      } else if (static_cast<int>(i) < map->ColorCount && map->Colors != nullptr) {
        rgba[0] = map->Colors[i].Red;
        rgba[1] = map->Colors[i].Green;
        rgba[2] = map->Colors[i].Blue;
      }
      std::memcpy(&colours[i], rgba, 4);
    }
    return colours;
  }

  GifMemory input_;
  GifHandle gif_;
  std::vector<std::size_t> starts_;  // where each frame's records begin
  GifLzw lzw_;
};

}  // namespace

std::unique_ptr<Animation> open_gif_animation(std::span<const std::uint8_t> file) {
  auto animation = std::make_unique<GifAnimation>(file);
  if (!animation->open()) return nullptr;
  return animation;
}

}  // namespace formats
