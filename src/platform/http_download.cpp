#include "platform/http_download.h"

#include "platform/file.h"

#include <curl/curl.h>

#include <memory>

namespace platform {

namespace {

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

// libcurl's global set-up, once, on the main thread before the first transfer.
bool EnsureCurl() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

bool DownloadToFile(const std::string& url, const std::string& path, const DownloadOptions& options,
                    DownloadResult* result) {
  DownloadResult local;
  DownloadResult& r = result ? *result : local;
  r = DownloadResult();
  if (!EnsureCurl()) {
    r.error = "the download library could not start";
    return false;
  }
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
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
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.maxRedirects);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, options.timeoutSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "QOR Desktop");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  const CURLcode code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.httpStatus);
  r.bytes = sink.written;
  const bool closed = file.Close();
  if (code != CURLE_OK) {
    if (sink.tooLarge)
      r.error = "the answer is larger than " + std::to_string(options.maxBytes) + " bytes";
    else if (sink.writeFailed)
      r.error = "cannot write " + path;
    else
      r.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    return false;
  }
  if (!closed) {
    r.error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace platform
