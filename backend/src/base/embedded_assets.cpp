/*
 * Looks up assets in a compiled-in table by exact path and expands their Brotli data in memory.
 * Lookups hand out views of the table itself, while decompress creates a decoder per call and
 * returns either the complete content or an error naming the asset.
 */
#include "base/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace kerno::base::embedded_assets {

const Asset* find(std::string_view path) {
  auto table = detail::table();
  // The binary search relies on the table being sorted by path. It yields the first path not below
  // the wanted one, which may be a different asset, hence the equality test afterwards.
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const Asset& asset, std::string_view p) { return asset.path < p; });
  return it != table.end() && it->path == path ? &*it : nullptr;
}

std::span<const Asset> all() { return detail::table(); }

std::expected<std::string, std::string> decompress(const Asset& asset) {
  auto fail = [&](std::string_view why) {
    return std::unexpected("embedded asset " + std::string(asset.path) + ": " + std::string(why));
  };
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return fail("cannot create the Brotli decoder");

  std::string out;
  std::array<std::uint8_t, 64 * 1024> buffer;
  std::size_t avail_in = asset.size;
  const std::uint8_t* next_in = asset.data;
  for (;;) {
    // The output window restarts on each pass because its bytes are already in `out`, while the
    // input pointers carry on. An asset of 150 KiB therefore needs at least three passes.
    std::size_t avail_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    auto result = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return fail("trailing bytes after the Brotli stream");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // The whole input was offered at the start, so a request for more means the data ended
      // early.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return fail("truncated Brotli stream");
      case BROTLI_DECODER_RESULT_ERROR:
        return fail(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
  }
}

}  // namespace kerno::base::embedded_assets
