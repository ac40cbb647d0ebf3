#include "net/request_words.h"

#include "platform/env.h"

namespace crv::net {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool HasHeader(const HttpRequest& request, std::string_view name) {
  for (const Header& header : request.headers) {
    if (EqualsIgnoringCase(header.name, name)) return true;
  }
  return false;
}

std::optional<std::string> HeaderProblem(const HttpRequest& request) {
  for (const Header& header : request.headers) {
    if (header.name.empty() || header.name.find_first_of(":\r\n") != std::string::npos) {
      return "invalid header field name \"" + header.name + "\"";
    }
    if (header.value.find_first_of("\r\n") != std::string::npos) {
      return "invalid header field value for \"" + header.name + "\"";
    }
  }
  return std::nullopt;
}

std::string MethodWord(std::string_view method) {
  std::string word;
  for (size_t i = 0; i < method.size(); ++i) {
    const char c = method[i];
    word += i == 0 ? (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c)
                   : (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return word;
}

std::optional<std::string> FirstEnv(const char* upper, const char* lower) {
  if (auto value = platform::GetNonEmptyEnv(upper)) return value;
  return platform::GetNonEmptyEnv(lower);
}

}  // namespace crv::net
