// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/result.h"

namespace tesvo::imaging {

std::size_t base64_encoded_size(std::size_t byte_count);

// Appends the encoding of `bytes` to `out` (one allocation for the whole text).
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);
std::string encode_base64(std::span<const std::uint8_t> bytes);

// Strict decoding of an image payload: canonical padding required, unused trailing bits must be zero,
// no white space. The first fault ends it with its text.
Result<std::vector<std::uint8_t>> decode_base64_payload(std::string_view text);

}  // namespace tesvo::imaging
