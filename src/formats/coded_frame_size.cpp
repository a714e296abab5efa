#include "formats/coded_frame_size.h"

#include <array>
#include <cstddef>

namespace formats {
namespace {

// Bits most significant first; reading past the end sets `short_` and gives zeros.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t bits(int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (position_ >= bytes_.size() * 8) {
        short_ = true;
        return 0;
      }
      v = v << 1 | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u);
      ++position_;
    }
    return v;
  }
  bool flag() { return bits(1) != 0; }
  void skip(int n) { bits(n); }

  // A count of zeros before a one: the prefix of the exp-Golomb (HEVC ue(v)) and the AV1
  // uvlc() codes; more than `most` is a fault.
  int leading_zeros(int most) {
    int zeros = 0;
    while (!short_ && !flag()) {
      if (++zeros > most) short_ = true;
    }
    return zeros;
  }
  // HEVC ue(v), up to 2^32 - 2.
  std::uint64_t ue() {
    const int zeros = leading_zeros(31);
    return (std::uint64_t{1} << zeros) - 1 + bits(zeros);
  }
  // AV1 uvlc(): read only to be passed over.
  void skip_uvlc() {
    const int zeros = leading_zeros(40);
    if (zeros < 32) skip(zeros);
  }
  bool cut_short() const { return short_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool short_ = false;
};

// HEVC profile_tier_level() with its profile present, for `sub_layers` layers above the first.
void skip_profile_tier_level(BitReader& in, int sub_layers) {
  in.skip(2 + 1 + 5 + 32 + 4 + 43 + 1 + 8);  // space, tier, idc, compatibility, flags, level
  std::array<bool, 8> profile{}, level{};
  for (int i = 0; i < sub_layers; ++i) {
    profile[static_cast<std::size_t>(i)] = in.flag();
    level[static_cast<std::size_t>(i)] = in.flag();
  }
  if (sub_layers > 0) in.skip(2 * (8 - sub_layers));
  for (int i = 0; i < sub_layers; ++i) {
    if (profile[static_cast<std::size_t>(i)]) in.skip(88);
    if (level[static_cast<std::size_t>(i)]) in.skip(8);
  }
}

}  // namespace

std::optional<CodedSize> av1_sequence_frame(std::span<const std::uint8_t> payload) {
  BitReader in(payload);
  in.skip(3);  // seq_profile
  in.skip(1);  // still_picture
  if (in.flag()) {
    in.skip(5);  // reduced_still_picture_header: one operating point's seq_level_idx
  } else {
    bool decoder_model = false;
    int delay_bits = 0;
    if (in.flag()) {                  // timing_info_present_flag
      in.skip(64);                    // num_units_in_display_tick, time_scale
      if (in.flag()) in.skip_uvlc();  // equal_picture_interval: num_ticks_per_picture_minus_1
      decoder_model = in.flag();
      if (decoder_model) {
        delay_bits = static_cast<int>(in.bits(5)) + 1;  // buffer_delay_length_minus_1
        in.skip(32 + 5 + 5);  // num_units_in_decoding_tick, two length fields
      }
    }
    const bool display_delay = in.flag();
    const int operating_points = static_cast<int>(in.bits(5)) + 1;
    for (int i = 0; i < operating_points && !in.cut_short(); ++i) {
      in.skip(12);                       // operating_point_idc
      if (in.bits(5) > 7) in.skip(1);    // seq_level_idx, seq_tier
      if (decoder_model && in.flag()) {  // decoder_model_present_for_this_op
        in.skip(2 * delay_bits + 1);     // decoder and encoder buffer delays, low_delay_mode_flag
      }
      if (display_delay && in.flag()) in.skip(4);  // initial_display_delay_minus_1
    }
  }
  const int width_bits = static_cast<int>(in.bits(4)) + 1;
  const int height_bits = static_cast<int>(in.bits(4)) + 1;
  CodedSize size;
  size.width = static_cast<std::uint32_t>(in.bits(width_bits) + 1);
  size.height = static_cast<std::uint32_t>(in.bits(height_bits) + 1);
  if (in.cut_short()) return std::nullopt;
  return size;
}

std::optional<CodedSize> hevc_sps_frame(std::span<const std::uint8_t> nal) {
  if (nal.size() < 2 || ((nal[0] >> 1) & 0x3F) != 33) return std::nullopt;
  // The payload without its emulation prevention bytes (0x03 after two zeros); the fields
  // wanted lie in its first bytes.
  std::array<std::uint8_t, 256> rbsp{};
  std::size_t length = 0;
  int zeros = 0;
  for (std::size_t i = 2; i < nal.size() && length < rbsp.size(); ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    rbsp[length++] = nal[i];
  }
  BitReader in(std::span<const std::uint8_t>(rbsp.data(), length));
  in.skip(4);  // sps_video_parameter_set_id
  const int sub_layers = static_cast<int>(in.bits(3));
  if (sub_layers > 6) return std::nullopt;
  in.skip(1);  // sps_temporal_id_nesting_flag
  skip_profile_tier_level(in, sub_layers);
  in.ue();                       // sps_seq_parameter_set_id
  if (in.ue() == 3) in.skip(1);  // chroma_format_idc, separate_colour_plane_flag
  const std::uint64_t width = in.ue();
  const std::uint64_t height = in.ue();
  if (in.cut_short()) return std::nullopt;
  return CodedSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace formats
