#include "recorder/CardLogin.h"

namespace vembra::recorder {
namespace {
// Entered texts are compared as the zero-terminated 8-bit texts the sector holds.
std::string_view UpToZero(std::string_view s) {
    return s.substr(0, s.find('\0'));
}
}  // namespace

bool LoginRequired(const CConfigSector& sector) {
    return sector.Bytes()[sec::kPassword1] != 0 || sector.Bytes()[sec::kPassword2] != 0;
}

LoginResult CheckCardLogin(const CConfigSector& sector, std::string_view user, std::string_view password) {
    if (!LoginRequired(sector)) return LoginResult::Allowed;
    user = UpToZero(user);
    password = UpToZero(password);
    const std::size_t users[] = {sec::kUser1, sec::kUser2};
    const std::size_t passwords[] = {sec::kPassword1, sec::kPassword2};
    for (int a = 0; a < 2; ++a) {
        const std::string storedPassword = sector.Text(passwords[a], sec::kAccountBytes);
        if (storedPassword.empty()) continue;  // an account without a password never opens the card
        if (sector.Text(users[a], sec::kAccountBytes) == user && storedPassword == password)
            return LoginResult::Allowed;
    }
    return LoginResult::Refused;
}

}  // namespace vembra::recorder
