/*
 * Repairs text rather than refusing it: ill-formed input becomes U+FFFD in either direction, so
 * neither conversion has a failure to report. FilePath converts through Widen, has the system make
 * a long path absolute, then leaves the prefix to LongPathForm; when the system call fails, the
 * plain form is returned. SystemErrorText uses Narrow for the system's wording.
 */
#include "platform/windows/wide.h"

#include "base/text.h"
#include "base/utf8.h"

namespace crv::platform {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

std::wstring Widen(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const base::Utf8Char decoded = base::DecodeUtf8(text.substr(at));
    // The step must be at least 1 for bad bytes too, or the loop would not end.
    at += decoded.length;
    const char32_t code = decoded.code_point;
    if (decoded.status != base::Utf8Status::kValid) {
      out.push_back(L'\xFFFD');
    } else if (code >= 0x10000) {
      // For U+1F600 the offset is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten,
      // 0x200, give 0xDE00.
      out.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(code));
    }
  }
  return out;
}

std::string Narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    unsigned long code = static_cast<unsigned short>(text[at]);
    // A high surrogate counts only with a low one right after it, which is then consumed as well;
    // a high one at the end of the text falls to the branch below.
    if (code >= 0xD800 && code <= 0xDBFF && at + 1 < text.size() &&
        static_cast<unsigned short>(text[at + 1]) >= 0xDC00 &&
        static_cast<unsigned short>(text[at + 1]) <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<unsigned short>(text[++at]) - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      out += kReplacement;
      continue;
    }
    base::AppendUtf8(out, static_cast<char32_t>(code));
  }
  return out;
}

std::wstring FilePath(std::string_view path) {
  std::wstring wide = Widen(path);
  if (wide.size() < kLongPathFrom) return wide;
  // With no buffer the size needed is returned, closing zero included; the second call returns the
  // length without it. A length not below `size` means the path outgrew the buffer, as when the
  // current folder changed in between.
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  return LongPathForm(full);
}

std::wstring LongPathForm(std::wstring_view full_path) {
  const auto is_separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  const auto is_letter = [](wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
  };
  // The long form is taken as it is: no "/" stands for "\\" there.
  const auto with_backslashes = [&](std::wstring_view prefix, std::wstring_view rest) {
    std::wstring out(prefix);
    for (const wchar_t c : rest) out.push_back(c == L'/' ? L'\\' : c);
    return out;
  };
  // The separator matters: C:maps is relative to the drive's current folder and must not get the
  // prefix.
  if (full_path.size() >= 3 && is_letter(full_path[0]) && full_path[1] == L':' &&
      is_separator(full_path[2])) {
    return with_backslashes(L"\\\\?\\", full_path);
  }
  if (full_path.size() >= 3 && is_separator(full_path[0]) && is_separator(full_path[1])) {
    // \\?\ and \\.\ are long or device paths already; anything else after
    // two separators is a share.
    if (full_path[2] == L'?' || full_path[2] == L'.') return std::wstring(full_path);
    return with_backslashes(L"\\\\?\\UNC\\", full_path.substr(2));
  }
  return std::wstring(full_path);
}

std::string SystemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  // The system allocates the text, hence the cast address and LocalFree. Inserts are ignored
  // because no arguments are passed for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) text = Narrow(std::wstring_view(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  text.resize(base::TrimRight(text, "\r\n ").size());
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

}  // namespace crv::platform
