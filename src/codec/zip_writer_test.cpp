/*
 * Checks ZipWriter's output in two ways: by taking the bytes apart with Get and InflateAt, and by
 * handing files to unzip and Python's zipfile. Archive is the usual way in: it writes a list of
 * entries through StartEntry and Write and returns the whole zip as a string. TempDir and RunTool
 * serve the tests that start outside programs, which skip themselves where those cannot run. The
 * zip64 cases reach the limits with a claimed size, a starting offset or many empty entries, so
 * all but the disabled one avoid handling gigabytes.
 */
#include "codec/zip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/deflate_stream.h"

namespace crv::codec {
namespace {

// Reads a little-endian field by going from its last byte to its first: 50 4B 03 04 gives
// 0x04034b50. at() throws past the end, so a short archive fails the test instead of reading stray
// memory.
uint64_t Get(const std::string& bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
  }
  return value;
}

// Inflates the raw deflate stream at `at`; returns the data and sets `used`
// to the compressed bytes it took.
std::string InflateAt(const std::string& bytes, size_t at, size_t& used) {
  z_stream z{};
  // Negative window bits tell zlib to expect raw deflate with no header or trailer, the form zip
  // stores.
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
  z.avail_in = static_cast<uInt>(bytes.size() - at);
  std::string out;
  char buffer[4096];
  int result = Z_OK;
  // A stream that is cut short makes inflate return Z_BUF_ERROR once it can do nothing more, so
  // the loop ends and the check after it fails.
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);
  // zlib stops at the end of the stream and leaves the rest of the archive in avail_in, which
  // gives the compressed length without help from the descriptor.
  used = bytes.size() - at - z.avail_in;
  inflateEnd(&z);
  return out;
}

