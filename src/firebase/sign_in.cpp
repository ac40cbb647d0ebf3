#include "firebase/sign_in.h"

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "firebase/sender.h"

namespace crv::firebase {

Result<AuthResponse> SignIn(const std::string& email, const std::string& password,
                            const ServiceSettings& settings, const net::Sender& send) {
  codec::JsonWriter body;
  body.BeginObject()
      .Key("email")
      .String(email)
      .Key("password")
      .String(password)
      .Key("returnSecureToken")
      .Bool(true)
      .EndObject();
  const net::HttpRequest request{
      .method = "POST",
      .url = SignInAddress(settings),
      .headers = {{"Content-Type", "application/json"}},
      .body = body.Take(),
      .redirects = net::Redirects::kSameOrigin,
      .max_body_size = kAnswerLimit,
      .decode_gzip = false,
  };
  // The API key is the secret to mask because the request's address carries it in the query.
  auto response = SendGuarded(send, request, settings.api_key);
  if (!response) return std::unexpected(response.error());
  if (response->status_code != 200) return Fail("authentication failed: " + response->status);
  return DecodeAuthResponse(response->body);
}

Result<AuthResponse> DecodeAuthResponse(std::string_view body) {
  AuthResponse answer;
  auto read = codec::ObjectReader()
                  .String("localId", answer.LocalID)
                  .String("email", answer.Email)
                  .String("idToken", answer.IDToken)
                  .String("refreshToken", answer.RefreshToken)
                  .String("expiresIn", answer.ExpiresIn)
                  .ReadFirstValue(body, "sign-in answer");
  if (!read) return std::unexpected(read.error());
  return answer;
}

}  // namespace crv::firebase
