#pragma once
// The built front end, compressed with Brotli into the program at build time
// (frontend/scripts/embed-dist.mjs generates the table).
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kerno::base::embedded_assets {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/..."
  std::string_view mime;
  const unsigned char* data;  // Brotli stream
  std::size_t size;
};

// The asset with exactly this path, or nullptr.
const Asset* find(std::string_view path);
std::span<const Asset> all();
std::expected<std::string, std::string> decompress(const Asset& asset);

namespace detail {
// Defined by the generated table source, sorted by path.
std::span<const Asset> table();
}  // namespace detail

}  // namespace kerno::base::embedded_assets
