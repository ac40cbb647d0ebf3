#include "platform/process.h"

#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <streambuf>

#include "base/utf8.h"
#include "platform/windows/wide.h"

namespace crv::platform {
namespace {

// A stream buffer that shows UTF-8 text on a console through WriteConsoleW,
// so that the console's code page does not matter. A character cut between
// two writes is held back until it is complete.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {
    setp(buffer_, buffer_ + sizeof buffer_);
  }

 protected:
  int_type overflow(int_type c) override {
    if (!Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override { return Flush() ? 0 : -1; }

 private:
  bool Flush() {
    pending_.append(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(buffer_, buffer_ + sizeof buffer_);
    const size_t complete = pending_.size() - base::IncompleteUtf8Tail(pending_);
    const std::wstring text = Widen(std::string_view(pending_).substr(0, complete));
    pending_.erase(0, complete);
    for (size_t at = 0; at < text.size();) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - at, 8192));
      if (!WriteConsoleW(console_, text.data() + at, chunk, &written, nullptr) || written == 0) {
        return false;
      }
      at += written;
    }
    return true;
  }

  HANDLE console_;
  char buffer_[4096];
  std::string pending_;
};

void SetUp(DWORD which, FILE* file, std::ostream& stream) {
  // Binary mode in every case, so bytes that reach a file or a pipe are the
  // bytes written (no CR before LF).
  _setmode(_fileno(file), _O_BINARY);
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return;
  }
  static ConsoleBuffer* buffers[2] = {};
  ConsoleBuffer*& buffer = buffers[which == STD_OUTPUT_HANDLE ? 0 : 1];
  if (buffer == nullptr) buffer = new ConsoleBuffer(handle);  // lives as long as the stream
  stream.flush();
  stream.rdbuf(buffer);
}

}  // namespace

std::vector<std::string> CommandLineWords(int /*argc*/, char** /*argv*/) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return {};
  std::vector<std::string> result;
  for (int i = 1; i < count; ++i) result.push_back(Narrow(words[i]));
  LocalFree(words);
  return result;
}

void SetUpStandardStreams() {
  SetUp(STD_OUTPUT_HANDLE, stdout, std::cout);
  SetUp(STD_ERROR_HANDLE, stderr, std::cerr);
}

}  // namespace crv::platform