uint32_t Crc(std::string_view data) {
  return static_cast<uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

struct Entry {
  std::string name;
  std::string data;
};

// The entries go in the given order. The final check ties Offset() to the bytes that reached the
// sink, so each test that uses this also covers the count.
std::string Archive(const std::vector<Entry>& entries) {
  std::string out;
  StringSink sink(out);
  ZipWriter writer(sink);
  for (const Entry& entry : entries) {
    EXPECT_TRUE(writer.StartEntry(entry.name).has_value());
    // In two pieces, to show that the pieces do not show in the archive.
    writer.Write(std::string_view(entry.data).substr(0, entry.data.size() / 2));
    // For one byte of data the first piece is empty and this one holds it all, as 1 / 2 is 0.
    writer.Write(std::string_view(entry.data).substr(entry.data.size() / 2));
  }
  writer.Finish();
  EXPECT_EQ(writer.Offset(), out.size());
  return out;
}

std::string Repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Walks the archive record by record and checks every field of the layout.
TEST(ZipWriterTest, EveryFieldOfTheLayout) {
  const std::vector<Entry> entries = {
      {"B.txt", Repeated("hello zip ", 500)},
      {"sub/\xc3\xa9t\xc3\xa9.txt", ""},
      {"a~b", "x"},
  };
  const std::string zip = Archive(entries);
  // 0x0008 says that a descriptor follows; 0x0800 is added for the two names that need the UTF-8
  // flag.
  const uint16_t expected_flags[] = {0x0008, 0x0808, 0x0808};

  size_t at = 0;
  std::vector<size_t> offsets;
  std::vector<size_t> compressed_sizes;
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    const std::string& name = entries[i].name;
    offsets.push_back(at);
    EXPECT_EQ(Get(zip, at, 4), 0x04034b50u);
    EXPECT_EQ(Get(zip, at + 4, 2), 20u);                // version needed
    EXPECT_EQ(Get(zip, at + 6, 2), expected_flags[i]);  // flags
    EXPECT_EQ(Get(zip, at + 8, 2), 8u);                 // deflate
    EXPECT_EQ(Get(zip, at + 10, 4), 0u);                // time and date
    EXPECT_EQ(Get(zip, at + 14, 4), 0u);                // CRC
    EXPECT_EQ(Get(zip, at + 18, 8), 0u);                // sizes
    EXPECT_EQ(Get(zip, at + 26, 2), name.size());       // name length
    EXPECT_EQ(Get(zip, at + 28, 2), 0u);                // extra length
    EXPECT_EQ(zip.substr(at + 30, name.size()), name);
    at += 30 + name.size();
    size_t used = 0;
    EXPECT_EQ(InflateAt(zip, at, used), entries[i].data);
    compressed_sizes.push_back(used);
    at += used;
    EXPECT_EQ(Get(zip, at, 4), 0x08074b50u);
    EXPECT_EQ(Get(zip, at + 4, 4), Crc(entries[i].data));
    EXPECT_EQ(Get(zip, at + 8, 4), used);
    EXPECT_EQ(Get(zip, at + 12, 4), entries[i].data.size());
    at += 16;
  }
  // 5000 bytes must come out below 500, so data that was only stored would fail here.
  EXPECT_LT(compressed_sizes[0], entries[0].data.size() / 10);

  const size_t directory = at;
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    const std::string& name = entries[i].name;
    EXPECT_EQ(Get(zip, at, 4), 0x02014b50u);
    EXPECT_EQ(Get(zip, at + 4, 2), 20u);  // made by, upper byte 0
    EXPECT_EQ(Get(zip, at + 6, 2), 20u);  // needed
    EXPECT_EQ(Get(zip, at + 8, 2), expected_flags[i]);
    EXPECT_EQ(Get(zip, at + 10, 2), 8u);
    EXPECT_EQ(Get(zip, at + 12, 4), 0u);  // time and date
    EXPECT_EQ(Get(zip, at + 16, 4), Crc(entries[i].data));
    EXPECT_EQ(Get(zip, at + 20, 4), compressed_sizes[i]);
    EXPECT_EQ(Get(zip, at + 24, 4), entries[i].data.size());
    EXPECT_EQ(Get(zip, at + 28, 2), name.size());
    EXPECT_EQ(Get(zip, at + 30, 2), 0u);  // extra
    EXPECT_EQ(Get(zip, at + 32, 2), 0u);  // comment
    EXPECT_EQ(Get(zip, at + 34, 2), 0u);  // disk
    EXPECT_EQ(Get(zip, at + 36, 2), 0u);  // internal attributes
    EXPECT_EQ(Get(zip, at + 38, 4), 0u);  // external attributes
    EXPECT_EQ(Get(zip, at + 42, 4), offsets[i]);
    EXPECT_EQ(zip.substr(at + 46, name.size()), name);
    at += 46 + name.size();
  }
  EXPECT_EQ(Get(zip, at, 4), 0x06054b50u);
  EXPECT_EQ(Get(zip, at + 4, 4), 0u);               // disks
  EXPECT_EQ(Get(zip, at + 8, 2), entries.size());   // entries here
  EXPECT_EQ(Get(zip, at + 10, 2), entries.size());  // entries in all
  EXPECT_EQ(Get(zip, at + 12, 4), at - directory);
  EXPECT_EQ(Get(zip, at + 16, 4), directory);
  EXPECT_EQ(Get(zip, at + 20, 2), 0u);  // comment
  EXPECT_EQ(at + 22, zip.size());
}

