/*
 * Loads libcurl on the first download and binds the few functions used into a single Curl table,
 * then runs one transfer per DownloadToFile call. The body streams through the WriteToFile
 * callback into an open File, with a Sink shared between the two that counts bytes and records why
 * a write was refused. After the transfer the file is closed and any failure becomes a message in
 * DownloadResult.
 */
#include "platform/http_download.h"

#include "platform/file.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>

namespace platform {

namespace {

// Sink is shared with WriteToFile through CURLOPT_WRITEDATA; its two flags tell a refused chunk
// apart from a failed disk write, since curl reports both as one write error.
struct Sink {
  File* file;
  uint64_t written = 0;
  uint64_t limit = 0;
  bool writeFailed = false;
  bool tooLarge = false;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* context) {
  auto* sink = static_cast<Sink*>(context);
  const size_t n = size * count;
  // A whole chunk is refused, not trimmed: with limit 100 and written 90, a 20-byte chunk gives
  // 110 > 100, so nothing of it reaches the file.
  if (sink->written + n > sink->limit) {
    sink->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  if (!sink->file->WriteAll(data, n)) {
    sink->writeFailed = true;
    return 0;
  }
  sink->written += n;
  return n;
}

// libcurl and the score of libraries it needs are loaded on the first download, not at the
// start of every process that links the platform layer (loading them costs more than a short
// script run takes).
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
};

// False when the symbol is absent, leaving the slot null.
template <class F>
bool Bind(void* library, const char* name, F* pf) {
  *pf = reinterpret_cast<F>(dlsym(library, name));
  return *pf != nullptr;
}

// The library loaded and set up (curl_global_init), once, on the main thread before the first
// transfer; null when it is missing or failed to start.
const Curl* EnsureCurl() {
  // A function-local static runs the lambda once; a load or bind failure yields null for the rest
  // of the process and is not retried.
  static const Curl* const s_curl = []() -> const Curl* {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    // Static, so the returned pointer outlives the lambda.
    static Curl curl;
    if (!Bind(library, "curl_global_init", &curl.global_init) || !Bind(library, "curl_easy_init", &curl.easy_init) ||
        !Bind(library, "curl_easy_setopt", &curl.easy_setopt) ||
        !Bind(library, "curl_easy_perform", &curl.easy_perform) ||
        !Bind(library, "curl_easy_getinfo", &curl.easy_getinfo) ||
        !Bind(library, "curl_easy_strerror", &curl.easy_strerror) ||
        !Bind(library, "curl_easy_cleanup", &curl.easy_cleanup) ||
        curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      return nullptr;
    return &curl;
  }();
  return s_curl;
}

struct EasyDeleter {
  const Curl* api;
  void operator()(CURL* c) const { api->easy_cleanup(c); }
};

}  // namespace

bool DownloadToFile(const std::string& url, const std::string& path, const DownloadOptions& options,
                    DownloadResult* result) {
  DownloadResult local;
  // With no result pointer, the messages land in a discarded local, so later code never checks for
  // null.
  DownloadResult& r = result ? *result : local;
  r = DownloadResult();
  const Curl* api = EnsureCurl();
  if (!api) {
    r.error = "the download library could not start";
    return false;
  }
  // The handle is cleaned up on every return path below.
  std::unique_ptr<CURL, EasyDeleter> curl(api->easy_init(), EasyDeleter{api});
  if (!curl) {
    r.error = "the download library could not start";
    return false;
  }
  File file;
  if (!file.Open(path, OpenMode::CreateAlways)) {
    r.error = "cannot write " + path;
    return false;
  }
  Sink sink{&file};
  sink.limit = options.maxBytes;
  // Zeroed so an empty first byte shows curl left no message, and easy_strerror is used instead.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  api->easy_setopt(c, CURLOPT_URL, url.c_str());
  api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api->easy_setopt(c, CURLOPT_MAXREDIRS, options.maxRedirects);
  api->easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
  api->easy_setopt(c, CURLOPT_TIMEOUT, options.timeoutSeconds);
  api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(c, CURLOPT_USERAGENT, "QOR Desktop");
  api->easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToFile);
  api->easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  api->easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  const CURLcode code = api->easy_perform(c);
  // Read even on failure, so an HTTP error such as 404 still reports its status.
  api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.httpStatus);
  r.bytes = sink.written;
  // Closed before the error checks, so the file is released on both paths; a close failure counts
  // only when the transfer itself succeeded.
  const bool closed = file.Close();
  if (code != CURLE_OK) {
    // The callback's flags are checked first, because curl names only a generic write error for
    // them.
    if (sink.tooLarge)
      r.error = "the answer is larger than " + std::to_string(options.maxBytes) + " bytes";
    else if (sink.writeFailed)
      r.error = "cannot write " + path;
    else
      r.error = errorBuffer[0] ? errorBuffer : api->easy_strerror(code);
    return false;
  }
  if (!closed) {
    r.error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace platform
