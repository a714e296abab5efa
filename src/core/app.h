// The program's whole state: one App, made by start-up and passed by reference. A test may
// make as many as it likes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/animation_player.h"
#include "core/colours.h"
#include "core/history.h"
#include "core/menu_state.h"
#include "core/settings.h"
#include "image/image_store.h"
#include "image/lineage.h"
#include "image/plane.h"
#include "image/view.h"
#include "platform/files.h"
#include "platform/screen.h"

namespace core {

struct ScreenRecord {
  std::int32_t width = 0, height = 0, depth = 0;
  std::int32_t last_x = 0, last_y = 0;
  std::int32_t text_columns = 0, text_rows = 0;
  std::int32_t row_height = 0;  // height / text rows
};

// Benchmark mode reloads, reprocesses and redraws the picture every pass, until a key or a
// right press.
enum class InteractionMode : std::uint8_t { kNormal, kBenchmark };

struct FrameState {
  bool reprocess_request = true;
  img::Redraw redraw_request = img::Redraw::kNone;
  img::Rect redraw_part;  // with Redraw::kPart: the part of the picture that changed
  // The part of the back buffer changed since the last present (at first all of it).
  img::Rect back_change{0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
  bool present_request = false;
  bool neighbour_request = false;  // a load happened: prepare the next picture once shown
  bool no_picture = true;
  InteractionMode interaction_mode = InteractionMode::kNormal;
  double benchmark_start = 0.0;
  double frame_counter = 0.0;
};

struct MouseState {
  std::int32_t raw_x = -1, raw_y = -1;
  std::int32_t x = 0, y = 0;
  std::int32_t wheel = 0, buttons = 0;
  std::int32_t previous_x = 0, previous_y = 0, previous_wheel = 0, previous_buttons = 0;
  bool left_press = false, right_press = false;  // the button went down since the last poll
  std::int32_t drag_origin_x = 0, drag_origin_y = 0;
  std::int32_t raw_drag_origin_x = 0, raw_drag_origin_y = 0;
};

// The crop Tool's selection in picture pixels, from the pixel under the press (anchor) to the
// pixel under the pointer (end), both included.
struct CropSelection {
  bool present = false;
  bool dragging = false;  // the left button is still down since the press that made it
  std::int32_t anchor_x = 0, anchor_y = 0, end_x = 0, end_y = 0;
};

// The file the picture was loaded from and what came with it: its Exif block, which the saves
// that carry one keep, and the file itself, whose coded blocks a save may move instead of
// encoding the pixels while only exact moves changed the picture (see App::lineage).
struct PictureSource {
  std::string path;                 // empty when the picture came from no file
  platform::FileIdentity identity;  // the file as it was read
  std::vector<std::uint8_t> exif;
  bool upright = false;     // turned upright by its orientation tag
  std::uint32_t count = 0;  // one more at every load, so that a lineage names its file
};

// The decoders' and the palette stage's tables and scratch, owned through a pointer so that
// headers stay light.
struct Engines;

struct App {
  explicit App(platform::Screen& s);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  platform::Screen& screen;
  Settings settings;
  ScreenRecord screen_record;
  std::array<std::uint32_t, 16> interface_colours{};
  img::ImageStore store;
  History history;  // undo and redo of the operations that change the working image
  std::vector<img::Pixel> back_buffer;
  FrameState frame;
  MouseState mouse;
  img::ViewState view;
  CropSelection crop;
  float previous_scaling = 1.0f, previous_aspect = 1.0f;
  Menus menus;
  std::string keystroke;
  std::string current_name = "default.bmp";
  std::string requested_name;
  bool browsing_forward = true;  // F4 was the last browsing key, not F3
  bool browsed = false;          // F3 or F4 has been pressed
  // F3 and F4 step on from this name: the picture file a load last tried, which may be one
  // that failed (too large, damaged) and left the picture before it shown.
  std::string browse_name = "default.bmp";
  // The picture is less than the current name's file: a load cut it to the store, found the
  // file cut short or damaged part-way, or failed part-way under another name. Save under
  // the current name refuses it; edits and undo keep the mark, a whole load or a Save as
  // ends it.
  bool partial_picture = false;
  // The file such a load read: no save replaces it with the part shown, whatever name it is
  // given, until a load replaces the picture.
  std::optional<platform::FileIdentity> partial_source;
  PictureSource source;
  // How the picture came from the source's file; undo brings back each state's own.
  img::Lineage lineage;
  // After the name in the window title: how much smaller than its file the picture was
  // loaded, as "(1:4)"; empty for a picture loaded at its size.
  std::string title_note;
  std::string shown_title;  // the window title last set
  // Long work (a rebuild of the processed image, a resize, a rotation) that has not ended
  // within work_grace_ms (below 0: at once) goes on on a worker while the window draws (see
  // core/operations.h); off, all work ends in its pass.
  bool background_work = false;
  int work_grace_ms = 100;
  AnimationPlayer animation;  // the frames of an animated picture, while they play
  std::unique_ptr<Engines> engines;

  img::Picture back_picture() {
    return {{back_buffer.data(), screen_record.width}, screen_record.width, screen_record.height};
  }
  bool option(int bit) const { return menus.option(bit); }
  void set_status(platform::Status m) { menus.state.status_message = m; }
  platform::Status status() const { return menus.state.status_message; }
  std::uint32_t colour(Colour c) const { return interface_colours[static_cast<std::size_t>(c)]; }
};

}  // namespace core
