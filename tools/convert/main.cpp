// veldran-convert: loads a picture of any format the format table reads and saves it in the
// format the output name picks, printing the program's own messages on stderr.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/animation.h"
#include "formats/colour_profile.h"
#include "formats/format_table.h"
#include "formats/loader.h"
#include "formats/row_sink.h"
#include "formats/save.h"
#include "image/lineage.h"
#include "image/multipalette.h"
#include "image/palette.h"
#include "image/pipeline.h"
#include "options.h"
#include "platform/status.h"

namespace {

// What one picture's conversion says: a line each, or one line for the file in a folder run.
struct Report {
  std::vector<std::string> lines;
  void say(platform::Status m) { lines.emplace_back(platform::message_trimmed(m)); }
  void add(std::string line) { lines.push_back(std::move(line)); }
  void print(const std::string& file) const {
    std::string text;
    for (const std::string& line : lines) {
      if (!file.empty()) text += text.empty() ? file + ": " : std::string(" ");
      text += line;
      if (file.empty()) text += '\n';
    }
    if (!file.empty()) text += "\n";
    std::fputs(text.c_str(), stderr);
  }
};

// --frame: the animation's frame `index` replaces the first frame the load left in the store.
// A still picture has frame 0 only.
bool take_frame(const std::string& input, int index, const formats::LoadResult& loaded,
                img::ImageStore& store, Report& report) {
  const platform::MappedFile file(input);
  const std::unique_ptr<formats::Animation> animation =
      file.ok() ? formats::open_animation(file.bytes()) : nullptr;
  if (!animation && index == 0) return true;
  if (!animation || index >= animation->frame_count()) {
    report.add("veldran-convert: " + input + " has no frame " + std::to_string(index));
    return false;
  }
  if (!animation->seek(index) || !file.intact()) {
    report.say(platform::Status::kPictureDamaged);
    return false;
  }
  const platform::Status placed = formats::place_canvas(*animation, store);
  if (placed != platform::Status::kFileLoaded) {
    report.say(placed);
    return false;
  }
  if (store.manage_colour && !loaded.profile.empty()) {
    formats::apply_profile(loaded.profile, store.working_picture(), 1);
  }
  return true;
}

bool is_error(platform::Status m) {
  return m != platform::Status::kNone && m != platform::Status::kFileLoaded &&
         m != platform::Status::kFileSaved && m != platform::Status::kFileSavedReencoded;
}

// The store a picture needs: --max when given; otherwise the default, grown to hold the
// picture either way round (an upright turn, quarter rotations) and every --resize asked for.
// (With --fit, a reader that cannot reduce while it decodes needs the whole picture first.)
void store_size_for(const convert::Options& options, const std::string& input, std::int32_t& w,
                    std::int32_t& h) {
  w = options.max_width;
  h = options.max_height;
  if (options.max_given) return;
  formats::HeaderSize size;
  const platform::MappedFile file(input);
  if (file.ok() && formats::measure_picture(file.bytes(), size)) {
    const std::int32_t side = std::max(size.width, size.height);
    w = std::max(w, side);
    h = std::max(h, side);
  }
  w = std::max(w, options.resize_width);
  h = std::max(h, options.resize_height);
}

struct Tools {
  img::ImageStore store;
  img::ResizeWorkspace resize;
  std::unique_ptr<formats::JpegDecoder> jpeg = std::make_unique<formats::JpegDecoder>();
};

// Loads, edits and saves one picture; true when every step went well.
bool convert_one(const convert::Options& options, const std::string& input,
                 const std::string& output, Tools& t, Report& report) {
  img::ImageStore& store = t.store;
  std::int32_t max_w = 0, max_h = 0;
  store_size_for(options, input, max_w, max_h);
  if (store.maxh != max_w || store.maxv != max_h) {
    std::string error;
    if (!store.allocate(max_w, max_h, error) || !t.resize.reserve(store.maxh)) {
      report.add(
          "veldran-convert: " +
          (error.empty() ? std::string("cannot allocate the resize's working memory") : error));
      store = img::ImageStore();  // sized afresh for the next picture
      return false;
    }
  }
  store.width = store.height = 0;  // nothing of the picture before, whatever this load leaves
  store.reduce_large = options.reduce;
  store.manage_colour = options.manage_colour;
  store.fit_width = options.fit_width;
  store.fit_height = options.fit_height;
  platform::FileIdentity read;
  const formats::LoadResult loaded = formats::load_picture(input, store, *t.jpeg, &read);
  report.say(loaded.message);
  if (loaded.fault != formats::LoadFault::kNone) {  // which check refused the file
    report.add(std::string(formats::fault_text(loaded.fault)));
  }
  bool failed = is_error(loaded.message);
  if (options.frame >= 0 && !failed && !take_frame(input, options.frame, loaded, store, report)) {
    return false;
  }
  // --fit for a picture its reader loaded whole: the same exact average, after the load.
  bool reduced = loaded.reduced();
  if (options.fit_width > 0 && store.has_picture()) {
    const formats::StoredSize fit =
        formats::fit_within(store.width, store.height, options.fit_width, options.fit_height);
    if (fit.reduced &&
        img::resize_picture(store, fit.width, fit.height, t.resize) == platform::Status::kNone) {
      reduced = true;
    }
  }
  // A load that failed but left a picture (cut to the store, or cut short) is saved all
  // the same under another name, as the window's Save as would; never over the file it is
  // less than (nor is a reduced picture). A load that left nothing writes nothing.
  if (failed && !store.has_picture()) return false;
  platform::FileIdentity target;
  if ((!loaded.whole() || reduced) && platform::file_identity(output, target) &&
      target.same_file(read)) {
    report.say(platform::Status::kFileNotSaved);
    return false;
  }

  // A refused step (a resize beyond the store) leaves the picture as it was; the run goes on.
  convert::StepContext context{store, t.resize, false, {}, {}};
  if (loaded.whole() && !reduced) {
    // The file stores the picture as it was before the upright turn.
    const img::Turn upright = img::orientation_turn(loaded.turned);
    const bool sideways = upright.swaps_sides();
    context.lineage = img::file_lineage(0, sideways ? store.height : store.width,
                                        sideways ? store.width : store.height, upright);
  }
  for (const convert::Step& step : options.steps) {
    const platform::Status m = step.apply(context);
    if (m != platform::Status::kNone) report.say(m);
    if (!context.note.empty()) report.add(std::exchange(context.note, std::string()));
    failed = failed || is_error(m);
  }
  failed = failed || context.failed;

  // An 8-bit file takes its colour table from the palette, as the window's save does.
  if (options.depth == 8 && !options.colours.use_palette) {
    report.say(platform::Status::kNotPalettized);
    return false;
  }

  // The colour stages, from the working image into the processed image, as in the window.
  const img::ColourSettings& colours = options.colours;
  auto palette = std::make_unique<img::PaletteList>();
  img::Multipalette multipalette;
  if ((colours.use_palette && !palette->ok()) ||
      (colours.multipalette &&
       !multipalette.reserve(std::max(store.width, 1), std::max(store.height, 1)))) {
    report.add("veldran-convert: cannot allocate the palette stage's working memory");
    return false;
  }
  if (img::shows_processed(colours)) img::run_pipeline(store, colours, *palette, multipalette);
  img::ConstPicture picture =
      img::shows_processed(colours) ? store.processed_picture() : store.working_picture();
  const img::ZonedPalettes zones = multipalette.result();
  formats::SaveExtras extras{.palette_keys = palette->keys(),
                             .pal_size = colours.pal_size,
                             .zones = colours.multipalette ? &zones : nullptr,
                             .row_buffer = store.row_buffer(),
                             .encode = options.encode,
                             .exif = options.strip ? std::span<const std::uint8_t>() : loaded.exif,
                             .upright = loaded.turned != 1};
  // A format of at most 256 colours takes the picture palettised, as the window's save does.
  if (formats::needs_palette(output) && !colours.use_palette) {
    img::run_pipeline_to_palette(store, colours, *palette);
    picture = store.processed_picture();
    extras.palette_keys = palette->keys();
    extras.pal_size = 256;
    extras.zones = nullptr;
  }
  // Only exact moves since the load, and the file unchanged: its coded blocks may be moved.
  std::optional<platform::MappedFile> file;
  if (context.lineage.exact && !img::shows_processed(colours)) {
    file.emplace(input);
    if (file->ok() && file->identity() == read) extras.source = {&*file, context.lineage};
  }
  const platform::Status saved = formats::save_picture(output, options.depth, picture, extras);
  report.say(saved);
  if (saved == platform::Status::kFileSavedReencoded) {
    report.add(
        "the turn, flip or crop cannot move this JPEG's blocks exactly (edge blocks, or a "
        "crop off the block grid): encoded again at the quality chosen");
  }
  return !failed && !is_error(saved);
}

// With an output folder each picture goes there under its own file name; each file's lines
// follow its name, and one that fails does not stop the rest.
int run(const convert::Options& options) {
  Tools tools;
  tools.jpeg->set_upright(options.upright);
  if (!options.to_folder) {
    Report report;
    const bool ok = convert_one(options, options.inputs[0], options.output, tools, report);
    report.print("");
    return ok ? 0 : 1;
  }
  bool failed = false;
  for (const std::string& input : options.inputs) {
    const std::size_t slash = input.rfind('/');
    const std::string name = input.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string output = options.output + (options.output.ends_with('/') ? "" : "/") +
                               formats::name_for_writing(name);
    Report report;
    failed = !convert_one(options, input, output, tools, report) || failed;
    report.print(input);
  }
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  convert::Options options;
  std::string error;
  if (!convert::parse_options(argc, argv, options, error)) {
    std::fprintf(stderr, "veldran-convert: %s\n%s", error.c_str(), convert::usage_text().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(convert::usage_text().c_str(), stdout);
    return 0;
  }
  return run(options);
}
