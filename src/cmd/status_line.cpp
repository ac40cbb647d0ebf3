#include "cmd/status_line.h"

#include <vector>

#include "base/utf8.h"

namespace crv::cmd {
namespace {

// When the terminal does not say how wide it is.
constexpr int kUsualColumns = 80;
constexpr std::string_view kElision = "...";

// Where each character of `text` starts, and its end.
std::vector<size_t> CharacterStarts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t at = 0; at < text.size(); at += base::DecodeUtf8(text.substr(at)).length) {
    starts.push_back(at);
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace

std::string ElideMiddle(std::string_view text, size_t width) {
  const std::vector<size_t> starts = CharacterStarts(text);
  const size_t characters = starts.size() - 1;
  if (characters <= width) return std::string(text);
  if (width <= kElision.size()) return std::string(text.substr(0, starts[width]));
  const size_t kept = width - kElision.size();
  const size_t head = (kept + 1) / 2;
  const size_t tail = kept - head;
  std::string elided(text.substr(0, starts[head]));
  elided += kElision;
  elided += text.substr(starts[characters - tail]);
  return elided;
}

StatusLine::StatusLine(platform::System& system, std::ostream& out) : out_(out) {
  // A dumb terminal cannot move back to the start of the line.
  if (system.GetEnv("TERM") == "dumb") return;
  console_ = system.OpenStatusConsole();
}

void StatusLine::Show(std::string_view text) {
  if (!console_) return;
  int columns = console_->Columns();
  if (columns <= 0) columns = kUsualColumns;
  // The last column is left free: a line that fills it makes some terminals
  // wrap, and the next redraw would then start a row too low.
  std::string line = ElideMiddle(text, static_cast<size_t>(columns - 1));
  if (line.empty()) {
    Clear();
    return;
  }
  if (line == shown_) return;
  out_.flush();
  console_->ShowLine(line);
  shown_ = std::move(line);
}

void StatusLine::Clear() {
  if (!console_ || shown_.empty()) return;
  console_->ClearLine();
  shown_.clear();
}

}  // namespace crv::cmd
