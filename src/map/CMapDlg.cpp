/*
 * A map panel holding a web view that loads a map page and is driven by JavaScript calls. It
 * either docks into a parent area or floats as its own window. The view is made on first show.
 * Until its page reports loaded, scripts wait in m_pending; OnLoaded then sends the stored default
 * position and tile settings, replays the queue and emits PageReady. Position texts go through
 * m_model, whose step decides whether paths are cleared or the fields are pushed to the page.
 * CGenGMapKey writes a copy of the built-in page, with a key inserted, to the page path.
 */
#include "map/CMapDlg.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <fstream>
#include <sstream>

#include "app/Language.h"
#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "vehicle/MapPage.h"

namespace vembra::ui {
namespace {

QString Tr(std::string_view text) {
    return QString::fromStdString(Translate(text));
}

// The longest key the dialog takes.
constexpr int kMaxKeyLength = 64;
// Pauses of the reset and the base line, as the page expects them between calls.
constexpr int kResetTrackWaitMs = 100;

QString ProgramPagePath(const CSettingsStore& settings) {
    return QDir(QString::fromStdString(settings.ProgramFolder())).filePath(kMapPageFileName);
}

QString DataPagePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("vembra2/") + kMapPageFileName);
}

// An unreadable file gives empty text, which PageText skips.
std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Chromium refuses to start its sandbox as root; the player is then told, instead of the
// whole program ending inside the browser engine.
bool BrowserCanStart(QString* why) {
    // Only an effective user id of 0 is checked; either sandbox-disabling variable lets the view
    // start anyway.
    if (::geteuid() != 0) return true;
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--no-sandbox") || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return true;
    *why =
        Tr("The map cannot be shown while the player runs as root: its browser engine refuses. Run the "
           "player as a normal user.");
    return false;
}

}  // namespace

