#include "net/testing/fake_transport.h"

#include <algorithm>
#include <string_view>

namespace crv::net {

Result<void> FakeTransport::Carry(const HopRequest& hop, HopReceiver& receiver) {
  CarriedHop seen{hop.url->wire(),       hop.method,   hop.headers, hop.with_body,
                  std::string(hop.body), std::nullopt, hop.limits};
  if (hop.proxy != nullptr) seen.proxy = hop.proxy->address;
  carried.push_back(std::move(seen));
  if (answers.empty()) return Fail("no answer");
  const FakeHop& answer = answers[std::min(carried.size(), answers.size()) - 1];
  for (const auto& [sent, total] : answer.uploaded) receiver.Uploaded(sent, total);
  shown = 0;
  if (!answer.head_arrives) return Fail(answer.error.value_or("no answer"));
  if (!receiver.Head(answer.head)) return {};
  const std::string_view body = answer.body;
  size_t from = 0;
  for (size_t i = 0; i <= answer.cuts.size(); ++i) {
    const size_t to =
        i < answer.cuts.size() ? std::clamp(answer.cuts[i], from, body.size()) : body.size();
    const std::string_view piece = body.substr(from, to - from);
    shown += piece.size();
    if (!receiver.Body(piece)) return {};
    from = to;
  }
  if (answer.error) return Fail(*answer.error);
  return {};
}

}  // namespace crv::net
