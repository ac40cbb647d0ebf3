// Standard output as a file, for a command whose output is a file it makes
// (generate): when standard output is a regular file, the bytes can go to it
// as they are ready instead of being held until the end, and a failure part
// way can cut the file back, so that it then holds what it held before.
#pragma once

#include <memory>
#include <string_view>

#include "base/result.h"

namespace crv::platform {

class StandardOutputFile {
 public:
  // Stops the interrupt handling below.
  virtual ~StandardOutputFile() = default;

  // Writes all of `bytes` after what was written so far. Fails with the
  // system's reason alone ("No space left on device"); part of the bytes may
  // then be in the file.
  virtual Result<void> Write(std::string_view bytes) = 0;

  // Cuts the file back to the size it had when it was opened and puts the
  // writing position back where it was, so that the file holds what it held
  // before. Writing may start again afterwards. When the file's size is no
  // longer what it held plus what was written here (another writer added to
  // it, or it was cut), nothing is cut, and it fails saying so: bytes that
  // others wrote are never taken away.
  virtual Result<void> Restore() = 0;

  // The bytes written are the file's to keep: an interrupt from here on
  // cuts nothing.
  virtual void Keep() = 0;
};

// Standard output when it is a regular file written at its end: opened with
// ">" or ">>", or anywhere at or past its last byte. Null for anything else
// (a pipe, a terminal, a device, or a file written in the middle, whose bytes
// there could not be given back).
//
// While the result lives, an interrupt that would end the process (SIGINT,
// SIGTERM or SIGHUP here, unless the process was started to ignore it;
// Ctrl-C, Ctrl-Break or the console being closed on Windows) first does
// what Restore does, saying on standard error in one line when it cannot,
// and then ends the process as it would have. Only one may live at a time.
std::unique_ptr<StandardOutputFile> OpenStandardOutputFile();

}  // namespace crv::platform
