#include "net/testing/fake_sender.h"

#include "net/testing/fake_transport.h"
#include "platform/testing/fake_system.h"

namespace crv::net {

Result<HttpResponse> FakeSender::Send(const HttpRequest& request) {
  sent.push_back(request);
  // The error of a request that got none is handed back as it is given.
  if (!outcome) return outcome;
  FakeHop hop;
  hop.head.status_code = outcome->status_code;
  hop.head.status = outcome->status;
  hop.body = outcome->body;
  hop.cuts = cuts;
  FakeTransport transport({hop});
  HttpRequest shown_request = request;
  if (!show_observer) shown_request.answer_observer = nullptr;
  const platform::FakeSystem no_variables;
  Result<HttpResponse> answer = net::Send(shown_request, transport, no_variables);
  shown = transport.shown;
  return answer;
}

}  // namespace crv::net
