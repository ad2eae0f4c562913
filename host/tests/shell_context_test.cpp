/*
 * Checks the context the window shell starts with: which commands a window may call, the content
 * security policy and the scripts that are injected. The tests share one context, built from the
 * embedded catalogue and then only read, so they can run in any order. One test looks up the hash
 * of each script in the policy and the last one recomputes those hashes from the script texts, so
 * together they tie the policy to what is injected.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/shell_context.h"
#include "policy_hash.h"

namespace tesvo {
namespace {

// Built on the first call and kept for the rest of the run.
const ShellContext& context() {
  static const ShellContext c = build_shell_context(Catalogue::embedded());
  return c;
}

TEST(ShellContext, GrantsAreDistinctAndAllForTheMainWindow) {
  const auto& list = granted_commands();
  // A set drops repeats, so a command listed twice would make the set smaller than the list.
  EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), list.size());
  ASSERT_FALSE(context().grants.empty());
  for (const auto& g : context().grants) EXPECT_EQ(g.window, "main");
}

TEST(ShellContext, PermissionCheck) {
  struct Case {
    const char* window;
    bool local;
    const char* command;
    bool admitted;
  };
  // Names must match exactly: a capital letter or a trailing blank is enough for a refusal.
  const Case cases[] = {
      {"main", true, "event:listen", true},
      {"main", true, "drag:start", true},
      {"main", true, "window:is_visible", true},
      {"main", true, "window:internal_toggle_maximize", true},
      {"main", true, "window:hide", false},
      {"main", true, "window:show", false},
      {"main", true, "window:set_focus", false},
      {"main", true, "webview:create_webview_window", false},
      {"main", true, "app:exit", false},
      {"main", true, "shortcut:register", false},
      {"main", true, "shortcut:is_registered", false},
      {"main", true, "Event:listen", false},
      {"main", true, "event:listen ", false},
      {"main", false, "event:listen", false},  // not the local page
      {"other", true, "event:listen", false},  // another window is granted nothing
  };
  for (const auto& c : cases)
    EXPECT_EQ(context().admits(c.window, c.local, c.command), c.admitted) << c.window << " " << c.command;
}

TEST(ShellContext, PolicyDirectivesInOrderWithScriptHashes) {
  const std::string p = context().content_security_policy("/index.html");
  EXPECT_EQ(p.rfind("default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-", 0), 0u) << p;
  std::vector<std::string> directives;
  for (std::size_t at = 0; at < p.size();) {
    // The last directive has no separator behind it: npos then takes the rest of the text, and
    // p.size() ends the loop.
    std::size_t end = p.find("; ", at);
    std::string d = p.substr(at, end == std::string::npos ? std::string::npos : end - at);
    directives.push_back(d.substr(0, d.find(' ')));
    at = end == std::string::npos ? p.size() : end + 2;
  }
  EXPECT_EQ(directives, (std::vector<std::string>{"default-src", "script-src", "style-src", "font-src", "img-src",
                                                  "connect-src", "form-action", "frame-src"}));
  EXPECT_NE(
      p.find(
          "; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data: blob:; connect-src 'self' ipc:; "
          "form-action 'none'; frame-src 'none'"),
      std::string::npos);
  for (const auto& s : context().scripts) EXPECT_NE(p.find(s.hash), std::string::npos) << s.name;
  // "wasm-" is five characters long, so the first match of the shorter text has to lie inside the
  // longer one.
  EXPECT_EQ(p.find("unsafe-eval'"), p.find("wasm-unsafe-eval'") + 5);  // only the WebAssembly form
}

TEST(ShellContext, InjectedScriptsBridgeFirstWithTheirHashes) {
  const auto& s = context().scripts;
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].name, "bridge");
  EXPECT_EQ(s[1].name, "drag");
  EXPECT_EQ(s[2].name, "shortcut");
  for (const auto& script : s) {
    EXPECT_EQ(script.hash.rfind("'sha256-", 0), 0u);
    // A SHA-256 digest is 32 bytes, which base64 writes as 11 groups of four characters, padding
    // included: 44.
    EXPECT_EQ(script.hash.size(), std::string("'sha256-'").size() + 44);
  }
  EXPECT_NE(s[0].text.find("__TESVO__"), std::string::npos);
}

TEST(ShellContext, ScriptHashesAreSha256OfTheInjectedText) {
  EXPECT_EQ(build::policy_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(build::policy_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // 1000 bytes need 16 blocks of 64, so this also covers input longer than one block.
  EXPECT_EQ(build::policy_hash(std::string(1000, 'a')), "'sha256-Qe3s5C1j6Nm/UVqbppMuHCDLyfWl0TRkWttdsblzfqM='");
  for (const auto& s : context().scripts) EXPECT_EQ(s.hash, build::policy_hash(s.text)) << s.name;
}

}  // namespace
}  // namespace tesvo
