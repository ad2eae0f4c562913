#include <gtest/gtest.h>

#include "app/bridge_call.h"
#include "app/commands.h"

namespace tesvo {
namespace {

std::string nested(int levels, const std::string& open = "[", const std::string& close = "]") {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

std::string emit_with_payload(const std::string& payload) {
  return R"({"cmd":"event:emit","args":{"event":"x","payload":)" + payload + "}}";
}

TEST(BridgeCall, DeepNestingIsRefusedBeforeAnyValueIsBuilt) {
  // 100,000 levels overflowed the stack when the value was copied; the refusal must not need the value at all.
  auto deep = decode_bridge_call(emit_with_payload(nested(100000)));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "malformed call: the message nests deeper than 64 levels");
  auto objects = decode_bridge_call(emit_with_payload(nested(70, "{\"a\":", "}")));
  ASSERT_FALSE(objects.ok());

  // The call's own two levels count: a payload of 62 levels is the deepest accepted.
  auto ok = decode_bridge_call(emit_with_payload(nested(kMaxCallNesting - 2)));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok.value().name, "event:emit");
  EXPECT_FALSE(decode_bridge_call(emit_with_payload(nested(kMaxCallNesting - 1))).ok());
}

TEST(BridgeCall, BracketsInsideStringsDoNotCount) {
  struct Case {
    std::string payload;
    bool deeper;
  };
  const std::string brackets(1000, '[');
  const int room = kMaxCallNesting - 2;  // the call's own two levels count
  const std::vector<Case> cases = {
      {"[\"" + brackets + "\"]", false},
      {"[\"\\\"" + brackets + "\"]", false},           // an escaped quote does not end the string
      {"[\"\\\\\"," + nested(room - 1) + "]", false},  // an escaped backslash before the quote does
      {"[\"\\\\\"," + nested(room) + "]", true},
      {"{\"k\\\\\\\"\":" + nested(room) + "}", true},  // three backslashes: the quote is escaped, then the key ends
  };
  for (const auto& c : cases) {
    auto r = decode_bridge_call(emit_with_payload(c.payload));
    EXPECT_EQ(!r.ok() && r.error().find("nests deeper") != std::string::npos, c.deeper) << c.payload;
  }
}

TEST(BridgeCall, MalformedMessagesSayWhatIsWrong) {
  struct Case {
    std::string text;
    std::string rejection;
  };
  const std::string expected_shape = "malformed call: expected {\"cmd\": string, \"args\": object} as JSON";
  const std::vector<Case> cases = {
      {R"({"cmd":"save_image","args":{"data":"\ud800","ext":"png"}})",
       "malformed call: a string holds a lone UTF-16 surrogate, which is not valid Unicode text"},
      {R"({"cmd":"x","args":{"t":"a\udc00b"}})",
       "malformed call: a string holds a lone UTF-16 surrogate, which is not valid Unicode text"},
      {"{not json", "malformed call: the message is not valid JSON (at byte 3)"},
      {R"({"cmd":1})", expected_shape},
      {R"(["get_shot"])", expected_shape},
      {R"({"args":{}})", expected_shape},
  };
  for (const auto& c : cases) {
    auto r = decode_bridge_call(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.rejection) << c.text;
  }
  auto pair = decode_bridge_call(R"({"cmd":"x","args":{"t":"\ud83d\ude00"}})");  // a whole pair is text
  ASSERT_TRUE(pair.ok());
  EXPECT_EQ(pair.value().args["t"], "\xF0\x9F\x98\x80");
  auto bare = decode_bridge_call(R"({"cmd":"get_shot"})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare.value().args, Json::object());
}

TEST(BridgeCall, NumbersNoDoubleHoldsAreRefusedWithAText) {
  // These threw out of the decoder and ended the host.
  const std::string digits(400, '9');
  const std::string too_large = "malformed call: a number is too large for a double (at byte ";
  const std::vector<std::string> numbers = {"1e999", "-1e400", digits, "-" + digits, "[1e309]", digits + ".5"};
  for (const auto& n : numbers) {
    for (const std::string& text :
         {R"({"cmd":"set_autostart","args":{"enabled":)" + n + "}}", R"({"args":{"n":)" + n + R"(},"cmd":"x"})"}) {
      Result<BridgeCall> r = Failure{"not decoded"};
      ASSERT_NO_THROW(r = decode_bridge_call(text)) << text;
      ASSERT_FALSE(r.ok()) << text;
      EXPECT_EQ(r.error().rfind(too_large, 0), 0u) << r.error();
    }
  }
  // Small and large numbers a double holds stay numbers.
  auto ok = decode_bridge_call(R"({"cmd":"x","args":{"a":1e-400,"b":1.7e308,"c":18446744073709551616}})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok.value().args["a"], 0.0);
}

TEST(BridgeCall, TheShapeIsCheckedAsItIsRead) {
  const std::string expected_shape = "malformed call: expected {\"cmd\": string, \"args\": object} as JSON";
  std::string items = "[0";
  for (int i = 0; i < 20000; ++i) items += ",0";
  items += "]";
  struct Case {
    std::string text;
    std::string rejection;
  };
  const std::vector<Case> cases = {
      {R"({"cmd":{"a":1},"args":{}})", expected_shape},
      {R"({"cmd":[1],"args":{}})", expected_shape},
      {R"("get_shot")", expected_shape},
      {R"({"cmd":"event:emit","args":{"payload":)" + items + "}}", "call refused: it holds more than 10000 values"},
      {R"({"args":{"payload":)" + items + R"(},"cmd":"get_shot"})", "call refused: it holds more than 10000 values"},
  };
  for (const auto& c : cases) {
    auto r = decode_bridge_call(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.rejection) << c.text;
  }
  // An unknown command comes back by name at once, whatever follows it, even text that is no JSON.
  auto unknown = decode_bridge_call(R"({"cmd":"nope","args":{"n":1e999,)" + items,
                                    [](std::string_view name) { return name != "nope"; });
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ(unknown.value().name, "nope");
  EXPECT_EQ(unknown.value().args, Json::object());
}

TEST(BridgeCall, EchoedNamesStayShort) {
  const std::string long_name(100 << 20, 'x');
  const std::string text = command_not_found_text(long_name);
  EXPECT_EQ(text, "command " + std::string(40, 'x') + "... not found");
  // A cut never splits a character: 39 letters and a two-byte one give 39 letters.
  EXPECT_EQ(clipped(std::string(39, 'a') + "\xC5\x82" + "zzz"), std::string(39, 'a') + "...");
  EXPECT_EQ(clipped("short"), "short");
  Json args = {{"data", 5}};
  auto d = decode_string(Json{{"data", std::string(39, 'a') + "\xC5\x82" + "zzz"}}, "c", "data");
  EXPECT_TRUE(d.ok());
  // A string value of the wrong type echoed into a type error, cut inside a character, stays valid JSON.
  auto b = decode_bool(Json{{"enabled", std::string(39, 'a') + "\xC5\x82" + "zzz"}}, "set_autostart", "enabled");
  ASSERT_FALSE(b.ok());
  EXPECT_NE(b.error().find(std::string(39, 'a') + "...\""), std::string::npos) << b.error();
}

TEST(CallPieces, OnlyOneCallIsKeptInPiecesAndItsSizeIsBounded) {
  CallPieces<std::string> pieces(100);
  // Thirty calls that never send their last piece: each new one drops the one before, answered once.
  std::vector<double> dropped;
  for (int id = 1; id <= 30; ++id) {
    auto out = pieces.add(id, std::string(40, 'a'), false);
    EXPECT_FALSE(out.whole);
    for (auto& [call, text] : out.refusals) {
      EXPECT_EQ(text, call_dropped_text());
      dropped.push_back(call);
    }
    EXPECT_LE(pieces.held(), 40u);
  }
  EXPECT_EQ(dropped.size(), 29u);
  EXPECT_EQ(dropped.back(), 29);

  // A call in pieces completes whole.
  auto first = pieces.add(31, "{\"cmd\":", false);
  ASSERT_EQ(first.refusals.size(), 1u);
  EXPECT_EQ(first.refusals[0].first, 30);
  auto done = pieces.add(31, "\"get_shot\"}", true);
  ASSERT_TRUE(done.whole);
  EXPECT_EQ(*done.whole, "{\"cmd\":\"get_shot\"}");
  EXPECT_EQ(pieces.held(), 0u);

  // Over the limit: refused at once, its text let go, its later pieces ignored, nothing delivered.
  pieces.add(32, std::string(60, 'b'), false);
  auto over = pieces.add(32, std::string(60, 'b'), false);
  ASSERT_EQ(over.refusals.size(), 1u);
  EXPECT_EQ(over.refusals[0], std::make_pair(32.0, call_too_large_text()));
  EXPECT_EQ(pieces.held(), 0u);
  auto rest = pieces.add(32, "c", true);
  EXPECT_FALSE(rest.whole);
  EXPECT_TRUE(rest.refusals.empty());
  // A single message over the limit is refused the same way.
  auto single = pieces.add(33, std::string(101, 'd'), true);
  EXPECT_FALSE(single.whole);
  ASSERT_EQ(single.refusals.size(), 1u);
  EXPECT_EQ(single.refusals[0].first, 33);
}

}  // namespace
}  // namespace tesvo
