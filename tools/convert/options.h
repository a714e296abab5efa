// Command-line options of veldran-convert. Settings (sizes, output depth, the colour
// stages) are plain fields; geometric operations on the picture are steps, run in the order
// they were given, before the colour stages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/save_extras.h"
#include "image/colour_settings.h"
#include "image/image_store.h"
#include "image/lineage.h"
#include "image/resize.h"
#include "platform/status.h"

namespace convert {

// What a step may touch besides the picture.
struct StepContext {
  img::ImageStore& store;
  img::ResizeWorkspace& resize;
  bool failed = false;  // set by a step that did nothing, with why in `note`
  std::string note;
  img::Lineage lineage;  // how the picture came from its file, kept up by each step
};

struct Step {
  std::string name;
  std::function<platform::Status(StepContext&)> apply;  // kNone when all went well
};

struct Options {
  std::vector<std::string> inputs;  // one, or several with an output folder
  std::string output;               // the output file, or the folder when `to_folder`
  bool to_folder = false;
  int depth = 24;
  // The store: sized to each picture (at least the default) unless --max gives it.
  bool max_given = false;
  std::int32_t max_width = 4096;
  std::int32_t max_height = 4096;
  bool reduce = true;          // a picture larger than --max is reduced to fit, not cut
  bool manage_colour = true;   // a file's colour profile converts its picture to sRGB
  std::int32_t fit_width = 0;  // --fit: reduce on load to within this box (0: no box)
  std::int32_t fit_height = 0;
  std::int32_t resize_width = 0;  // the largest --resize asks for, which the store must hold
  std::int32_t resize_height = 0;
  bool help = false;
  bool upright = true;             // JPEG pictures turned upright by their orientation tag
  formats::EncodeSettings encode;  // the lossy formats' quality, subsampling, lossless
  bool strip = false;              // the source's Exif block is not kept
  std::int32_t frame = -1;         // --frame: the animation's frame written (-1: the picture)
  bool zone_given = false;
  std::vector<Step> steps;      // between the load and the colour stages
  img::ColourSettings colours;  // the stages the options switch on, as the menus would
};

// Fills `options` from argv[1..]; returns false with a reason in `error` on bad arguments.
bool parse_options(int argc, const char* const* argv, Options& options, std::string& error);

// The text printed for --help and after bad arguments.
std::string usage_text();

}  // namespace convert
