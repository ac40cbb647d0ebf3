// Archives of fuzzed entries (names, data, data given in pieces or deflated
// ahead, offsets starting near or past 4 GiB) read back by a reader written
// here from the format: the end records lead to the central directory, each
// record to its local header, and every entry inflates with zlib to exactly
// its data, with the CRC-32, sizes, flags and descriptor recorded for it.
#include <fuzzer/FuzzedDataProvider.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/byte_sink.h"
#include "codec/deflate_stream.h"
#include "codec/zip_writer.h"
#include "fuzz_check.h"

namespace crv::fuzz {
namespace {

// The largest 32-bit value. In a classic zip field it means that the real value stands in a zip64
// record.
constexpr uint32_t kMax32 = 0xFFFFFFFF;

// What the writer was given, kept as the expected content of the archive read back.
struct Entry {
  std::string name;
  std::string data;
};

// Little-endian reads at a position of the archive, failing the check
// rather than reading past its end.
class Bytes {
 public:
  // `start` is the offset of the archive's first byte. It may be far above zero, so every recorded
  // offset has to be shifted by it before indexing.
  Bytes(std::string_view archive, uint64_t start) : archive_(archive), start_(start) {}

  // `offset` counts from the archive's start, as its records do.
  size_t At(uint64_t offset, size_t size) const {
    // The order of the tests keeps the unsigned subtractions from wrapping, and comparing `size`
    // with the room left avoids a sum that could overflow. With start 1000 and 100 bytes, offset
    // 1090 leaves 10, so a read of 20 fails.
    Check(offset >= start_ && offset - start_ <= archive_.size() &&
              size <= archive_.size() - (offset - start_),
          "a record points inside the archive");
    return static_cast<size_t>(offset - start_);
  }
  uint64_t Get(uint64_t offset, size_t size) const {
    const size_t at = At(offset, size);
    uint64_t value = 0;
    // Runs from the last byte to the first, so the last one ends up highest: 50 4B 05 06 gives
    // 0x06054b50.
    for (size_t i = size; i-- > 0;)
      value = value << 8 | static_cast<unsigned char>(archive_[at + i]);
    return value;
  }
  std::string_view Span(uint64_t offset, size_t size) const {
    return archive_.substr(At(offset, size), size);
  }
  std::string_view From(uint64_t offset) const { return archive_.substr(At(offset, 0)); }
  uint64_t End() const { return start_ + archive_.size(); }

