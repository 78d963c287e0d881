#pragma once
// The investigator's instruments of the main window and its panels: the G-sensor strip view,
// the live G-sensor curve, the dial (heading needle with latitude and longitude), and the
// compass texts.
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "eventlog/TripDisplays.h"
#include "ui/MainDlgLogic.h"
#include "vehicle/GsensorBar.h"

namespace vembra::ui {

// What the recorder-settings list and the clock show from a card's "car_set" folder; empty
// texts where a file is missing or unreadable.
struct CardFileTexts {
    QString audio;     // "On" / "Off" from "recaudio.acf"
    QString gsensor;   // the level from "sensor2.gse" ("Off" for 0)
    QString firmware;  // the first word of "fw_version.txt"
};
CardFileTexts ReadCardFileTexts(const std::filesystem::path& carSet);
// The "car_set" folder of a source: on the card's mounted FAT32 volume (device: its block
// device), or inside the source's own folder; nothing when there is none.
std::optional<std::filesystem::path> FindCarSet(const std::string& device, const QString& sourcePath);

// "%9.6f %c" of the magnitude with N/S (latitude) or E/W (longitude).
QString CompassText(double value, bool latitude);

// Draws a GsensorBar (owned elsewhere) filling the widget; the strip's rectangle is the
// widget's. A left-button release reports the x.
class CGsensorStripView : public QWidget {
    Q_OBJECT
public:
    CGsensorStripView(GsensorBar& bar, QWidget* parent = nullptr);
    GsensorBar& Bar() { return m_bar; }

signals:
    void Released(int x);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    GsensorBar& m_bar;
};

// The input display above the event display of a trip log, under a G-sensor strip and in its
// columns: the input state as a bar (the brake bit in its own colour) and one thin row per flag
// in the strip's mark colours. Nothing shown without a trip log.
class CTripDisplayView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInputHeight = 10;
    CTripDisplayView(const GsensorBar& bar, QWidget* parent = nullptr);
    void SetDisplays(const eventlog::TripDisplays* displays);
    // The columns as painted last (for the window's own checks and for tests).
    std::vector<eventlog::TripColumn> CurrentColumns() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const GsensorBar& m_bar;
    const eventlog::TripDisplays* m_displays = nullptr;
};

// The main window's live curve: the newest samples, one per pixel from the size mode's
// left margin, over the size mode's grid picture.
class CGsensorCurve : public QWidget {
    Q_OBJECT
public:
    CGsensorCurve(int mode, QWidget* parent = nullptr);
    void SetHistory(const std::vector<GsensorSample>* history) { m_history = history; }
    int Margin() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_mode;
    const std::vector<GsensorSample>* m_history = nullptr;
};

// The dial: the size mode's gauge picture, the needle turned to the heading (clockwise from
// north), and the position below it in red.
class CGaugeDial : public QWidget {
    Q_OBJECT
public:
    CGaugeDial(int mode, QWidget* parent = nullptr);
    void SetHeading(double degrees);
    // kNoPosition-like values (beyond +-360) hide the texts.
    void SetPosition(double latitude, double longitude);
    double Heading() const { return m_heading; }
    // The position shown; beyond +-360 when none is known.
    double Latitude() const { return m_latitude; }
    double Longitude() const { return m_longitude; }
    QString LatitudeText() const;
    QString LongitudeText() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_mode;
    double m_heading = 0;
    double m_latitude = 1000, m_longitude = 1000;
};

}  // namespace vembra::ui
