// The demo card of the README: made by "vembra2 mkdemo" and read back by "vembra2 list".

#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"

namespace vembra {
namespace {

TEST(SimDemo, DemoCardListsTwoEventsAmongItsRecordings) {
    test::TempDir dir;
    const std::string tool = test::ShellQuote(std::string(VEMBRA_BIN_DIR) + "/vembra2");
    const std::string card = test::ShellQuote((dir / "demo.img").string());
    std::string out, err;
    ASSERT_EQ(test::RunCommand(tool + " mkdemo " + card, &out, &err), 0) << err;
    ASSERT_EQ(test::RunCommand(tool + " list " + card, &out, &err), 0) << err;
    EXPECT_NE(out.find("G Sensor By Not Overwrite"), std::string::npos) << out;
    EXPECT_NE(out.find("Push Button By Not Overwrite"), std::string::npos) << out;
    EXPECT_NE(out.find("2016-07-15 08:12:00"), std::string::npos) << out;
    EXPECT_NE(out.find("08:14:59"), std::string::npos) << out;  // three minutes
}

}  // namespace
}  // namespace vembra