 private:
  std::string_view archive_;
  uint64_t start_;
};

// Raw inflate of the entry's data; returns the bytes and how many
// compressed bytes the stream took.
std::string Inflate(std::string_view compressed, size_t& used) {
  z_stream stream{};
  // Negative window bits tell zlib to expect a bare deflate stream without its own header and
  // checksum, which is how zip stores entries.
  Check(inflateInit2(&stream, -MAX_WBITS) == Z_OK, "inflateInit2");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  char buffer[16384];
  int status = Z_OK;
  // All the input is handed over at once and only the output buffer is renewed. A stream that is
  // cut off ends the loop too: with no progress possible, inflate returns Z_BUF_ERROR and the
  // check below fails.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  Check(status == Z_STREAM_END, "the entry's data is one whole deflate stream");
  // The input may run on far past the entry. If 460 of 500 bytes are left over, the stream took
  // 40.
  used = compressed.size() - stream.avail_in;
  inflateEnd(&stream);
  return out;
}

void CheckArchive(std::string_view archive, uint64_t start, const std::vector<Entry>& entries) {
  const Bytes bytes(archive, start);
  // An end record without a comment is 22 bytes long. For a shorter archive this position falls
  // outside it, and the first read fails the check.
  const uint64_t end = bytes.End() - 22;
  Check(bytes.Get(end, 4) == 0x06054b50, "the archive ends with the end record");
  Check(bytes.Get(end + 20, 2) == 0, "no comment");
  uint64_t count = bytes.Get(end + 10, 2);
  uint64_t directory_size = bytes.Get(end + 12, 4);
  uint64_t directory_offset = bytes.Get(end + 16, 4);
  uint64_t directory_end = end;

  // As readers do: a clamped classic field sends them to the zip64 records.
  if (count == 0xFFFF || directory_size == kMax32 || directory_offset == kMax32) {
    Check(bytes.Get(end - 20, 4) == 0x07064b50, "the zip64 locator precedes the end record");
    // The locator takes the 20 bytes before the end record and holds the offset of the zip64 end
    // record from its ninth byte on, hence 20 - 8 = 12 back.
    const uint64_t record = bytes.Get(end - 12, 8);
    Check(record + 56 == end - 20, "the locator points at the zip64 end record");
    // The record is 56 bytes long, but its size field leaves out the signature and itself: 56 - 12
    // = 44.
    Check(bytes.Get(record, 4) == 0x06064b50 && bytes.Get(record + 4, 8) == 44, "zip64 end record");
    count = bytes.Get(record + 24, 8);
    directory_size = bytes.Get(record + 40, 8);
    directory_offset = bytes.Get(record + 48, 8);
    // The limits themselves count as needing zip64, since a classic field holding 0xFFFF or
    // 0xFFFFFFFF already sends readers here.
    Check(count >= 0xFFFF || directory_size >= kMax32 || directory_offset >= kMax32,
          "zip64 end records only when needed");
    // With zip64 records present, the directory ends at the first of them and not at the classic
    // end record.
    directory_end = record;
  }
  Check(count == entries.size(), "one record per entry");
  Check(directory_offset + directory_size == directory_end,
        "the directory ends at the end records");

  uint64_t at = directory_offset;
  // Where the next local header has to begin. Moving it past each entry proves that there are no
  // gaps or overlaps.
  uint64_t next_local = start;
  for (const Entry& entry : entries) {
    Check(bytes.Get(at, 4) == 0x02014b50, "central header signature");
    const uint64_t flags = bytes.Get(at + 8, 2);
    Check(bytes.Get(at + 10, 2) == 8, "deflated");
    const uint64_t crc = bytes.Get(at + 16, 4);
    uint64_t compressed_size = bytes.Get(at + 20, 4);
    uint64_t size = bytes.Get(at + 24, 4);
    const uint64_t name_size = bytes.Get(at + 28, 2);
    const uint64_t extra_size = bytes.Get(at + 30, 2);
    Check(bytes.Get(at + 32, 2) == 0, "no entry comment");
    uint64_t offset = bytes.Get(at + 42, 4);
    Check(bytes.Span(at + 46, name_size) == entry.name, "the record's name");
    uint64_t extra = at + 46 + name_size;
    if (extra_size > 0) {
      Check(bytes.Get(extra, 2) == 1, "only the zip64 extra field");
      // Skips the field's id and length, two bytes each.
      extra += 4;
      // The zip64 field holds values in a fixed order: both sizes, then the offset, each only if
      // its classic field is clamped. With only the offset clamped it is 4 + 8 = 12 bytes long.
      if (size == kMax32) {
        size = bytes.Get(extra, 8);
        compressed_size = bytes.Get(extra + 8, 8);
        extra += 16;
      }
      if (offset == kMax32) {
        offset = bytes.Get(extra, 8);
        extra += 8;
      }
      Check(extra == at + 46 + name_size + extra_size, "the zip64 field holds what it must");
      Check(bytes.Get(at + 6, 2) == 45, "version 4.5 for zip64 fields");
    }
    // Bit 3 says that CRC and sizes follow the data; bit 11, below, says that the name is UTF-8.
    Check((flags & 0x0008) != 0, "sizes in a data descriptor");
    Check(((flags & 0x0800) != 0) == codec::ZipWriter::NeedsUtf8Flag(entry.name), "UTF-8 flag");
    Check(offset == next_local, "entries follow each other");

    Check(bytes.Get(offset, 4) == 0x04034b50, "local header signature");
    Check(bytes.Get(offset + 6, 2) == flags, "local and central flags agree");
    Check(bytes.Get(offset + 26, 2) == name_size && bytes.Get(offset + 28, 2) == 0,
          "local name, no extra");
    Check(bytes.Span(offset + 30, name_size) == entry.name, "the local header's name");
    const uint64_t data_offset = offset + 30 + name_size;
    size_t used = 0;
    // Everything up to the archive's end is passed in, so the stream itself shows where the entry
    // stops. `used` is therefore measured independently of the recorded size it is compared with.
    const std::string inflated = Inflate(bytes.From(data_offset), used);
    Check(inflated == entry.data, "the entry inflates to its data");
    Check(used == compressed_size, "the recorded compressed size");
    Check(size == entry.data.size(), "the recorded size");
    Check(crc == crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                       static_cast<uInt>(entry.data.size())),
          "the recorded CRC-32");
    // The descriptor is 16 bytes: signature, CRC-32, compressed size and size, four bytes each.
    const uint64_t descriptor = data_offset + used;
    Check(bytes.Get(descriptor, 4) == 0x08074b50 && bytes.Get(descriptor + 4, 4) == crc &&
              bytes.Get(descriptor + 8, 4) == compressed_size &&
              bytes.Get(descriptor + 12, 4) == size,
          "the data descriptor");
    next_local = descriptor + 16;
    // `extra` stands behind the whole record here, also when there was no extra field, because it
    // began at the end of the name.
    at = extra;
  }
  Check(next_local == directory_offset, "the directory follows the last entry");
  Check(at == directory_end, "the directory holds nothing else");
}

}  // namespace
}  // namespace crv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace crv;
  using fuzz::Check;
  FuzzedDataProvider choices(data, size);
  std::string archive;
  codec::StringSink sink(archive);

  uint64_t start = 0;
  switch (choices.ConsumeIntegralInRange(0, 3)) {
    case 1:  // the offsets cross the 32-bit limit inside the archive
      // At the lowest start, 0xFFFFDFFF, an entry 8192 bytes into the archive is the first whose
      // offset needs zip64. Entries on both sides of the limit can thus share one archive.
      start = fuzz::kMax32 - choices.ConsumeIntegralInRange<uint64_t>(0, 8192);
      break;
    case 2:
      start = choices.ConsumeIntegralInRange<uint64_t>(0, uint64_t{1} << 40);
      break;
    default:
      break;
  }
  codec::ZipWriter writer(sink, start);

  std::vector<fuzz::Entry> entries;
  while (choices.remaining_bytes() > 0 && entries.size() < 16) {
    // 0 streams an entry in pieces, 1 and 2 add one deflated ahead, and 3 tries a name that is too
    // long.
    const int how = choices.ConsumeIntegralInRange(0, 3);
    if (how == 3) {
      // The attempt ends the open entry, if any; after that a refused name
      // writes nothing, and later pieces of data go nowhere.
      const std::string name(codec::ZipWriter::kMaxNameSize + 1, 'n');
      Check(!writer.StartEntry(name).has_value(), "a long name is refused");
      // Taken only after the first attempt, as ending the open entry may itself write bytes.
      const uint64_t before = writer.Offset();
      Check(!writer.AddDeflated(name, {}).has_value(), "a long name is refused ahead too");
      Check(!writer.StartEntry(name).has_value(), "a long name is refused again");
      writer.Write("nowhere");
      Check(writer.Offset() == before, "a refused entry writes nothing");
      // The refused name is not put in `entries`, so a record written for it would upset the count
      // in CheckArchive.
      continue;
    }
    fuzz::Entry entry{choices.ConsumeRandomLengthString(300), ""};
    if (how == 0) {
      Check(writer.StartEntry(entry.name).has_value(), "an entry starts");
      // Zero pieces are allowed and make an empty entry.
      const int pieces = choices.ConsumeIntegralInRange(0, 4);
      for (int i = 0; i < pieces; ++i) {
        const std::string piece = choices.ConsumeRandomLengthString(2048);
        writer.Write(piece);
        entry.data += piece;
      }
    } else {
      entry.data = choices.ConsumeRandomLengthString(4096);
      codec::DeflatedData deflated;
      codec::StringSink deflated_sink(deflated.bytes);
      static codec::DeflateStream stream;  // keeps its memory from one entry to the next
      // The stream outlives this round's sink, so it must be pointed at the new one before
      // anything is written.
      stream.Reset(deflated_sink);
      stream.Write(entry.data);
      stream.Finish();
      // CRC and size are taken after Finish and cover the data before compression, as CheckArchive
      // compares them with `entry.data`.
      deflated.crc32 = stream.Crc32();
      deflated.size = stream.Size();
      Check(writer.AddDeflated(entry.name, deflated).has_value(), "a deflated entry is added");
    }
    entries.push_back(std::move(entry));
  }
  // Must come before CheckArchive, which looks for the directory and end records at the archive's
  // end.
  writer.Finish();
  Check(writer.Offset() == start + archive.size(), "Offset counts every byte");
  Check(!writer.StartEntry("late").has_value(), "nothing is added after Finish");
  fuzz::CheckArchive(archive, start, entries);
  return 0;
}
