#include "pack/map_packer.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>

namespace crv::pack {
namespace {

constexpr size_t kReadSize = 64 * 1024;
// Files from this size up are deflated ahead before the smaller ones that
// come before them, from among this many files not yet taken.
constexpr uint64_t kLongFile = 256 * 1024;
constexpr size_t kLookAhead = 256;

// Copies the file's bytes into `sink`, chunk by chunk. A file that does not
// hold the bytes the walk saw was changed while the push read it, and its
// entry would be torn, so that fails. Reading stops one byte past the walked
// size: that byte proves the change, and a file that grows without end, or
// one that reports a size it does not hold (as under /proc), is not read on.
Result<void> CopyFile(platform::FileSystem& files, const MapFile& file, codec::ByteSink& sink,
                      char* buffer) {
  auto input = OpenMapFile(files, file);
  if (!input) return std::unexpected(input.error());
  uint64_t total = 0;
  while (total <= file.size) {
    const uint64_t wanted = std::min<uint64_t>(kReadSize, file.size + 1 - total);
    auto read = (*input)->Read(buffer, static_cast<size_t>(wanted));
    if (!read) return std::unexpected(read.error());
    if (*read == 0) break;
    const uint64_t kept = std::min<uint64_t>(*read, file.size - std::min(total, file.size));
    if (kept > 0) sink.Write(std::string_view(buffer, static_cast<size_t>(kept)));
    total += *read;
  }
  if (total != file.size) {
    return Fail("read " + file.path + ": changed during the push (walked " +
                std::to_string(file.size) + " bytes, read " + std::to_string(total) + ")");
  }
  return {};
}

// Writes into a DeflateStream.
class DeflateSink : public codec::ByteSink {
 public:
  explicit DeflateSink(codec::DeflateStream& deflate) : deflate_(deflate) {}
  void Write(std::string_view bytes) override { deflate_.Write(bytes); }

 private:
  codec::DeflateStream& deflate_;
};

// Passes file bytes into the zip writer's open entry.
class EntrySink : public codec::ByteSink {
 public:
  explicit EntrySink(codec::ZipWriter& zip) : zip_(zip) {}
  void Write(std::string_view bytes) override { zip_.Write(bytes); }

 private:
  codec::ZipWriter& zip_;
};

// Passes a streamed file's bytes on and tells the packer's caller of each
// piece, so that a large file moves the count while it is read.
class CountingSink : public codec::ByteSink {
 public:
  CountingSink(codec::ByteSink& next, const PackOptions& options)
      : next_(next), options_(options) {}
  // The counts before the file's first byte.
  void StartFile(size_t files_done, uint64_t bytes_done) {
    files_done_ = files_done;
    bytes_done_ = bytes_done;
  }
  void Write(std::string_view bytes) override {
    next_.Write(bytes);
    bytes_done_ += bytes.size();
    if (options_.progress) options_.progress(files_done_, bytes_done_);
  }

 private:
  codec::ByteSink& next_;
  const PackOptions& options_;
  size_t files_done_ = 0;
  uint64_t bytes_done_ = 0;
};

// One thread's tools for deflating a file into a buffer.
struct Deflater {
  platform::FileSystem& files;
  codec::DeflateStream deflate;
  std::unique_ptr<char[]> buffer{new char[kReadSize]};

  // The file deflated whole, or the error that stopped reading it.
  Result<codec::DeflatedData> Run(const MapFile& file) {
    try {
      codec::DeflatedData data;
      data.bytes.reserve(codec::DeflateStream::Bound(file.size));
      codec::StringSink out(data.bytes);
      deflate.Reset(out);
      DeflateSink in(deflate);
      if (auto copied = CopyFile(files, file, in, buffer.get()); !copied) {
        return std::unexpected(copied.error());
      }
      deflate.Finish();
      data.crc32 = deflate.Crc32();
      data.size = deflate.Size();
      return data;
    } catch (const std::bad_alloc&) {
      return Fail("out of memory");
    }
  }
};

class Packer {
 public:
  Packer(platform::FileSystem& file_system, const std::vector<MapFile>& files,
         codec::ZipWriter& zip, const PackOptions& options)
      : file_system_(file_system),
        files_(files),
        zip_(zip),
        options_(options),
        jobs_(files.size()) {}

