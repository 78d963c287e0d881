#pragma once
// The map window: our page (Leaflet, read from the installed files) in a web view, driven
// through the page's hidden fields and its functions "setMap", "refreshMap", "clearPaths"
// and "clearBaseLine". Docked into the main window or floating as a window of its own.
//
// Threads: every page call runs on the GUI thread. The replay of a trip log runs on its own
// thread and posts each point here. The web view is made when the window is first shown, so
// a player that never shows the map never starts the browser engine.
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "vehicle/MapModel.h"
#include "vehicle/PositionSentence.h"

class QLabel;
class QToolButton;
class QVariant;
class QWebEngineView;

namespace vembra {
class CSettingsStore;
}

namespace vembra::ui {

class CMapDlg : public QWidget {
    Q_OBJECT
public:
    // dockParent: the main window, whose child the map is while docked.
    CMapDlg(CSettingsStore& settings, QWidget* dockParent);
    ~CMapDlg() override;

    // Where the page file goes: the player's folder, or the user's data folder when the
    // player's folder cannot be written.
    static QString PageFilePath(const CSettingsStore& settings);
    // The page shown: the page file when there is one, else the built-in page.
    std::string PageText() const;

    // ---- Operations of the main window
    // A position text of a data record; false when it holds no position. keepSpeed false
    // while a trip log is shown.
    bool NewPosition(std::string_view text, bool keepSpeed = true);
    void SetTimeStamp(std::int64_t seconds) { m_model.SetTimeStamp(seconds); }
    // New track number, counting from 0, the page's path cleared; docks the map.
    void Reset();
    // Reset, and the trip-log points and the replay forgotten.
    void ResetTrack();
    // A trip log's whole track from the point store.
    void SendBaseLine();
    CPositionStore& Store() { return m_store; }
    CMapReplay& Replay() { return m_replay; }
    const MapFields& Fields() const { return m_model.Fields(); }
    int PointsSinceReset() const { return m_model.PointsSinceReset(); }
    // Moves the fields into the page and calls "refreshMap".
    void Push();
    void PushFields(const MapFields& fields);

    // ---- Docked or floating
    void SetDockedRect(const QRect& r);
    QRect DockedRect() const { return m_dockedRect; }
    void Dock();
    void Float();
    bool Floating() const { return m_floating; }

    // ---- The page
    bool PageLoaded() const { return m_loaded; }
    QWebEngineView* View() const { return m_view; }
    // Runs script in the page once it is loaded (queued until then); result receives what
    // the script returns. Without a browser (it cannot start, or its page stopped) scripts
    // are dropped.
    void RunScript(const std::string& script, std::function<void(const QVariant&)> result = {});
    // Makes the web view and loads the page now (else on first show).
    void EnsureView();

signals:
    void PageReady();
    // The current point changed: the main window redraws its gauges.
    void FieldsPushed();
    // The floating window's close button.
    void CloseRequested();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnLoaded(bool ok);
    void Place();
    // A live point: drawn only by a page that exists or is loading. A map never shown keeps
    // no backlog of a whole recording's points; it draws from the moment it is shown.
    void RunLiveScript(const std::string& script);

    CSettingsStore& m_settings;
    QPointer<QWidget> m_dockParent;
    QWebEngineView* m_view = nullptr;
    QLabel* m_problem = nullptr;
    QToolButton* m_floatButton = nullptr;
    CMapModel m_model;
    CPositionStore m_store;
    CMapReplay m_replay;
    bool m_loaded = false;
    bool m_floating = false;
    QRect m_dockedRect{513, 62, 502, 376};
    struct Pending {
        std::string script;
        std::function<void(const QVariant&)> result;
    };
    std::vector<Pending> m_pending;
};

// The key import: "Input Map Key". Writes the page file with the key in its tile address.
class CGenGMapKey {
public:
    // Writes the page file with key; the message to show ("" when the key is empty).
    static bool ImportKey(const CSettingsStore& settings, const QString& key, QString* message);
    // Runs the dialog modally; messages go to show.
    static void Run(const CSettingsStore& settings, QWidget* parent,
                    const std::function<void(const QString&)>& show);
};

}  // namespace vembra::ui