TEST(ZipWriterTest, EmptyArchiveIsTheEndRecordAlone) {
  const std::string zip = Archive({});
  // The signature and 18 zero bytes make the full 22: with no entries the counts, the directory's
  // size and its offset are all zero.
  EXPECT_EQ(zip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

// Runs the entries through one DeflateStream outside the writer, reset each time. The 160000 bytes
// of the first go in as 160 pieces, while Archive writes two halves of 80000, so equal archives
// also show that the piece size has no effect.
TEST(ZipWriterTest, DeflatedElsewhereGivesTheSameBytes) {
  const std::vector<Entry> entries = {
      {"one", Repeated("abcdefgh", 20000)}, {"two", ""}, {"three", "x"}};
  std::string out;
  StringSink sink(out);
  ZipWriter writer(sink);
  DeflateStream deflate;
  for (const Entry& entry : entries) {
    DeflatedData data;
    StringSink data_sink(data.bytes);
    deflate.Reset(data_sink);
    for (size_t at = 0; at < entry.data.size(); at += 1000) {
      deflate.Write(std::string_view(entry.data).substr(at, 1000));
    }
    deflate.Finish();
    data.crc32 = deflate.Crc32();
    data.size = deflate.Size();
    EXPECT_EQ(deflate.CompressedSize(), data.bytes.size());
    ASSERT_TRUE(writer.AddDeflated(entry.name, data).has_value());
  }
  writer.Finish();
  EXPECT_EQ(out, Archive(entries));
}

TEST(ZipWriterTest, Utf8FlagOnlyForValidNamesThatNeedIt) {
  struct Case {
    const char* name;
    std::string_view entry;
    bool flag;
  };
  // The flag needs both a character outside the plain range and valid UTF-8, so the four
  // ill-formed names get none though they hold high bytes. ED A0 80 would be U+D800, and C0 AF is
  // a two-byte spelling of the slash.
  const Case cases[] = {
      {"plain ASCII", "sub/c.txt", false},
      {"brace is the last plain character", "a{b}|", false},
      {"tilde", "a~b", true},
      {"delete character", "a\x7f", true},
      {"backslash", "a\\b", true},
      {"control character", "a\tb", true},
      {"non-ASCII", "caf\xc3\xa9", true},
      {"invalid byte", "caf\xe9", false},
      {"cut-off sequence", "caf\xc3", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"overlong", "\xc0\xaf", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZipWriter::NeedsUtf8Flag(c.entry), c.flag) << c.name;
  }
}

TEST(ZipWriterTest, NameOverTheLimitFailsAndWritesNothing) {
  std::string out;
  StringSink sink(out);
  ZipWriter writer(sink);
  ASSERT_TRUE(writer.StartEntry(std::string(65535, 'n')).has_value());
  writer.Write("data");
  // This call still closes the first entry before it looks at the name.
  auto started = writer.StartEntry(std::string(65536, 'n'));
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().message, "zip entry name too long: 65536 bytes, at most 65535");
  // The open entry was ended with its descriptor, and no header followed.
  ASSERT_EQ(out.size(), writer.Offset());
  // The descriptor for four bytes of data takes 16 bytes, so its signature starts that far from
  // the end.
  EXPECT_EQ(Get(out, out.size() - 16, 4), 0x08074b50u);
  // No entry is open now, so this failure adds nothing at all.
  EXPECT_FALSE(writer.AddDeflated(std::string(70000, 'n'), DeflatedData{}).has_value());
  EXPECT_EQ(out.size(), writer.Offset());
  EXPECT_EQ(Get(out, out.size() - 16, 4), 0x08074b50u);
}

// --- Checks by real readers -------------------------------------------------

class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("crv-zip-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  // The files go with the object, so it has to outlive the tools that read them.
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name, const std::string& bytes) const {
    const std::string file = (path_ / name).string();
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a tool opens the path.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

struct ToolRun {
  int status;
  std::string output;
};

// Runs a shell command and collects its output, error messages included. The status stays -1 if no
// pipe could be opened; otherwise it is what pclose gives, which is zero for a command that exits
// with 0.
ToolRun RunTool(const std::string& command) {
  ToolRun run{-1, ""};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  // Reading to the end first keeps a talkative tool from blocking on a full pipe.
  run.status = ::pclose(pipe);
  return run;
}

// The readers these cases hand archives to are this machine's unzip and
// python3, which a Windows program under Wine cannot start.
#if defined(_WIN32)
constexpr bool kHostToolsReachable = false;
#else
constexpr bool kHostToolsReachable = true;
#endif
constexpr char kNoHostTools[] =
    "needs the build machine's unzip and python3, which a Windows program cannot start";

// Lists each entry as name, size, compressed size, header offset and, unless
// it is the entry named "fake", the CRC-32 of its data as the reader reads it.
constexpr char kListScript[] = R"PY(
import sys, zipfile, zlib
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        line = [info.filename, str(info.file_size), str(info.compress_size), str(info.header_offset)]
        if info.filename != "fake":
            line.append("%08x" % zlib.crc32(z.read(info)))
        print(" ".join(line))
)PY";

std::string CrcText(std::string_view data) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", Crc(data));
  return text;
}

