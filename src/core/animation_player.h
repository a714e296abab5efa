// The animation of the picture shown: after a load of an animated file its frames replace the
// working image one after another, each when the one before has stayed its delay. The main
// loop asks when the next frame is due and has it placed; Space pauses, "," and "." step.
// An edit, a change of the colour stages or a save under another name ends the playback, and
// the picture is the frame shown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/animation.h"
#include "formats/load_result.h"
#include "image/colour_settings.h"
#include "image/plane.h"
#include "platform/files.h"

namespace core {

struct App;

enum class Playback : std::uint8_t { kNone, kPlaying, kPaused, kEnded, kStopped };

struct AnimationPlayer {
  Playback playback = Playback::kNone;
  std::unique_ptr<platform::MappedFile> file;  // kept mapped while the frames are read
  std::unique_ptr<formats::Animation> animation;
  std::string path;                   // the file, as the current name named it
  std::vector<std::uint8_t> profile;  // the file's colour profile, for every frame
  std::string title_note;             // the load's own note, before the frame's
  img::ColourSettings colours;        // the colour stages the playback began with
  bool primed = false;                // the canvas holds the frame shown
  bool placed = false;                // the working image holds the canvas, placed whole
  // Since the picture was last shown: the frames placed changed `part` alone (part_pending),
  // or something asks for all of it to be shown again (whole_pending).
  bool part_pending = false;
  bool whole_pending = true;
  img::Rect part;
  int frame = 0;  // the frame shown, from 0
  int frame_count = 0;
  int plays_done = 0;
  double due = 0.0;  // when the next frame is to be shown, in the screen's timer seconds
};

// After a load that changed the picture: plays the file when it is an animation (never in
// benchmark mode), otherwise forgets the one before.
void start_animation(App& app, const formats::LoadResult& loaded);
// At the top of each round of the main loop's input wait: ends the playback when the picture
// is no longer the animation's frame, and places the next frame when it is due. True when a
// frame was placed (the reprocess request is then set).
bool advance_animation(App& app);
// The part of the working image the frame placed last changed, when the picture changed in
// nothing else since; taken once. False when all of it is to be shown again.
bool take_frame_change(App& app, img::Rect& part);
// Input came: whatever it changes, the next picture shown is composed whole.
void forget_frame_change(App& app);
// How long the idle wait may sleep before a frame is due, in milliseconds; -1 for as long as
// no input comes.
int animation_wait_ms(App& app);
// Space, "," and "." while the menus are inactive; true when the key was for the animation.
bool animation_key(App& app);
// "frame N/M" while the playback is paused, else "".
std::string animation_status(const App& app);

}  // namespace core
