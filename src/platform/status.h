// Status codes: every success and failure an operation reports is one of these, with the
// text the status line shows for it. Any layer may return one.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

enum class Status : std::uint8_t {
  kNone = 0,
  kCanceled = 1,
  kUnrecognizedFile = 2,
  kSizeTooLarge = 3,
  kJpegDecodeError = 4,
  kFileSaved = 5,
  kFileLoaded = 6,
  kNotPalettized = 7,
  kFileNotSaved = 8,
  kPictureDamaged = 9,
  kSizeTooSmall = 10,
  // Saved, but a move of a JPEG's coded blocks (a turn, flip or crop) that would have lost
  // nothing was not possible for this picture: its pixels were encoded again.
  kFileSavedReencoded = 11,
};

constexpr int kMessageWidth = 25;

// The message's text, blank-padded to 25 characters.
constexpr std::string_view message_text(Status m) {
  switch (m) {
    case Status::kNone:
      return "                         ";
    case Status::kCanceled:
      return "Canceled.                ";
    case Status::kUnrecognizedFile:
      return "Error: unrecognized file ";
    case Status::kSizeTooLarge:
      return "Error: size is too large ";
    case Status::kJpegDecodeError:
      return "Error: JPEG decode error ";
    case Status::kFileSaved:
      return "File saved.              ";
    case Status::kFileLoaded:
      return "File loaded.             ";
    case Status::kNotPalettized:
      return "Error: not palettized    ";
    case Status::kFileNotSaved:
      return "Error: file not saved    ";
    case Status::kPictureDamaged:
      return "Error: picture damaged   ";
    case Status::kSizeTooSmall:
      return "Error: size is too small ";
    case Status::kFileSavedReencoded:
      return "File saved (re-encoded). ";
  }
  return "                         ";
}

// The text without its padding, for command-line tools.
constexpr std::string_view message_trimmed(Status m) {
  std::string_view s = message_text(m);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace platform
