#include "formats/loader.h"

#include "formats/colour_profile.h"
#include "formats/format_table.h"
#include "platform/files.h"

namespace formats {

LoadResult load_picture(const std::string& path, img::ImageStore& store, JpegDecoder& jpeg,
                        platform::FileIdentity* read) {
  const platform::MappedFile file(path);
  if (!file.ok()) return {platform::Status::kUnrecognizedFile, false, false};
  if (read != nullptr) *read = file.identity();
  return load_mapped(file, store, jpeg);
}

LoadResult load_mapped(const platform::MappedFile& file, img::ImageStore& store,
                       JpegDecoder& jpeg) {
  LoadResult result = load_picture_bytes(file.bytes(), store, jpeg);
  // Zeros where the file lost its end, or bytes from two versions of it: not the picture.
  if (!file.intact() && (result.picture_touched || result.name_taken)) {
    result.message = platform::Status::kPictureDamaged;
    result.fault = LoadFault::kFileChanged;
  }
  return result;
}

LoadResult load_picture_bytes(std::span<const std::uint8_t> bytes, img::ImageStore& store,
                              JpegDecoder& jpeg) {
  const Format* format = format_of(bytes);
  if (format == nullptr) return {platform::Status::kUnrecognizedFile, false, false};
  LoadResult result = format->read(bytes, store, jpeg);
  // Every load ends here, the prepared ones too: the picture the file gave is converted once.
  if (store.manage_colour && result.name_taken && !result.profile.empty() &&
      !result.profile_applied) {
    const img::Picture picture = store.working_picture();
    apply_profile(result.profile, picture,
                  jpeg.use_two_threads(picture.width, picture.height) ? 2 : 1);
  }
  return result;
}

}  // namespace formats
