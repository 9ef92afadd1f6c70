// SHA-256 through nettle (nettle-dev).
#include "jobtool/sha256.h"

#include <nettle/sha2.h>

namespace halvorne::jobtool {

// Hashes all of bytes in one init, update and digest pass; the length comes from size(), so
// embedded zero bytes count too.
std::string sha256_hex(const std::string& bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    // The high four bits go first: 0x3a gives '3', then 'a'.
    text.push_back(hex[byte >> 4]);
    text.push_back(hex[byte & 15]);
  }
  return text;
}

}  // namespace halvorne::jobtool
