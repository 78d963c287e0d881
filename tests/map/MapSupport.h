#pragma once
// What the map tests share: waiting on the event loop, the page's state read back through the
// browser engine, and position texts as a recorder writes them.
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "map/CMapDlg.h"

namespace vembra::test {

inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// What the page has drawn: markers, the live path, its segments, the base lines, the notice.
// Every script sent before runs first (the engine keeps their order).
inline QJsonObject PageState(ui::CMapDlg& map) {
    QString text;
    bool answered = false;
    map.RunScript("mapState()", [&](const QVariant& v) {
        text = v.toString();
        answered = true;
    });
    WaitFor([&] { return answered; });
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A script's result as text.
inline QString PageValue(ui::CMapDlg& map, const std::string& script) {
    QString text;
    bool answered = false;
    map.RunScript(script, [&](const QVariant& v) {
        text = v.toString();
        answered = true;
    });
    WaitFor([&] { return answered; });
    return text;
}

// "2016/07/15  10:20:30 $GPRMC,..." for a point (degrees), speed in knots and course.
inline std::string PositionText(double lat, double lng, double course = 90, double knots = 20,
                                const std::string& time = "10:20:30") {
    auto dm = [](double v, int degreeDigits) {
        const double a = std::fabs(v);
        const int d = static_cast<int>(a);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%0*d%07.4f", degreeDigits, d, (a - d) * 60);
        return std::string(buf);
    };
    std::string hhmmss = time.substr(0, 2) + time.substr(3, 2) + time.substr(6, 2);
    char tail[64];
    std::snprintf(tail, sizeof tail, ",%05.1f,%05.1f,150716,,,A*6A", knots, course);
    return "2016/07/15  " + time + " $GPRMC," + hhmmss + ",A," + dm(lat, 2) + (lat < 0 ? ",S," : ",N,") +
           dm(lng, 3) + (lng < 0 ? ",W" : ",E") + tail;
}

}  // namespace vembra::test
