// The outcome of a load: the status message, why the file was refused, and whether the
// requested name became current.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/load_fault.h"
#include "platform/status.h"

namespace formats {

struct LoadResult {
  platform::Status message = platform::Status::kNone;  // kUnrecognizedFile, kSizeTooLarge,
                                                       // kJpegDecodeError, kPictureDamaged
                                                       // or kFileLoaded
  bool name_taken = false;  // true when the current name must become the requested name
  // False when a failed load left the picture as it was; a reader that fails after it began
  // to replace the size or the pixels leaves it true.
  bool picture_touched = true;
  // The file holds further frames (an animation) that the picture, its first, leaves out.
  bool first_frame_only = false;
  // Why the reader refused the file, when it says (with kJpegDecodeError); kNone otherwise.
  LoadFault fault = LoadFault::kNone;
  // The size of the file's picture when the store holds it reduced (0 x 0 otherwise).
  std::int32_t file_width = 0;
  std::int32_t file_height = 0;
  // The colour profile the file carries (ICC bytes), empty when it has none: the loader
  // converts the picture from it to sRGB.
  std::vector<std::uint8_t> profile = {};
  // The reader converted the pixels from the profile as it placed them: the loader leaves
  // them as they are.
  bool profile_applied = false;
  // The file's Exif block (the payload of its first Exif APP1 segment), empty when it has
  // none; and the orientation (2 to 8) the picture was turned upright by, 1 when it was not.
  std::vector<std::uint8_t> exif = {};
  int turned = 1;

  bool reduced() const { return file_width > 0; }

  // The picture is the whole of the file: every pixel of it, read from a file that did not
  // change meanwhile. Anything less (cut to the store, cut short, damaged part-way, one
  // frame of many, reduced to fit) must never be saved over the file it came from.
  bool whole() const {
    return message == platform::Status::kFileLoaded && name_taken && !first_frame_only &&
           !reduced();
  }
};

}  // namespace formats
