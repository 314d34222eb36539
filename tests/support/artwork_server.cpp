/*
 * Runs the artwork script under python3 with the root, waits up to 60 s for a "port " line in its
 * output and takes the port from it; if the script never starts or never prints that line, the
 * port stays 0 and Started() is false.
 */
#include "support/artwork_server.h"

#include <cstdlib>

namespace support {

ArtworkServer::ArtworkServer(const std::string& root) {
  m_program = std::make_unique<BackgroundProgram>(
      std::vector<std::string>{"/usr/bin/python3", std::string(QOR_SOURCE_DIR) + "/tests/support/artwork_server.py", root});
  if (!m_program->Started() || !m_program->WaitForOutput("port ", 60)) return;
  const std::string out = m_program->Output();
  // The digits right after the first "port " in the output; atoi stops at the first non-digit.
  m_port = std::atoi(out.c_str() + out.find("port ") + 5);
}

std::string ArtworkServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::string ArtworkServer::Log() const { return m_program ? m_program->Output() : std::string(); }

}  // namespace support
