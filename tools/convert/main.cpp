// veldran-convert: loads a picture of any format the format table reads and saves it in the
// format the output name picks, printing the program's own messages on stderr.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/loader.h"
#include "formats/save.h"
#include "image/multipalette.h"
#include "image/palette.h"
#include "image/pipeline.h"
#include "options.h"
#include "platform/status.h"

namespace {

void say(platform::Status m) {
  const std::string_view text = platform::message_trimmed(m);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

bool is_error(platform::Status m) {
  return m != platform::Status::kNone && m != platform::Status::kFileLoaded &&
         m != platform::Status::kFileSaved;
}

int run(const convert::Options& options) {
  img::ImageStore store;
  std::string error;
  if (!store.allocate(options.max_width, options.max_height, error)) {
    std::fprintf(stderr, "veldran-convert: %s\n", error.c_str());
    return 1;
  }
  img::ResizeWorkspace resize;
  if (!resize.reserve(store.maxh)) {
    std::fprintf(stderr, "veldran-convert: cannot allocate the resize's working memory\n");
    return 1;
  }
  auto jpeg = std::make_unique<formats::JpegDecoder>();
  jpeg->set_upright(options.upright);
  platform::FileIdentity read;
  const formats::LoadResult loaded = formats::load_picture(options.input, store, *jpeg, &read);
  say(loaded.message);
  if (loaded.fault != formats::LoadFault::kNone) {  // which check refused the file
    const std::string_view why = formats::fault_text(loaded.fault);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(why.size()), why.data());
  }
  bool failed = is_error(loaded.message);
  // A load that failed but left a picture (cut to the store, or cut short) is saved all
  // the same under another name, as the window's Save as would; never over the file it is
  // less than. A load that left nothing writes nothing.
  if (failed && !store.has_picture()) return 1;
  platform::FileIdentity target;
  if (!loaded.whole() && platform::file_identity(options.output, target) &&
      target.same_file(read)) {
    say(platform::Status::kFileNotSaved);
    return 1;
  }

  // A refused step (a resize beyond the store) leaves the picture as it was; the run goes on.
  convert::StepContext context{store, resize};
  for (const convert::Step& step : options.steps) {
    const platform::Status m = step.apply(context);
    if (m != platform::Status::kNone) say(m);
    failed = failed || is_error(m);
  }
  failed = failed || context.failed;

  // An 8-bit file takes its colour table from the palette, as the window's save does.
  if (options.depth == 8 && !options.colours.use_palette) {
    say(platform::Status::kNotPalettized);
    return 1;
  }

  // The colour stages, from the working image into the processed image, as in the window.
  const img::ColourSettings& colours = options.colours;
  auto palette = std::make_unique<img::PaletteList>();
  img::Multipalette multipalette;
  if ((colours.use_palette && !palette->ok()) ||
      (colours.multipalette &&
       !multipalette.reserve(std::max(store.width, 1), std::max(store.height, 1)))) {
    std::fprintf(stderr, "veldran-convert: cannot allocate the palette stage's working memory\n");
    return 1;
  }
  if (img::shows_processed(colours)) img::run_pipeline(store, colours, *palette, multipalette);
  const img::ConstPicture picture =
      img::shows_processed(colours) ? store.processed_picture() : store.working_picture();
  const img::ZonedPalettes zones = multipalette.result();
  const formats::SaveExtras extras{.palette_keys = palette->keys(),
                                   .pal_size = colours.pal_size,
                                   .zones = colours.multipalette ? &zones : nullptr,
                                   .row_buffer = store.row_buffer()};
  const platform::Status saved =
      formats::save_picture(options.output, options.depth, picture, extras);
  say(saved);
  failed = failed || is_error(saved);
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
