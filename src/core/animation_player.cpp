#include "core/animation_player.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/app.h"
#include "core/operations.h"
#include "formats/colour_profile.h"

namespace core {
namespace {

std::string frame_note(const AnimationPlayer& p) {
  return "frame " + std::to_string(p.frame + 1) + "/" + std::to_string(p.frame_count);
}

// The title names the frame whenever the picture stands still on one.
void note_frame(App& app) {
  const AnimationPlayer& p = app.animation;
  const std::string base = p.title_note.empty() ? "" : p.title_note + " ";
  app.title_note =
      p.playback == Playback::kPlaying ? p.title_note : base + "(" + frame_note(p) + ")";
}

// The file and the decoder go; what the player knows of the frame stays for the title.
void release(AnimationPlayer& p) {
  p.animation.reset();
  p.file.reset();
  p.primed = false;
  p.placed = false;
  p.whole_pending = true;
}

void stop(App& app, Playback why) {
  release(app.animation);
  app.animation.playback = why;
  note_frame(app);
  app.frame.present_request = true;  // the title and the status line say so
}

// Puts the animation's canvas into the working image, as a load would have.
bool place_frame(App& app) {
  AnimationPlayer& p = app.animation;
  const bool profiled = app.store.manage_colour && !p.profile.empty();
  // After a frame placed whole, only what each frame changes (the profile converts the
  // picture whole).
  if (p.placed && !profiled && formats::place_canvas_change(*p.animation, app.store)) {
    const img::Rect c = p.animation->changed();
    p.part = p.part_pending ? img::unite(p.part, c) : c;
    p.part_pending = true;
  } else {
    p.whole_pending = true;
    p.placed = false;
    if (formats::place_canvas(*p.animation, app.store) != platform::Status::kFileLoaded) {
      return false;
    }
    if (profiled) formats::apply_profile(p.profile, app.store.working_picture(), 1);
    p.placed = true;
  }
  p.frame = p.animation->shown();
  app.frame.reprocess_request = true;
  return true;
}

// Shows frame `index`; a frame that cannot be read ends the playback on the frame shown.
bool show_frame(App& app, int index) {
  AnimationPlayer& p = app.animation;
  // A file that changed while the frame was read gave bytes of no one frame.
  if (!p.animation->seek(index) || !p.file->intact() || !place_frame(app)) {
    app.set_status(platform::Status::kPictureDamaged);
    stop(app, Playback::kStopped);
    return false;
  }
  p.primed = true;
  return true;
}

double seconds(int milliseconds) {
  return milliseconds / 1000.0;
}

}  // namespace

void start_animation(App& app, const formats::LoadResult& loaded) {
  AnimationPlayer& p = app.animation;
  release(p);
  p.playback = Playback::kNone;
  if (!loaded.first_frame_only || loaded.message != platform::Status::kFileLoaded ||
      !loaded.name_taken || app.frame.interaction_mode == InteractionMode::kBenchmark) {
    return;
  }
  p.file = std::make_unique<platform::MappedFile>(app.current_name);
  if (!p.file->ok() || p.file->identity() != app.source.identity) {
    release(p);  // not the file that was loaded any more
    return;
  }
  p.animation = formats::open_animation(p.file->bytes());
  if (!p.animation) {
    release(p);
    return;
  }
  p.path = app.current_name;
  p.profile = loaded.profile;
  p.title_note = app.title_note;
  p.colours = colour_settings(app);
  p.frame = 0;
  p.frame_count = p.animation->frame_count();
  p.plays_done = 0;
  p.playback = Playback::kPlaying;
  // The load showed a picture that is not the first frame: the first frame replaces it.
  if (!p.animation->still_is_first() && show_frame(app, 0)) {
    p.due = app.screen.timer() + seconds(p.animation->delay_ms());
  }
}

bool advance_animation(App& app) {
  AnimationPlayer& p = app.animation;
  if (!p.animation) return false;
  if (app.current_name != p.path) {
    // Saved under another name: that file is the picture now.
    release(p);
    p.playback = Playback::kNone;
    return false;
  }
  if (app.history.undo_levels() + app.history.redo_levels() > 0 ||
      colour_settings(app) != p.colours) {
    stop(app, Playback::kStopped);
    return false;
  }
  if (p.playback != Playback::kPlaying) return false;
  const double now = app.screen.timer();
  if (!p.primed) {
    // The load showed the first frame; its delay is known once it is decoded here, after
    // the picture is on the screen.
    if (!p.animation->seek(0)) {
      app.set_status(platform::Status::kPictureDamaged);
      stop(app, Playback::kStopped);
      return false;
    }
    p.primed = true;
    p.due = now + seconds(p.animation->delay_ms());
    return false;
  }
  if (now < p.due) return false;
  int next = p.frame + 1;
  if (next >= p.frame_count) {
    ++p.plays_done;
    const int plays = p.animation->plays();
    if (plays != 0 && p.plays_done >= plays) {
      p.playback = Playback::kEnded;
      note_frame(app);
      app.frame.present_request = true;
      return false;
    }
    next = 0;
  }
  if (!show_frame(app, next)) return false;
  // Frames keep their cadence; one that came late does not make the next ones hurry.
  p.due =
      std::max(p.due, now - seconds(p.animation->delay_ms())) + seconds(p.animation->delay_ms());
  return true;
}

bool take_frame_change(App& app, img::Rect& part) {
  AnimationPlayer& p = app.animation;
  part = p.part;
  const bool only = p.part_pending && !p.whole_pending;
  p.part_pending = p.whole_pending = false;
  return only;
}

void forget_frame_change(App& app) {
  app.animation.whole_pending = true;
}

int animation_wait_ms(App& app) {
  const AnimationPlayer& p = app.animation;
  if (!p.animation || p.playback != Playback::kPlaying) return -1;
  if (!p.primed) return 0;
  const double left = (p.due - app.screen.timer()) * 1000.0;
  return left <= 0.0 ? 0 : static_cast<int>(std::ceil(left));
}

bool animation_key(App& app) {
  AnimationPlayer& p = app.animation;
  if (!p.animation || app.keystroke.size() != 1) return false;
  const char key = app.keystroke[0];
  if (key == ' ') {
    if (p.playback == Playback::kPlaying) {
      p.playback = Playback::kPaused;
    } else if (p.playback == Playback::kEnded) {
      p.plays_done = 0;
      p.playback = Playback::kPlaying;
      if (!show_frame(app, 0)) return true;
      p.due = app.screen.timer() + seconds(p.animation->delay_ms());
    } else if (p.playback == Playback::kPaused) {
      p.playback = Playback::kPlaying;
      p.due = app.screen.timer() + seconds(p.animation->delay_ms());
    }
    note_frame(app);
    app.frame.present_request = true;
    return true;
  }
  if (key != ',' && key != '.') return false;
  if (p.playback != Playback::kPaused) return true;
  const int step = key == '.' ? 1 : p.frame_count - 1;
  if (show_frame(app, (p.frame + step) % p.frame_count)) note_frame(app);
  return true;
}

std::string animation_status(const App& app) {
  const AnimationPlayer& p = app.animation;
  return p.playback == Playback::kPaused ? frame_note(p) : std::string();
}

}  // namespace core
