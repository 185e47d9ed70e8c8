/*
 * Keeps a hot-word vocabulary at the provider in step with the plan's terms and hands back its id.
 * The terms are filtered into JSON items, and the items and the API key are hashed; when both
 * hashes match the cached entry, its id is returned without a request. Otherwise a list request
 * looks for a usable vocabulary, which is then updated, or a new one is created. The cache is one
 * process-wide slot, written after the provider has accepted the items. Its mutex is released
 * before any request, so a slow call does not hold up other runs at the lock.
 */
#include "transcription/providers/dashscope_vocabulary.hpp"

#include <fmt/format.h>

#include <bit>
#include <mutex>

#include "base/desktop_log.hpp"
#include "transcription/providers/dashscope_upload.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::providers::dashscope_vocabulary {

namespace http = utils::http;

namespace {

// Used both to create a vocabulary and to filter the list; if the two differed, later runs would
// not find what an earlier one created.
constexpr const char* kPrefix = "kerno";
constexpr const char* kBiasingModel = "speech-biasing";

// An id is valid for a pair of key and items, so both hashes must match. The key is kept as a
// hash, not as text.
struct CachedVocabulary {
  std::string vocabulary_id;
  std::uint64_t key_hash = 0;
  std::uint64_t items_hash = 0;
};

// Guards VOCAB_CACHE; reading, storing and clearing all take it.
std::mutex cache_mutex;
std::optional<CachedVocabulary> VOCAB_CACHE;

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass the
// comparison.
bool is_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Counts the steps from space into a word, so runs of spaces and spaces at the ends add nothing: "
// a  b " gives 2 and a blank text 0. The range from tab to carriage return covers the line breaks
// too.
std::size_t word_count(std::string_view s) {
  std::size_t words = 0;
  bool in_word = false;
  for (char c : s) {
    const bool space = c == ' ' || (c >= '\t' && c <= '\r');
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// An ASCII term may have up to seven words, whatever their length. A single non-ASCII character
// switches to the other limit, up to fifteen characters with spaces counted.
bool term_accepted(const std::string& term) {
  if (is_ascii(term)) return word_count(term) < 8;
  return utils::text::char_count(term) < 16;
}

std::uint64_t key_fingerprint(std::string_view api_key) { return siphash13(api_key); }

// The requests differ in "input" alone; the model named here is the customization service's, while
// the recognition model goes into the create request as "target_model".
Json customization_body(Json input) { return Json{{"input", std::move(input)}, {"model", kBiasingModel}}; }

Json items_array(const std::vector<Json>& items) { return Json(items); }

// Takes the lock itself, so a caller must not hold cache_mutex: the mutex is not recursive.
void store(const std::string& id, std::uint64_t key_hash, std::uint64_t items_hash) {
  std::lock_guard lock(cache_mutex);
  VOCAB_CACHE = CachedVocabulary{id, key_hash, items_hash};
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;  // the zero key leaves the initial constants as they are
  // One SipHash round. It runs once per 8-byte word and three times at the end, which is the 1-3
  // in the name.
  auto round = [&] {
    v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
    v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
  };
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    // Bytes are put together in little-endian order by shifting, so the hash is the same on any
    // host and needs no aligned input.
    for (int b = 0; b < 8; ++b) m |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  // The last word holds the length's low byte on top and the zero to seven leftover bytes below.
  // For 10 bytes, one full word is taken above, and this one is 10 << 56 with bytes 8 and 9 at
  // shifts 0 and 8.
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
  for (std::size_t b = 0; i + b < n; ++b)
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
  v3 ^= last;
  round();
  v0 ^= last;
  // Marks the end of the input; it must come after the last word and before the three closing
  // rounds.
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

DashscopeVocabularyBuild build_dashscope_vocabulary_items(const SttVocabularyPlan& plan) {
  DashscopeVocabularyBuild build;
  for (const auto& raw : plan.terms) {
    std::string term = utils::text::trim(raw);
    // A rejected term is dropped without a message. Order and repeats are kept, so a reordered
    // plan hashes differently and leads to an update.
    if (term.empty() || !term_accepted(term)) continue;
    build.items.push_back(Json{{"lang", "zh"}, {"text", std::move(term)}, {"weight", 4}});
  }
  return build;
}

std::uint64_t vocabulary_items_hash(const std::vector<Json>& items) {
  std::string stream;
  for (const auto& item : items) {
    stream += item.dump();
    // This byte cannot occur in UTF-8 text, so the border between two items stays unambiguous in
    // the hashed stream.
    stream += '\xff';
  }
  return siphash13(stream);
}

std::expected<Json, std::string> post_customization(const SttClients& clients, const std::string& api_key,
                                                    const Json& body) {
  const std::string url = fmt::format("{}/api/v1/services/audio/asr/customization", dashscope_upload::kDashscopeApiOrigin);
  const std::string text = body.dump();
  // The request's own method decides, so this sends a POST. A second attempt follows only when the
  // first never went out, so a create is not carried out twice.
  auto answer = send_stt_cloud_get(clients, [&]() -> std::expected<http::HttpRequest, std::string> {
    return http::HttpRequest{.method = "POST",
                             .url = url,
                             .headers = {{"Authorization", fmt::format("Bearer {}", api_key)},
                                         {"Content-Type", "application/json"}},
                             .body = text,
                             .total_timeout = std::chrono::milliseconds(0)};
  });
  if (!answer) return std::unexpected(fmt::format("百炼热词 API 请求失败: {}", answer.error().message));
  if (!answer->ok()) return std::unexpected(fmt::format("百炼热词 HTTP {}", status_and_body_excerpt(*answer)));
  try {
    return Json::parse(answer->body);
  } catch (const Json::parse_error& e) {
    return std::unexpected(fmt::format("百炼热词 JSON: {}", e.what()));
  }
}

std::expected<std::optional<std::string>, std::string> sync_dashscope_vocabulary(
    const SttClients& clients, const std::optional<std::string>& authorization, const SttVocabularyPlan& plan,
    const std::filesystem::path& log_root) {
  // The key is checked before the terms, so a missing key is an error even for a plan without
  // usable terms.
  auto api_key = dashscope_upload::dashscope_api_key(authorization);
  if (!api_key) return std::unexpected(api_key.error());
  auto build = build_dashscope_vocabulary_items(plan);
  if (build.items.empty()) return std::optional<std::string>();
  const std::uint64_t items_hash = vocabulary_items_hash(build.items);
  const std::uint64_t key_hash = key_fingerprint(*api_key);
  {
    std::lock_guard lock(cache_mutex);
    // One slot means that runs switching between term lists A, B and A go to the provider all
    // three times.
    if (VOCAB_CACHE && VOCAB_CACHE->items_hash == items_hash && VOCAB_CACHE->key_hash == key_hash)
      return std::optional<std::string>(VOCAB_CACHE->vocabulary_id);
  }

  auto listed = post_customization(
      clients, *api_key,
      customization_body(Json{{"action", "list_vocabulary"}, {"page_index", 0}, {"page_size", 10}, {"prefix", kPrefix}}));
  if (!listed) return std::unexpected(listed.error());
  std::optional<std::string> found;
  // A missing path gives null, which is not an array, so the search is skipped and a vocabulary is
  // created.
  const Json list = json_at(*listed, "/output/vocabulary_list");
  if (list.is_array()) {
    for (const auto& entry : list) {
      // The first entry with status "OK" and a non-empty id wins; a missing status compares
      // unequal and is passed over.
      if (!entry.is_object() || string_field(entry, "status") != std::optional<std::string>("OK")) continue;
      auto id = string_field(entry, "vocabulary_id");
      if (id && !id->empty()) {
        found = *id;
        break;
      }
    }
  }

  if (found) {
    base::desktop_log::append_desktop_log_line(log_root, "INFO dashscope vocabulary update");
    // Sends the full item list, not the difference from the previous one.
    auto updated = post_customization(clients, *api_key,
                                      customization_body(Json{{"action", "update_vocabulary"},
                                                              {"vocabulary", items_array(build.items)},
                                                              {"vocabulary_id", *found}}));
    if (!updated) return std::unexpected(updated.error());
    // Stored after success only: a failed update leaves the old entry, whose hashes do not match,
    // so the next run tries again.
    store(*found, key_hash, items_hash);
    return found;
  }
  base::desktop_log::append_desktop_log_line(log_root, "INFO dashscope vocabulary create");
  auto created = post_customization(clients, *api_key,
                                    customization_body(Json{{"action", "create_vocabulary"},
                                                            {"prefix", kPrefix},
                                                            {"target_model", "fun-asr"},
                                                            {"vocabulary", items_array(build.items)}}));
  if (!created) return std::unexpected(created.error());
  auto id = json_at(*created, "/output/vocabulary_id");
  // Nothing is cached in this case, so the next run starts again with the list request.
  if (!id.is_string()) return std::unexpected(std::string("百炼热词创建未返回 vocabulary_id"));
  store(id.get<std::string>(), key_hash, items_hash);
  return std::optional<std::string>(id.get<std::string>());
}

void clear_vocabulary_cache() {
  std::lock_guard lock(cache_mutex);
  VOCAB_CACHE.reset();
}

}  // namespace kerno::transcription::providers::dashscope_vocabulary
