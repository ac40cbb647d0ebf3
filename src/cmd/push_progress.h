// What a long push shows while it works: how far the packing of the map
// folder has got, then how far the upload has, on the status line. A push
// that is over within half a second shows nothing, and the line is redrawn
// only a few times a second however often it is told of progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cmd/status_line.h"
#include "platform/system.h"

namespace crv::cmd {

class PushProgress {
 public:
  // The push starts now, by the steady clock of `system`.
  PushProgress(StatusLine& line, const platform::System& system);

  // Whether anything will ever be drawn; when not, nobody need tell it.
  bool Live() const { return line_.Live(); }

  // The packing of `files` files holding `bytes` bytes begins.
  void StartPacking(size_t files, uint64_t bytes);
  void Packed(size_t files_done, uint64_t bytes_done);
  // The upload begins; its rate is measured from here.
  void StartUpload();
  void Uploaded(uint64_t sent, uint64_t total);

  // Takes the line away before the push prints anything; it comes back with
  // the next progress told.
  void Clear() { line_.Clear(); }

 private:
  // Whether the line may be redrawn now (`at_once`: however soon after the
  // last drawing); if so, the drawing is counted.
  bool DueNow(bool at_once);

  StatusLine& line_;
  const platform::System& system_;
  int64_t start_ms_;
  std::optional<int64_t> last_draw_ms_;
  size_t files_total_ = 0;
  uint64_t bytes_total_ = 0;
  int64_t upload_start_ms_ = 0;
  int64_t now_ms_ = 0;
};

// "512 B", "1.5 KiB", "12.0 MiB", "1.2 GiB": one decimal, never rounded up
// into the next unit.
std::string ByteCountText(uint64_t bytes);

// "Packing: 3 of 40 files, 1.5 MiB of 12.0 MiB".
std::string PackingText(size_t files_done, size_t files_total, uint64_t bytes_done,
                        uint64_t bytes_total);

// "Uploading: 1.5 MiB of 12.0 MiB, 512.0 KiB/s" (without the rate when none
// is known yet); once the whole body is out, "Uploaded 12.0 MiB, waiting for
// the answer".
std::string UploadText(uint64_t sent, uint64_t total, std::optional<uint64_t> bytes_per_second);

}  // namespace crv::cmd
