// Joins the App's state to the pure routines of formats/ and image/.
#include "core/operations.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "core/background.h"
#include "core/crop_tool.h"
#include "core/menu_table.h"
#include "core/prefetch.h"
#include "formats/format_table.h"
#include "formats/loader.h"
#include "formats/save.h"
#include "image/colour_settings.h"
#include "image/compose.h"
#include "image/flip.h"
#include "image/multipalette.h"
#include "image/palette.h"
#include "image/pipeline.h"
#include "image/present.h"
#include "image/resize.h"
#include "image/rotate.h"
#include "image/view.h"
#include "image/view_controls.h"
#include "platform/keys.h"

namespace core {

// The option bits and value slots the colour stages read, as the menus hold them.
struct ColourMenu {
  static constexpr std::array kOptions = {
      option::kAdjustColor,  option::kAdjustDepth, option::kUsePalette, option::kMultipalette,
      option::kIntensityBit, option::kGreyscale,   option::kDithering,  option::kFloydSteinberg};
  static constexpr std::array kSlots = {slot::kContrast,    slot::kBrightness, slot::kRedAdd,
                                        slot::kGreenAdd,    slot::kBlueAdd,    slot::kRedLevels,
                                        slot::kGreenLevels, slot::kBlueLevels, slot::kPalSize,
                                        slot::kPalettes,    slot::kZoneWidth,  slot::kZoneHeight};
  std::uint32_t options = 0;
  std::array<std::int32_t, kSlots.size()> values{};

