// The report page opens in a browser engine (Qt WebEngine, offscreen) without a single
// request outside its folder: every request it makes is watched, and its pictures load.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <cstdlib>
#include <memory>

#include "support/CliRunner.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

class RequestLog : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override { urls.push_back(info.requestUrl()); }
    std::vector<QUrl> urls;
};

TEST(ReportPage, OpensOfflineAskingOnlyForItsOwnFiles) {
    test::CliRunner cli;
    const auto card = (cli.dir / "rec.sd").string();
    const auto out = cli.dir / "report";
    int code = -1;
    cli.Run("mkcard " + test::ShellQuote(card) + " --minutes 0.15 --channels 2 --events b@4", &code);
    ASSERT_EQ(code, 0);
    std::string err;
    cli.Run("report " + test::ShellQuote(card) + " --row 1 --out " + test::ShellQuote(out.string()), &code,
            &err);
    ASSERT_EQ(code, 0) << err;

    RequestLog log;
    QWebEngineProfile profile;  // off the record: nothing read from or left in a user profile
    profile.setUrlRequestInterceptor(&log);
    auto page = std::make_unique<QWebEnginePage>(&profile);
    bool loaded = false;
    QEventLoop loop;
    QObject::connect(page.get(), &QWebEnginePage::loadFinished, [&](bool ok) {
        loaded = ok;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    page->load(QUrl::fromLocalFile(QString::fromStdString((out / "report.html").string())));
    loop.exec();
    ASSERT_TRUE(loaded);

    // Every picture has arrived (none is broken).
    QVariant pictures;
    QEventLoop run;
    page->runJavaScript(
        "Array.from(document.images).filter(i => i.complete && i.naturalWidth > 0).length + '/' + "
        "document.images.length",
        [&](const QVariant& v) {
            pictures = v;
            run.quit();
        });
    QTimer::singleShot(20000, &run, &QEventLoop::quit);
    run.exec();
    EXPECT_EQ(pictures.toString().toStdString(), "6/6");

    ASSERT_FALSE(log.urls.empty());
    const QString folder = QUrl::fromLocalFile(QString::fromStdString(out.string() + "/")).toString();
    for (const QUrl& url : log.urls)
        EXPECT_TRUE(url.isLocalFile() && url.toString().startsWith(folder)) << url.toString().toStdString();
    page.reset();
}

}  // namespace
}  // namespace vembra

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The engine's sandbox needs user namespaces that test machines (and root) lack.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
