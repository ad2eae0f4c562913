// Base64 payload decoding: a text that decodes is canonical, so encoding its bytes gives the text back;
// any bytes encoded decode to themselves.
#include <cstdlib>
#include <string_view>

#include "imaging/base64.h"

using namespace tesvo::imaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = decode_base64_payload(text);
  if (decoded && encode_base64(decoded.value()) != text) std::abort();
  if (!decoded && decoded.error().empty()) std::abort();
  const std::string encoded = encode_base64(std::span<const std::uint8_t>(data, size));
  if (encoded.size() != base64_encoded_size(size)) std::abort();
  auto round = decode_base64_payload(encoded);
  if (!round || round.value() != std::vector<std::uint8_t>(data, data + size)) std::abort();
  return 0;
}