TEST(ZipWriterTest, RealReadersAcceptTheArchive) {
  if (!kHostToolsReachable) GTEST_SKIP() << kNoHostTools;
  TempDir dir;
  const std::string script = dir.File("list.py", kListScript);
  const std::string zip = dir.File(
      "a.zip", Archive({{"B.txt", Repeated("B", 3000)}, {"a.txt", ""}, {"sub/c\xc3\xa9", "c"}}));
  const ToolRun tested = RunTool("unzip -tq " + zip);
  EXPECT_EQ(tested.status, 0) << tested.output;
  const ToolRun listed = RunTool("python3 " + script + " " + zip);
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find("B.txt 3000 "), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find(CrcText(Repeated("B", 3000))), std::string::npos);
  // An empty deflate stream is one fixed block: 3 bits of header and a 7-bit end code, so 10 bits
  // in 2 bytes.
  EXPECT_NE(listed.output.find("a.txt 0 2 "), std::string::npos) << listed.output;
  // Python decodes this name as UTF-8 because the flag is set; without it the accented letter
  // would come back as other characters.
  EXPECT_NE(listed.output.find("sub/c\xc3\xa9 1 "), std::string::npos) << listed.output;

  const std::string empty = dir.File("empty.zip", Archive({}));
  const ToolRun empty_listed = RunTool("python3 " + script + " " + empty);
  EXPECT_EQ(empty_listed.status, 0) << empty_listed.output;
  EXPECT_EQ(empty_listed.output, "");
}

// An entry past 4 GiB, without deflating gigabytes: its data is a stand-in
// that no reader inflates, but the 64-bit records describing it must let a
// reader find and read the entry after it.
TEST(ZipWriterTest, SizesPastFourGiBUseTheZip64Records) {
  if (!kHostToolsReachable) GTEST_SKIP() << kNoHostTools;
  // This is 5368709127; cut to 32 bits it would read 1073741831, so a lost upper half shows.
  constexpr uint64_t kBig = (uint64_t{5} << 30) + 7;
  std::string out;
  StringSink sink(out);
  ZipWriter writer(sink);
  DeflatedData fake{"stand-in", 0x12345678, kBig};
  ASSERT_TRUE(writer.AddDeflated("fake", fake).has_value());
  ASSERT_TRUE(writer.StartEntry("after").has_value());
  writer.Write("readable");
  writer.Finish();

  // 24-byte descriptor: signature, CRC, 8-byte compressed size, 8-byte size.
  const size_t descriptor = 30 + 4 + fake.bytes.size();
  EXPECT_EQ(Get(out, descriptor, 4), 0x08074b50u);
  EXPECT_EQ(Get(out, descriptor + 4, 4), 0x12345678u);
  EXPECT_EQ(Get(out, descriptor + 8, 8), fake.bytes.size());
  EXPECT_EQ(Get(out, descriptor + 16, 8), kBig);
  EXPECT_EQ(Get(out, descriptor + 24, 4), 0x04034b50u);

  TempDir dir;
  const std::string script = dir.File("list.py", kListScript);
  const ToolRun listed = RunTool("python3 " + script + " " + dir.File("big.zip", out));
  ASSERT_EQ(listed.status, 0) << listed.output;
  // The 10 bytes for "readable" are a fixed block of 3 + 8 * 8 + 7 = 74 bits, rounded up.
  EXPECT_EQ(listed.output, "fake " + std::to_string(kBig) + " 8 0\nafter 8 10 " +
                               std::to_string(descriptor + 24) + " " + CrcText("readable") + "\n");
}

