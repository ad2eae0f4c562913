/*
 * Answers a page path with its body from the catalogue and a MIME type chosen by the path's
 * ending. HTML documents also get the policy computed for that path written in as a meta element;
 * other bodies pass unchanged.
 */
#include "app/page_server.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace tesvo {

namespace {

// The size test must come first: for a shorter string the subtraction would wrap round and substr
// would throw.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Changes byte for byte, so a position found in the result is also valid in the original text.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::string mime_type(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> table[] = {
      {".html", "text/html"},      {".css", "text/css"},          {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".wasm", "application/wasm"}, {".webp", "image/webp"},
      {".png", "image/png"},       {".json", "application/json"}, {".onnx", "application/octet-stream"},
      {".woff2", "font/woff2"},    {".svg", "image/svg+xml"},     {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},    {".txt", "text/plain"},
  };
  // The comparison is case-sensitive: "a.PNG" gets the fallback type.
  for (const auto& [ext, mime] : table)
    if (ends_with(path, ext)) return std::string(mime);
  return "application/octet-stream";
}

std::string with_policy_meta(std::string_view html, std::string_view policy) {
  std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(policy) + "\">";
  std::string low = lower(html);
  std::size_t head = low.find("<head");
  while (head != std::string::npos && head + 5 < low.size() && low[head + 5] != '>' &&
         !std::isspace(static_cast<unsigned char>(low[head + 5])))
    head = low.find("<head", head + 5);  // skip <header>
  if (head != std::string::npos) {
    std::size_t end = low.find('>', head);
    if (end != std::string::npos) {
      std::string out(html);
      out.insert(end + 1, meta);
      return out;
    }
  }
  // Text without a complete head tag gets the policy in front of everything.
  return meta + std::string(html);
}

std::optional<PageResponse> serve_page_path(const ShellContext& context, std::string_view path) {
  if (!context.catalogue) return std::nullopt;
  auto body = context.catalogue->lookup(path);
  if (!body) return std::nullopt;
  PageResponse r{mime_type(path), std::move(*body)};
  // The new text is complete before it is assigned, so reading from r.body meanwhile is sound.
  if (ends_with(path, ".html")) r.body = with_policy_meta(r.body, context.content_security_policy(path));
  return r;
}

}  // namespace tesvo
