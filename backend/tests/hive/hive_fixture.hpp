#pragma once
// A test fixture over every hive kind: each test gets a fresh hive and its own key tree,
// Software\AmbrelTest\<test>, removed before and after the test.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>

#include "test_hives.hpp"

namespace ambrel::hive::testing {

inline const HiveKind& kind_of(const HiveKind& kind) {
  return kind;
}
template <typename Case>
const HiveKind& kind_of(const std::tuple<HiveKind, Case>& param) {
  return std::get<0>(param);
}

inline std::string kind_name(const ::testing::TestParamInfo<HiveKind>& info) {
  return info.param.name;
}
template <typename Case>
std::string kind_and_case_name(const ::testing::TestParamInfo<std::tuple<HiveKind, Case>>& info) {
  return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}

template <typename Param>
class OnEveryHive : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    test_hive_ = kind_of(this->GetParam()).make();
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : test) {
      if (c == '/') c = '_';
    }
    own_key_ = std::string(R"(Software\AmbrelTest\)") + test;
    test_hive_->erase_tree(own_key_);
  }
  void TearDown() override { test_hive_->erase_tree(own_key_); }

  Hive& hive() { return test_hive_->hive(); }
  TestHive& test_hive() { return *test_hive_; }
  // The test's own key, or a key below it.
  std::string key(std::string_view below = {}) const {
    return below.empty() ? own_key_ : own_key_ + "\\" + std::string(below);
  }

 private:
  std::unique_ptr<TestHive> test_hive_;
  std::string own_key_;
};

}  // namespace ambrel::hive::testing
