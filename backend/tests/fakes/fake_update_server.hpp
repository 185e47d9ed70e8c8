#pragma once
// A fake update server over TLS with the test certificate authority: the manifest endpoint and
// the update archive, both answering what the test sets.
#include <string>

#include "fakes/fake_llm_servers.hpp"

namespace kerno::testing {

class FakeUpdateServer : public FakeHttpPeer {
 public:
  FakeUpdateServer();
  ~FakeUpdateServer() override;

  static constexpr const char* kEndpoint = "https://updates.halvenmoor.studio/kerno/latest.json";
  static constexpr const char* kArchiveUrl = "https://updates.halvenmoor.studio/kerno/kerno-1.0.1.tar.gz";

  // GET /kerno/latest.json
  int manifest_status = 200;
  std::string manifest_body;
  // GET /kerno/kerno-1.0.1.tar.gz
  std::string archive;
};

}  // namespace kerno::testing
