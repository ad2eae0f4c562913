/*
 * Encodes bytes as padded Base64 and strictly decodes such text, both through lookup tables built
 * on first use. Encoding splits three bytes into two 12-bit indexes that yield two symbols each,
 * and handles a tail of one or two bytes separately. Decoding sends whole groups through a fast
 * loop that tests four symbols at once, then checks the final group symbol by symbol, since
 * padding may stand only there. A fault gives a Failure with its text and no partial bytes.
 */
#include "imaging/base64.h"

#include <array>
#include <cstring>

namespace tesvo::imaging {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Bit 7 is set here and clear in the values 0 to 63, so the decoder can OR four values and find a
// bad one with a single test.
constexpr std::uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

// Two output symbols per 12 input bits: half the lookups of a 6-bit table.
const std::array<std::uint16_t, 4096>& pair_table() {
  static const std::array<std::uint16_t, 4096> table = [] {
    std::array<std::uint16_t, 4096> t{};
    for (unsigned i = 0; i < 4096; ++i) {
      // Index 65 splits into 1 and 1 and gives "BB". Copying the characters as bytes keeps their
      // order in memory the same on any byte order.
      const char pair[2] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
      std::memcpy(&t[i], pair, 2);
    }
    return t;
  }();
  return table;
}

const std::array<std::uint8_t, 256>& symbol_table() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t;
    t.fill(kInvalid);
    for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
  }();
  return table;
}

Failure invalid_symbol(std::size_t offset, std::uint8_t byte) {
  return {"Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + "."};
}

}  // namespace

// Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 symbols, and 0 bytes give 0.
std::size_t base64_encoded_size(std::size_t byte_count) { return (byte_count + 2) / 3 * 4; }

// `bytes` must not point into `out`, because the resize may move that storage.
void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
  const auto& pairs = pair_table();
  const std::size_t start = out.size();
  out.resize(start + base64_encoded_size(bytes.size()));
  char* dst = out.data() + start;
  const std::uint8_t* src = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 3; left -= 3, src += 3, dst += 4) {
    // The bytes of "Man" make 0x4D616E: the upper half 0x4D6 gives "TW" and the lower half 0x16E
    // gives "Fu".
    const std::uint32_t v = (std::uint32_t{src[0]} << 16) | (std::uint32_t{src[1]} << 8) | src[2];
    std::memcpy(dst, &pairs[v >> 12], 2);
    std::memcpy(dst + 2, &pairs[v & 0xFFF], 2);
  }
  if (left == 1) {
    // Four zero bits fill the second symbol: 0x4D becomes 0x4D0, which gives "TQ" and two pads.
    const std::uint32_t v = std::uint32_t{src[0]} << 4;
    dst[0] = kAlphabet[v >> 6];
    dst[1] = kAlphabet[v & 63];
    dst[2] = kPad;
    dst[3] = kPad;
  } else if (left == 2) {
    // 16 bits become 18, enough for three symbols. The two added bits are zero, as the decoder
    // requires.
    const std::uint32_t v = ((std::uint32_t{src[0]} << 8) | src[1]) << 2;
    dst[0] = kAlphabet[v >> 12];
    dst[1] = kAlphabet[(v >> 6) & 63];
    dst[2] = kAlphabet[v & 63];
    dst[3] = kPad;
  }
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

Result<std::vector<std::uint8_t>> decode_base64_payload(std::string_view text) {
  const auto& table = symbol_table();
  const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  std::vector<std::uint8_t> out;
  if (length == 0) return out;

  const std::size_t rem = length % 4;
  // A stray final byte (typically a line break) is reported as such rather than as a length fault.
  if (rem == 1) {
    const std::uint8_t last = in[length - 1];
    if (last != kPad && table[last] == kInvalid) return invalid_symbol(length - 1, last);
  }
  // The last group, complete or not, may carry padding and is checked on its own.
  const std::size_t body = length - rem - (rem == 0 ? 4 : 0);
  // The 3 extra bytes make room for the largest tail; the last resize trims what is not used.
  out.resize(body / 4 * 3 + 3);
  std::uint8_t* dst = out.data();
  for (std::size_t i = 0; i < body; i += 4, dst += 3) {
    const std::uint8_t a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
    if ((a | b | c | d) & 0x80) {
      // The OR only tells that one of the four is bad, so this pass finds the first for the
      // message. "=" is not in the table, so padding before the last group fails here too.
      for (std::size_t k = i; k < i + 4; ++k)
        if (table[in[k]] == kInvalid) return invalid_symbol(k, in[k]);
    }
    const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    dst[0] = static_cast<std::uint8_t>(v >> 16);
    dst[1] = static_cast<std::uint8_t>(v >> 8);
    dst[2] = static_cast<std::uint8_t>(v);
  }

  std::uint8_t symbols[4] = {0, 0, 0, 0};
  std::size_t symbol_count = 0;
  std::size_t padding_count = 0;
  std::size_t first_padding = 0;
  std::uint8_t last_symbol = 0;
  for (std::size_t k = body; k < length; ++k) {
    const std::uint8_t byte = in[k];
    const std::size_t position = k - body;
    if (byte == kPad) {
      // One byte needs at least two symbols, so padding cannot start earlier in the group.
      if (position < 2) return invalid_symbol(k, byte);
      if (padding_count == 0) first_padding = k;
      ++padding_count;
      continue;
    }
    // A symbol after padding is reported as a fault of the first "=", not of the symbol itself.
    if (padding_count > 0) return invalid_symbol(first_padding, kPad);
    const std::uint8_t value = table[byte];
    if (value == kInvalid) return invalid_symbol(k, byte);
    last_symbol = byte;
    symbols[symbol_count++] = value;
  }
  if (symbol_count < 2) return Failure{"Invalid input length: " + std::to_string(body + symbol_count)};
  if ((padding_count + symbol_count) % 4 != 0) return Failure{"Invalid padding"};

  // 2, 3 or 4 symbols carry 12, 18 or 24 bits, which hold 1, 2 or 3 whole bytes.
  const std::size_t tail_bytes = symbol_count * 6 / 8;
  const std::uint32_t v = (std::uint32_t{symbols[0]} << 26) | (std::uint32_t{symbols[1]} << 20) |
                          (std::uint32_t{symbols[2]} << 14) | (std::uint32_t{symbols[3]} << 8);
  // Covers the bits below the last whole byte. "TR==" decodes to one byte but leaves a 1 under it,
  // so it is refused, while "TQ==" passes.
  const std::uint32_t unused = ~std::uint32_t{0} >> (tail_bytes * 8);
  if (v & unused)
    return Failure{"Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                   std::to_string(body + symbol_count - 1) + "."};
  for (std::size_t j = 0; j < tail_bytes; ++j) dst[j] = static_cast<std::uint8_t>(v >> (24 - 8 * j));
  out.resize(static_cast<std::size_t>(dst - out.data()) + tail_bytes);
  return out;
}

}  // namespace tesvo::imaging
