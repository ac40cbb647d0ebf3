#include "net/testing/fake_sender.h"

#include <algorithm>
#include <string_view>

namespace crv::net {

Result<HttpResponse> FakeSender::Send(const HttpRequest& request) {
  sent.push_back(request);
  if (!outcome) return outcome;
  HttpResponse response = *outcome;
  AnswerObserver* observer = show_observer ? request.answer_observer : nullptr;
  shown = response.body.size();
  if (observer == nullptr) return response;

  observer->Head(response.status_code);
  const std::string_view body = outcome->body;
  size_t from = 0;
  shown = 0;
  bool taking = true;
  for (size_t i = 0; i <= cuts.size() && taking; ++i) {
    const size_t to = i < cuts.size() ? std::clamp(cuts[i], from, body.size()) : body.size();
    const std::string_view piece = body.substr(from, to - from);
    shown += piece.size();
    taking = observer->Piece(piece);
    from = to;
  }
  // As the client does when the observer ends the transfer: the answer is
  // what arrived up to the end of that piece.
  response.body.resize(shown);
  if (request.body_to_observer_only) response.body.clear();
  return response;
}

}  // namespace crv::net
