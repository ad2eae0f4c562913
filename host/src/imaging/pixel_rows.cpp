/*
 * Turns rows of 4-byte pixels into RGBA and computes the PNG Up filter, with SSSE3 where the
 * processor has it and plain 32-bit arithmetic elsewhere. The vector loops take four pixels at a
 * time and leave up to three at the end of a row to the scalar code, so both paths have to give
 * identical bytes. The two public functions choose the path at run time; the only state kept is
 * the cached processor check.
 */
#include "imaging/pixel_rows.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESVO_X86 1
#endif

namespace tesvo::imaging {
namespace {

// With Bgra, the bytes 10 20 30 00 load as 0x00302010 and become 0x00102030, stored as 30 20 10
// 00. ZeroBecomesOpaque then sets the last byte to FF. The alpha test can follow the swap because
// the swap leaves the top byte alone.
inline std::uint32_t convert_pixel(std::uint32_t p, PixelOrder order, AlphaRule rule) {
  // Little-endian load: byte 0 is the lowest.
  if (order == PixelOrder::Bgra) p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
  if (rule == AlphaRule::Opaque || (rule == AlphaRule::ZeroBecomesOpaque && (p >> 24) == 0)) p |= 0xFF000000u;
  return p;
}

// Setting the top bit of each byte of a and clearing it in b stops a borrow from reaching the next
// byte; the XOR then puts the right top bit back. For 0x05 - 0x07: 0x85 - 0x07 = 0x7E, XOR 0x80
// gives 0xFE, which is -2 modulo 256.
inline std::uint32_t subtract_bytes(std::uint32_t a, std::uint32_t b) {
  // Byte-wise a - b modulo 256 without carries between bytes.
  return ((a | 0x80808080u) - (b & 0x7F7F7F7Fu)) ^ ((a ^ ~b) & 0x80808080u);
}

// Starts at pixel `begin` so that it can finish a row the vector loop has begun. The pixel is
// loaded before anything is stored, which lets `converted` be the same row as `src`.
void filter_row_scalar(const std::uint8_t* src, std::uint8_t* converted, const std::uint8_t* prior,
                       std::uint8_t* filtered, std::size_t begin, std::size_t width, PixelOrder order, AlphaRule rule) {
  for (std::size_t x = begin; x < width; ++x) {
    std::uint32_t p;
    std::memcpy(&p, src + x * 4, 4);
    p = convert_pixel(p, order, rule);
    if (converted) std::memcpy(converted + x * 4, &p, 4);
    std::uint32_t up = 0;
    if (prior) std::memcpy(&up, prior + x * 4, 4);
    const std::uint32_t f = subtract_bytes(p, up);
    std::memcpy(filtered + x * 4, &f, 4);
  }
}

#ifdef TESVO_X86
// The target attribute lets this compile without SSSE3 enabled for the whole build, so it may be
// called only after have_ssse3() has said yes.
__attribute__((target("ssse3"))) void filter_row_ssse3(const std::uint8_t* src, std::uint8_t* converted,
                                                       const std::uint8_t* prior, std::uint8_t* filtered,
                                                       std::size_t width, PixelOrder order, AlphaRule rule) {
  const __m128i swap = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  const std::size_t vector_pixels = width & ~std::size_t{3};
  for (std::size_t x = 0; x < vector_pixels; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 4));
    if (order == PixelOrder::Bgra) v = _mm_shuffle_epi8(v, swap);
    if (rule == AlphaRule::Opaque) {
      v = _mm_or_si128(v, alpha);
    } else if (rule == AlphaRule::ZeroBecomesOpaque) {
      // Lanes with alpha 0 compare to all ones; the AND with `alpha` then sets just their alpha
      // byte.
      const __m128i transparent = _mm_cmpeq_epi32(_mm_and_si128(v, alpha), zero);
      v = _mm_or_si128(v, _mm_and_si128(transparent, alpha));
    }
    if (converted) _mm_storeu_si128(reinterpret_cast<__m128i*>(converted + x * 4), v);
    const __m128i up = prior ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + x * 4)) : zero;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(filtered + x * 4), _mm_sub_epi8(v, up));
  }
  // A width of 10 gives vector_pixels = 8, so the scalar code does pixels 8 and 9.
  filter_row_scalar(src, converted, prior, filtered, vector_pixels, width, order, rule);
}

__attribute__((target("ssse3"))) std::size_t convert_row_ssse3(std::uint8_t* row, std::size_t width, PixelOrder order,
                                                               AlphaRule rule) {
  const __m128i swap = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  std::size_t x = 0;
  for (; x + 4 <= width; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x * 4));
    if (order == PixelOrder::Bgra) v = _mm_shuffle_epi8(v, swap);
    if (rule == AlphaRule::Opaque) {
      v = _mm_or_si128(v, alpha);
    } else if (rule == AlphaRule::ZeroBecomesOpaque) {
      v = _mm_or_si128(v, _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), zero), alpha));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x * 4), v);
  }
  // The count of pixels done. The caller must go on from exactly here, since swapping a Bgra pixel
  // twice would undo the conversion.
  return x;
}

bool have_ssse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}
#endif

}  // namespace

void filter_row_up(const std::uint8_t* src, std::uint8_t* converted, const std::uint8_t* prior_rgba,
                   std::uint8_t* filtered, std::size_t width, PixelOrder order, AlphaRule rule) {
#ifdef TESVO_X86
  if (have_ssse3()) return filter_row_ssse3(src, converted, prior_rgba, filtered, width, order, rule);
#endif
  filter_row_scalar(src, converted, prior_rgba, filtered, 0, width, order, rule);
}

void convert_to_rgba_in_place(std::uint8_t* pixels, std::size_t width, std::size_t height, std::size_t stride,
                              PixelOrder order, AlphaRule rule) {
  // This pairing changes no byte, so the rows need not be touched.
  if (order == PixelOrder::Rgba && rule == AlphaRule::Keep) return;
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* row = pixels + y * stride;
    std::size_t x = 0;
#ifdef TESVO_X86
    if (have_ssse3()) x = convert_row_ssse3(row, width, order, rule);
#endif
    for (; x < width; ++x) {
      std::uint32_t p;
      std::memcpy(&p, row + x * 4, 4);
      p = convert_pixel(p, order, rule);
      std::memcpy(row + x * 4, &p, 4);
    }
  }
}

}  // namespace tesvo::imaging
