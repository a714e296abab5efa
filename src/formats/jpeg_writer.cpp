#include "formats/jpeg_writer.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/exif.h"
#include "image/image_store.h"

namespace formats {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A TurboJPEG instance and the buffer it made, released however the save ends.
class Session {
 public:
  explicit Session(tjhandle handle) : handle_(handle) {}
  ~Session() {
    if (buffer_ != nullptr) tjFree(buffer_);
    if (handle_ != nullptr) tjDestroy(handle_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  tjhandle handle() const { return handle_; }
  unsigned char** buffer() { return &buffer_; }
  unsigned long* size() { return &size_; }
  Bytes bytes() const { return {buffer_, static_cast<std::size_t>(size_)}; }

 private:
  tjhandle handle_;
  unsigned char* buffer_ = nullptr;
  unsigned long size_ = 0;
};

std::uint32_t big_endian16(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} << 8 | b[at + 1];
}

// The segments before the first scan, as whole segments (marker, length and payload), that
// `keep` chooses; false for bytes that are not such segments.
template <typename Keep>
std::vector<Bytes> header_segments(Bytes file, Keep keep) {
  std::vector<Bytes> kept;
  std::size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const std::uint8_t kind = file[at + 1];
    if (kind == 0xFF) {
      ++at;
      continue;
    }
    if (kind == 0xDA || kind == 0xD9) break;  // the first scan, or the end
    const std::size_t length = big_endian16(file, at + 2);
    if (length < 2 || at + 2 + length > file.size()) break;
    const Bytes segment = file.subspan(at, 2 + length);
    if (keep(kind, segment.subspan(4))) kept.push_back(segment);
    at += 2 + length;
  }
  return kept;
}

// A colour profile is carried in APP2 segments that begin "ICC_PROFILE\0".
bool is_profile(std::uint8_t kind, Bytes payload) {
  static constexpr char kTag[] = "ICC_PROFILE";
  return kind == 0xE2 && payload.size() >= sizeof kTag &&
         std::memcmp(payload.data(), kTag, sizeof kTag) == 0;
}

// Writes the encoder's file with `segments` after its start (and after its JFIF segment when
// it begins with one): the Exif block, then any profile.
bool write_with_segments(platform::SafeSave& out, Bytes jpeg, Bytes exif,
                         const std::vector<Bytes>& profile) {
  if (jpeg.size() < 4) return false;
  std::size_t head = 2;
  if (jpeg[2] == 0xFF && jpeg[3] == 0xE0 && jpeg.size() >= 6) {
    head = std::min(jpeg.size(), 4 + static_cast<std::size_t>(big_endian16(jpeg, 4)));
  }
  bool ok = out.write(jpeg.data(), head);
  if (!exif.empty() && exif.size() + 2 <= 0xFFFF) {
    const std::size_t length = exif.size() + 2;
    const std::uint8_t marker[4] = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length)};
    ok = ok && out.write(marker, 4) && out.write(exif.data(), exif.size());
  }
  for (const Bytes segment : profile) ok = ok && out.write(segment.data(), segment.size());
  return ok && out.write(jpeg.data() + head, jpeg.size() - head);
}

int operation_of(img::Turn t) {
  constexpr struct {
    img::Turn turn;
    int operation;
  } kOperations[] = {
      {img::kNoTurn, TJXOP_NONE},         {img::kMirrorX, TJXOP_HFLIP},
      {img::kMirrorY, TJXOP_VFLIP},       {{0, 1, 1, 0}, TJXOP_TRANSPOSE},
      {{0, -1, -1, 0}, TJXOP_TRANSVERSE}, {img::kQuarterClockwise, TJXOP_ROT90},
      {{-1, 0, 0, -1}, TJXOP_ROT180},     {{0, 1, -1, 0}, TJXOP_ROT270},
  };
  for (const auto& o : kOperations) {
    if (o.turn == t) return o.operation;
  }
  return -1;
}

int tj_subsampling(Subsampling s) {
  switch (s) {
    case Subsampling::k444:
      return TJSAMP_444;
    case Subsampling::k422:
      return TJSAMP_422;
    case Subsampling::k420:
      break;
  }
  return TJSAMP_420;
}

// The source file's blocks moved as the lineage says into `session`'s buffer; false when the
// file or the move does not allow it.
bool move_blocks(Bytes file, const img::Lineage& lineage, Session& session) {
  int width = 0, height = 0, subsampling = 0, colour_space = 0;
  if (session.handle() == nullptr ||
      tjDecompressHeader3(session.handle(), file.data(), file.size(), &width, &height, &subsampling,
                          &colour_space) != 0 ||
      subsampling < 0 || subsampling >= TJ_NUMSAMP || width != lineage.file_width ||
      height != lineage.file_height) {
    return false;
  }
  BlockMove move;
  if (!plan_block_move(lineage, tjMCUWidth[subsampling], tjMCUHeight[subsampling], move)) {
    return false;
  }
  tjtransform transform{};
  transform.op = move.operation;
  transform.options = TJXOPT_COPYNONE | (move.cropped ? TJXOPT_CROP : TJXOPT_PERFECT);
  transform.r = {move.crop.x, move.crop.y, move.crop.w, move.crop.h};
  return tjTransform(session.handle(), file.data(), file.size(), 1, session.buffer(),
                     session.size(), &transform, 0) == 0;
}

}  // namespace

