// libcurl's entry points, found in the shared library on first use. The
// program is not linked against libcurl: commands that make no request never
// load it nor initialise TLS, which keeps start-up (and shell completion) fast.
#pragma once

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <memory>
#include <string>

#include "base/result.h"
#include "platform/shared_library.h"

namespace crv::net {

struct CurlLibrary {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  // The library the entry points belong to.
  std::unique_ptr<platform::SharedLibrary> library;
};

// Opens libcurl from `file_name`, finds its entry points and initialises
// it; fails with "cannot load libcurl: <reason>".
Result<CurlLibrary> OpenCurl(const std::string& file_name);

// The platform's libcurl, opened once per run; later calls return the same
// table (or the same failure).
Result<const CurlLibrary*> LoadCurl();

}  // namespace crv::net
