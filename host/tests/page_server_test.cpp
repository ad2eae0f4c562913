/*
 * Checks how page paths are answered: the type picked from the extension, the policy tag put into
 * the HTML, and the lookup that joins the two. Lookups run on a context built from the embedded
 * catalogue, and an unknown path gives an empty optional.
 */
#include <gtest/gtest.h>

#include "app/page_server.h"

namespace tesvo {
namespace {

TEST(PageServer, MimeTypesByExtension) {
  // The last extension decides: "/a.js.map" counts as .map, not .js, and gets the same fallback as
  // a path with no extension.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/style.css", "text/css"},
      {"/app.js", "text/javascript"},
      {"/vendor/ort-wasm-simd-threaded.mjs", "text/javascript"},
      {"/vendor/ort-wasm-simd-threaded.wasm", "application/wasm"},
      {"/devices/tv_-24.webp", "image/webp"},
      {"/a.png", "image/png"},
      {"/x.json", "application/json"},
      {"/vendor/u2netp.onnx", "application/octet-stream"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/noext", "application/octet-stream"},
      {"/a.js.map", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(mime_type(path), mime) << path;
}

TEST(PageServer, PolicyMetaIsTheFirstElementOfTheHead) {
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'\">";
  struct Case {
    const char* in;
    std::string out;
  };
  // The tag is found in either letter case and with attributes, and <header> must not pass for
  // <head>. With no head at all, the meta goes in front of the text.
  const Case cases[] = {
      {"<html><head><title>T</title></head>", "<html><head>" + meta + "<title>T</title></head>"},
      {"<HTML><HEAD lang=x>", "<HTML><HEAD lang=x>" + meta},
      {"<header></header><head></head>", "<header></header><head>" + meta + "</head>"},
      {"<p>no head</p>", meta + "<p>no head</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_policy_meta(c.in, "default-src 'self'"), c.out) << c.in;
}

TEST(PageServer, ServesTheDocumentWithItsPolicyAndRefusesUnknownPaths) {
  ShellContext context = build_shell_context(Catalogue::embedded());
  auto index = serve_page_path(context, "/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->mime, "text/html");
  const std::string expected_meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                                    context.content_security_policy("/index.html") + "\">";
  size_t head = index->body.find("<head>");
  ASSERT_NE(head, std::string::npos);
  // "<head>" is six characters long, so the comparison begins directly behind the tag.
  EXPECT_EQ(index->body.substr(head + 6, expected_meta.size()), expected_meta);
  // Paths match exactly: a capital letter, a shortened extension or a missing leading slash is a
  // miss.
  for (const char* miss : {"/", "/Index.html", "/index.htm", "/devices/iphone_-33.webp", "/nope", "index.html"})
    EXPECT_FALSE(serve_page_path(context, miss).has_value()) << miss;
  auto style = serve_page_path(context, "/style.css");
  ASSERT_TRUE(style.has_value());
  EXPECT_EQ(style->body.find("Content-Security-Policy"), std::string::npos);
}

}  // namespace
}  // namespace tesvo
