#include "pack/map_packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "pack/map_walk.h"
#include "platform/path.h"
#include "platform/testing/fake_system.h"
#include "platform/testing/memory_file_system.h"

namespace crv::pack {
namespace {

TEST(PackThreadsTest, TakesTheVariableOrTheMachine) {
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    unsigned processors;
    int threads;
  } cases[] = {
      {"one per core", std::nullopt, 15, 15},
      {"at most sixteen by default", std::nullopt, 64, 16},
      {"one core", std::nullopt, 1, 1},
      {"a machine that does not say", std::nullopt, 0, 2},
      {"empty is unset", "", 8, 8},
      {"one", "1", 8, 1},
      {"more than the cores", "24", 8, 24},
      {"at most the limit", "65", 8, kMaxPackThreads},
      {"far past the limit", "99999999999999999999", 8, kMaxPackThreads},
      {"zero", "0", 8, 8},
      {"negative", "-3", 8, 8},
      {"far below zero", "-99999999999999999999", 8, 8},
      {"not a number", "many", 8, 8},
      {"a number and more", "4x", 8, 8},
      {"a blank before", " 4", 8, 8},
  };
  for (const Case& c : cases) {
    platform::FakeSystem system;
    system.processor_count = c.processors;
    if (c.variable) system.variables["CRV_PUSH_THREADS"] = *c.variable;
    EXPECT_EQ(PackThreads(system), c.threads) << c.name;
  }
}

// Remembers the bytes of the files opened whose turn has not come yet: those
// taken ahead of the caller's thread.
class AheadCountingFileSystem : public platform::MemoryFileSystem {
 public:
  Result<std::unique_ptr<platform::InputFile>> OpenForReading(const std::string& path) override {
    {
      std::lock_guard lock(mutex_);
      if (!turn_came_.contains(path)) {
        ahead_ += Content(path)->size();
        most_ahead_ = std::max(most_ahead_, ahead_);
        opened_ahead_.insert(path);
      }
    }
    return MemoryFileSystem::OpenForReading(path);
  }
  // The caller's thread reached the file.
  void TurnCame(const MapFile& file) {
    std::lock_guard lock(mutex_);
    turn_came_.insert(file.path);
    if (opened_ahead_.erase(file.path) > 0) ahead_ -= file.size;
  }
  uint64_t MostAhead() const {
    std::lock_guard lock(mutex_);
    return most_ahead_;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> turn_came_;
  std::set<std::string> opened_ahead_;
  uint64_t ahead_ = 0;
  uint64_t most_ahead_ = 0;
};

// "<prefix><number>" (kept from concatenation, about which g++ 12 warns
// falsely).
std::string Numbered(std::string_view prefix, long number) {
  std::string text(prefix);
  text += std::to_string(number);
  return text;
}

// The map home of these tests, or a path below it.
std::string Path(std::string_view folder = "", std::string_view name = "") {
  return platform::JoinPath({"/maps", "home", folder, name});
}

struct Packed {
  std::string archive;
  std::vector<std::string> announced;
  std::optional<std::string> error;
};

Packed Pack(platform::FileSystem& files, const std::vector<MapFile>& walked, int threads,
            const std::function<void(const MapFile&)>& turn = nullptr) {
  Packed packed;
  codec::StringSink sink(packed.archive);
  codec::ZipWriter zip(sink);
  PackOptions options{.threads = threads, .before_entry = [&](const MapFile& file) {
                        if (turn) turn(file);
                        packed.announced.push_back(file.name);
                      }};
  if (auto done = PackMapFiles(files, walked, zip, options); !done) {
    packed.error = done.error().message;
  } else {
    zip.Finish();
  }
  return packed;
}

TEST(PackPoolTest, EveryThreadCountGivesTheSameArchive) {
  // Small files that deflate well and some that do not, empty ones, long
  // ones among them (deflated before the small ones ahead of them), and
  // files on both sides of the largest size deflated ahead.
  platform::MemoryFileSystem files;
  std::mt19937 random(11);
  for (int i = 0; i < 300; ++i) {
    std::string bytes;
    const size_t size = random() % (i % 25 == 7 ? 900000 : 20000);
    if (i % 3 == 0) {
      for (size_t n = 0; n < size; ++n) bytes += static_cast<char>(random());
    } else {
      while (bytes.size() < size) bytes += "<node id=\"" + std::to_string(random() % 97) + "\"/>\n";
    }
    files.AddFile(Path(Numbered("d", i % 9), Numbered("f", i)), bytes);
  }
  files.AddFile(Path("empty"), "");
  files.AddFile(Path("d4", "largest"), std::string(kMaxBufferedFile, 'l'));
  files.AddFile(Path("d4", "streamed"), std::string(kMaxBufferedFile + 1, 's'));
  const MapWalk walk = WalkMapHome(files, Path());
  ASSERT_FALSE(walk.error.has_value());
  std::vector<std::string> names;
  for (const MapFile& file : walk.files) names.push_back(file.name);

  const Packed one = Pack(files, walk.files, 1);
  ASSERT_FALSE(one.error.has_value()) << *one.error;
  EXPECT_EQ(one.announced, names);
  // The threads meet at different moments each time.
  for (int round = 0; round < 3; ++round) {
    for (int threads : {2, 3, 8, 16, kMaxPackThreads}) {
      const Packed many = Pack(files, walk.files, threads);
      ASSERT_FALSE(many.error.has_value()) << *many.error;
      EXPECT_EQ(many.announced, names) << threads;
      EXPECT_TRUE(many.archive == one.archive) << "threads " << threads << ", round " << round;
    }
  }
}

TEST(PackPoolTest, FilesTakenAheadStayWithinTheBudget) {
  // Half as much again as the budget in files that do not deflate (one block
  // of random bytes, longer than the compressor looks back); the caller's
  // thread dawdles at the first, so the helpers run as far ahead as they
  // may.
  AheadCountingFileSystem files;
  std::mt19937 random(5);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const uint64_t count = 3 * kMaxAheadBytes / 2 / noise.size();
  for (uint64_t i = 0; i < count; ++i) {
    files.AddFile(Path(Numbered("f", static_cast<long>(100 + i))), noise);
  }
  const MapWalk walk = WalkMapHome(files, Path());
  ASSERT_FALSE(walk.error.has_value());
  const Packed packed = Pack(files, walk.files, 16, [&](const MapFile& file) {
    if (file.name == "f100") std::this_thread::sleep_for(std::chrono::milliseconds(300));
    files.TurnCame(file);
  });
  ASSERT_FALSE(packed.error.has_value()) << *packed.error;
  EXPECT_EQ(packed.announced.size(), count);
  EXPECT_LE(files.MostAhead(), kMaxAheadBytes);
}

}  // namespace
}  // namespace crv::pack
