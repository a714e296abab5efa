#include "app/main_loop.h"

#include "core/animation_player.h"
#include "core/crop_tool.h"
#include "core/mouse.h"
#include "core/operations.h"
#include "menu/render.h"
#include "platform/keys.h"

namespace veldran {

using core::App;
using core::FrameState;
using core::MouseState;
using menu::PassEnd;

namespace {

// With `working`, the picture as it was with the background rebuild's progress in place of
// the status message, which waits for the picture the rebuild ends with.
void present(App& app, bool working = false) {
  core::Menus& menus = app.menus;
  menus.integer(core::slot::kWidth) = app.store.width;
  menus.integer(core::slot::kHeight) = app.store.height;
  menus.real(core::slot::kAspect) = app.view.aspect;
  menus.real(core::slot::kScaling) = app.view.scaling;
  app.screen.lock();
  present_back_buffer(app);
  core::draw_crop_frame(app);
  if (!menus.state.menus_hidden) {
    menu::prepare_menus(app);
    menu::draw_menus(app);
    if (!working) menu::draw_status_line(app);
    menu::draw_crop_size(app);
  }
  if (working) menu::draw_work_progress(app, core::work_permille(app));
  app.screen.unlock();
  if (working) return;
  menus.state.status_message = platform::Status::kNone;
  app.frame.present_request = false;
  const std::string title =
      app.title_note.empty() ? app.current_name : app.current_name + " " + app.title_note;
  if (app.shown_title != title) {
    app.shown_title = title;
    app.screen.set_title(title);
  }
}

void show_reminder(App& app) {
  static constexpr const char* kLines[12] = {
      " F1 (this reminder)",
      " F2 fit-to-screen",
      " F3 previous file",
      " F4 next file",
      "",
      " F11 hide menus",
      " ALT access menu bar",
      " arrows navigate menus or",
      "  scroll image",
      " TAB cycle active menu",
      " PGUP/PGDN/HOME/END",
      "  pixel aspect/zoom",
  };
  platform::Screen& s = app.screen;
  using core::Colour;
  s.set_colours(app.colour(Colour::kBlack), app.colour(Colour::kDarkGrey));
  s.locate(5, 6);
  s.print(std::string(28, ' '));
  for (int row = 6; row <= 17; ++row) {
    s.locate(row, 6);
    s.print(" ");
    s.locate(row, 33);
    s.print(" ");
  }
  s.locate(18, 6);
  s.print(std::string(28, ' '));
  s.set_colours(app.colour(Colour::kBlack), app.colour(Colour::kGrey));
  for (int i = 0; i < 12; ++i) {
    std::string text = kLines[i];
    text.resize(26, ' ');
    s.locate(6 + i, 7);
    s.print(text);
  }
  s.pause(-1);
  (void)s.read_key();
  app.frame.present_request = true;
}

// Every benchmark pass reloads, reprocesses and recomposes; a key or a right press ends it.
void benchmark_step(App& app) {
  app.frame.redraw_request = img::Redraw::kFull;
  if (app.screen.timer() > app.frame.benchmark_start + 4.0) {
    app.frame.benchmark_start = app.screen.timer();
    app.frame.frame_counter = 0.0;
  }
  if (app.mouse.right_press || !app.keystroke.empty()) {
    app.frame.interaction_mode = core::InteractionMode::kNormal;
  }
  app.requested_name = app.current_name;
  load_requested_picture(app);
  app.frame.reprocess_request = true;
}

void end_of_pass(App& app) {
  MouseState& m = app.mouse;
  m.drag_origin_x = m.x;
  m.drag_origin_y = m.y;
  m.raw_drag_origin_x = m.raw_x;
  m.raw_drag_origin_y = m.raw_y;
  app.previous_scaling = app.view.scaling;
  app.previous_aspect = app.view.aspect;
}

// While the processed image is rebuilt in the background: the progress is shown every tenth
// of a second; Esc stops the rebuild, a close request stops it and ends; other input waits
// for nothing and is dropped.
PassEnd work_pass(App& app) {
  constexpr int kProgressMs = 100;
  if (core::finish_work(app)) return PassEnd::kNextPass;
  present(app, true);
  app.screen.pause(kProgressMs);
  const std::string key = app.screen.read_key();
  if (key.size() == 1 && key[0] == platform::kEscape) {
    core::cancel_work(app);
  } else if (platform::is_extended(key, platform::scan::kClose)) {
    return PassEnd::kQuit;
  }
  return PassEnd::kNextPass;
}

bool mouse_unchanged(const MouseState& m) {
  return m.x == m.previous_x && m.y == m.previous_y && m.buttons == m.previous_buttons &&
         m.wheel == m.previous_wheel;
}

}  // namespace

PassEnd run_pass(App& app) {
  FrameState& f = app.frame;
  if (core::work_running(app)) return work_pass(app);
  f.no_picture = !app.store.has_picture();
  if (f.reprocess_request) {
    // An animation's frame that changed part of the picture, and nothing else: the view
    // composes that part again when it shows the working image itself.
    const bool part = core::take_frame_change(app, f.redraw_part) &&
                      f.redraw_request == img::Redraw::kNone &&
                      !img::shows_processed(core::colour_settings(app));
    run_pipeline(app);
    f.reprocess_request = false;
    f.redraw_request = part ? img::Redraw::kPart : img::Redraw::kFull;
    if (core::work_running(app)) return PassEnd::kNextPass;
  }
  if (f.redraw_request != img::Redraw::kNone) {
    if (!f.no_picture) update_view(app);
    f.redraw_request = img::Redraw::kNone;
    f.present_request = true;
  }
  if (f.present_request) present(app);
  // Benchmark passes reload the same picture: nothing to prepare.
  if (f.neighbour_request && f.interaction_mode != core::InteractionMode::kBenchmark) {
    core::prepare_neighbour(app);
  }
  f.neighbour_request = false;

  for (;;) {
    // An animation's frame placed now is shown by the next pass, whatever input comes.
    const bool next_frame = core::advance_animation(app);
    poll_mouse(app);
    app.keystroke = app.screen.read_key();
    if (f.interaction_mode == core::InteractionMode::kBenchmark) {
      benchmark_step(app);
      return PassEnd::kNextPass;
    }
    menu::alt_check(app);
    if (f.present_request) return PassEnd::kNextPass;
    if (app.keystroke.empty() && mouse_unchanged(app.mouse)) {
      // A file dropped onto the window opens as an answer to Open would.
      std::string dropped = app.screen.take_dropped_file();
      if (!dropped.empty()) {
        app.requested_name = std::move(dropped);
        core::open_requested_picture(app);
        f.reprocess_request = true;
        return PassEnd::kNextPass;
      }
      if (next_frame) return PassEnd::kNextPass;
      app.screen.wait_at_most(core::animation_wait_ms(app));
      continue;
    }
    break;
  }
  core::forget_frame_change(app);

  if (platform::is_extended(app.keystroke, platform::scan::kF1)) {
    show_reminder(app);
    return PassEnd::kNextPass;
  }
  // With the menus inactive, Space, "," and "." are the animation's.
  if (app.menus.state.active_panel == -1 && core::animation_key(app)) {
    end_of_pass(app);
    return PassEnd::kEndOfPass;
  }
  const PassEnd end = menu::input_pass(app);
  if (end == PassEnd::kEndOfPass) end_of_pass(app);
  return end;
}

int run_main_loop(App& app) {
  while (run_pass(app) != PassEnd::kQuit) {
  }
  return 0;
}

}  // namespace veldran
