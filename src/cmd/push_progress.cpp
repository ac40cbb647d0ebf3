#include "cmd/push_progress.h"

namespace crv::cmd {
namespace {

// A push shorter than this shows nothing: a line that flashes and vanishes
// tells the user nothing and only flickers.
constexpr int64_t kQuietMs = 500;
// A few redraws a second read as movement without costing the push anything.
constexpr int64_t kRedrawMs = 200;
// A rate measured over less than this jumps around too much to be read.
constexpr int64_t kRateAfterMs = 1000;

}  // namespace

std::string ByteCountText(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  uint64_t unit = 1024;
  size_t index = 0;
  while (index + 1 < std::size(kUnits) && bytes / unit >= 1024) {
    unit *= 1024;
    ++index;
  }
  // Tenths rounded down, so 1023.99 KiB reads 1023.9 KiB and not 1024.0.
  const uint64_t whole = bytes / unit;
  const uint64_t tenths = (bytes % unit) * 10 / unit;
  return std::to_string(whole) + "." + std::to_string(tenths) + " " + kUnits[index];
}

std::string PackingText(size_t files_done, size_t files_total, uint64_t bytes_done,
                        uint64_t bytes_total) {
  return "Packing: " + std::to_string(files_done) + " of " + std::to_string(files_total) +
         " files, " + ByteCountText(bytes_done) + " of " + ByteCountText(bytes_total);
}

std::string UploadText(uint64_t sent, uint64_t total, std::optional<uint64_t> bytes_per_second) {
  if (sent >= total) return "Uploaded " + ByteCountText(total) + ", waiting for the answer";
  std::string text = "Uploading: " + ByteCountText(sent) + " of " + ByteCountText(total);
  if (bytes_per_second) text += ", " + ByteCountText(*bytes_per_second) + "/s";
  return text;
}

PushProgress::PushProgress(StatusLine& line, const platform::System& system)
    : line_(line), system_(system), start_ms_(system.SteadyMs()) {}

bool PushProgress::DueNow(bool at_once) {
  if (!line_.Live()) return false;
  now_ms_ = system_.SteadyMs();
  if (now_ms_ - start_ms_ < kQuietMs) return false;
  if (!at_once && last_draw_ms_ && now_ms_ - *last_draw_ms_ < kRedrawMs) return false;
  last_draw_ms_ = now_ms_;
  return true;
}

void PushProgress::StartPacking(size_t files, uint64_t bytes) {
  files_total_ = files;
  bytes_total_ = bytes;
}

void PushProgress::Packed(size_t files_done, uint64_t bytes_done) {
  if (!DueNow(false)) return;
  line_.Show(PackingText(files_done, files_total_, bytes_done, bytes_total_));
}

void PushProgress::StartUpload() {
  if (line_.Live()) upload_start_ms_ = system_.SteadyMs();
}

void PushProgress::Uploaded(uint64_t sent, uint64_t total) {
  // The end of the upload is shown when it comes: the wait for the answer
  // that follows may be long, and may be told of no more.
  if (!DueNow(sent >= total)) return;
  std::optional<uint64_t> rate;
  if (const int64_t elapsed = now_ms_ - upload_start_ms_; elapsed >= kRateAfterMs) {
    rate = sent * 1000 / static_cast<uint64_t>(elapsed);
  }
  line_.Show(UploadText(sent, total, rate));
}

}  // namespace crv::cmd