  static ColourMenu of(const Menus& m) {
    ColourMenu c;
    for (const int bit : kOptions) c.options |= m.option_flags & (1u << bit);
    for (std::size_t i = 0; i < kSlots.size(); ++i) c.values[i] = m.integer(kSlots[i]);
    return c;
  }
  void put(Menus& m) const {
    for (const int bit : kOptions)
      m.option_flags = (m.option_flags & ~(1u << bit)) | (options & (1u << bit));
    for (std::size_t i = 0; i < kSlots.size(); ++i) m.integer(kSlots[i]) = values[i];
  }
  bool operator==(const ColourMenu&) const = default;
};

// A rebuild of the processed image going on on the worker: it writes into the spare plane,
// which takes the processed image's place when it ends.
struct Rebuild {
  img::BigBuffer spare;
  ColourMenu running;                 // the settings it was started with
  std::optional<ColourMenu> applied;  // those the processed image was last built with
  std::int32_t palette_count = -1;
};

// A resize or a rotation going on on the worker: on a copy of the picture in a store of its
// own, whose working image takes the picture's place when it ends (an Esc leaves the
// picture and its undo history untouched).
struct Reshape {
  img::ImageStore store;  // planes allocated at the first use and kept
  bool rotation = false;
  float angle = 0.0f;
  std::int32_t new_w = 0, new_h = 0;
};

enum class Job : std::uint8_t { kNone, kRebuild, kReshape, kLoad };

// Tables and scratch that live as long as the App: the JPEG decoder (with its basis table,
// built once), the compose's and the resize's workspaces, the palette list, the multipalette
// stage, the workers that prepare the next picture and the one before, and the rebuild on
// its worker (last, so that it ends before the stages it uses go).
struct Engines {
  formats::JpegDecoder jpeg;
  Prefetcher prefetch;       // in the browsing direction
  Prefetcher prefetch_back;  // the other way, when memory and a second core allow
  // Which of the two start is settled at start-up; they start when first asked for a
  // picture, after the first one is on screen.
  bool start_prefetch = false;
  bool start_prefetch_back = false;
  img::ComposeWorkspace compose;
  img::ResizeWorkspace resize;
  img::PaletteList palette;
  img::Multipalette multipalette;
  Rebuild rebuild;
  Reshape reshape;
  Job job = Job::kNone;
  Background worker;  // last: it stops before what it writes goes
};

namespace {

// Starts the workers that prepare pictures, as settled at start-up, the first time one is
// asked for: they load as the store does.
void start_prefetchers(App& app) {
  Engines& e = *app.engines;
  const img::ImageStore& s = app.store;
  const bool upright = app.settings.orie != 0;
  if (e.start_prefetch) {
    e.start_prefetch = false;
    e.prefetch.start(s.maxh, s.maxv, upright, s.reduce_large, s.manage_colour);
  }
  if (e.start_prefetch_back) {
    e.start_prefetch_back = false;
    e.prefetch_back.start(s.maxh, s.maxv, upright, s.reduce_large, s.manage_colour, true);
  }
}

}  // namespace

App::App(platform::Screen& s) : screen(s), engines(std::make_unique<Engines>()) {}
App::~App() = default;

void prepare_decoder(App& app) {
  app.engines->jpeg.set_upright(app.settings.orie != 0);
}

bool prepare_engines(App& app, std::string& error) {
  const std::int32_t span = std::max(app.store.maxh, app.screen_record.width);
  if (!app.engines->compose.reserve(app.store.maxh, span) ||
      !app.engines->resize.reserve(app.store.maxh) || !app.engines->palette.ok() ||
      !app.engines->multipalette.reserve(app.store.maxh, app.store.maxv)) {
    error = "cannot allocate the working memory of the view, the resize and the palette stage";
    return false;
  }
  // The prepared picture and its readers' scratch take two more planes beside the store's
  // two and undo's two; it is left out when the six do not fit in the machine's memory. The
  // picture the other way takes two more again, and a second core so that it never slows
  // the first.
  const std::uint64_t memory = img::physical_memory_bytes();
  const std::uint64_t two_planes = History::bytes_for(app.store.maxh, app.store.maxv);
  Engines& e = *app.engines;
  e.start_prefetch = memory == 0 || 3 * two_planes <= memory;
  e.start_prefetch_back = e.start_prefetch && (memory == 0 || 4 * two_planes <= memory) &&
                          std::thread::hardware_concurrency() >= 2;
  return true;
}

img::ColourSettings colour_settings(const App& app) {
  const Menus& m = app.menus;
  img::ColourSettings s;
  s.adjust_color = m.option(option::kAdjustColor);
  s.adjust_depth = m.option(option::kAdjustDepth);
  s.use_palette = m.option(option::kUsePalette);
  s.multipalette = m.option(option::kMultipalette);
  s.intensity_bit = m.option(option::kIntensityBit);
  s.greyscale = m.option(option::kGreyscale);
  // Floyd/steinb chooses the kind of dithering; with Dithering off it does nothing.
  if (m.option(option::kDithering)) {
    s.dithering = m.option(option::kFloydSteinberg) ? img::Dithering::kFloydSteinberg
                                                    : img::Dithering::kOrdered;
  }
  s.contrast = m.integer(slot::kContrast);
  s.brightness = m.integer(slot::kBrightness);
  s.red_add = m.integer(slot::kRedAdd);
  s.green_add = m.integer(slot::kGreenAdd);
  s.blue_add = m.integer(slot::kBlueAdd);
  s.red_levels = m.integer(slot::kRedLevels);
  s.green_levels = m.integer(slot::kGreenLevels);
  s.blue_levels = m.integer(slot::kBlueLevels);
  s.pal_size = m.integer(slot::kPalSize);
  s.palettes = m.integer(slot::kPalettes);
  s.zone_width = m.integer(slot::kZoneWidth);
  s.zone_height = m.integer(slot::kZoneHeight);
  return s;
}

namespace {

// The picture the view shows and saves: the processed image when any stage is on.
img::ConstPicture shown_picture(const App& app) {
  return img::shows_processed(colour_settings(app)) ? app.store.processed_picture()
                                                    : app.store.working_picture();
}

void request_redraw(App& app, img::Redraw redraw) {
  app.frame.redraw_request = img::combine_redraw(app.frame.redraw_request, redraw);
}

// "(1:k)": how many times smaller than the file's picture the stored one is, by its longer
// side, to two decimals where it is not whole.
std::string reduction_note(std::int32_t file_w, std::int32_t file_h, std::int32_t w,
                           std::int32_t h) {
  const double k = static_cast<double>(std::max(file_w, file_h)) / std::max({w, h, 1});
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", k);
  std::string note = text;
  while (note.back() == '0') note.pop_back();
  if (note.back() == '.') note.pop_back();
  return "(1:" + note + ")";
}

// What a load leaves: the status, the names, and whether the picture is the whole file.
void take_load_result(App& app, const formats::LoadResult& r, const platform::FileIdentity& read) {
  app.frame.neighbour_request = true;
  app.set_status(r.message);
  // Browsing goes on from a file that failed too; only names that are not pictures (passed
  // over by the browsing keys) leave the position where it was.
  if (r.message != platform::Status::kUnrecognizedFile) app.browse_name = app.requested_name;
  if (r.name_taken) app.current_name = app.requested_name;
  if (!r.name_taken && !r.picture_touched) return;  // the picture stays as it was
  app.history.clear();  // another picture, or what is left of one: its edits start afresh
  // The second plane holds what a reader decoding beside the picture left there (the picture
  // before) or a photograph as stored before its upright turn: its pages go back, and the
  // colour stages write it afresh when they are on.
  app.store.processed_memory.discard();
  drop_crop_selection(app);
  app.partial_picture = !r.whole();
  app.title_note =
      r.reduced() ? reduction_note(r.file_width, r.file_height, app.store.width, app.store.height)
                  : std::string();
  app.partial_source.reset();
  if (!r.whole()) app.partial_source = read;
  PictureSource& source = app.source;
  ++source.count;
  source.path = app.requested_name;
  source.identity = read;
  source.exif = r.exif;
  source.upright = r.turned != 1;
  app.lineage = {};
  if (r.whole()) {
    // The file stores the picture as it was before the upright turn.
    const img::Turn upright = img::orientation_turn(r.turned);
    const bool sideways = upright.swaps_sides();
    app.lineage = img::file_lineage(source.count, sideways ? app.store.height : app.store.width,
                                    sideways ? app.store.width : app.store.height, upright);
  }
  start_animation(app, r);
}

}  // namespace

void load_requested_picture(App& app) {
  platform::FileIdentity read;
  const formats::LoadResult r = read_requested_picture(app, read);
  take_load_result(app, r, read);
}

formats::LoadResult read_requested_picture(App& app, platform::FileIdentity& read) {
  return formats::load_picture(app.requested_name, app.store, app.engines->jpeg, &read);
}

void take_requested_picture(App& app, const formats::LoadResult& r,
                            const platform::FileIdentity& read) {
  take_load_result(app, r, read);
}

namespace {

// Whether the load of the requested name may take long enough to go on beside the window:
// the format table says from what size on. It is then prepared by the worker of the browsing
// direction and taken when done (finish_work); a load that fails there, or a file that
// changed meanwhile, is loaded again in place, so the result is a load's own.
bool start_long_load(App& app) {
  Engines& e = *app.engines;
  if (!app.background_work || app.frame.interaction_mode != InteractionMode::kNormal) {
    return false;
  }
  start_prefetchers(app);
  if (!e.prefetch.running()) return false;
  const platform::MappedFile file(app.requested_name);
  if (!file.ok()) return false;
  const formats::Format* format = formats::format_of(file.bytes());
  formats::HeaderSize size;
  if (format == nullptr || !format->measure(file.bytes(), size) ||
      !formats::long_load(*format, size)) {
    return false;
  }
  e.prefetch.request_file(app.requested_name, e.jpeg.tables());
  e.job = Job::kLoad;
  // The status line says "Working, Esc stops" meanwhile; a recognised file is no longer
  // "unrecognized", which ends the walk of F3 and F4 here.
  app.set_status(platform::Status::kNone);
  return true;
}

void finish_load(App& app) {
  Engines& e = *app.engines;
  platform::FileIdentity read;
  const std::optional<formats::LoadResult> r =
      e.prefetch.take_file(app.requested_name, app.store, e.jpeg, read);
  if (r) {
    take_load_result(app, *r, read);
  } else {
    load_requested_picture(app);
  }
  app.frame.reprocess_request = true;
}

}  // namespace

void open_requested_picture(App& app) {
  if (!start_long_load(app)) load_requested_picture(app);
}

void load_browsed_picture(App& app) {
  Engines& e = *app.engines;
  // Each worker answers only for the step it prepared.
  platform::FileIdentity read;
  std::optional<formats::LoadResult> prepared = e.prefetch.take(
      app.browse_name, app.browsing_forward, app.requested_name, app.store, e.jpeg, read);
  if (!prepared) {
    prepared = e.prefetch_back.take(app.browse_name, app.browsing_forward, app.requested_name,
                                    app.store, e.jpeg, read);
  }
  if (prepared) {
    take_load_result(app, *prepared, read);
  } else {
    open_requested_picture(app);
  }
}

void prepare_neighbour(App& app) {
  Engines& e = *app.engines;
  start_prefetchers(app);
  // The pictures held, the one shown and those prepared, take at most 64 MiB of pixels
  // together: with a 12 MP photograph shown nothing is prepared, and the program stays within
  // about the memory a viewer that prepares nothing takes; with pictures of up to 4 MP both
  // neighbours are. Of what the picture shown leaves, the browsing direction has two thirds.
  // Once F3 or F4 has been pressed, a picture whose load takes long (see the format table) is
  // prepared in the browsing direction whatever its size: stepping through large pictures of
  // such a format then costs a plane more, and no wait.
  constexpr std::int64_t kPicturesHeld = std::int64_t{64} << 20;
  const std::int64_t shown = std::int64_t{app.store.width} * app.store.height *
                             static_cast<std::int64_t>(sizeof(img::Pixel));
  const std::int64_t room = std::max<std::int64_t>(0, kPicturesHeld - shown);
  e.prefetch.request(app.browse_name, app.browsing_forward, e.jpeg.tables(), room / 3 * 2,
                     app.browsed);
  e.prefetch_back.request(app.browse_name, !app.browsing_forward, e.jpeg.tables(), room / 3);
}

namespace {

void keep_palettes(Engines& e, const img::ColourSettings& s) {
  if (!s.use_palette) return;
  if (s.multipalette) {
    e.multipalette.keep_result();
  } else {
    e.palette.keep_result();
  }
}

void restore_palettes(Engines& e, const img::ColourSettings& s) {
  if (!s.use_palette) return;
  if (s.multipalette) {
    e.multipalette.restore_result();
  } else {
    e.palette.restore_result();
  }
}

void take_palette_count(App& app, std::int32_t palette_count) {
  if (palette_count >= 0) app.menus.integer(slot::kPalCount) = palette_count;
}

// The rebuild on its worker; false when the spare plane cannot be had.
bool start_rebuild(App& app, const img::ColourSettings& settings) {
  Engines& e = *app.engines;
  Rebuild& r = e.rebuild;
  const std::size_t plane_bytes = sizeof(img::Pixel) * static_cast<std::size_t>(app.store.maxh) *
                                  static_cast<std::size_t>(app.store.maxv);
  if (r.spare.size() != plane_bytes && !r.spare.allocate(plane_bytes)) return false;
  keep_palettes(e, settings);
  r.running = ColourMenu::of(app.menus);
  r.palette_count = -1;
  const img::Plane out{static_cast<img::Pixel*>(r.spare.data()), app.store.maxh};
  e.job = Job::kRebuild;
  e.worker.start([&app, &e, out, settings](img::Progress& progress) {
    e.rebuild.palette_count =
        img::run_pipeline(app.store, out, settings, e.palette, e.multipalette, &progress);
  });
  return true;
}

}  // namespace

void run_pipeline(App& app) {
  const img::ColourSettings settings = colour_settings(app);
  Engines& e = *app.engines;
  // With every stage off the view and the saves read the working image itself: no copy.
  if (!img::shows_processed(settings)) {
    e.rebuild.applied = ColourMenu::of(app.menus);
    return;
  }
  if (app.background_work && app.frame.interaction_mode == InteractionMode::kNormal &&
      start_rebuild(app, settings)) {
    if (app.work_grace_ms >= 0 && e.worker.wait(app.work_grace_ms)) finish_work(app);
    return;
  }
  take_palette_count(app, img::run_pipeline(app.store, settings, e.palette, e.multipalette));
  e.rebuild.applied = ColourMenu::of(app.menus);
}

bool work_running(const App& app) {
  return app.engines->worker.running() || app.engines->job == Job::kLoad;
}

std::int32_t work_permille(const App& app) {
  if (app.engines->job == Job::kLoad) return -1;
  return app.engines->worker.permille();
}

namespace {

void finish_rebuild(App& app) {
  Rebuild& r = app.engines->rebuild;
  std::swap(app.store.processed_memory, r.spare);
  take_palette_count(app, r.palette_count);
  r.applied = r.running;
  request_redraw(app, img::Redraw::kFull);
}

void cancel_rebuild(App& app) {
  Engines& e = *app.engines;
  Rebuild& r = e.rebuild;
  restore_palettes(e, colour_settings(app));
  if (r.applied && *r.applied != r.running) {
    // The settings changed and the working image did not: the processed image is theirs.
    r.applied->put(app.menus);
    return;
  }
  // The working image changed: it is shown without the palette stage, the long one.
  app.menus.option_flags &= ~(1u << option::kUsePalette);
  const bool keep_background = app.background_work;
  app.background_work = false;
  run_pipeline(app);
  app.background_work = keep_background;
}

// What a resize or a rotation by `quarter_turns` (0 for one that resamples) leaves: the
// lineage, no selection, and the stages to run again.
void after_reshape(App& app, int quarter_turns) {
  if (quarter_turns > 0) {
    img::note_turn(app.lineage, img::quarter_turns(quarter_turns));
  } else {
    app.lineage.exact = false;  // resampled
  }
  drop_crop_selection(app);
  app.frame.reprocess_request = true;
}

// The resize or rotation done on the copy becomes the picture, as if done in place.
void finish_reshape(App& app) {
  Reshape& r = app.engines->reshape;
  app.history.before_change(app.store, app.view, app.lineage);
  const int quarter_turns =
      r.rotation ? img::plan_rotation(app.store.width, app.store.height, r.angle).quarter_turns : 0;
  std::swap(app.store.working_memory, r.store.working_memory);
  app.store.width = r.store.width;
  app.store.height = r.store.height;
  after_reshape(app, quarter_turns);
  if (r.rotation && app.option(option::kAutomatic)) fit_to_screen(app);
}

// Starts a resize (rotation false) or rotation that the store has room for on the worker;
// false when it is to be done in place (no background work, or no memory for the copy).
bool start_reshape(App& app, bool rotation) {
  Engines& e = *app.engines;
  if (!app.background_work || app.frame.interaction_mode != InteractionMode::kNormal) return false;
  Reshape& r = e.reshape;
  img::ImageStore& copy = r.store;
  if (copy.maxh != app.store.maxh || copy.maxv != app.store.maxv) {
    std::string error;
    if (!copy.allocate(app.store.maxh, app.store.maxv, error)) {
      copy.maxh = copy.maxv = 0;
      return false;
    }
  }
  copy.width = std::min(app.store.width, app.store.maxh);
  copy.height = std::min(app.store.height, app.store.maxv);
  for (std::int32_t y = 0; y < copy.height; ++y) {
    std::copy_n(app.store.working().row(y), copy.width, copy.working().row(y));
  }
  r.rotation = rotation;
  r.angle = app.menus.real(slot::kAngle);
  r.new_w = app.menus.integer(slot::kNewX);
  r.new_h = app.menus.integer(slot::kNewY);
  e.job = Job::kReshape;
  e.worker.start([&e](img::Progress& progress) {
    Reshape& job = e.reshape;
    if (job.rotation) {
      img::rotate_picture(job.store, job.angle, 0, true, &progress);
    } else {
      img::resize_picture(job.store, job.new_w, job.new_h, e.resize, &progress);
    }
  });
  if (app.work_grace_ms >= 0 && e.worker.wait(app.work_grace_ms)) finish_work(app);
  return true;
}

}  // namespace

bool finish_work(App& app) {
  Engines& e = *app.engines;
  if (e.job == Job::kLoad) {
    if (!e.prefetch.file_settled(app.requested_name)) return false;
    e.job = Job::kNone;
    finish_load(app);
    return true;
  }
  if (!e.worker.wait(0)) return false;
  if (e.job == Job::kRebuild) finish_rebuild(app);
  if (e.job == Job::kReshape) finish_reshape(app);
  e.job = Job::kNone;
  return true;
}

void cancel_work(App& app) {
  Engines& e = *app.engines;
  if (e.job == Job::kLoad) {
    // The worker's decode ends unseen; nothing of the App was touched.
    e.job = Job::kNone;
    app.set_status(platform::Status::kCanceled);
    request_redraw(app, img::Redraw::kFull);
    return;
  }
  if (!e.worker.running()) return;
  e.worker.stop();
  // After a load the picture is fitted and announced as after any load.
  if (app.status() != platform::Status::kFileLoaded) app.set_status(platform::Status::kCanceled);
  request_redraw(app, img::Redraw::kFull);
  if (e.job == Job::kRebuild) cancel_rebuild(app);
  e.job = Job::kNone;
}

void update_view(App& app) {
  const bool fit_first =
      app.option(core::option::kAutomatic) && app.status() == platform::Status::kFileLoaded;
  const img::Rect changed =
      img::view_update(app.view, app.frame.redraw_request, fit_first, shown_picture(app),
                       app.back_picture(), app.engines->compose, app.frame.redraw_part);
  app.frame.back_change = img::unite(app.frame.back_change, changed);
  app.menus.integer(slot::kHOffset) = app.view.h_offset;
  app.menus.integer(slot::kVOffset) = app.view.v_offset;
  // The mouse zooms from the previous scaling and aspect; a fit after a load replaced them,
  // so a right press without moving must find the fitted ones, not the last picture's.
  if (fit_first) {
    app.previous_scaling = app.view.scaling;
    app.previous_aspect = app.view.aspect;
  }
}

void present_back_buffer(App& app) {
  platform::Screen& screen = app.screen;
  const std::int32_t width = app.screen_record.width, height = app.screen_record.height;
  const img::Rect c = app.frame.back_change;
  if (c.y0 <= 0 && c.y1 >= height - 1) {
    img::present(app.back_buffer.data(), screen.framebuffer(),
                 static_cast<std::int64_t>(app.back_buffer.size()), app.screen_record.depth);
  } else {
    // The rows the back buffer changed in, and those the screen drew over since the last
    // present (the menus, the status line): the others show the back buffer already.
    const int size = img::bytes_per_pixel(app.screen_record.depth);
    for (std::int32_t y = 0; y < height; ++y) {
      if ((y < c.y0 || y > c.y1) && !screen.drawn_row(y)) continue;
      auto* out = static_cast<std::uint8_t*>(screen.framebuffer_rows(y, y)) +
                  static_cast<std::int64_t>(y) * width * size;
      img::present(app.back_buffer.data() + static_cast<std::int64_t>(y) * width, out, width,
                   app.screen_record.depth);
    }
  }
  screen.forget_drawn_rows();
  app.frame.back_change = {};
}

bool names_partial_source(const App& app, const std::string& name) {
  platform::FileIdentity target;
  return app.partial_source && platform::file_identity(name, target) &&
         target.same_file(*app.partial_source);
}

namespace {

// The lossy writers' settings from the settings file.
formats::EncodeSettings encode_settings(const Settings& s) {
  formats::EncodeSettings e;
  e.quality = std::clamp(s.qual, 1, 100);
  e.subsampling = s.subs == 444   ? formats::Subsampling::k444
                  : s.subs == 422 ? formats::Subsampling::k422
                                  : formats::Subsampling::k420;
  e.lossless = s.loss != 0;
  return e;
}

}  // namespace

void save_picture(App& app, int depth) {
  if (app.partial_picture || names_partial_source(app, app.current_name)) {
    app.set_status(platform::Status::kFileNotSaved);
    return;
  }
  const img::ColourSettings colours = colour_settings(app);
  // With Multipalette on, the processed image holds the multipalette stage's result.
  const img::ZonedPalettes zones = app.engines->multipalette.result();
  const bool zoned = app.option(option::kMultipalette) && app.option(option::kUsePalette);
  formats::SaveOutcome outcome;
  formats::SaveExtras extras{.palette_keys = app.engines->palette.keys(),
                             .pal_size = app.menus.integer(slot::kPalSize),
                             .zones = zoned ? &zones : nullptr,
                             .row_buffer = app.store.row_buffer(),
                             .encode = encode_settings(app.settings),
                             .exif = app.source.exif,
                             .upright = app.source.upright,
                             .outcome = &outcome};
  img::ConstPicture picture = shown_picture(app);
  // A format of at most 256 colours takes the picture palettised: when the palette stage is
  // off, through a palette of 256 built in the processed image, which the view then rebuilds.
  if (formats::needs_palette(app.current_name) && !colours.use_palette) {
    img::run_pipeline_to_palette(app.store, colours, app.engines->palette);
    picture = app.store.processed_picture();
    extras.palette_keys = app.engines->palette.keys();
    extras.pal_size = 256;
    extras.zones = nullptr;
    app.frame.reprocess_request = true;
  }
  // While only exact moves changed the picture, its file (when unchanged since the load)
  // lets the writer move coded blocks instead of encoding the pixels.
  std::optional<platform::MappedFile> file;
  platform::FileIdentity target;
  const bool over_source =
      platform::file_identity(app.current_name, target) && target.same_file(app.source.identity);
  if (app.lineage.exact && app.lineage.source == app.source.count &&
      !img::shows_processed(colours) && !app.source.path.empty()) {
    file.emplace(app.source.path);
    if (file->ok() && file->identity() == app.source.identity) {
      extras.source = {&*file, app.lineage};
    }
  }
  app.set_status(formats::save_picture(app.current_name, depth, picture, extras));
  // Saved over its own file by moving its blocks: the new file is the picture as it now is,
  // and later moves start from it.
  if (outcome.moved_blocks && over_source &&
      platform::file_identity(app.current_name, app.source.identity)) {
    ++app.source.count;
    app.lineage = img::file_lineage(app.source.count, picture.width, picture.height, img::kNoTurn);
  }
}

void fit_to_screen(App& app) {
  if (img::fit_to_screen(app.view, app.store.width, app.store.height, app.screen_record.width,
                         app.screen_record.height)) {
    request_redraw(app, img::Redraw::kFull);
  }
}

void original_size(App& app) {
  img::original_size(app.view);
  request_redraw(app, img::Redraw::kFull);
}

void flip_x(App& app) {
  app.history.before_change(app.store, app.view, app.lineage);
  img::flip_x(app.store);
  img::note_turn(app.lineage, img::kMirrorX);
  drop_crop_selection(app);
  app.frame.reprocess_request = true;
}

void flip_y(App& app) {
  app.history.before_change(app.store, app.view, app.lineage);
  img::flip_y(app.store);
  img::note_turn(app.lineage, img::kMirrorY);
  drop_crop_selection(app);
  app.frame.reprocess_request = true;
}

bool resize_picture(App& app) {
  const std::int32_t new_w = app.menus.integer(slot::kNewX);
  const std::int32_t new_h = app.menus.integer(slot::kNewY);
  if (new_w >= 1 && new_h >= 1 && new_w <= app.store.maxh && new_h <= app.store.maxv &&
      new_w <= app.engines->resize.columns() && start_reshape(app, false)) {
    return true;
  }
  app.history.before_change(app.store, app.view, app.lineage);
  const platform::Status m =
      img::resize_picture(app.store, app.menus.integer(slot::kNewX), app.menus.integer(slot::kNewY),
                          app.engines->resize);
  if (m != platform::Status::kNone) {
    app.history.change_refused();
    app.set_status(m);
    return false;
  }
  app.lineage.exact = false;
  drop_crop_selection(app);
  app.frame.reprocess_request = true;
  return true;
}

bool rotate_picture(App& app) {
  const std::int32_t w = app.store.width, h = app.store.height;
  const float angle = app.menus.real(slot::kAngle);
  const img::RotationPlan plan = img::plan_rotation(w, h, angle);
  const int quarter_turns = plan.quarter_turns;
  if (!app.store.has_picture() || quarter_turns == 0) return false;
  if (w <= app.store.maxh && h <= app.store.maxv && plan.width <= app.store.maxh &&
      plan.height <= app.store.maxv && start_reshape(app, true)) {
    return true;
  }
  app.history.before_change(app.store, app.view, app.lineage);
  const platform::Status m = img::rotate_picture(app.store, angle);
  if (m != platform::Status::kNone) {
    app.history.change_refused();
    app.set_status(m);
    return false;
  }
  after_reshape(app, quarter_turns);
  if (app.option(option::kAutomatic)) fit_to_screen(app);
  return true;
}

namespace {

// After undo or redo: the view the state was kept with when the picture keeps its size,
// otherwise the automatic fit, as after a load.
bool step_history(App& app, bool forward) {
  const std::int32_t w = app.store.width, h = app.store.height;
  img::ViewState view = app.view;
  const bool moved = forward ? app.history.redo(app.store, view, &app.lineage)
                             : app.history.undo(app.store, view, &app.lineage);
  if (!moved) return false;
  drop_crop_selection(app);
  if (app.store.width == w && app.store.height == h) {
    app.view = view;
  } else if (app.option(option::kAutomatic)) {
    fit_to_screen(app);
  }
  request_redraw(app, img::Redraw::kFull);
  app.frame.reprocess_request = true;
  return true;
}

}  // namespace

bool undo(App& app) {
  return step_history(app, false);
}

bool redo(App& app) {
  return step_history(app, true);
}

bool view_key(App& app, int scan_code) {
  const bool shift = app.screen.is_held(platform::scan::kLeftShift) ||
                     app.screen.is_held(platform::scan::kRightShift);
  const img::Redraw redraw = img::view_key(app.view, scan_code, shift);
  if (redraw == img::Redraw::kNone) return false;
  request_redraw(app, redraw);
  return true;
}

void mouse_view(App& app) {
  if (app.option(core::option::kLockView)) return;
  const MouseState& m = app.mouse;
  const img::Redraw redraw =
      img::mouse_view(app.view, m.buttons, m.x - m.drag_origin_x, m.y - m.drag_origin_y,
                      app.previous_scaling, app.previous_aspect, app.screen_record.width);
  request_redraw(app, redraw);
}

}  // namespace core
