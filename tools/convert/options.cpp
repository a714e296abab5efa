/*
 * Turns the command line into an Options value. Each name in the kOptions table has a handler.
 * Geometry handlers append a Step, a lambda that main.cpp applies later, in the order given, to a
 * StepContext holding the store, resize workspace and lineage. Colour, encoding and loading
 * handlers only set fields. parse_options walks argv, takes a value as --name=value or as the next
 * argument, and checks the rules that join options only after the loop, so their order does not
 * matter. It then splits the remaining arguments into inputs and the output.
 */
#include "options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "formats/format_table.h"
#include "image/crop.h"
#include "image/flip.h"
#include "image/lineage.h"
#include "image/resize.h"
#include "image/rotate.h"

namespace convert {
namespace {

// The bound for --max and --fit; --resize has no upper bound here.
constexpr std::int32_t kLargestSide = 65535;

// from_chars rejects leading spaces and '+', and fails on a value outside int32. The whole text
// must be consumed, so "12x" fails.
bool parse_int(std::string_view text, std::int32_t& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// Only these three depths are accepted. Whether 8 also has --palette is checked in main.cpp, not
// here.
bool set_depth(Options& o, std::string_view value, std::string& error) {
  std::int32_t depth = 0;
  if (!parse_int(value, depth) || (depth != 24 && depth != 16 && depth != 8)) {
    error = "--depth must be 24, 16 or 8";
    return false;
  }
  o.depth = depth;
  return true;
}

// Declared ahead because set_fit uses it before its definition.
bool parse_list(std::string_view text, std::int32_t* values, int count);

// Splits at the first comma only, so "10,20,30" fails when "20,30" is read as H. max_given makes
// store_size_for skip measuring the picture.
bool set_max(Options& o, std::string_view value, std::string& error) {
  const std::size_t comma = value.find(',');
  std::int32_t w = 0;
  std::int32_t h = 0;
  if (comma == std::string_view::npos || !parse_int(value.substr(0, comma), w) ||
      !parse_int(value.substr(comma + 1), h) || w < 1 || h < 1 || w > kLargestSide ||
      h > kLargestSide) {
    error = "--max takes W,H, each 1 to 65535";
    return false;
  }
  o.max_width = w;
  o.max_height = h;
  o.max_given = true;
  return true;
}

bool set_fit(Options& o, std::string_view value, std::string& error) {
  std::int32_t size[2] = {};
  if (!parse_list(value, size, 2) || size[0] < 1 || size[1] < 1 || size[0] > kLargestSide ||
      size[1] > kLargestSide) {
    error = "--fit takes W,H, each 1 to 65535";
    return false;
  }
  o.fit_width = size[0];
  o.fit_height = size[1];
  return true;
}

// A negative number is refused, because main.cpp only takes a frame when frame is 0 or more.
bool set_frame(Options& o, std::string_view value, std::string& error) {
  if (!parse_int(value, o.frame) || o.frame < 0) {
    error = "--frame takes a frame number, 0 for the first";
    return false;
  }
  return true;
}

bool no_reduce(Options& o, std::string_view, std::string&) {
  o.reduce = false;
  return true;
}

bool no_colour(Options& o, std::string_view, std::string&) {
  o.manage_colour = false;
  return true;
}

// After -o every positional argument is an input; parse_options then keeps no OUT.
bool to_folder(Options& o, std::string_view value, std::string&) {
  o.output = value;
  o.to_folder = true;
  return true;
}

// W,H or R,G,B: `count` integers separated by commas.
bool parse_list(std::string_view text, std::int32_t* values, int count) {
  for (int i = 0; i < count; ++i) {
    const std::size_t comma = i + 1 < count ? text.find(',') : std::string_view::npos;
    if (i + 1 < count && comma == std::string_view::npos) return false;
    if (!parse_int(text.substr(0, comma), values[i])) return false;
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  return true;
}

// The mirror is recorded in the lineage so that a JPEG only moved exactly can still be saved by
// moving its blocks.
bool flip_x(Options& o, std::string_view, std::string&) {
  o.steps.push_back({"flip-x", [](StepContext& c) {
                       img::flip_x(c.store);
                       img::note_turn(c.lineage, img::kMirrorX);
                       return platform::Status::kNone;
                     }});
  return true;
}

bool flip_y(Options& o, std::string_view, std::string&) {
  o.steps.push_back({"flip-y", [](StepContext& c) {
                       img::flip_y(c.store);
                       img::note_turn(c.lineage, img::kMirrorY);
                       return platform::Status::kNone;
                     }});
  return true;
}

// The largest width and the largest height asked for are kept apart for sizing the store: --resize
// 100,800 --resize 900,50 gives 900,800. Only a resize that succeeded marks the lineage inexact,
// because a refused one leaves the picture as it was.
bool resize(Options& o, std::string_view value, std::string& error) {
  std::int32_t size[2] = {};
  if (!parse_list(value, size, 2) || size[0] < 1 || size[1] < 1) {
    error = "--resize takes W,H, each at least 1";
    return false;
  }
  o.resize_width = std::max(o.resize_width, size[0]);
  o.resize_height = std::max(o.resize_height, size[1]);
  o.steps.push_back({"resize", [w = size[0], h = size[1]](StepContext& c) {
                       const platform::Status m = img::resize_picture(c.store, w, h, c.resize);
                       if (m == platform::Status::kNone) c.lineage.exact = false;
                       return m;
                     }});
  return true;
}

// Parsed as a float. The check rejects infinity and NaN, and "--rotate -90" works because the
// value is taken even when it starts with '-'.
bool rotate(Options& o, std::string_view value, std::string& error) {
  float degrees = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, degrees);
  if (value.empty() || ec != std::errc() || ptr != end || !std::isfinite(degrees)) {
    error = "--rotate takes an angle in degrees";
    return false;
  }
  o.steps.push_back({"rotate", [degrees](StepContext& c) {
                       // The plan is made from the size before the turn. Positive quarter turns
                       // are noted as an exact turn, negative means resampled and clears exact,
                       // and zero leaves the lineage alone.
                       const int quarters =
                           img::plan_rotation(c.store.width, c.store.height, degrees).quarter_turns;
                       const platform::Status m = img::rotate_picture(c.store, degrees);
                       if (m == platform::Status::kNone && quarters > 0) {
                         img::note_turn(c.lineage, img::quarter_turns(quarters));
                       } else if (m == platform::Status::kNone && quarters < 0) {
                         c.lineage.exact = false;  // resampled
                       }
                       return m;
                     }});
  return true;
}

// X and Y are not checked and may be negative; only W and H must be at least 1, and clipping
// happens when the step runs.
bool crop(Options& o, std::string_view value, std::string& error) {
  std::int32_t r[4] = {};
  if (!parse_list(value, r, 4) || r[2] < 1 || r[3] < 1) {
    error = "--crop takes X,Y,W,H with W and H at least 1";
    return false;
  }
  o.steps.push_back({"crop", [rect = img::PixelRect{r[0], r[1], r[2], r[3]}](StepContext& c) {
                       // Clipped against the size before the crop, which is the rectangle the
                       // lineage must record.
                       const img::PixelRect kept =
                           img::clip_to_picture(rect, c.store.width, c.store.height);
                       // A miss sets failed and a note but returns kNone, so main.cpp prints the
                       // note rather than a status message.
                       if (!img::crop_picture(c.store, rect)) {
                         c.failed = true;
                         c.note = "veldran-convert: --crop misses the picture";
                       } else {
                         img::note_crop(c.lineage, kept);
                       }
                       return platform::Status::kNone;
                     }});
  return true;
}

// The adjustment values: any of them switches the adjustment on, as its check box would.
template <std::int32_t img::ColourSettings::*Field>
bool set_adjustment(Options& o, std::string_view value, std::string& error) {
  if (!parse_int(value, o.colours.*Field)) {
    error = "colour adjustments take a whole number";
    return false;
  }
  o.colours.adjust_color = true;
  return true;
}

// The counts are not range-checked here, and any of them turns on the colour reduction stage.
bool set_levels(Options& o, std::string_view value, std::string& error) {
  std::int32_t levels[3] = {};
  if (!parse_list(value, levels, 3)) {
    error = "--levels takes R,G,B";
    return false;
  }
  o.colours.red_levels = levels[0];
  o.colours.green_levels = levels[1];
  o.colours.blue_levels = levels[2];
  o.colours.adjust_depth = true;
  return true;
}

bool set_intensity(Options& o, std::string_view, std::string&) {
  o.colours.intensity_bit = true;
  o.colours.adjust_depth = true;
  return true;
}

bool set_greyscale(Options& o, std::string_view, std::string&) {
  o.colours.greyscale = true;
  o.colours.adjust_depth = true;
  return true;
}

// Only the two words are accepted; either one also turns on the colour reduction stage.
bool set_dither(Options& o, std::string_view value, std::string& error) {
  if (value != "ordered" && value != "fs") {
    error = "--dither takes ordered or fs";
    return false;
  }
  o.colours.dithering = value == "fs" ? img::Dithering::kFloydSteinberg : img::Dithering::kOrdered;
  o.colours.adjust_depth = true;
  return true;
}

// The size is not checked here. use_palette is what --depth 8 and --palettes require.
bool set_palette(Options& o, std::string_view value, std::string& error) {
  if (!parse_int(value, o.colours.pal_size)) {
    error = "--palette takes the largest number of colours";
    return false;
  }
  o.colours.use_palette = true;
  return true;
}

bool set_quality(Options& o, std::string_view value, std::string& error) {
  std::int32_t quality = 0;
  if (!parse_int(value, quality) || quality < 1 || quality > 100) {
    error = "--quality takes 1 to 100";
    return false;
  }
  o.encode.quality = quality;
  return true;
}

// The value must match one of the three names exactly.
bool set_subsampling(Options& o, std::string_view value, std::string& error) {
  constexpr std::pair<std::string_view, formats::Subsampling> kKinds[] = {
      {"444", formats::Subsampling::k444},
      {"422", formats::Subsampling::k422},
      {"420", formats::Subsampling::k420}};
  for (const auto& [name, kind] : kKinds) {
    if (value == name) {
      o.encode.subsampling = kind;
      return true;
    }
  }
  error = "--subsampling takes 444, 422 or 420";
  return false;
}

bool set_lossless(Options& o, std::string_view, std::string&) {
  o.encode.lossless = true;
  return true;
}

bool set_strip(Options& o, std::string_view, std::string&) {
  o.strip = true;
  return true;
}

// run() in main.cpp passes this to the JPEG decoder's set_upright.
bool keep_stored_orientation(Options& o, std::string_view, std::string&) {
  o.upright = false;
  return true;
}

bool set_palettes(Options& o, std::string_view value, std::string& error) {
  if (!parse_int(value, o.colours.palettes)) {
    error = "--palettes takes the number of palettes";
    return false;
  }
  o.colours.multipalette = true;
  return true;
}

// zone_given exists only so parse_options can refuse --zone without --palettes.
bool set_zone(Options& o, std::string_view value, std::string& error) {
  std::int32_t size[2] = {};
  if (!parse_list(value, size, 2)) {
    error = "--zone takes W,H";
    return false;
  }
  o.colours.zone_width = size[0];
  o.colours.zone_height = size[1];
  o.zone_given = true;
  return true;
}

// A null handler marks --help, which ends parsing.
struct OptionSpec {
  std::string_view name;
  bool takes_value;
  bool (*handle)(Options&, std::string_view value, std::string& error);
};

// Options that change the picture's geometry append a Step; the colour options set the
// stages as the menus' check boxes and values do.
constexpr std::array<OptionSpec, 30> kOptions = {{
    {"--depth", true, set_depth},
    {"--max", true, set_max},
    {"--fit", true, set_fit},
    {"--no-reduce", false, no_reduce},
    {"--no-colour", false, no_colour},
    {"--frame", true, set_frame},
    {"-o", true, to_folder},
    {"--flip-x", false, flip_x},
    {"--flip-y", false, flip_y},
    {"--resize", true, resize},
    {"--rotate", true, rotate},
    {"--crop", true, crop},
    {"--contrast", true, set_adjustment<&img::ColourSettings::contrast>},
    {"--brightness", true, set_adjustment<&img::ColourSettings::brightness>},
    {"--red-add", true, set_adjustment<&img::ColourSettings::red_add>},
    {"--green-add", true, set_adjustment<&img::ColourSettings::green_add>},
    {"--blue-add", true, set_adjustment<&img::ColourSettings::blue_add>},
    {"--levels", true, set_levels},
    {"--intensity", false, set_intensity},
    {"--greyscale", false, set_greyscale},
    {"--dither", true, set_dither},
    {"--palette", true, set_palette},
    {"--no-orient", false, keep_stored_orientation},
    {"--palettes", true, set_palettes},
    {"--zone", true, set_zone},
    {"--quality", true, set_quality},
    {"--subsampling", true, set_subsampling},
    {"--lossless", false, set_lossless},
    {"--strip", false, set_strip},
    {"--help", false, nullptr},
}};

// "a PNG when its name ends in .png, else a BMP", from the format table's writers.
std::string output_rule() {
  // Entry 0 of the format table is the fallback ("else a ..."), so it is skipped. A format with no
  // writer is left out, and each format is named by its first ending.
  std::string rule;
  const std::span<const formats::Format> table = formats::format_table();
  for (const formats::Format& f : table.subspan(1)) {
    if (f.write == nullptr) continue;
    rule += std::string("a ") + std::string(f.name) + " when its name ends in " +
            std::string(f.endings[0]) + ", ";
  }
  return rule + "else a " + std::string(table[0].name);
}

}  // namespace

// The format names and the output rule come from the format table, so the text follows its
// entries.
std::string usage_text() {
  return "usage: veldran-convert IN OUT [options]\n"
         "       veldran-convert IN... -o FOLDER [options]\n"
         "  Loads IN (a " +
         formats::format_names() +
         ", told apart by content), applies the flips,\n"
         "  resizes, rotations and crops in the order given, then the colour stages, and saves\n"
         "  OUT: " +
         output_rule() +
         ".\n"
         "  --depth 24|16|8      bits per pixel of OUT (default 24; 8 needs --palette)\n"
         "  -o FOLDER            save each IN into FOLDER under its own name (a name whose\n"
         "                       format is not written takes the lossless format's ending);\n"
         "                       one line per file, and the run goes on after a failure\n"
         "  --max W,H            largest picture held (default: as large as each picture);\n"
         "                       larger pictures are reduced to fit\n"
         "  --no-reduce          cut a picture larger than --max to it instead, reported\n"
         "                       as too large\n"
         "  --fit W,H            reduce each picture on load to the largest size within\n"
         "                       W x H, keeping its proportions (never enlarged)\n"
         "  --no-colour          take the pixels as sRGB, leaving out the colour profile\n"
         "                       a file carries (by default converted from it to sRGB)\n"
         "  --frame N            an animation's frame N as it shows at that point of the\n"
         "                       animation, in place of the first (0)\n"
         "  --flip-x, --flip-y   mirror left to right, top to bottom\n"
         "  --resize W,H         resample to W x H pixels, each at least 1\n"
         "  --rotate DEG         turn clockwise by DEG degrees (quarter turns exactly)\n"
         "  --crop X,Y,W,H       keep W x H pixels from column X, row Y (clipped)\n"
         "  --contrast N, --brightness N, --red-add N, --green-add N, --blue-add N\n"
         "                       colour adjustment (on when any is given)\n"
         "  --levels R,G,B       levels per component (colour reduction; default 256 each)\n"
         "  --intensity          the intensity bit (colour reduction)\n"
         "  --greyscale          grey levels (colour reduction)\n"
         "  --dither ordered|fs  ordered or Floyd-Steinberg dithering (colour reduction)\n"
         "  --palette N          a palette of at most N colours from the picture's own\n"
         "  --no-orient          keep a JPEG picture as stored, whatever its orientation tag\n"
         "  --palettes N         N palettes of the --palette size, one per zone (N x size\n"
         "                       at most 256: N is lowered to fit); needs --palette\n"
         "  --zone W,H           the zones of --palettes, from the top-left corner (default\n"
         "                       1,1; sizes below 1 count as 1)\n"
         "  --quality N          quality of a lossy OUT, 1 to 100 (default 90)\n"
         "  --subsampling 444|422|420\n"
         "                       chroma subsampling of a lossy OUT (default 420)\n"
         "  --lossless           a format that can be lossless is written lossless\n"
         "  --strip              leave out the Exif block IN carries (kept by default,\n"
         "                       without its thumbnail)\n"
         "A JPEG only turned, flipped and cropped is saved as a JPEG by moving its coded\n"
         "blocks, losing nothing; where that cannot be done (edge blocks, a crop off the block\n"
         "grid) it is encoded again and says \"File saved (re-encoded).\"\n"
         "Exit status: 0 success, 1 an error message was printed, 2 bad arguments.\n";
}

// Options are applied as they are met, so a bad one stops parsing with the earlier ones already
// set in options.
bool parse_options(int argc, const char* const* argv, Options& options, std::string& error) {
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // -h or --help anywhere ends parsing at once with help set; later arguments, even bad ones,
    // are not looked at.
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      return true;
    }
    // A lone "-" is one character long, so it counts as a positional argument.
    if (arg.size() > 1 && arg[0] == '-') {
      std::string_view name = arg;
      std::string_view value;
      bool has_value = false;
      if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        has_value = true;
      }
      const OptionSpec* found = nullptr;
      // A linear search by exact name; "--depth=8" is split at '=' first, so it matches "--depth".
      for (const OptionSpec& s : kOptions) {
        if (s.name == name) found = &s;
      }
      if (found == nullptr) {
        error = "unknown option " + std::string(arg);
        return false;
      }
      // This catches forms like "--help=x", which the exact test above misses.
      if (found->handle == nullptr) {
        options.help = true;
        return true;
      }
      if (!found->takes_value && has_value) {
        error = std::string(name) + " takes no value";
        return false;
      }
      // The next argument is taken whatever it starts with, so "--brightness -10" reads -10.
      if (found->takes_value && !has_value) {
        if (i + 1 >= argc) {
          error = std::string(name) + " needs a value";
          return false;
        }
        value = argv[++i];
      }
      if (!found->handle(options, value, error)) return false;
      continue;
    }
    positional.push_back(arg);
  }
  // Without -o exactly IN and OUT are required; with -o at least one input is needed.
  if (options.to_folder ? positional.empty() : positional.size() != 2) {
    error = options.to_folder ? "expected at least one IN" : "expected IN and OUT";
    return false;
  }
  // Checked after the loop, so "--palettes 4 --palette 16" passes whatever the order.
  if (options.colours.multipalette && !options.colours.use_palette) {
    error = "--palettes needs --palette";
    return false;
  }
  if (options.zone_given && !options.colours.multipalette) {
    error = "--zone needs --palettes";
    return false;
  }
  // The last positional is OUT; the rest become the inputs.
  if (!options.to_folder) {
    options.output = positional.back();
    positional.pop_back();
  }
  options.inputs.assign(positional.begin(), positional.end());
  return true;
}

}  // namespace convert
