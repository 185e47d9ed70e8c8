#pragma once
// What the iFlytek tests share: clients routed to the fake service, a signed session,
// audio files of patterned bytes and a small lattice.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fakes/fake_iflytek.hpp"
#include "support/test_support.hpp"
#include "transcription/providers/native.hpp"
#include "transcription/providers/xunfei_speed_asr/signed_post.hpp"
#include "utils/json.hpp"

namespace kerno::testing {

inline transcription::providers::SttClients clients_routed_to(const utils::http::HttpTestRoute& proxied,
                                                const utils::http::HttpTestRoute& direct) {
  return {transcription::providers::build_stt_http_client(true, proxied).value(),
          transcription::providers::build_stt_http_client(false, direct).value()};
}

inline transcription::providers::SttClients clients_routed_to(const FakeIflytek& fake) {
  return clients_routed_to(fake.route(), fake.route());
}

inline transcription::providers::xunfei_speed_asr::signed_post::SignedSession session_for(const FakeIflytek& fake) {
  return {clients_routed_to(fake), {"app-test", "key-test", fake.api_secret}, {}};
}

// `size` bytes that differ from one position to the next (a period of 251).
inline std::string patterned_bytes(std::uint64_t size) {
  std::string out(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + 3) % 251);
  return out;
}

// Two sentences: "你好，" (1.2 s to 3.4 s, the second candidate of "你" ignored) and "再见。".
inline Json sample_lattice() {
  auto word = [](const char* best, const char* other = nullptr) {
    Json cw = Json::array({Json{{"w", best}}});
    if (other) cw.push_back(Json{{"w", other}});
    return Json{{"cw", cw}};
  };
  return Json::array(
      {Json{{"begin", "1200"},
            {"end", "3400"},
            {"json_1best", {{"st", {{"rt", Json::array({Json{{"ws", {word("你", "尼"), word("好"), word("，")}}}})}}}}}},
       Json{{"begin", 4000},
            {"end", 5250},
            {"json_1best", {{"st", {{"rt", Json::array({Json{{"ws", {word("再见"), word("。")}}}})}}}}}}});
}

}  // namespace kerno::testing
