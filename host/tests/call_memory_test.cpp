// What decoding a call may cost in memory, counted by this program's own allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "app/bridge_call.h"
#include "app/commands.h"

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void* counted(std::size_t n) {
  // The size sits in front of the block so that delete can count it back.
  auto* p = static_cast<std::size_t*>(std::malloc(n + sizeof(std::max_align_t)));
  if (!p) throw std::bad_alloc();
  *p = n;
  std::size_t now = live.fetch_add(n) + n;
  std::size_t high = peak.load();
  while (now > high && !peak.compare_exchange_weak(high, now)) {
  }
  return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}

void uncounted(void* q) {
  if (!q) return;
  auto* p = reinterpret_cast<std::size_t*>(static_cast<char*>(q) - sizeof(std::max_align_t));
  live.fetch_sub(*p);
  std::free(p);
}

// Bytes held at the worst moment of `f`, above what was held before it.
template <class F>
std::size_t peak_of(F f) {
  const std::size_t before = live.load();
  peak.store(before);
  f();
  return peak.load() - before;
}

}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace tesvo {
namespace {

std::string many_empty_objects(const std::string& command, std::size_t bytes) {
  std::string text = R"({"cmd":")" + command + R"(","args":{"data":[)";
  text.reserve(bytes + 64);
  while (text.size() < bytes) text += "{},";
  text += "{}]}}";
  return text;
}

TEST(CallMemory, ACallOfManyTinyItemsStaysSmallInMemory) {
  // 8 MiB of `{}` items, 2.8 million values: as a whole value this was hundreds of MiB of nodes.
  const std::size_t small = 1 << 20;
  struct Case {
    std::string command;
    bool known;
    std::string rejection;  // empty: decoded, without its arguments
  };
  const std::vector<Case> cases = {
      {"no_such_command", false, ""},
      {"save_image", true, "call refused: it holds more than 10000 values"},
      {"event:emit", true, "call refused: it holds more than 10000 values"},
  };
  for (const auto& c : cases) {
    const std::string text = many_empty_objects(c.command, 8 << 20);
    Result<BridgeCall> r = Failure{"not decoded"};
    const std::size_t used = peak_of(
        [&] { r = decode_bridge_call(text, [&](std::string_view name) { return c.known && name == c.command; }); });
    EXPECT_LT(used, small) << c.command;
    if (c.rejection.empty()) {
      ASSERT_TRUE(r.ok()) << c.command;
      EXPECT_EQ(r.value().name, c.command);
      EXPECT_TRUE(r.value().args.empty());  // not compared as a value: a failure would print it whole
    } else {
      ASSERT_FALSE(r.ok()) << c.command;
      EXPECT_EQ(r.error(), c.rejection);
    }
  }
}

TEST(CallMemory, ALargePayloadOfAKnownCommandIsStillRead) {
  // A recorded video: one long string is one value, whatever its length.
  const std::string data(8 << 20, 'A');
  const std::string text = R"({"cmd":"save_image","args":{"data":")" + data + R"(","ext":"webm"}})";
  auto r = decode_bridge_call(text, [](std::string_view name) { return is_host_command(name); });
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().args["data"].get_ref<const std::string&>().size(), data.size());
  EXPECT_EQ(r.value().args["ext"], "webm");
}

}  // namespace
}  // namespace tesvo
