// Downloading one file over HTTP(S) with libcurl, inside the program (no outside tool, no
// shell). Redirects are followed (within HTTP and HTTPS only), an HTTP error status fails the
// download, and the whole transfer has a time limit. The caller decides where the bytes go
// and what to do with a partial file.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct DownloadOptions {
  long connectTimeoutSeconds = 10;
  long timeoutSeconds = 30;  // the whole transfer
  long maxRedirects = 5;
  uint64_t maxBytes = 64ull << 20;  // a larger answer fails the download
};

struct DownloadResult {
  long httpStatus = 0;   // the last response's status, 0 when none arrived
  uint64_t bytes = 0;    // bytes written to the file
  std::string error;     // why it failed, empty on success
};

// Fetches `url` into the file `path` (created or truncated). True only when the transfer
// completed with a success status and every byte reached the file; on failure the file may
// hold part of the answer.
bool DownloadToFile(const std::string& url, const std::string& path, const DownloadOptions& options,
                    DownloadResult* result);

}  // namespace platform
