// The artwork service of support/artwork_server.py on 127.0.0.1, started for a test: serves
// "<root>/<appid>/<file>" as /steam/apps/<appid>/<file>, with redirects, cut-off transfers
// and stalls on request (see the script). Stopped when the object goes.
#pragma once

#include "support/run_program.h"

#include <memory>
#include <string>

namespace support {

class ArtworkServer {
 public:
  explicit ArtworkServer(const std::string& root);
  bool Started() const { return m_port > 0; }
  int port() const { return m_port; }
  // "http://127.0.0.1:<port>"
  std::string BaseUrl() const;
  // The request lines so far ("GET <path> <status>").
  std::string Log() const;

 private:
  std::unique_ptr<BackgroundProgram> m_program;
  int m_port = 0;
};

}  // namespace support
