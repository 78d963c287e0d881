#pragma once
// The card login check: a card may carry two accounts in its configuration sector
// (+108 user 1, +124 user 2, +140 password 1, +156 password 2). A card whose two passwords
// are empty is open to everyone; otherwise one account's name and non-empty password must
// be entered exactly (case-sensitive).

#include <string_view>

#include "recorder/ConfigSector.h"

namespace vembra::recorder {

// Whether the sector asks for credentials at all (either password set).
bool LoginRequired(const CConfigSector& sector);

enum class LoginResult { Allowed, Refused };

// The message shown when the entered account matches none.
inline constexpr std::string_view kLoginRefusedMessage = "Password Protected! Please input right password...";

// Checks entered credentials against the sector. With no password on the card this allows
// without looking at the entries.
LoginResult CheckCardLogin(const CConfigSector& sector, std::string_view user, std::string_view password);

}  // namespace vembra::recorder