// Starts docked and hidden; the web view is made only when the panel is first shown.
CMapDlg::CMapDlg(CSettingsStore& settings, QWidget* dockParent)
    : QWidget(dockParent), m_settings(settings), m_dockParent(dockParent) {
    setObjectName("MapDlg");
    setWindowTitle(Tr("Map"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#MapDlg { background: #2b2d31; border: 1px solid #505359; }");
    m_floatButton = new QToolButton(this);
    m_floatButton->setObjectName("MapFloat");
    m_floatButton->setText(QString::fromUtf8("\u2750"));
    m_floatButton->setToolTip(Tr("Float") + " / " + Tr("Dock"));
    m_floatButton->setStyleSheet(
        "QToolButton { background: rgba(40, 42, 46, 200); color: #f0f0f0; border: 1px solid #606369;"
        " border-radius: 3px; } QToolButton:hover { background: #e08a1e; }");
    // The same button switches between the two modes.
    connect(m_floatButton, &QToolButton::clicked, this, [this] { m_floating ? Dock() : Float(); });
    Dock();
    hide();
}

CMapDlg::~CMapDlg() {
    // The replay posts to this window: it ends first.
    m_replay.Stop();
}

// The page goes in the program folder when that folder is writable, otherwise in the user's data
// location under "vembra2/".
QString CMapDlg::PageFilePath(const CSettingsStore& settings) {
    const QString program = ProgramPagePath(settings);
    const QFileInfo folder(QFileInfo(program).absolutePath());
    if (folder.isDir() && folder.isWritable()) return program;
    return DataPagePath();
}

std::string CMapDlg::PageText() const {
    // The program folder copy is tried before the data location copy; a missing or empty file
    // falls through to the built-in page.
    for (const QString& path : {ProgramPagePath(m_settings), DataPagePath()})
        if (QFileInfo(path).isFile()) {
            std::string text = ReadFile(path);
            if (!text.empty()) return text;
        }
    return std::string(BuiltInMapPage());
}

void CMapDlg::EnsureView() {
    // Runs at most once: after a view or a problem label exists, later shows do nothing.
    if (m_view || m_problem) return;
    QString why;
    if (!BrowserCanStart(&why)) {
        m_problem = new QLabel(why, this);
        m_problem->setWordWrap(true);
        m_problem->setAlignment(Qt::AlignCenter);
        m_problem->setStyleSheet("color: #d0d0d0;");
        Place();
        m_problem->show();
        return;
    }
    m_view = new QWebEngineView(this);
    m_view->setObjectName("MapView");
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    QWebEngineSettings* s = m_view->page()->settings();
    // The page is ours and carries Leaflet inline; only the tiles come from their server.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    connect(m_view, &QWebEngineView::loadFinished, this, &CMapDlg::OnLoaded);
    // After a crash the page counts as not loaded, but RunScript returns early once m_problem
    // exists, so later scripts are dropped rather than queued.
    connect(m_view->page(), &QWebEnginePage::renderProcessTerminated, this, [this] {
        m_loaded = false;
        if (!m_problem) m_problem = new QLabel(this);
        m_problem->setText(Tr("The map page stopped."));
        m_problem->setAlignment(Qt::AlignCenter);
        Place();
        m_problem->show();
    });
    std::string page = PageText();
    std::string inlined = InlineLeaflet(page);
    // Without the installed library the page still loads and says what is missing.
    const QString html = QString::fromStdString(inlined.empty() ? page : inlined);
    // The Leaflet folder is the base URL, so relative references in the page resolve there.
    m_view->setHtml(html, QUrl::fromLocalFile(QString(kLeafletFolder) + "/"));
    Place();
    m_view->show();
    m_floatButton->raise();
}

void CMapDlg::OnLoaded(bool ok) {
    // Only the first successful load runs the setup; later load results are ignored.
    if (!ok || m_loaded) return;
    std::string script = "(function(){var f=function(i,v){var e=document.getElementById(i);if(e)e.value=v;};";
    // An empty setting keeps the page's own default position.
    for (const auto& [id, key] :
         {std::pair{"default_lng", cfg::kMapDefaultLng}, {"default_lat", cfg::kMapDefaultLat}}) {
        const std::string v = m_settings.Read(key);
        if (v.empty()) continue;
        char buf[40];
        // The setting is re-printed as a number, so "13.4" becomes "13.400000" and non-numeric
        // text becomes "0.000000".
        std::snprintf(buf, sizeof buf, "%f", std::strtod(v.c_str(), nullptr));
        script += std::string("f(\"") + id + "\"," + JsStringLiteral(buf) + ");";
    }
    std::string tiles = m_settings.Read(cfg::kMapTileUrl);
    // "none", in any letter case, becomes an empty tile URL.
    if (QString::fromStdString(tiles).compare("none", Qt::CaseInsensitive) == 0) tiles.clear();
    script += "f(\"tile_url\"," + JsStringLiteral(tiles) + ");";
    script += "f(\"tile_attribution\"," + JsStringLiteral(m_settings.Read(cfg::kMapTileAttribution)) + ");";
    script +=
        "f(\"tiles_unavailable\"," + JsStringLiteral(Tr("Map tiles are unavailable").toStdString()) + ");";
    script += "return " + MapCallScript("setMap") + ";})()";
    m_view->page()->runJavaScript(QString::fromStdString(script));
    m_loaded = true;
    // The queue is swapped out before the replay; with m_loaded already true, each replayed script
    // runs at once and is not queued again.
    std::vector<Pending> pending;
    pending.swap(m_pending);
    for (auto& p : pending) RunScript(p.script, std::move(p.result));
    emit PageReady();
}

void CMapDlg::RunLiveScript(const std::string& script) {
    // Before a view exists, live updates are dropped instead of queued.
    if (m_view) RunScript(script);
}

void CMapDlg::RunScript(const std::string& script, std::function<void(const QVariant&)> result) {
    if (m_problem) return;  // no browser, or its page stopped
    if (!m_loaded) {
        m_pending.push_back({script, std::move(result)});
        return;
    }
    if (result)
        m_view->page()->runJavaScript(QString::fromStdString(script), result);
    else
        m_view->page()->runJavaScript(QString::fromStdString(script));
}

bool CMapDlg::NewPosition(std::string_view text, bool keepSpeed) {
    MapOffsetSettings offsets;
    // The offsets are read on each call, so a changed setting applies from the next position.
    offsets.automatic = m_settings.Read(cfg::kGpsOffsetAuto) == 1;
    offsets.x = m_settings.Read(cfg::kGpsOffsetX);
    offsets.y = m_settings.Read(cfg::kGpsOffsetY);
    // Only a skipped position returns false; a cleared or drawn one returns true.
    switch (m_model.NewPosition(text, offsets, keepSpeed)) {
        case CMapModel::Step::kSkipped:
            return false;
        case CMapModel::Step::kCleared:
            RunLiveScript(MapCallScript("clearPaths"));
            return true;
        case CMapModel::Step::kDrawn:
            Push();
            return true;
    }
    return false;
}

void CMapDlg::Push() {
    RunLiveScript(MapPushScript(m_model.Fields(), "refreshMap"));
    emit FieldsPushed();
}

// The index and both offsets are kept from the model; every other field comes from the caller.
void CMapDlg::PushFields(const MapFields& fields) {
    MapFields& f = m_model.Fields();
    const int index = f.index;
    const double offsetLng = f.offsetLng, offsetLat = f.offsetLat;
    f = fields;
    f.index = index;
    f.offsetLng = offsetLng;
    f.offsetLat = offsetLat;
    Push();
}

void CMapDlg::Reset() {
    // Pushes the cleared fields, clears the paths, then pushes again; a floating window is docked.
    m_model.Reset();
    Push();
    RunLiveScript(MapCallScript("clearPaths"));
    Push();
    if (m_floating) Dock();
}

void CMapDlg::ResetTrack() {
    // The replay is stopped and given a fixed 100 ms before the reset; then the position becomes
    // kNoPosition, the replay start -1, and the store is emptied.
    m_replay.Stop();
    QThread::msleep(kResetTrackWaitMs);
    Reset();
    MapFields& f = m_model.Fields();
    f.lat = f.lng = kNoPosition;
    m_replay.SetStartPoint(-1);
    m_store.Reset();
}

void CMapDlg::SendBaseLine() {
    // One script for the whole track: the page draws it in one go, in order.
    std::string script = MapCallScript("clearBaseLine") + ";";
    // With no stored points only the clear call is sent.
    const auto pushes = BaseLinePushes(StorePoints(m_store), m_model.Fields());
    if (pushes.empty()) {
        RunScript(script);
        return;
    }
    for (const MapFields& f : pushes) script += MapPushScript(f, "refreshMap") + ";";
    // After the base line, the model takes the last point's status and a speed of 0.
    m_model.Fields().status = pushes.back().status;
    m_model.Fields().speed = 0;
    RunScript(script);
}

// ---- Docked or floating -----------------------------------------------------------------------

void CMapDlg::SetDockedRect(const QRect& r) {
    // While floating, only the stored rectangle changes; Dock applies it later.
    m_dockedRect = r;
    if (!m_floating) setGeometry(r);
}

void CMapDlg::Dock() {
    const bool shown = isVisible();
    // Reparenting happens only when floating or under another parent.
    if (m_floating || parentWidget() != m_dockParent) {
        setParent(m_dockParent, Qt::Widget);
    }
    m_floating = false;
    setGeometry(m_dockedRect);
    // Visibility is restored because reparenting hides a widget.
    if (shown) show();
    raise();
}

void CMapDlg::Float() {
    if (m_floating) return;
    const bool shown = isVisible();
    // The window opens 24 px right and down from the docked spot's screen position, at 1.5 times
    // its size: 400 x 300 becomes 600 x 450.
    const QPoint origin = m_dockParent ? m_dockParent->mapToGlobal(m_dockedRect.topLeft()) : QPoint(0, 0);
    setParent(m_dockParent, Qt::Window);
    m_floating = true;
    setGeometry(QRect(origin + QPoint(24, 24), m_dockedRect.size() * 1.5));
    if (shown) show();
}

void CMapDlg::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    EnsureView();
}

void CMapDlg::closeEvent(QCloseEvent* e) {
    // The floating window's close asks the main window, which docks or hides it.
    e->ignore();
    emit CloseRequested();
}

void CMapDlg::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Place();
}

