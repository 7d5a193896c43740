// A hive is used by one thread at a time, and the thread that begins an operation ends it:
// on every hive kind, a call that breaks the rule stops the program, and a hive handed to
// another thread between operations serves it.
#include <gtest/gtest.h>

#include <thread>

#include "hive/unique_key.hpp"
#include "hive_fixture.hpp"

namespace ambrel::hive::testing {
namespace {

// Runs `call` on a thread of its own and waits for it.
template <typename Call>
void on_another_thread(Call call) {
  std::thread thread(call);
  thread.join();
}

using OperationThreadTest = OnEveryHive<HiveKind>;

TEST_P(OperationThreadTest, AHiveServesAnotherThreadOnceTheOperationHasEnded) {
  ASSERT_EQ(hive().begin_operation(), OperationStatus::done);
  ASSERT_EQ(hive().begin_operation(), OperationStatus::done);  // nested, on the same thread
  EXPECT_EQ(hive().end_operation(), OperationStatus::done);
  EXPECT_EQ(hive().end_operation(), OperationStatus::done);
  on_another_thread([&] {
    ASSERT_EQ(hive().begin_operation(), OperationStatus::done);
    EXPECT_TRUE(create_key(hive(), key("made"))) << "on the second thread";
    EXPECT_EQ(hive().abandon_operation(), OperationStatus::done);
  });
  ASSERT_EQ(hive().begin_operation(), OperationStatus::done);
  EXPECT_EQ(hive().end_operation(), OperationStatus::done);
}

TEST_P(OperationThreadTest, EndingAnotherThreadsOperationStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const HiveKind& kind = GetParam();
  // Each call is made from a second thread inside an operation the first thread began; the
  // hive is made inside the dying process so that the test's own hive is left alone.
  const auto broken_by = [&kind](auto call) {
    const auto test_hive = kind.make();
    Hive& hive = test_hive->hive();
    if (hive.begin_operation() != OperationStatus::done) return;  // no death: the test fails
    on_another_thread([&] { (void)call(hive); });
  };
  constexpr const char* said = "on a thread other than the one that began";
  EXPECT_DEATH(broken_by([](Hive& hive) { return hive.end_operation(); }), said);
  EXPECT_DEATH(broken_by([](Hive& hive) { return hive.abandon_operation(); }), said);
  EXPECT_DEATH(broken_by([](Hive& hive) { return hive.begin_operation(); }), said);
}

INSTANTIATE_TEST_SUITE_P(Hives, OperationThreadTest, ::testing::ValuesIn(hive_kinds()), kind_name);

}  // namespace
}  // namespace ambrel::hive::testing
