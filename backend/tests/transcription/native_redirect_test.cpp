// Online providers send the key and the recording to the origin they were given: a redirect
// to another host or port is not followed, and the run fails under the provider's name.
#include <gtest/gtest.h>

#include <functional>

#include "transcription/assemblyai_adapter.hpp"
#include "transcription/online_provider_fixture.hpp"
#include "transcription/openai_audio_adapter.hpp"
#include "transcription/providers/deepgram.hpp"

namespace kerno::transcription::providers {
namespace {

using testing::FakeSttService;

// Runs several provider clients against a fake service that answers with a 307 to a second
// service, and checks that the second one hears nothing. The second service would return a valid
// transcript, so following the redirect would turn the expected failure into a success. The error
// has to carry the provider's name and the status.
class ProviderRedirect : public testing::ProviderFixture {};

TEST_F(ProviderRedirect, NothingFollowsARedirectOffTheOrigin) {
  struct Client {
    const char* name;
    std::function<std::expected<Json, std::string>(const ProviderRun&)> transcribe;
    std::string path;
  };
  const Client clients[] = {
      {"OpenAI", openai_audio_adapter::transcribe_openai_native, "/v1/audio/transcriptions"},
      {"Deepgram", deepgram::transcribe_deepgram, "/v1/listen"},
      {"AssemblyAI", assemblyai_adapter::transcribe_assemblyai_native, ""},
  };
  FakeSttService elsewhere;
  elsewhere.on("POST", "/", [](const auto&, auto& res) { FakeSttService::json(res, Json{{"text", "别处的结果"}}); });
  const std::string port = elsewhere.url().substr(elsewhere.url().rfind(':') + 1);
  std::string location;
  // The handler holds location by reference, so the value set in the loop below applies to the
  // next request.
  fake.on("POST", "/", [&](const auto&, auto& res) {
    res.status = 307;
    res.set_header("Location", location);
  });
  // With the second host only the port in the target sets it apart from a loopback origin.
  for (const char* host : {"localhost", "127.0.0.1"}) {
    for (const auto& client : clients) {
      SCOPED_TRACE(std::string(client.name) + " to " + host);
      location = "http://" + std::string(host) + ":" + port + "/upload";
      const std::size_t before = fake.requests().size();
      auto doc = client.transcribe(run_for(fake.url() + client.path, "Bearer sk-redirect"));
      ASSERT_FALSE(doc) << doc->dump();
      EXPECT_TRUE(doc.error().starts_with(client.name)) << doc.error();
      EXPECT_NE(doc.error().find("307"), std::string::npos) << doc.error();
      // Exactly one more request, so the client did not retry either.
      EXPECT_EQ(fake.requests().size(), before + 1);
      EXPECT_TRUE(elsewhere.requests().empty());
    }
  }
}

}  // namespace
}  // namespace kerno::transcription::providers
