/*
 * Both functions look the name up through writer_for: save_picture passes all of its arguments to
 * that writer's write, and needs_palette returns that writer's indexed flag.
 */
#include "formats/save.h"

#include "formats/format_table.h"

namespace formats {

platform::Status save_picture(const std::string& path, int depth, img::ConstPicture picture,
                              const SaveExtras& extras,
                              const platform::BeforeReplace& before_replace) {
  return writer_for(path).write(path, depth, picture, extras, before_replace);
}

bool needs_palette(const std::string& path) {
  return writer_for(path).indexed;
}

}  // namespace formats
