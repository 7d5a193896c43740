// The service-account guard: which accounts count as services, which commands it stops, and
// (on Windows) that this process, run by a signed-in user, is let through.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/operations/ctl_account.hpp"
#include "cli/operations/ctl_commands.hpp"

namespace ambrel::cli {
namespace {

TEST(ClassifyAccount, ServicesAndVirtualAccountsAreTold) {
  const std::vector<std::pair<const char*, AccountKind>> cases = {
      {"S-1-5-18", AccountKind::service},  // LocalSystem
      {"s-1-5-18", AccountKind::service},
      {"S-1-5-19", AccountKind::service},  // LocalService
      {"S-1-5-20", AccountKind::service},  // NetworkService
      {"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", AccountKind::service},
      {"S-1-5-82-3006700770-424185619-1745488364-794895919-4004696415", AccountKind::service},
      {"S-1-5-83-1-2-3-4-5", AccountKind::service},
      {"S-1-5-90-0-1", AccountKind::service},  // Window Manager\DWM-1
      {"S-1-5-96-0-1", AccountKind::service},  // Font Driver Host\UMFD-1
      {"S-1-5-21-1004336348-1177238915-682003330-1001", AccountKind::user},  // local or domain
      {"S-1-5-21-0-0-0-1000", AccountKind::user},
      {"S-1-12-1-1234567890-1234567890-1234567890-1234567890", AccountKind::user},  // Entra ID
      {"S-1-5-180", AccountKind::user},  // not LocalSystem: whole identifiers only
      {"S-1-5-18-1", AccountKind::user},
      {"S-1-5-80", AccountKind::user},
      {"S-1-5-800-1", AccountKind::user},
      {"", AccountKind::user},
  };
  for (const auto& [sid, kind] : cases) EXPECT_EQ(classify_account(sid), kind) << sid;
}

struct Decision {
  std::optional<int> status;
  std::string err;
};

Decision decide(Operation operation, const std::optional<AccountIdentity>& account,
                bool allowed = false) {
  std::string err_text;
  Output err(err_text);
  const Request request{std::move(operation), std::nullopt, allowed};
  const auto status = refuse_service_account(request, account, err);
  return {status, err_text};
}

const AccountIdentity system_account{"S-1-5-18", "NT AUTHORITY\\SYSTEM"};
const AccountIdentity user_account{"S-1-5-21-1-2-3-1001", "HOST\\ada"};

std::vector<Operation> user_value_operations() {
  return {StatusRequest{},
          StatusRequest{true},
          CheckRequest{policy::BlockLevel::deep, true},
          BlockRequest{policy::BlockLevel::deep},
          BlockRequest{policy::BlockLevel::standard},
          UnblockRequest{},
          ExportCurrentRequest{"x.reg", false},
          ImportRequest{"x.reg"}};
}

TEST(ServiceAccountGuard, StopsTheSixCommandsAsAServiceAccount) {
  for (const Operation& operation : user_value_operations()) {
    const Decision refused = decide(operation, system_account);
    EXPECT_EQ(refused.status, exit_usage) << operation.index();
    EXPECT_NE(refused.err.find("NT AUTHORITY\\SYSTEM (S-1-5-18), a service account"),
              std::string::npos)
        << refused.err;
    for (const char* what : {"signed-in user's context", "logon script: ",
                             "device-management script: ", "--allow-service-account"}) {
      EXPECT_NE(refused.err.find(what), std::string::npos) << what << " in " << refused.err;
    }
    // Told to, or as a user, or where there is no account to tell, it runs.
    EXPECT_EQ(decide(operation, system_account, true).status, std::nullopt);
    EXPECT_EQ(decide(operation, user_account).status, std::nullopt);
    EXPECT_EQ(decide(operation, std::nullopt).status, std::nullopt);
  }
  EXPECT_NE(decide(StatusRequest{}, AccountIdentity{"S-1-5-20", ""}).err.find("runs as S-1-5-20,"),
            std::string::npos);
}

// The account's name comes from outside: each part is escaped, the backslash between domain
// and name is kept.
TEST(ServiceAccountGuard, ShowsTheAccountNameEscaped) {
  const AccountIdentity odd{"S-1-5-18",
                            "NT\xE2\x80\xAE"
                            "AUTHORITY\\SYS\x1BTEM\\x"};
  EXPECT_NE(decide(StatusRequest{}, odd)
                .err.find("runs as NT\\u{202E}AUTHORITY\\SYS\\x1BTEM\\\\x (S-1-5-18),"),
            std::string::npos)
      << decide(StatusRequest{}, odd).err;
}

TEST(ServiceAccountGuard, LetsThroughWhatDoesNotTouchTheUsersValues) {
  for (const Operation& operation :
       std::vector<Operation>{HelpRequest{}, VersionRequest{}, AuditRequest{}, AuditRequest{true},
                              ExportRequest{policy::BlockLevel::deep, "x.reg", false},
                              CallRequest{"get_platform", nlohmann::json::object()}}) {
    const Decision decision = decide(operation, system_account);
    EXPECT_EQ(decision.status, std::nullopt) << operation.index();
    EXPECT_EQ(decision.err, "");
  }
}

TEST(ProcessAccount, ASignedInUserIsLetThrough) {
#ifdef _WIN32
  // Under Wine, as on a desktop, the process runs as the user who started it.
  const auto account = process_account();
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->sid.rfind("S-1-5-", 0), 0u) << account->sid;
  EXPECT_EQ(classify_account(account->sid), AccountKind::user) << account->sid;
  EXPECT_FALSE(account->name.empty());
  EXPECT_EQ(decide(BlockRequest{policy::BlockLevel::deep}, account).status, std::nullopt);
#else
  EXPECT_EQ(process_account(), std::nullopt);
#endif
}

}  // namespace
}  // namespace ambrel::cli
