/*
 * Builds zip records as strings and sends them, with the deflated data between them, through Emit,
 * which keeps offset_ equal to the next byte's place in the stream. An entry goes from local
 * header to data to descriptor, and leaves a Record whose CRC and sizes are filled in at the end.
 * Finish turns the records into the central directory and end records. StartEntry, AddDeflated and
 * Finish close an open entry first, since its descriptor must come before anything else is
 * written.
 */
#include "codec/zip_writer.h"

#include "base/utf8.h"

namespace crv::codec {
namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kEndSignature = 0x06054b50;

constexpr uint16_t kVersion20 = 20;
// What readers need for an entry or archive with 64-bit records.
constexpr uint16_t kVersion45 = 45;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kZip64ExtraTag = 0x0001;

// In a classic field these values mean that the real one is in a zip64 record, so a value equal to
// the limit needs the 64-bit form too; hence the >= in the tests below.
constexpr uint32_t kMax32 = 0xFFFFFFFF;
constexpr uint16_t kMax16 = 0xFFFF;

constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kDescriptor64Size = 24;
constexpr size_t kZip64ExtraMaxSize = 4 + 3 * 8;

// Little-endian fields appended to a header under construction.
void Put16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

// 0x04034b50 comes out as 50 4B 03 04, the letters PK and then 3 and 4.
void Put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void Put64(std::string& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t Clamp32(uint64_t value) { return value >= kMax32 ? kMax32 : static_cast<uint32_t>(value); }

}  // namespace

ZipWriter::ZipWriter(ByteSink& out) : out_(out) {}

ZipWriter::ZipWriter(ByteSink& out, uint64_t bytes_before) : out_(out), offset_(bytes_before) {}

Result<void> ZipWriter::CheckName(std::string_view name) {
  if (name.size() > kMaxNameSize) {
    return Fail("zip entry name too long: " + std::to_string(name.size()) + " bytes, at most " +
                std::to_string(kMaxNameSize));
  }
  return {};
}

bool ZipWriter::NeedsUtf8Flag(std::string_view name) {
  bool needs = false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7D || byte == '\\') {
      needs = true;
      break;
    }
  }
  return needs && base::IsValidUtf8(name);
}

// A 5-byte name costs at most 30 + 5 + 24 + 46 + 5 + 28 = 138 bytes besides the data. The name
// counts twice, for the local header and the directory; the descriptor and extra field count at
// their zip64 size.
uint64_t ZipWriter::EntryBound(size_t name_size, uint64_t size) {
  return kLocalHeaderSize + name_size + DeflateStream::Bound(size) + kDescriptor64Size +
         kCentralHeaderSize + name_size + kZip64ExtraMaxSize;
}

void ZipWriter::Emit(std::string_view bytes) {
  out_.Write(bytes);
  offset_ += bytes.size();
}

Result<void> ZipWriter::WriteLocalHeader(std::string_view name) {
  // Checked before the record is added, so a refused name leaves no trace in the directory; the
  // length also has to fit the 16-bit field below.
  if (auto checked = CheckName(name); !checked) return checked;
  const uint16_t flags = kFlagDescriptor | (NeedsUtf8Flag(name) ? kFlagUtf8 : 0);
  // offset_ is still the start of this header here. The directory needs that value, so the record
  // must be made before Emit.
  records_.push_back(Record{std::string(name), flags, 0, 0, 0, offset_});

  // With the descriptor flag the CRC and sizes here stay zero.
  std::string header;
  header.reserve(kLocalHeaderSize + name.size());
  Put32(header, kLocalHeaderSignature);
  Put16(header, kVersion20);
  Put16(header, flags);
  Put16(header, kMethodDeflate);
  Put16(header, 0);  // time
  Put16(header, 0);  // date
  Put32(header, 0);  // CRC-32
  Put32(header, 0);  // compressed size
  Put32(header, 0);  // size
  Put16(header, static_cast<uint16_t>(name.size()));
  Put16(header, 0);  // extra field length
  header.append(name);
  Emit(header);
  return {};
}

void ZipWriter::WriteDescriptor(uint32_t crc32, uint64_t compressed_size, uint64_t size) {
  // The totals go to the newest record, so WriteLocalHeader must have run for this entry and for
  // no other since.
  Record& record = records_.back();
  record.crc32 = crc32;
  record.compressed_size = compressed_size;
  record.size = size;
  std::string descriptor;
  Put32(descriptor, kDescriptorSignature);
  Put32(descriptor, crc32);
  // If either size is too big both take eight bytes, giving 24 bytes in place of 16. Finish uses
  // the same test for the directory, and the two must agree for a reader to know the descriptor's
  // width.
  if (compressed_size >= kMax32 || size >= kMax32) {
    Put64(descriptor, compressed_size);
    Put64(descriptor, size);
  } else {
    Put32(descriptor, static_cast<uint32_t>(compressed_size));
    Put32(descriptor, static_cast<uint32_t>(size));
  }
  Emit(descriptor);
}

