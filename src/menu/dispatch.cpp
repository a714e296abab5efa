/*
 * Turns the activation of a menu entry into its effect and tells the input pass how to go on.
 * activate looks the entry up and branches on its kind, handing commands and their panel to
 * run_command. Each branch ends in one of four ways: a redraw that only presents the frame again,
 * a pass end that also asks for reprocessing, a plain pass end, or quit.
 */
#include "menu/dispatch.h"

#include "core/crop_tool.h"
#include "core/operations.h"
#include "core/prompt.h"
#include "menu/number_entry.h"

namespace menu {

namespace {

// Only presents the frame again; the picture is not reprocessed.
Activation redrawn(core::App& app) {
  app.frame.present_request = true;
  return Activation::kMenusRedrawn;
}

// For steps that change the picture or the options it is processed with.
Activation pass_ended_with_reprocess(core::App& app) {
  app.frame.reprocess_request = true;
  return Activation::kPassEnded;
}

Activation run_command(core::App& app, Command command, int panel) {
  switch (command) {
    case Command::kQuit:
      return Activation::kQuit;
    case Command::kOpen:
      core::open_prompt(app);
      return pass_ended_with_reprocess(app);
    case Command::kSave:
      core::save_picture(app, 24);
      return redrawn(app);
    case Command::kSaveAs24:
      core::save_prompt(app, 24);
      return redrawn(app);
    case Command::kSaveAs15:
      core::save_prompt(app, 16);
      return redrawn(app);
    case Command::kSaveAs8:
      // An 8-bit save needs the palette option; without it only a status message is shown.
      if (!app.option(option::kUsePalette)) {
        app.set_status(Status::kNotPalettized);
      } else {
        core::save_prompt(app, 8);
      }
      return redrawn(app);
    case Command::kClose:
      app.menus.close_panel(panel);
      return redrawn(app);
    case Command::kOriginalSize:
      core::original_size(app);
      return Activation::kPassEnded;
    case Command::kFlipX:
      core::flip_x(app);
      return pass_ended_with_reprocess(app);
    case Command::kFlipY:
      core::flip_y(app);
      return pass_ended_with_reprocess(app);
    case Command::kBenchmark:
      // Restarts the timing from now with a zero frame count before the benchmark mode takes over.
      app.frame.benchmark_start = app.screen.timer();
      app.frame.frame_counter = 0.0;
      app.frame.interaction_mode = core::InteractionMode::kBenchmark;
      return pass_ended_with_reprocess(app);
    case Command::kConfirm:
      if (panel == core::panel_id::kRotate) {
        // A rotation that changed nothing (refused, or whole turns) shows the menus again.
        return core::rotate_picture(app) ? pass_ended_with_reprocess(app) : redrawn(app);
      }
      // Confirm in any panel other than Rotate or Resize does nothing but redraw.
      if (panel != core::panel_id::kResize) return redrawn(app);
      // A refused resize changed nothing: show its message with the menus.
      return core::resize_picture(app) ? pass_ended_with_reprocess(app) : redrawn(app);
    case Command::kFitToScreen:
      core::fit_to_screen(app);
      return Activation::kPassEnded;
  }
  return redrawn(app);
}

}  // namespace

Activation activate(core::App& app, int index) {
  const OpenEntry& entry = app.menus.entry(index);
  const MenuItem& item = *entry.item;
  switch (item.kind) {
    case Kind::kLabel:
    case Kind::kShownValue:
      return redrawn(app);
    case Kind::kOpener:
      app.menus.open_panel(item.argument);
      return redrawn(app);
    case Kind::kCheckBox:
      app.menus.toggle_option(item.argument);
      // After any check box toggles, a crop selection is dropped whenever the crop tool is off.
      if (!app.option(option::kCropTool)) core::drop_crop_selection(app);
      return pass_ended_with_reprocess(app);
    case Kind::kEditedValue:
      // Only an abandoned entry keeps the menus going; any other end of the entry ends the pass
      // without a reprocess request.
      return number_entry(app, index) == EntryEnd::kAbandoned ? Activation::kMenusRedrawn
                                                              : Activation::kPassEnded;
    case Kind::kCommand:
      return run_command(app, static_cast<Command>(item.argument), entry.panel);
  }
  return redrawn(app);
}

}  // namespace menu
