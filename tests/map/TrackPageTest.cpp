// "vembra2 track --html": the saved page opened in the real browser engine from the file
// alone, for a simulated recording and for a trip log.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "MapSupport.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::WaitFor;

// The tool's path is quoted once here so every test can paste it straight into a shell command
// line.
std::string Tool() {
    return ShellQuote(std::string(VEMBRA_BIN_DIR) + "/vembra2");
}

// The page's drawing once it has loaded from the file.
QJsonObject OpenPage(const std::string& path) {
    // The view lives only for this call. `loaded` turns true only when loading succeeds, so a
    // failed load and a load still pending after WaitFor's 30 s both return an empty object, and
    // the callers' "loaded" and array checks then fail.
    QWebEngineView view;
    view.resize(800, 600);
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    view.load(QUrl::fromLocalFile(QString::fromStdString(path)));
    view.show();
    if (!WaitFor([&] { return loaded; })) return {};
    QString text;
    bool answered = false;
    // mapState() answers with JSON text. If no answer arrives in time, `text` stays empty and
    // parsing it yields an empty object.
    view.page()->runJavaScript("mapState()", [&](const QVariant& v) {
        text = v.toString();
        answered = true;
    });
    WaitFor([&] { return answered; });
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

TEST(TrackPage, ARecordingSpanBecomesOneOfflinePageWithTrackArrowsEventsAndStamps) {
    test::TempDir dir;
    const std::string card = (dir / "trip.sd").string();
    const std::string page = (dir / "trip.html").string();
    std::string out, err;
    // The simulated card carries one G-sensor event, which must come back as exactly one "Event"
    // marker below.
    ASSERT_EQ(RunCommand(Tool() + " mkcard " + ShellQuote(card) + " --minutes 1 --channels 2 --events g@20",
                         &out, &err),
              0)
        << err;
    // VEMBRA2_CONFIG points the tool at a settings file inside the temporary folder. --json makes
    // it print a report on standard output, which is parsed for the point count.
    ASSERT_EQ(RunCommand("VEMBRA2_CONFIG=" + ShellQuote((dir / "Config.ini").string()) + " " + Tool() +
                             " track " + ShellQuote(card) + " --row 1 --html " + ShellQuote(page) + " --json",
                         &out, &err),
              0)
        << err;
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    const int points = report["points"].toInt();
    ASSERT_GT(points, 10);
    // After a successful run, no file with the page's name plus ".part" may remain beside the
    // page.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(page + ".part")));
    // Nothing but the tiles may come from elsewhere: no script or style sheet by address.
    QFile file(QString::fromStdString(page));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray html = file.readAll();
    // The raw HTML is searched for external script and style references, since the page must work
    // when opened from the file alone.
    EXPECT_FALSE(html.contains("<script src=")) << "a script is loaded from elsewhere";
    EXPECT_FALSE(html.contains("<link rel=\"stylesheet\""));

    const QJsonObject s = OpenPage(page);
    ASSERT_TRUE(s["loaded"].toBool());
    const QJsonArray lines = s["baseLines"].toArray();
    // The recording has no gap, so one base line holds every reported point.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].toArray().size(), points);
    // A stamp on every piece, in time order.
    const QJsonArray segments = s["segments"].toArray();
    // There is one segment between each pair of neighbouring points, so 60 points give 59. Equal
    // times are allowed, but they may never go backwards.
    ASSERT_EQ(segments.size(), points - 1);
    for (int i = 1; i < segments.size(); ++i)
        EXPECT_LE(segments[i - 1].toObject()["time"].toInt(), segments[i].toObject()["time"].toInt());
    QStringList kinds;
    int arrows = 0;
    for (const auto& m : s["markers"].toArray()) {
        const QString kind = m.toObject()["kind"].toString();
        kinds << kind;
        if (kind == "Car Point") {
            ++arrows;
            EXPECT_FALSE(m.toObject()["direction"].toString().isEmpty());
        }
    }
    EXPECT_GE(arrows, 2);
    EXPECT_TRUE(kinds.contains("Start Point"));
    EXPECT_TRUE(kinds.contains("End Point"));
    EXPECT_EQ(kinds.count("Event"), 1) << kinds.join(",").toStdString();  // the G-sensor event
}

TEST(TrackPage, ATripLogTrackBreaksAtItsGapsAndRefusesADamagedLog) {
    test::TempDir dir;
    const std::string log = (dir / "trip.log").string();
    // The table has 32 columns named c0 to c31, matching the positions the trip log's rows use.
    std::string sql = "CREATE TABLE q73_log (";
    for (int c = 0; c < 32; ++c) sql += (c ? ",c" : "c") + std::to_string(c);
    sql += ");";
    // Rows at 08:00:00..08:00:04 and 08:01:00..08:01:04: a gap of 56 s.
    for (const int t : {0, 1, 2, 3, 4, 60, 61, 62, 63, 64}) {
        char stime[32], gps[96];
        // For t = 61 the stamp is "20160715080101000", so rows 0 to 4 and 60 to 64 straddle the
        // gap.
        std::snprintf(stime, sizeof stime, "201607150%d%02d%02d000", 8, t / 60, t % 60);
        // The latitude minutes grow with t. For example, t = 61 gives 2400.0610.
        std::snprintf(gps, sizeof gps, "$GPRMC,0800%02d,A,2400.%04d,N,12030.0000,E,010.0,000.0,150716,,,A*6A",
                      t % 60, t * 10);
        sql += std::string("INSERT INTO q73_log VALUES('D','V','R','") + stime + "','0','0','" + gps +
               "',18,0,0";
        // Column 28 is the G-sensor trigger in the trip log's column list. Only row t = 61 sets
        // it, so exactly one Event marker is expected.
        for (int c = 10; c < 32; ++c) sql += c == 28 && t == 61 ? ",'1'" : ",'0'";
        sql += ");";
    }
    std::string out, err;
    ASSERT_EQ(RunCommand("sqlite3 " + ShellQuote(log) + " " + ShellQuote(sql), &out, &err), 0) << err;
    const std::string page = (dir / "log.html").string();
    ASSERT_EQ(RunCommand(Tool() + " track " + ShellQuote(log) + " --html " + ShellQuote(page), &out, &err), 0)
        << err;
    const QJsonObject s = OpenPage(page);
    const QJsonArray lines = s["baseLines"].toArray();
    // The 56 s gap splits the track into two base lines of five points each.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].toArray().size(), 5);
    EXPECT_EQ(lines[1].toArray().size(), 5);
    int events = 0;
    for (const auto& m : s["markers"].toArray()) events += m.toObject()["kind"].toString() == "Event";
    EXPECT_EQ(events, 1);

    // 2048 bytes of 'x' are no database: the tool must exit nonzero and leave no page behind.
    const std::string damaged = dir.WriteFile("bad.log", std::string(2048, 'x')).string();
    const std::string badPage = (dir / "bad.html").string();
    EXPECT_NE(
        RunCommand(Tool() + " track " + ShellQuote(damaged) + " --html " + ShellQuote(badPage), &out, &err),
        0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(badPage)));
}

}  // namespace
}  // namespace vembra