TEST(ZipWriterTest, OffsetsPastFourGiBUseTheZip64Records) {
  if (!kHostToolsReachable) GTEST_SKIP() << kNoHostTools;
  // Only the count starts at 5 GiB; the file itself is a few hundred bytes.
  constexpr uint64_t kStart = uint64_t{5} << 30;
  std::string out;
  StringSink sink(out);
  ZipWriter writer(sink, kStart);
  ASSERT_TRUE(writer.StartEntry("first").has_value());
  writer.Write("one");
  ASSERT_TRUE(writer.StartEntry("second").has_value());
  writer.Write("two");
  writer.Finish();

  // The reader sees the archive shifted back by kStart, as it would for an
  // archive behind other data, and still finds every entry.
  TempDir dir;
  const std::string script = dir.File("list.py", kListScript);
  const ToolRun listed = RunTool("python3 " + script + " " + dir.File("far.zip", out));
  ASSERT_EQ(listed.status, 0) << listed.output;
  // Three bytes deflate to 3 + 24 + 7 = 34 bits, so 5 bytes; the second header is then at 30 + 5 +
  // 5 + 16 = 56.
  EXPECT_EQ(listed.output,
            "first 3 5 0 " + CrcText("one") + "\nsecond 3 5 56 " + CrcText("two") + "\n");
  // Zip64 end record and locator before the classic end record, whose
  // directory offset is saturated.
  const size_t end = out.size() - 22;
  EXPECT_EQ(Get(out, end - 20, 4), 0x07064b50u);
  EXPECT_EQ(Get(out, end - 20 - 56, 4), 0x06064b50u);
  EXPECT_EQ(Get(out, end + 16, 4), 0xFFFFFFFFu);
}

TEST(ZipWriterTest, MoreThan65534EntriesUseTheZip64Records) {
  if (!kHostToolsReachable) GTEST_SKIP() << kNoHostTools;
  // Above 65535, the largest value of the classic count field. No entry gets data, so the archive
  // stays small.
  constexpr int kCount = 70000;
  std::string out;
  StringSink sink(out);
  ZipWriter writer(sink);
  for (int i = 0; i < kCount; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'e');
    ASSERT_TRUE(writer.StartEntry(name).has_value());
  }
  writer.Finish();
  const size_t end = out.size() - 22;
  EXPECT_EQ(Get(out, end + 8, 2), 0xFFFFu);
  // The entry count is 24 bytes into the zip64 end record: 4 + 8 + 2 + 2 + 4 + 4.
  EXPECT_EQ(Get(out, end - 20 - 56 + 24, 8), uint64_t{kCount});

  TempDir dir;
  const std::string zip = dir.File("many.zip", out);
  const ToolRun tested = RunTool("unzip -tq " + zip);
  EXPECT_EQ(tested.status, 0) << tested.output;
  const ToolRun counted = RunTool(
      "python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
      zip);
  EXPECT_EQ(counted.output, std::to_string(kCount) + "\n");
}

// Deflating and then testing more than 4 GiB takes minutes, so this runs
// only when asked for (bench/zip64.sh does).
TEST(ZipWriterTest, DISABLED_RealReaderAcceptsAStreamPastFourGiB) {
  if (!kHostToolsReachable) GTEST_SKIP() << kNoHostTools;
  class FileSink : public ByteSink {
   public:
    explicit FileSink(const std::string& path) : file_(path, std::ios::binary) {}
    void Write(std::string_view bytes) override {
      file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

   private:
    std::ofstream file_;
  };
  TempDir dir;
  const std::string zip = dir.File("huge.zip", "");
  {
    // The inner block closes the file before unzip opens it, and the sink is declared first so
    // that it outlives the writer.
    FileSink sink(zip);
    ZipWriter writer(sink);
    ASSERT_TRUE(writer.StartEntry("zeros").has_value());
    const std::string chunk(size_t{1} << 20, '\0');
    // 4160 pieces of 1 MiB are 4362076160 bytes, 67108864 past 4 GiB.
    for (int i = 0; i < 4096 + 64; ++i) writer.Write(chunk);
    ASSERT_TRUE(writer.StartEntry("after").has_value());
    writer.Write("after the big one");
    writer.Finish();
  }
  const ToolRun tested = RunTool("unzip -tq " + zip);
  EXPECT_EQ(tested.status, 0) << tested.output;
  const std::string script = dir.File("list.py", kListScript);
  const ToolRun listed = RunTool("python3 " + script + " " + zip);
  EXPECT_EQ(listed.status, 0) << listed.output;
  // The first 17 characters are the name, a space, ten digits and a space; the compressed size
  // after them is left unchecked.
  EXPECT_EQ(listed.output.substr(0, 17), "zeros 4362076160 ") << listed.output;
}

}  // namespace
}  // namespace crv::codec
