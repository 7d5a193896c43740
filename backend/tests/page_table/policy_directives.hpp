#pragma once
// A policy header taken apart into its directives, to be compared with a literal one
// directive at a time: the order of the directives is free, their sources are not.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ambrel::web::policy_test {

// Directive name -> its sources as written ("'self' 'unsafe-inline'").
using Directives = std::map<std::string, std::string, std::less<>>;

// The policy's directives in header order, each as its name and its sources.
inline std::vector<std::pair<std::string, std::string>> split_policy(std::string_view policy) {
  std::vector<std::pair<std::string, std::string>> directives;
  while (!policy.empty()) {
    const std::size_t end = std::min(policy.find("; "), policy.size());
    const std::string_view directive = policy.substr(0, end);
    const std::size_t blank = std::min(directive.find(' '), directive.size());
    directives.emplace_back(directive.substr(0, blank),
                            directive.substr(std::min(blank + 1, directive.size())));
    policy.remove_prefix(std::min(end + 2, policy.size()));
  }
  return directives;
}

// Holds `policy` to exactly the directives of `expected`, each named once.
inline void expect_policy(std::string_view policy, const Directives& expected) {
  Directives found;
  for (auto& [name, sources] : split_policy(policy)) {
    EXPECT_TRUE(found.emplace(name, sources).second) << name << " appears twice in: " << policy;
  }
  for (const auto& [name, sources] : expected) {
    const auto it = found.find(name);
    if (it == found.end()) {
      ADD_FAILURE() << "no " << name << " in: " << policy;
      continue;
    }
    EXPECT_EQ(it->second, sources) << "the sources of " << name;
  }
  for (const auto& [name, sources] : found) {
    EXPECT_TRUE(expected.contains(name)) << "unexpected directive: " << name << " " << sources;
  }
}

}  // namespace ambrel::web::policy_test