  ~Packer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }

  Result<void> Run() {
    // With one file there is nothing to deflate ahead.
    const size_t wanted =
        options_.threads > 1 && files_.size() > 1
            ? std::min<size_t>(static_cast<size_t>(options_.threads), files_.size())
            : 0;
    for (size_t i = 0; i < wanted; ++i) {
      try {
        helpers_.emplace_back([this] { HelperLoop(); });
      } catch (const std::exception&) {
        break;  // no more threads, or no memory for one: those started do the work
      }
    }
    try {
      return AppendAll();
    } catch (const std::bad_alloc&) {
      return Fail("out of memory");
    }
  }

 private:
  enum class State { kWaiting, kRunning, kDone };

  struct Job {
    State state = State::kWaiting;
    std::optional<Result<codec::DeflatedData>> result;
    uint64_t held = 0;  // of `buffered_bytes_`
  };

  // The file a helper should deflate ahead next, if any may be; the lock is
  // held. Usually the first one not taken, but a long file within reach
  // goes first: started last, it would keep the archive waiting after all
  // the others are done. Files too large to buffer are left to the caller's
  // thread.
  std::optional<size_t> NextToBuffer() {
    while (first_free_ < files_.size() && jobs_[first_free_].state != State::kWaiting) {
      ++first_free_;
    }
    std::optional<size_t> first;
    std::optional<size_t> longest;
    uint64_t reach = 0;
    const size_t end = std::min(files_.size(), first_free_ + kLookAhead);
    for (size_t index = first_free_; index < end && reach < kMaxAheadBytes; ++index) {
      const uint64_t size = files_[index].size;
      reach += size;
      if (jobs_[index].state != State::kWaiting || size > kMaxBufferedFile) continue;
      if (buffered_bytes_ != 0 && buffered_bytes_ + size > kMaxAheadBytes) continue;
      if (!first) first = index;
      if (size >= kLongFile && (!longest || size > files_[*longest].size)) longest = index;
    }
    return longest ? longest : first;
  }

  // Tells the helpers waiting, if any, that a file may be taken now; the
  // lock is held. Waking them all for nothing on every file would cost more
  // than the appending.
  void WakeHelpers() {
    if (waiting_helpers_ > 0) work_.notify_all();
  }

  void HelperLoop() {
    std::optional<Deflater> deflater;
    try {
      deflater.emplace(file_system_);
    } catch (const std::bad_alloc&) {
      return;  // the others, and the caller's thread, carry on
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stop_) return;
      const std::optional<size_t> next = NextToBuffer();
      if (!next) {
        if (first_free_ >= files_.size()) return;  // every file is taken
        ++waiting_helpers_;
        work_.wait(lock);
        --waiting_helpers_;
        continue;
      }
      const size_t index = *next;
      Job& job = jobs_[index];
      job.state = State::kRunning;
      // Counted at the file's size while it is deflated, then at the bytes
      // it deflated to, which is what its buffer holds.
      job.held = files_[index].size;
      buffered_bytes_ += job.held;
      lock.unlock();
      auto result = deflater->Run(files_[index]);
      const uint64_t deflated = result ? result->bytes.size() : 0;
      lock.lock();
      buffered_bytes_ = buffered_bytes_ - job.held + deflated;
      job.held = deflated;
      job.result = std::move(result);
      job.state = State::kDone;
      if (deflated < files_[index].size) WakeHelpers();
      if (index == appending_) done_.notify_one();
    }
  }

