#include "utils/log_redact.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using kerno::utils::log_redact::redact_http_body_snippet;
using kerno::utils::log_redact::redact_secrets_for_log;

struct RedactCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const RedactCase& c, std::ostream* os) { *os << c.name; }

std::string case_name(const testing::TestParamInfo<RedactCase>& info) { return info.param.name; }

class RedactSecretsTest : public testing::TestWithParam<RedactCase> {};

TEST_P(RedactSecretsTest, MasksExactly) {
  EXPECT_EQ(redact_secrets_for_log(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bearer, RedactSecretsTest,
    testing::Values(
        RedactCase{"lower_case", "Authorization: bearer abc.def-123 next",
                   "Authorization: Bearer [REDACTED] next"},
        RedactCase{"upper_case", "hdr BEARER tok", "hdr Bearer [REDACTED]"},
        RedactCase{"mixed_case", "BeArEr xyz", "Bearer [REDACTED]"},
        RedactCase{"space_is_last_char", "token bearer ", "token Bearer [REDACTED]"},
        RedactCase{"extra_spaces_go_with_token", "bearer    tok123 tail", "Bearer [REDACTED] tail"},
        RedactCase{"tab_does_not_trigger", "bearer\ttok", "bearer\ttok"},
        RedactCase{"word_ending_in_bearer", "cobearer tok x", "coBearer [REDACTED] x"},
        RedactCase{"multibyte_token", "日志 bearer 令牌abc 完成", "日志 Bearer [REDACTED] 完成"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    QueryKey, RedactSecretsTest,
    testing::Values(
        RedactCase{"capitals_before_amp", "GET /v1?API_KEY=abc123&lang=zh",
                   "GET /v1?api_key=[REDACTED]&lang=zh"},
        RedactCase{"empty_value_at_end", "url?api_key=", "url?api_key=[REDACTED]"},
        RedactCase{"value_ends_at_space", "api_key=abc def", "api_key=[REDACTED] def"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    JsonField, RedactSecretsTest,
    testing::Values(
        RedactCase{"spaces_replaced_with_value", R"({"access_token":   "tok"})",
                   R"({"access_token": "[REDACTED]"})"},
        RedactCase{"key_twice", R"({"apiKey":"a","x":1,"apiKey":"b"})",
                   R"({"apiKey": "[REDACTED]","x":1,"apiKey": "[REDACTED]"})"},
        RedactCase{"every_listed_key",
                   R"({"api_key":"1","secret":"2","secret_key":"3","authorization":"4"})",
                   R"({"api_key": "[REDACTED]","secret": "[REDACTED]","secret_key": "[REDACTED]",)"
                   R"("authorization": "[REDACTED]"})"},
        RedactCase{"own_secret_fields", R"({"apiSecret":"xyz","api_secret" : "q"})",
                   R"({"apiSecret": "[REDACTED]","api_secret" : "[REDACTED]"})"},
        RedactCase{"number_kept", R"({"secret": 12345})", R"({"secret": 12345})"},
        RedactCase{"null_kept", R"({"authorization": null})", R"({"authorization": null})"},
        RedactCase{"first_colon_decides", R"({"secret_key": 1, "other": "v"})",
                   R"({"secret_key": 1, "other": "v"})"},
        RedactCase{"unterminated_string_kept", R"({"apiKey": "abc)", R"({"apiKey": "abc)"},
        RedactCase{"no_colon_kept", R"("secret" alone)", R"("secret" alone)"},
        RedactCase{"escaped_quote_ends_value", R"({"secret": "a\"b"})",
                   R"({"secret": "[REDACTED]"b"})"},
        RedactCase{"unicode_spaces_after_colon", "{\"secret\":\u3000\u00a0\"v\"}",
                   R"({"secret": "[REDACTED]"})"},
        RedactCase{"key_name_is_case_sensitive", R"({"Secret": "v"})", R"({"Secret": "v"})"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    KeyShapedRun, RedactSecretsTest,
    testing::Values(
        RedactCase{"eight_chars_masked", "key sk-abcde end", "key [REDACTED] end"},
        RedactCase{"seven_chars_kept", "key sk-abcd end", "key sk-abcd end"},
        RedactCase{"capitals_masked", "SK-ABCDE and sK123456", "[REDACTED] and [REDACTED]"},
        RedactCase{"capitals_seven_kept", "Sk_1234", "Sk_1234"},
        RedactCase{"inside_identifier", "task_id_0001", "ta[REDACTED]"},
        RedactCase{"desktop_kept", "desktop.log", "desktop.log"},
        RedactCase{"doubled_s", "xssk123456", "xs[REDACTED]"},
        RedactCase{"invalid_utf8_copied", "\xff\xfe sk \xc3", "\xff\xfe sk \xc3"}),
    case_name);

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(RedactHttpBodySnippet, KeepsFirst500CharactersRedacted) {
  const struct {
    const char* name;
    std::string body;
    std::string expected;
  } cases[] = {
      {"multibyte_body_of_2000", repeat("中", 2000), repeat("中", 500)},
      {"boundary_char_kept_whole", repeat("a", 499) + "€" + repeat("é", 1500),
       repeat("a", 499) + "€"},
      {"four_byte_chars", repeat("😀", 600), repeat("😀", 500)},
      {"invalid_bytes_count_as_one", repeat("\xff", 600), repeat("\xff", 500)},
      {"secret_in_window_masked", R"({"api_key":"k"} )" + repeat("字", 1990),
       R"({"api_key": "[REDACTED]"} )" + repeat("字", 484)},
      {"short_body_whole", "bearer abc", "Bearer [REDACTED]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redact_http_body_snippet(c.body), c.expected);
  }
}

}  // namespace
