/*
 * Keeps the text, edit position and search state of a masked line and builds the bytes that redraw
 * it. Apply hands each key to ApplyEditing or ApplySearching, then adds a new drawing if editing
 * goes on or the line was accepted. lines_drawn_ ties one drawing to the next: Draw and Finish
 * first erase that many lines, so their strings must be written out in the order they were made.
 * The drawings contain masks in place of characters; the characters themselves come out through
 * Text.
 */
#include "prompt/masked_line.h"

#include "base/utf8.h"

namespace crv::prompt {
namespace {

constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kFaint = "\x1b[2m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kNormal = "\x1b[0m";
constexpr std::string_view kLineUp = "\x1b[1A";
// Erasing leaves the cursor in its column, so each use is followed by "\r".
constexpr std::string_view kEraseLine = "\x1b[2K";
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kEraseBelow = "\x1b[J";
constexpr std::string_view kMask = "*";
constexpr std::string_view kEditMark = "\xe2\x96\x88";  // U+2588
constexpr char kBell = 7;

enum Control : char32_t {
  kCtrlB = 2,
  kCtrlC = 3,
  kCtrlD = 4,
  kCtrlF = 6,
  kCtrlG = 7,
  kBackspace = 8,
  kTab = 9,
  kLineFeed = 10,
  kCtrlL = 12,
  kReturn = 13,
  kCtrlN = 14,
  kCtrlP = 16,
  kCtrlR = 18,
  kCtrlS = 19,
  kDelete = 127,  // what terminals send for Backspace
};

bool IsControl(char32_t ch) { return ch < 32 || ch == kDelete; }
bool IsBackspace(char32_t ch) { return ch == kBackspace || ch == kDelete; }
bool IsEnter(char32_t ch) { return ch == kReturn || ch == kLineFeed; }

std::string Masks(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += kMask;
  return out;
}

}  // namespace

std::string MaskedLine::ActiveLine() const {
  std::string line;
  line.append(kBold).append(kGreen).append("v").append(kNormal);
  line.append(" ");
  line.append(kBold).append(kLabel).append(kNormal);
  line.append(kBold).append(":").append(kNormal);
  line.append(" ");
  // The edit mark covers the mask at the edit position. With three characters, position 1 draws
  // mask, mark, mask; position 3 draws three masks and then the mark from the line below.
  for (size_t i = 0; i < text_.size(); ++i) line.append(i == position_ ? kEditMark : kMask);
  if (position_ == text_.size()) line.append(kEditMark);
  return line;
}

// The typed query is masked too: someone who opened the search by mistake
// may well be typing the password into it.
std::string MaskedLine::SearchLine() const {
  std::string line;
  line.append(kFaint).append("search").append(kNormal);
  line.append(kFaint).append(":").append(kNormal);
  // The query has no edit position, so the mark stays at its end.
  line.append(" ").append(Masks(query_length_)).append(kEditMark);
  return line;
}

std::string MaskedLine::EraseDrawn() {
  std::string out;
  // A drawn line ends in "\n", which leaves the cursor one row below the drawing; one step up per
  // line returns to its first row.
  for (size_t i = 0; i < lines_drawn_; ++i) {
    out.append(kLineUp).append(kEraseLine).append("\r");
  }
  lines_drawn_ = 0;
  return out;
}

std::string MaskedLine::Draw() {
  std::string out = EraseDrawn();
  out.append(kEraseLine).append("\r").append(ActiveLine()).append("\n");
  lines_drawn_ = 1;
  if (searching_) {
    out.append(kEraseLine).append("\r").append(SearchLine()).append("\n");
    lines_drawn_ = 2;
  }
  return out;
}

std::string MaskedLine::Finish(Outcome outcome) {
  std::string out = EraseDrawn();
  out.append(kEraseLine).append("\r");
  if (outcome == Outcome::kAccepted) {
    out.append(kFaint).append(kLabel).append(kNormal);
    out.append(kFaint).append(":").append(kNormal);
    out.append(" ").append(Masks(text_.size()));
  }
  out.append("\n");
  // The closing line counts as drawn, so a later drawing would replace it.
  lines_drawn_ = 1;
  return out;
}

std::string MaskedLine::Text() const {
  std::string out;
  // text_ holds code points, so moving and deleting act on whole characters; UTF-8 is formed only
  // here.
  for (char32_t ch : text_) base::AppendUtf8(out, ch);
  return out;
}

Outcome MaskedLine::Apply(const Key& key, std::string& out) {
  Outcome outcome = searching_ ? ApplySearching(key) : ApplyEditing(key, out);
  // Interrupted and ended prompts get no drawing here, as Finish replaces the old one. A bell or
  // screen clear is already in out and so comes first.
  if (outcome == Outcome::kEditing || outcome == Outcome::kAccepted) out += Draw();
  return outcome;
}

Outcome MaskedLine::ApplyEditing(const Key& key, std::string& out) {
  switch (key.kind) {
    case KeyKind::kEnd:
      return Outcome::kEnded;
    case KeyKind::kLeft:
      if (position_ > 0) --position_;
      return Outcome::kEditing;
    case KeyKind::kRight:
      if (position_ < text_.size()) ++position_;
      return Outcome::kEditing;
    case KeyKind::kUp:
    case KeyKind::kDown:
      out += kBell;  // there is no history to move through
      return Outcome::kEditing;
    case KeyKind::kNone:
      return Outcome::kEditing;
    case KeyKind::kChar:
      break;
  }
  char32_t ch = key.ch;
  if (!IsControl(ch) || ch == kTab) {
    text_.insert(position_, 1, ch);
    ++position_;
    return Outcome::kEditing;
  }
  if (IsBackspace(ch)) {
    // position_ drops first, so the character left of the mark is erased. The bell rings whether
    // or not there was one.
    if (position_ > 0) text_.erase(--position_, 1);
    out += kBell;
    return Outcome::kEditing;
  }
  if (IsEnter(ch)) return Outcome::kAccepted;
  switch (ch) {
    case kCtrlC:
      return Outcome::kInterrupted;
    case kCtrlD:
      return Outcome::kEnded;
    case kCtrlB:
      return ApplyEditing(Key{KeyKind::kLeft}, out);
    case kCtrlF:
      return ApplyEditing(Key{KeyKind::kRight}, out);
    case kCtrlP:
    case kCtrlN:
      // Both only ring, so Up serves for either direction.
      return ApplyEditing(Key{KeyKind::kUp}, out);
    case kCtrlL:
      // The prompt starts again on the top line of a blank screen.
      out.append(kHome).append(kEraseBelow);
      // The screen is blank, so the next Draw has no earlier lines to erase.
      lines_drawn_ = 0;
      return Outcome::kEditing;
    case kCtrlR:
    case kCtrlS:
      searching_ = true;
      query_length_ = 0;
      return Outcome::kEditing;
    default:
      return Outcome::kEditing;
  }
}

// Changes the search state alone; text_ and position_ stay as they were when the search opened.
Outcome MaskedLine::ApplySearching(const Key& key) {
  if (key.kind == KeyKind::kEnd) return Outcome::kEnded;
  if (key.kind != KeyKind::kChar) return Outcome::kEditing;
  char32_t ch = key.ch;
  if (!IsControl(ch) || ch == kTab) {
    ++query_length_;
  } else if (IsBackspace(ch)) {
    if (query_length_ > 0) --query_length_;
  } else if (IsEnter(ch)) {
    // Enter accepts the text, not the query. Closing the search first makes the drawing that
    // follows a single line.
    searching_ = false;
    return Outcome::kAccepted;
  } else if (ch == kCtrlG || ch == kCtrlC) {
    // Ctrl-C only closes the search here; it takes another one to interrupt the prompt.
    searching_ = false;
  } else if (ch == kCtrlD) {
    return Outcome::kEnded;
  }
  return Outcome::kEditing;
}

}  // namespace crv::prompt