bool plan_block_move(const img::Lineage& lineage, int mcu_width, int mcu_height, BlockMove& move) {
  const img::Turn t = lineage.turn;
  const img::PixelRect c = lineage.crop;
  const std::int32_t w = lineage.file_width, h = lineage.file_height;
  move.operation = operation_of(t);
  if (move.operation < 0 || mcu_width < 1 || mcu_height < 1 || c.w < 1 || c.h < 1 || c.x < 0 ||
      c.y < 0) {
    return false;
  }
  // The stored right (bottom) edge stays at the far side when its axis keeps its direction;
  // otherwise a partial block there cannot move and the part kept must end before it.
  const bool right_stays = t.xx == 1 || t.yx == 1;
  const bool bottom_stays = t.xy == 1 || t.yy == 1;
  const std::int32_t whole_w = right_stays ? w : w / mcu_width * mcu_width;
  const std::int32_t whole_h = bottom_stays ? h : h / mcu_height * mcu_height;
  if (std::int64_t{c.x} + c.w > whole_w || std::int64_t{c.y} + c.h > whole_h) return false;
  move.crop = img::turned_rect(t, whole_w, whole_h, c);
  move.cropped = c.x != 0 || c.y != 0 || c.w != w || c.h != h;
  const int across = t.swaps_sides() ? mcu_height : mcu_width;
  const int down = t.swaps_sides() ? mcu_width : mcu_height;
  return move.crop.x % across == 0 && move.crop.y % down == 0;
}

platform::Status save_jpeg(const std::string& path, int depth, img::ConstPicture picture,
                           const SaveExtras& extras,
                           const platform::BeforeReplace& before_replace) {
  if ((depth != 24 && depth != 16 && depth != 8) || picture.empty()) {
    return platform::Status::kFileNotSaved;
  }
  const std::vector<std::uint8_t> exif =
      extras.exif.empty()
          ? std::vector<std::uint8_t>()
          : exif_for_saving(extras.exif, picture.width, picture.height, extras.upright);

  // The source's blocks moved, when the picture is the source file's by exact moves alone.
  const platform::MappedFile* source = extras.source.file;
  const img::Lineage& lineage = extras.source.lineage;
  const bool wanted = source != nullptr && source->ok() && lineage.exact &&
                      source->bytes().size() >= 2 && source->bytes()[0] == 0xFF &&
                      source->bytes()[1] == 0xD8 && lineage.width() == picture.width &&
                      lineage.height() == picture.height;
  if (wanted) {
    Session session(tjInitTransform());
    // A file changed while it was read gives blocks from two versions: encode instead.
    if (move_blocks(source->bytes(), lineage, session) && source->intact()) {
      const std::vector<Bytes> profile = header_segments(source->bytes(), is_profile);
      platform::SafeSave out(path);
      if (!out.ok() || !write_with_segments(out, session.bytes(), exif, profile)) {
        return platform::Status::kFileNotSaved;
      }
      const platform::Status saved = out.commit(before_replace);
      if (extras.outcome != nullptr)
        extras.outcome->moved_blocks = saved == platform::Status::kFileSaved;
      return saved;
    }
  }

  // The encoder writes into memory reserved as large as the worst case: only the pages it
  // writes are filled.
  const int subsampling = tj_subsampling(extras.encode.subsampling);
  const unsigned long capacity = tjBufSize(picture.width, picture.height, subsampling);
  img::BigBuffer memory;
  Session session(tjInitCompress());
  if (capacity == static_cast<unsigned long>(-1) || !memory.allocate(capacity)) {
    return platform::Status::kFileNotSaved;
  }
  auto* encoded = static_cast<unsigned char*>(memory.data());
  unsigned long encoded_size = capacity;
  const int pitch = picture.plane.stride * static_cast<int>(sizeof(img::Pixel));
  if (session.handle() == nullptr ||
      tjCompress2(session.handle(), reinterpret_cast<const unsigned char*>(picture.plane.px),
                  picture.width, pitch, picture.height, TJPF_BGRX, &encoded, &encoded_size,
                  subsampling, std::clamp(extras.encode.quality, 1, 100),
                  TJFLAG_ACCURATEDCT | TJFLAG_NOREALLOC) != 0) {
    return platform::Status::kFileNotSaved;
  }
  platform::SafeSave out(path);
  if (!out.ok() || !write_with_segments(out, {encoded, encoded_size}, exif, {})) {
    return platform::Status::kFileNotSaved;
  }
  const platform::Status saved = out.commit(before_replace);
  return wanted && saved == platform::Status::kFileSaved ? platform::Status::kFileSavedReencoded
                                                         : saved;
}

}  // namespace formats
