// The operations the main loop and the menus ask for, joining the App's state to the
// pure routines of formats/ and image/.
#pragma once

#include <string>

#include "core/app.h"
#include "formats/load_result.h"
#include "image/colour_settings.h"
#include "platform/files.h"

namespace core {

// Sizes the view's, the resize's and the palette stage's working memory for the App's store and
// screen (once, at start-up). False with a reason when the memory cannot be had.
bool prepare_engines(App& app, std::string& error);
// Sets the JPEG decoder up from the settings, before anything is read.
void prepare_decoder(App& app);

// Loads the picture named by the requested name into the working image; sets the status
// message and, when the load got far enough, the current name.
void load_requested_picture(App& app);
// The two halves of that, for a load begun before the window is open: reading the file into
// the store (touching nothing of the App but the store and the JPEG decoder, which must be
// set up), then taking the result.
formats::LoadResult read_requested_picture(App& app, platform::FileIdentity& read);
void take_requested_picture(App& app, const formats::LoadResult& r,
                            const platform::FileIdentity& read);
// The same for Open and a dropped file: a load that may take long (see the format table)
// goes on beside the window as work (see work_running), the picture shown staying until it
// ends.
void open_requested_picture(App& app);
// The same for F3 and F4: the picture prepared in the background when it is the requested
// file, unchanged since, and the result is the load's own; otherwise a load of the file.
void load_browsed_picture(App& app);
// After a picture is shown: has the picture F3 or F4 (the direction last browsed) would load
// next prepared in the background.
void prepare_neighbour(App& app);
// The colour stages' settings as the menus hold them.
img::ColourSettings colour_settings(const App& app);
// Rebuilds the processed image from the working image through the enabled stages. With
// App::background_work on and outside the benchmark, a rebuild still running after the grace
// time goes on on a worker: the processed image, the palettes and the palette count change
// only when it ends (finish_work).
void run_pipeline(App& app);
// Work running on the worker (a rebuild, or a resize or rotation, which with background work
// on go there as well), and how far it has come (0 ... 1000, or -1 when it cannot tell).
bool work_running(const App& app);
std::int32_t work_permille(const App& app);
// Takes the work's result once it has ended (true); false while it runs.
bool finish_work(App& app);
// Stops the work and leaves the picture as it was shown before it started ("Canceled."): a
// resize or rotation leaves the picture and its undo history untouched; when a change of the
// colour settings started a rebuild, they go back to what they were; when the working image
// changed, the long stage (the palette) is switched off instead.
void cancel_work(App& app);
// Composes the view into the back buffer for the pending redraw request.
void update_view(App& app);
// Converts the back buffer into the screen's framebuffer (inside the main loop's lock).
void present_back_buffer(App& app);
// Saves the picture under the current name at 24, 16 or 8 bits per pixel; refused ("file
// not saved") for an empty picture and for one that is less than its file (see
// App::partial_picture), and over the file such a picture came from under any name.
void save_picture(App& app, int depth);
// Whether `name` is the file a picture that is less than its file came from.
bool names_partial_source(const App& app, const std::string& name);
void fit_to_screen(App& app);
void original_size(App& app);
void flip_x(App& app);
void flip_y(App& app);
// Resizes the working image to "nEw x" x "neW y" (an exact area average). False when it was
// refused (a size beyond the store or below 1), with the status message set. With background
// work on it may go on on the worker (see work_running).
bool resize_picture(App& app);
// Undo and redo of the operations that change the working image; false when there is
// nothing to undo (redo).
bool undo(App& app);
bool redo(App& app);
// Rotates the working image by "Angle" degrees clockwise, then the automatic fit when it is
// on. False when nothing changed (no picture, whole turns, or refused as too large, with the
// status message set). With background work on it may go on on the worker.
bool rotate_picture(App& app);
// The view keys (arrows, Page Up/Down, Home, End); returns true when the key was one.
bool view_key(App& app, int scan_code);
// The mouse view control at the end of an input pass.
void mouse_view(App& app);

}  // namespace core
