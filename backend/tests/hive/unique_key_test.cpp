// The key wrapper on every hive kind (natively the simulated hive, under Wine the real
// registry): each key it holds is closed exactly once, whatever is moved where.
#include "hive/unique_key.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "hive_fixture.hpp"

namespace ambrel::hive::testing {
namespace {

// Passes every call on and notes the handles that were closed, and what the hive answered.
class CloseCounter final : public Hive {
 public:
  // Keeps a reference, so the wrapped hive has to outlive the counter.
  explicit CloseCounter(Hive& inner) : inner_(inner) {}
  std::vector<KeyHandle> closed;

  RegResult create_key(const std::u16string& path, KeyHandle& key) override {
    return inner_.create_key(path, key);
  }
  RegResult open_key(const std::u16string& path, KeyAccess access, KeyHandle& key) override {
    return inner_.open_key(path, access, key);
  }
  RegResult set_value(KeyHandle key, const std::u16string& name, ValueType type,
                      std::span<const std::uint8_t> data) override {
    return inner_.set_value(key, name, type, data);
  }
  RegResult query_value(KeyHandle key, const std::u16string& name, ValueType& type,
                        std::uint8_t* buffer, std::uint32_t& size) override {
    return inner_.query_value(key, name, type, buffer, size);
  }
  RegResult delete_value(KeyHandle key, const std::u16string& name) override {
    return inner_.delete_value(key, name);
  }
  RegResult close_key(KeyHandle key) override {
    // Noted before the call goes on, so a close that the hive refuses counts as well.
    closed.push_back(key);
    return inner_.close_key(key);
  }

  // Compares handle values, so two keys are told apart only when the hive gave them different
  // handles. The move test opens its second key while the first is still open.
  [[nodiscard]] std::ptrdiff_t times_closed(KeyHandle key) const {
    return std::count(closed.begin(), closed.end(), key);
  }

 private:
  Hive& inner_;
};

class UniqueKeys : public OnEveryHive<HiveKind> {};

TEST_P(UniqueKeys, EachKeyIsClosedOnceWhereverItWasMoved) {
  CloseCounter counter(hive());
  // Declared outside the block, because the counts are checked again after the wrappers in it are
  // gone.
  KeyHandle first = 0;
  KeyHandle second = 0;
  {
    auto created = create_key(counter, key("First"));
    ASSERT_TRUE(created);
    first = created->get();
    UniqueKey moved(std::move(*created));
    // The result still has its value, so this asks the moved-from key inside it, which must now be
    // empty.
    EXPECT_FALSE(*created);
    EXPECT_TRUE(moved);
    EXPECT_EQ(moved.get(), first);

    auto other = create_key(counter, key("Second"));
    ASSERT_TRUE(other);
    second = other->get();
    // Taking another key over closes the one held before, at once.
    moved = std::move(*other);
    EXPECT_EQ(counter.times_closed(first), 1);
    EXPECT_EQ(counter.times_closed(second), 0);
    EXPECT_EQ(moved.get(), second);
  }
  EXPECT_EQ(counter.times_closed(first), 1);
  EXPECT_EQ(counter.times_closed(second), 1);
  // Exactly two closes in all: the emptied wrappers, destroyed in the same block, must not send a
  // close of their own.
  EXPECT_EQ(counter.closed.size(), 2u);
}

TEST_P(UniqueKeys, CloseAnswersTheHiveOnceAndThenNothing) {
  CloseCounter counter(hive());
  auto opened = create_key(counter, key());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->close(), RegResult::success);
  EXPECT_FALSE(*opened);
  // The second close answers success without reaching the hive, as the count below shows.
  EXPECT_EQ(opened->close(), RegResult::success);
  // Replaces the emptied key with another empty one; neither may add a close.
  opened = Result<UniqueKey>(UniqueKey());
  EXPECT_EQ(counter.closed.size(), 1u);
}

TEST_P(UniqueKeys, AMissingKeyIsAnErrorWithTheRegistryStatus) {
  const auto missing = open_key(hive(), key("Missing"), KeyAccess::read);
  ASSERT_FALSE(missing);
  EXPECT_EQ(registry_status(missing.error()), RegResult::file_not_found);
  // 2 is the Windows code ERROR_FILE_NOT_FOUND, expected from the simulated hive as well.
  EXPECT_EQ(missing.error().system_code, 2);
  EXPECT_NE(missing.error().what.find("Missing"), std::string::npos);
  // Trying to open the key must not have created it.
  EXPECT_FALSE(key_exists(hive(), key("Missing")));
}

TEST_P(UniqueKeys, AKeyHeldStaysUsableForItsValues) {
  auto created = create_key(hive(), key(R"(A\B)"));
  ASSERT_TRUE(created);
  const std::vector<std::uint8_t> data = {7, 0, 0, 0};
  ASSERT_EQ(hive().set_value(created->get(), u"Seven", ValueType::dword, data), RegResult::success);
  // Opened in other letter case while the first handle is still held: key paths, and value names
  // below, compare ignoring case.
  const auto opened = open_key(hive(), key(R"(a\b)"), KeyAccess::read);
  ASSERT_TRUE(opened);
  std::uint8_t buffer[4] = {};
  // Goes in as the room in the buffer, 4 bytes for a dword.
  std::uint32_t size = sizeof buffer;
  ValueType type = ValueType::none;
  ASSERT_EQ(hive().query_value(opened->get(), u"seven", type, buffer, size), RegResult::success);
  EXPECT_EQ(type, ValueType::dword);
  EXPECT_EQ(buffer[0], 7);
}

INSTANTIATE_TEST_SUITE_P(AllHives, UniqueKeys, ::testing::ValuesIn(hive_kinds()), kind_name);

}  // namespace
}  // namespace ambrel::hive::testing
