// Sign-in at the identity service: an e-mail address and a password are
// exchanged for the user's id and an identity token that authorises the
// machine registry write.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "firebase/endpoints.h"
#include "net/sender.h"

namespace crv::firebase {

// The identity service's answer to a good sign-in. A member missing from the
// answer leaves its field empty. IDToken and RefreshToken are credentials:
// keep them in memory only.
struct AuthResponse {
  std::string LocalID;       // "localId"
  std::string Email;         // "email"
  std::string IDToken;       // "idToken"
  std::string RefreshToken;  // "refreshToken"
  std::string ExpiresIn;     // "expiresIn", seconds as the service writes them
};

// POSTs {"email":…,"password":…,"returnSecureToken":true} to the sign-in
// address. Only status 200 succeeds, and its body must decode; every other
// status gives "authentication failed: <status text>" with the body unread.
// When no answer arrives the client's error is returned (`Post "<address
// without query>": <cause>`), so the API key is never shown. The password is
// sent as typed, even when empty.
Result<AuthResponse> SignIn(const std::string& email, const std::string& password,
                            const ServiceSettings& settings, const net::Sender& send);

// Reads a sign-in answer: its first JSON value, keys matched exactly or else
// ignoring letter case. An empty body fails with "EOF".
Result<AuthResponse> DecodeAuthResponse(std::string_view body);

}  // namespace crv::firebase