void ZipWriter::CloseEntry() {
  if (!entry_open_) return;
  entry_open_ = false;
  // This pushes the last compressed bytes out through entry_sink_, so the descriptor and its
  // totals have to wait for it.
  deflate_.Finish();
  WriteDescriptor(deflate_.Crc32(), deflate_.CompressedSize(), deflate_.Size());
}

Result<void> ZipWriter::StartEntry(std::string_view name) {
  if (finished_) return Fail("zip archive already finished");
  CloseEntry();
  // On failure the previous entry is already closed and none is open, so later Write calls do
  // nothing.
  if (auto started = WriteLocalHeader(name); !started) return started;
  deflate_.Reset(entry_sink_);
  entry_open_ = true;
  return {};
}

void ZipWriter::Write(std::string_view data) {
  if (entry_open_) deflate_.Write(data);
}

Result<void> ZipWriter::AddDeflated(std::string_view name, const DeflatedData& data) {
  if (finished_) return Fail("zip archive already finished");
  CloseEntry();
  if (auto started = WriteLocalHeader(name); !started) return started;
  Emit(data.bytes);
  WriteDescriptor(data.crc32, data.bytes.size(), data.size);
  return {};
}

void ZipWriter::Finish() {
  if (finished_) return;
  CloseEntry();
  finished_ = true;

  const uint64_t directory_offset = offset_;
  for (const Record& record : records_) {
    const bool sizes64 = record.compressed_size >= kMax32 || record.size >= kMax32;
    const bool offset64 = record.offset >= kMax32;
    std::string extra;
    if (sizes64 || offset64) {
      std::string values;
      // The format fixes the order size, compressed size, offset, and only values whose classic
      // field is saturated appear. An entry with just a far offset gets 8 bytes of values, one
      // with big sizes 16, one with both 24.
      if (sizes64) {
        Put64(values, record.size);
        Put64(values, record.compressed_size);
      }
      if (offset64) Put64(values, record.offset);
      Put16(extra, kZip64ExtraTag);
      Put16(extra, static_cast<uint16_t>(values.size()));
      extra += values;
    }
    std::string header;
    header.reserve(kCentralHeaderSize + record.name.size() + extra.size());
    Put32(header, kCentralHeaderSignature);
    Put16(header, kVersion20);  // made by: upper byte 0
    Put16(header, extra.empty() ? kVersion20 : kVersion45);
    Put16(header, record.flags);
    Put16(header, kMethodDeflate);
    Put16(header, 0);  // time
    Put16(header, 0);  // date
    Put32(header, record.crc32);
    Put32(header, sizes64 ? kMax32 : static_cast<uint32_t>(record.compressed_size));
    Put32(header, sizes64 ? kMax32 : static_cast<uint32_t>(record.size));
    Put16(header, static_cast<uint16_t>(record.name.size()));
    Put16(header, static_cast<uint16_t>(extra.size()));
    Put16(header, 0);  // comment length
    Put16(header, 0);  // disk number
    Put16(header, 0);  // internal attributes
    Put32(header, 0);  // external attributes
    Put32(header, offset64 ? kMax32 : static_cast<uint32_t>(record.offset));
    header += record.name;
    header += extra;
    Emit(header);
  }
  const uint64_t directory_size = offset_ - directory_offset;
  const uint64_t count = records_.size();

  std::string end;
  if (count >= kMax16 || directory_size >= kMax32 || directory_offset >= kMax32) {
    const uint64_t zip64_end_offset = offset_;
    Put32(end, kZip64EndSignature);
    // The 56-byte record less its signature and this field: 56 - 4 - 8.
    Put64(end, 44);  // size of the rest of this record
    Put16(end, kVersion45);
    Put16(end, kVersion45);
    Put32(end, 0);  // this disk
    Put32(end, 0);  // disk of the directory
    Put64(end, count);
    Put64(end, count);
    Put64(end, directory_size);
    Put64(end, directory_offset);
    Put32(end, kZip64LocatorSignature);
    Put32(end, 0);  // disk of the zip64 end record
    Put64(end, zip64_end_offset);
    Put32(end, 1);  // number of disks
  }
  const uint16_t count16 = count >= kMax16 ? kMax16 : static_cast<uint16_t>(count);
  Put32(end, kEndSignature);
  Put16(end, 0);  // this disk
  Put16(end, 0);  // disk of the directory
  Put16(end, count16);
  Put16(end, count16);
  Put32(end, Clamp32(directory_size));
  Put32(end, Clamp32(directory_offset));
  Put16(end, 0);  // comment length
  Emit(end);
  records_.clear();
  records_.shrink_to_fit();
}

}  // namespace crv::codec
