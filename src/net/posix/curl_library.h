// libcurl's entry points, found in the shared library on first use. The
// program is not linked against libcurl: commands that make no request never
// load it nor initialise TLS, which keeps start-up (and shell completion) fast.
#pragma once

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <string>

#include "base/result.h"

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
};

// Loads and initialises libcurl once per run; later calls return the same
// table (or the same failure, worded "cannot load libcurl: <reason>").
Result<const CurlLibrary*> LoadCurl();

// Test seam: the next LoadCurl looks for this file name instead of the
// platform's libcurl, without reusing an earlier load.
void SetCurlFileNameForTesting(const std::string& file_name);

}  // namespace crv::net
