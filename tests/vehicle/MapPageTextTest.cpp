// The map page's text: the key import's insertion and Leaflet put inline.
#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"
#include "vehicle/MapModel.h"
#include "vehicle/MapPage.h"

namespace vembra {
namespace {

// InsertMapKey puts "key=<key>&" in front of the first "v=3." and gives no value when that anchor
// is missing or fewer than 16 bytes run from it to the end. In the first case the second anchor is
// left untouched.
TEST(MapPageText, TheKeyGoesInFrontOfTheFirstAnchorWithRoomBehindIt) {
    const struct {
        const char* page;
        const char* expected;  // nullptr: no place for a key
    } cases[] = {
        {"a?v=3.0&source=vembra2 v=3.1", "a?key=K&v=3.0&source=vembra2 v=3.1"},
        {"no anchor here at all, none", nullptr},
        {"x v=3.0123456789ab", "x key=K&v=3.0123456789ab"},  // exactly 16 bytes from the anchor on
        {"x v=3.0123456789a", nullptr},                      // 15
    };
    for (const auto& c : cases) {
        const auto out = InsertMapKey(c.page, "K");
        if (!c.expected) {
            EXPECT_FALSE(out) << c.page;
        } else {
            ASSERT_TRUE(out) << c.page;
            EXPECT_EQ(*out, c.expected);
        }
    }
    // The built-in page carries the anchor in its tile address, before anything else has it.
    const std::string page(BuiltInMapPage());
    const auto keyed = InsertMapKey(page, "KEY");
    ASSERT_TRUE(keyed);
    EXPECT_NE(keyed->find("var tileQuery = \"key=KEY&v=3."), std::string::npos);
}

// InlineLeaflet reads leaflet.js and leaflet.css from the given folder and replaces the page's
// references with inline blocks, each content wrapped in newlines. A folder without the files
// yields an empty string, not a page still pointing at them.
TEST(MapPageText, LeafletIsPutInlineAndAMissingLibraryGivesNothing) {
    test::TempDir dir;
    dir.WriteFile("leaflet.js", "var L = {};");
    dir.WriteFile("leaflet.css", ".leaflet{}");
    const std::string page = InlineLeaflet(BuiltInMapPage(), dir.Path().string());
    EXPECT_NE(page.find("<script>\nvar L = {};\n</script>"), std::string::npos);
    EXPECT_NE(page.find("<style>\n.leaflet{}\n</style>"), std::string::npos);
    EXPECT_EQ(page.find("src=\"leaflet.js\""), std::string::npos);
    EXPECT_TRUE(InlineLeaflet(BuiltInMapPage(), (dir / "none").string()).empty());
}

// The same hostile text serves as the page title and as an event's text, so both places must be
// escaped.
TEST(MapPageText, TextsFromACardCannotEndTheTrackPagesScript) {
    test::TempDir dir;
    dir.WriteFile("leaflet.js", "var L = {};");
    dir.WriteFile("leaflet.css", ".leaflet{}");
    TrackPage track;
    const std::string hostile = "</script><script>alert(\"x\\\")</script>\n";
    track.title = hostile;
    track.pieces = {{{47.5, 8.5, 30, 90, 1000}, {47.6, 8.5, 30, 90, 1001}}};
    track.events = {{47.5, 8.5, 1000, hostile}};
    const std::string page = BuildTrackPage(track, dir.Path().string());
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.find("alert(\"x"), std::string::npos);
    EXPECT_NE(page.find("\\u003c/script\\u003e\\u003cscript\\u003ealert(\\\"x\\\\\\\")"), std::string::npos);
    // Translated texts keep their letters.
    EXPECT_EQ(JsStringLiteral("Kartenkacheln nicht verfügbar"), "\"Kartenkacheln nicht verfügbar\"");
}

}  // namespace
}  // namespace vembra
