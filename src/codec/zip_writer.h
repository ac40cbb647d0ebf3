// Writes a zip archive front to back into a sink, never seeking back: every
// entry is deflated, carries its CRC-32 and sizes in a data descriptor after
// its data (general-purpose flag bit 3), and the central directory and end
// records follow the last entry. Time, date and attributes are all zero, and
// there are no comments; the 64-bit (zip64) records appear only for entries,
// offsets or counts past the limits of the classic fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "codec/byte_sink.h"
#include "codec/deflate_stream.h"

namespace crv::codec {

// An entry's data deflated ahead of time (for instance on another thread).
struct DeflatedData {
  std::string bytes;  // raw deflate, as DeflateStream writes it
  uint32_t crc32 = 0;
  uint64_t size = 0;  // before compression
};

class ZipWriter {
 public:
  static constexpr size_t kMaxNameSize = 65535;

  // `out` must outlive the writer.
  explicit ZipWriter(ByteSink& out);
  // An archive that follows `bytes_before` bytes already in the stream (a
  // self-extracting stub, say): every offset it records counts them.
  ZipWriter(ByteSink& out, uint64_t bytes_before);

  // Ends the open entry, if any, and starts one whose data is deflated as it
  // is written. Fails, writing nothing, for a name over kMaxNameSize bytes.
  Result<void> StartEntry(std::string_view name);

  // Adds data to the entry opened by StartEntry.
  void Write(std::string_view data);

  // Ends the open entry, if any, and writes a whole entry from data deflated
  // elsewhere. Fails, writing nothing, for a name over kMaxNameSize bytes.
  Result<void> AddDeflated(std::string_view name, const DeflatedData& data);

  // Ends the open entry and writes the central directory and end records.
  // Nothing may be added afterwards.
  void Finish();

  // The archive bytes written so far.
  uint64_t Offset() const { return offset_; }

  // Fails for a name over kMaxNameSize bytes, as StartEntry would.
  static Result<void> CheckName(std::string_view name);

  // Whether a name gets the UTF-8 flag (bit 11): only valid UTF-8 that needs
  // it, holding a control character, a backslash or anything above "}".
  static bool NeedsUtf8Flag(std::string_view name);

  // The most archive bytes an entry of `name_size` and `size` bytes of data
  // adds, its central directory record included.
  static uint64_t EntryBound(size_t name_size, uint64_t size);
  // The most bytes the end records take.
  static constexpr uint64_t kEndBound = 56 + 20 + 22;

 private:
  struct Record {
    std::string name;
    uint16_t flags;
    uint32_t crc32;
    uint64_t compressed_size;
    uint64_t size;
    uint64_t offset;
  };

  void Emit(std::string_view bytes);
  Result<void> WriteLocalHeader(std::string_view name);
  void WriteDescriptor(uint32_t crc32, uint64_t compressed_size, uint64_t size);
  void CloseEntry();

  // Passes the deflated bytes of the open entry on to the archive.
  class EntrySink : public ByteSink {
   public:
    explicit EntrySink(ZipWriter& writer) : writer_(writer) {}
    void Write(std::string_view bytes) override { writer_.Emit(bytes); }

   private:
    ZipWriter& writer_;
  };

  ByteSink& out_;
  EntrySink entry_sink_{*this};
  DeflateStream deflate_;
  bool entry_open_ = false;
  bool finished_ = false;
  uint64_t offset_ = 0;
  std::vector<Record> records_;
};

}  // namespace crv::codec
