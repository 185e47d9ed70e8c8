#include "fakes/fake_update_server.hpp"

namespace kerno::testing {

FakeUpdateServer::FakeUpdateServer() : FakeHttpPeer(true) {
  server().Get("/kerno/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.status = manifest_status;
    if (manifest_status != 204) res.set_content(manifest_body, "application/json");
  });
  server().Get("/kerno/kerno-1.0.1.tar.gz", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_content(archive, "application/gzip");
  });
  start();
}

FakeUpdateServer::~FakeUpdateServer() { stop(); }

}  // namespace kerno::testing
