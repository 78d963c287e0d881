// The card login check over the accounts of a configuration sector.

#include <gtest/gtest.h>

#include "recorder/CardLogin.h"

namespace vembra::recorder {
namespace {

// Builds a sector with just the two accounts set, each name and password stored as a 16-byte text
// field; every table row below differs only in these four fields.
CConfigSector WithAccounts(const char* u1, const char* p1, const char* u2, const char* p2) {
    CConfigSector s;
    s.SetText(sec::kUser1, 16, u1);
    s.SetText(sec::kPassword1, 16, p1);
    s.SetText(sec::kUser2, 16, u2);
    s.SetText(sec::kPassword2, 16, p2);
    return s;
}

// The rows pin the rules: with no password set any entry passes; otherwise the name and password
// must both equal those of one account, case included and over all 16 bytes, and a name with an
// empty password does not count as a set account.
TEST(CardLogin, Table) {
    const struct {
        const char* what;
        CConfigSector sector;
        const char* user;
        const char* password;
        LoginResult expect;
    } cases[] = {
        {"no passwords: open whatever the names", WithAccounts("admin", "", "guest", ""), "x", "y",
         LoginResult::Allowed},
        {"only account 2 set: its account passes", WithAccounts("", "", "op", "1234"), "op", "1234",
         LoginResult::Allowed},
        {"only account 2 set: empty entry refused", WithAccounts("", "", "op", "1234"), "", "",
         LoginResult::Refused},
        {"account 1 has a name but no password", WithAccounts("admin", "", "op", "1234"), "admin", "",
         LoginResult::Refused},
        {"account 1", WithAccounts("admin", "pw1", "op", "pw2"), "admin", "pw1", LoginResult::Allowed},
        {"mixed accounts refused", WithAccounts("admin", "pw1", "op", "pw2"), "admin", "pw2",
         LoginResult::Refused},
        {"case matters", WithAccounts("admin", "pw1", "", ""), "Admin", "pw1", LoginResult::Refused},
        {"16-byte fields compare whole", WithAccounts("abcdefghijklmnop", "0123456789abcdef", "", ""),
         "abcdefghijklmnop", "0123456789abcdef", LoginResult::Allowed},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckCardLogin(c.sector, c.user, c.password), c.expect) << c.what;
    // LoginRequired is false while both passwords are empty, even with names present, and true as
    // soon as either password is set, even one whose name is empty.
    EXPECT_FALSE(LoginRequired(WithAccounts("admin", "", "op", "")));
    EXPECT_TRUE(LoginRequired(WithAccounts("", "", "", "x")));
}

}  // namespace
}  // namespace vembra::recorder
