#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "controls/Skin.h"
#include "ui/Gallery.h"
#include "ui/MainDlg.h"

namespace vembra::ui {
namespace {

// Renders the gallery of each size mode and keeps the picture as gallery-mode<N>.png in the
// build folder.
TEST(Gallery, EverySizeModeRendersAndIsSavedForReview) {
    ApplyDarkPalette();
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        CGalleryDlg gallery(mode);
        gallery.show();
        const QImage img = gallery.grab().toImage();
        ASSERT_FALSE(img.isNull());
        EXPECT_GT(img.width(), 600);
        // Dark: the body's corner pixel is the panel colour.
        EXPECT_LT(QColor(img.pixel(img.width() - 3, img.height() - 3)).lightness(), 60);
        const std::string file =
            std::string(VEMBRA_BUILD_DIR) + "/gallery-mode" + std::to_string(mode) + ".png";
        EXPECT_TRUE(img.save(QString::fromStdString(file)));
    }
}

TEST(MainWindow, SizeModeIsTheFirstWhoseBackgroundFitsTheScreen) {
    struct Case {
        int configured;
        QSize screen;
        int expected;
    };
    const Case cases[] = {
        {0, {1920, 1080}, 0}, {0, {1440, 900}, 1}, {2, {1920, 1080}, 2},
        {0, {800, 600}, 2},   {1, {1024, 600}, 2}, {7, {1920, 1080}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.configured) + " " + std::to_string(c.screen.width()));
        EXPECT_EQ(ChooseSizeMode(c.configured, c.screen), c.expected);
    }
}

}  // namespace
}  // namespace vembra::ui
