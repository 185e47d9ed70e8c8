/*
 * Serves a manifest, an archive, a redirect and a generated byte stream over TLS. The constructor
 * registers the routes before it starts the listener. Each handler records its request, then
 * answers from the object's fields as they are at that moment, so a test can change an answer
 * between requests.
 */
#include "fakes/fake_update_server.hpp"

#include <algorithm>
#include <memory>

namespace kerno::testing {
namespace {

// Bytes that differ from chunk to chunk, made as the stream goes (nothing held in memory).
class StreamSource {
 public:
  explicit StreamSource(std::uint64_t total) : total_(total), chunk_(64 * 1024, '\0') {}
  bool done(std::uint64_t offset) const { return offset >= total_; }
  // Writes the next chunk from `offset`; false when the peer is gone.
  bool write(std::uint64_t offset, httplib::DataSink& sink, std::size_t& written) {
    // The first term is the chunk's index, which shifts the pattern: at offset 65536 the first two
    // bytes are 1 and 8.
    for (std::size_t i = 0; i < chunk_.size(); ++i) chunk_[i] = static_cast<char>((offset / chunk_.size() + i * 7) % 251);
    // The last chunk is cut to what is left: of 100000 bytes, the second call writes 34464.
    // Callers check done() first, since an offset past the total would wrap the unsigned
    // subtraction.
    written = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_.size(), total_ - offset));
    return sink.write(chunk_.data(), written);
  }

 private:
  std::uint64_t total_;
  std::string chunk_;
};

}  // namespace

FakeUpdateServer::FakeUpdateServer() : FakeHttpPeer(true) {
  server().Get("/kerno/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    if (!manifest_redirect.empty()) {
      res.set_redirect(manifest_redirect, 302);
      return;
    }
    res.status = manifest_status;
    // A 204 answer carries no body.
    if (manifest_status != 204) res.set_content(manifest_body, "application/json");
  });
  server().Get("/kerno/kerno-1.0.1.tar.gz", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_content(archive, "application/gzip");
  });
  server().Get("/kerno/moved", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_redirect(redirect_location, 302);
  });
  server().Get("/kerno/stream.tar.gz", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    // The library pulls the body after this handler has returned, so the callbacks share ownership
    // of the source.
    auto source = std::make_shared<StreamSource>(stream_bytes);
    if (stream_announces_length) {
      res.set_content_provider(static_cast<std::size_t>(stream_bytes), "application/gzip",
                               [source](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 std::size_t written = 0;
                                 return !source->done(offset) && source->write(offset, sink, written);
                               });
    } else {
      // The callback may be copied; through the shared pointer all copies advance one count.
      auto sent = std::make_shared<std::uint64_t>(0);
      res.set_chunked_content_provider("application/gzip", [source, sent](std::size_t, httplib::DataSink& sink) {
        if (source->done(*sent)) {
          // With no announced length, this call is what marks the end of the body.
          sink.done();
          return true;
        }
        std::size_t written = 0;
        if (!source->write(*sent, sink, written)) return false;
        *sent += written;
        return true;
      });
    }
  });
  start();
}

// The handlers read this class's fields, which are gone by the time the base destructor runs, so
// the listener has to stop here.
FakeUpdateServer::~FakeUpdateServer() { stop(); }

}  // namespace kerno::testing