  Result<void> AppendAll() {
    std::unique_ptr<char[]> buffer(new char[kReadSize]);
    EntrySink entry_sink(zip_);
    size_t files_done = 0;
    uint64_t bytes_done = 0;
    CountingSink counting_sink(entry_sink, options_);
    const auto done = [&](const MapFile& file) {
      ++files_done;
      bytes_done += file.size;
      if (options_.progress) options_.progress(files_done, bytes_done);
    };
    std::unique_lock lock(mutex_);
    for (size_t index = 0; index < files_.size(); ++index) {
      const MapFile& file = files_[index];
      Job& job = jobs_[index];
      appending_ = index;
      done_.wait(lock, [&] { return job.state != State::kRunning; });

      if (job.state == State::kWaiting) {
        // Too large to buffer, or no helper free to take it: streamed here,
        // while the helpers go on with the files after it.
        job.state = State::kRunning;
        WakeHelpers();
        lock.unlock();
        if (options_.before_entry) options_.before_entry(file);
        if (auto started = zip_.StartEntry(file.name); !started) return started;
        counting_sink.StartFile(files_done, bytes_done);
        if (auto copied = CopyFile(file_system_, file, counting_sink, buffer.get()); !copied) {
          return copied;
        }
        done(file);
        lock.lock();
        job.state = State::kDone;
        continue;
      }

      // Deflated ahead: append it in its turn, failing as streaming would.
      Result<codec::DeflatedData> result = std::move(*job.result);
      job.result.reset();
      lock.unlock();
      if (options_.before_entry) options_.before_entry(file);
      if (!result) {
        if (auto checked = codec::ZipWriter::CheckName(file.name); !checked) return checked;
        return std::unexpected(result.error());
      }
      if (auto added = zip_.AddDeflated(file.name, *result); !added) return added;
      result = codec::DeflatedData{};  // give the buffer back before taking the lock
      done(file);
      lock.lock();
      buffered_bytes_ -= job.held;
      WakeHelpers();
    }
    return {};
  }

  platform::FileSystem& file_system_;
  const std::vector<MapFile>& files_;
  codec::ZipWriter& zip_;
  const PackOptions& options_;

  std::mutex mutex_;
  std::condition_variable work_;  // helpers: a file may be claimed, or stop
  std::condition_variable done_;  // the caller: the file in its turn is deflated
  std::vector<Job> jobs_;
  size_t first_free_ = 0;  // jobs before it are taken
  size_t waiting_helpers_ = 0;
  size_t appending_ = 0;         // the job whose turn it is
  uint64_t buffered_bytes_ = 0;  // held by the files claimed ahead, not yet appended
  bool stop_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace

Result<std::unique_ptr<platform::InputFile>> OpenMapFile(platform::FileSystem& files,
                                                         const MapFile& file) {
  auto info = files.StatInfo(file.path);
  if (!info) return std::unexpected(info.error());
  if (info->kind == platform::EntryKind::kFolder) {
    return Fail("read " + file.path + ": is a folder (links to folders are not followed)");
  }
  if (info->kind != platform::EntryKind::kFile) {
    return Fail("open " + file.path + ": not a regular file");
  }
  return files.OpenForReading(file.path);
}

int PackThreads(const platform::System& system) {
  // The machine's count, for a default: beyond it, deflating gains nothing
  // and each thread holds a compressor's memory.
  constexpr unsigned kMaxDefault = 16;
  if (const auto asked = system.GetNonEmptyEnv("CRV_PUSH_THREADS")) {
    int count = 0;
    const char* end = asked->data() + asked->size();
    const auto [stop, error] = std::from_chars(asked->data(), end, count);
    if (error == std::errc() && stop == end && count >= 1) {
      return std::min(count, kMaxPackThreads);
    }
    if (error == std::errc::result_out_of_range && stop == end && asked->front() != '-') {
      return kMaxPackThreads;
    }
  }
  const unsigned processors = system.ProcessorCount();
  if (processors == 0) return 2;
  return static_cast<int>(std::min(processors, kMaxDefault));
}

Result<void> PackMapFiles(platform::FileSystem& file_system, const std::vector<MapFile>& files,
                          codec::ZipWriter& zip, const PackOptions& options) {
  Packer packer(file_system, files, zip, options);
  return packer.Run();
}

}  // namespace crv::pack
