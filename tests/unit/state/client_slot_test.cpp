#include "state/client_slot.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace qv::state {
namespace {

// A handle sharing one connection state, like the streaming client.
struct FakeClient {
  std::shared_ptr<ConnectionState> shared = std::make_shared<ConnectionState>(ConnectionState::Connected);
  ConnectionState connection_state() const { return *shared; }
};

TEST(ClientSlot, HoldsCopiesExchangesAndTakesTheHandle) {
  ClientSlot<FakeClient> slot;
  EXPECT_FALSE(slot.get().has_value());
  EXPECT_EQ(slot.read().connection_state(), ConnectionState::Disconnected);

  FakeClient first;
  slot.set(first);
  ASSERT_TRUE(slot.get().has_value());
  EXPECT_EQ(slot.get()->shared, first.shared);
  *first.shared = ConnectionState::Reconnecting;
  EXPECT_EQ(slot.read().connection_state(), ConnectionState::Reconnecting) << "the state reads through the handle";

  FakeClient second;
  auto old = slot.exchange(second);
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->shared, first.shared);
  EXPECT_EQ(slot.get()->shared, second.shared);

  auto taken = slot.take();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->shared, second.shared);
  EXPECT_FALSE(slot.get().has_value());
  EXPECT_EQ(first.shared.use_count(), 2) << "only `first` and `old` hold it: the slot kept no copy";
}

TEST(ClientSlot, WriterMayReplaceOrClearAndAnswers) {
  FakeClient a;
  ClientSlot<FakeClient> slot(std::optional{a});
  const bool same = slot.with_read([&](const std::optional<FakeClient>& c) { return c && c->shared == a.shared; });
  EXPECT_TRUE(same);

  FakeClient b;
  const bool replaced = slot.with_write([&](std::optional<FakeClient>& c) {
    c = b;
    return true;
  });
  EXPECT_TRUE(replaced);
  EXPECT_EQ(slot.get()->shared, b.shared);

  slot.with_write([](std::optional<FakeClient>& c) { c.reset(); });
  EXPECT_FALSE(slot.get().has_value());
  EXPECT_EQ(a.shared.use_count(), 1);
  EXPECT_EQ(b.shared.use_count(), 1);
}

}  // namespace
}  // namespace qv::state