void CMapDlg::Place() {
    // The 1 px inset keeps the border drawn by the style sheet visible; the 24 x 24 button ends 3
    // px inside the right edge.
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    if (m_view) m_view->setGeometry(inner);
    if (m_problem) m_problem->setGeometry(inner);
    m_floatButton->setGeometry(inner.right() - 26, inner.top() + 4, 24, 24);
    m_floatButton->raise();
}

// ---- Key import ------------------------------------------------------------------------------

bool CGenGMapKey::ImportKey(const CSettingsStore& settings, const QString& key, QString* message) {
    // An empty key writes nothing.
    if (key.isEmpty()) {
        *message = Tr("Please input Map Key.");
        return false;
    }
    const QString path = CMapDlg::PageFilePath(settings);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The key goes as Latin-1 into the built-in page, not the file on disk; no result from
    // InsertMapKey counts as failure.
    const auto page = InsertMapKey(BuiltInMapPage(), key.toLatin1().toStdString());
    bool ok = page.has_value();
    if (ok) {
        // Written beside and renamed over, so a failed write leaves no half page behind.
        QFile out(path + ".part");
        ok =
            out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            out.write(page->data(), static_cast<qint64>(page->size())) == static_cast<qint64>(page->size()) &&
            out.flush();
        out.close();
        if (ok) {
            // The old page is removed first because QFile::rename does not overwrite an existing
            // file.
            QFile::remove(path);
            ok = QFile::rename(path + ".part", path);
        }
        if (!ok) QFile::remove(path + ".part");
    }
    *message =
        ok ? Tr("Import Map key Successfully, please restart the program.") : Tr("Import Map key Fail.");
    return ok;
}

void CGenGMapKey::Run(const CSettingsStore& settings, QWidget* parent,
                      const std::function<void(const QString&)>& show) {
    QDialog dlg(parent);
    dlg.setWindowTitle(Tr("Input Map Key"));
    auto* edit = new QLineEdit(&dlg);
    edit->setObjectName("MapKey");
    edit->setMaxLength(kMaxKeyLength);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(Tr("Map Key : "), &dlg));
    row->addWidget(edit, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addLayout(row);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
        // The message is shown after each OK press, whether the import worked or not.
        QString message;
        const QString key = edit->text();
        const bool ok = ImportKey(settings, key, &message);
        show(message);
        // An empty key keeps the dialog open; anything else closes it.
        if (ok || !key.isEmpty()) dlg.accept();
    });
    dlg.exec();
}

}  // namespace vembra::ui
