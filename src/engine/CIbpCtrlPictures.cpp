// What the engine draws on and takes from the channels' pictures: the overlay (vehicle
// values, diagnostic lines, speed label) after each converted picture, and snapshots of the
// pictures shown.

#include <algorithm>
#include <cstring>

#include "engine/CIbpCtrl.h"
#include "export/SnapshotFile.h"
#include "export/SnapshotInfo.h"
#include "vehicle/Overlay.h"

namespace vembra {

namespace {

// The stamp texts of a snapshot: the painter's default face at this height, smaller on a
// picture whose bottom margin below the stamp (h / 24) is lower, so no text is cut off.
constexpr int kStampFontHeight = 16;
constexpr int kStampFontMinHeight = 8;

OverlayConfig ConfigOf(const CIbpCtrl::OverlaySettings& s) {
    OverlayConfig c;
    c.vehicleLines = s.vehicleFont;
    c.left = s.x;
    c.top = s.y;
    c.colour = s.colour;
    c.fontHeight = s.height;
    c.face = s.face;
    c.speedUnit = s.speedUnit;
    c.fahrenheit = s.fahrenheit;
    // The diagnostic text switch shows the timing lines too, in its own colour.
    c.timingLines = s.timeIndicator || s.diagnostics;
    c.timingColour = s.timeIndicator ? s.timeColour : s.diagnosticColour;
    c.soundLines = s.audioIndicator;
    c.soundColour = s.audioColour;
    return c;
}

template <typename Queue>
int QueuedKB(Queue* q) {
    if (q == nullptr) return 0;
    std::lock_guard lock(*q);
    return q->QueuedBytes() / 1024;
}

}  // namespace

void CIbpCtrl::DrawOverlay(int ch, IRenderer& renderer) {
    if (ch < 0 || ch >= kChannelCount) return;
    const Channel& c = m_channels[static_cast<std::size_t>(ch)];
    const int videoCount = c.video ? c.video->FrameCount() : 0;
    const int audioCount = c.audio ? c.audio->FrameCount() : 0;
    m_videoQueueCount[static_cast<std::size_t>(ch)] = videoCount;
    m_audioQueueCount[static_cast<std::size_t>(ch)] = audioCount;
    // Text is painted on 32-bit BGRA back buffers only.
    if (InstalledTextPainter() == nullptr || renderer.BitsPerPixel() != 32) return;

    const OverlayConfig config = ConfigOf(Overlay());
    OverlayFrame frame;
    frame.width = renderer.Width();
    frame.height = renderer.Height();
    frame.speed = m_state.speed.load();
    for (int i = 0; i < 4; ++i) frame.crop[static_cast<std::size_t>(i)] = m_state.crop[ch][i].load();
    if (const CVideoCtx* v = c.decoder.get(); v != nullptr && config.vehicleLines) {
        int time = 0;
        const std::string unit = v->EngineData(&time);
        if (!unit.empty() && time != 0)
            DecodeEngineData(reinterpret_cast<const std::uint8_t*>(unit.data()), unit.size(), time,
                             frame.engine);
    }
    if (config.timingLines || config.soundLines) {
        OverlayDiagnostics& d = frame.diag;
        const CAudioCtx* sound0 = Audio(0);
        d.pts = c.decoder ? c.decoder->CurrentClock() : 0;
        d.apts = sound0 != nullptr ? sound0->HeardClock() : 0;
        d.fps = m_state.decodeRate[ch].load();
        d.kbps = m_state.dataRate[ch].load() * 8 / 1024;
        d.gop = m_state.gopLength[ch].load();
        d.videoCount = videoCount;
        d.videoKB = QueuedKB(c.video.get());
        d.audioCount = audioCount;
        d.audioKB = QueuedKB(c.audio.get());
        d.syncMs = c.pacer ? c.pacer->offsetToMaster.load() : 0;
        d.soundLead = sound0 != nullptr ? sound0->SoundLeadMs() : 0;
    }
    const std::vector<TextItem> items = BuildOverlay(config, frame);
    if (items.empty()) return;
    renderer.AccessBackBuffer(
        [&](std::uint8_t* bits, int pitch, int w, int h) { PaintTexts(bits, pitch, w, h, items); });
}

std::array<int, 2> CIbpCtrl::QueueCounts(int channel) const {
    if (channel < 0 || channel >= kChannelCount) return {0, 0};
    return {m_videoQueueCount[static_cast<std::size_t>(channel)].load(),
            m_audioQueueCount[static_cast<std::size_t>(channel)].load()};
}

bool CIbpCtrl::TakeSnapshots(bool jpeg, int second, std::uint32_t stampColour, const std::string& prefix,
                             const std::array<std::string, 3>* stamps, std::vector<std::string>* written) {
    if (prefix.empty()) return false;
    {
        std::lock_guard lock(m_settingsLock);
        m_snapshot.jpeg = jpeg;
        m_snapshot.second = second;
        m_snapshot.colour = stampColour;
        m_snapshot.prefix = prefix;
        m_snapshot.stamps = stamps != nullptr ? *stamps : std::array<std::string, 3>{};
    }
    if (!CreatePrefixFolders(prefix)) return false;
    // The record of the pictures shown: card id, position and the GPS clock for each file.
    std::array<std::uint8_t, kRecordSize> record{};
    CurrentDataRecord(record.data());
    for (int ch = 0; ch < kChannelCount; ++ch) {
        CVideoCtx* v = Video(ch);
        // No decoder yet, or nothing shown since the last start: no picture to save.
        if (v == nullptr || v->NothingShownYet()) continue;
        // The back buffer as it is shown (BGRA), copied under the renderer's lock.
        std::vector<std::uint8_t> bgra;
        int w = 0, h = 0;
        const bool copied = v->Snapshot([&](std::uint8_t* bits, int pitch, int width, int height) {
            if (pitch < width * 4) return;  // not a 32-bit BGRA buffer
            w = width;
            h = height;
            bgra.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
            for (int y = 0; y < h; ++y)
                std::memcpy(&bgra[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4],
                            bits + static_cast<std::ptrdiff_t>(y) * pitch, static_cast<std::size_t>(w) * 4);
        });
        if (!copied || w <= 0 || h <= 0) continue;
        bool stamped = false;
        if (stamps != nullptr) {
            const StampPlacement at = StampPositions(w, h);
            const int height = std::clamp(h / 24, kStampFontMinHeight, kStampFontHeight);
            std::vector<TextItem> items;
            for (std::size_t i = 0; i < 3; ++i)
                items.push_back({at.x[i], at.y, (*stamps)[i], TextFont{"", height, 400}, stampColour});
            stamped = PaintTexts(bgra.data(), w * 4, w, h, items);
        }
        SnapshotPicture picture;
        picture.width = w;
        picture.height = h;
        picture.rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
        for (std::size_t i = 0, n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h); i < n; ++i) {
            picture.rgb[i * 3] = bgra[i * 4 + 2];
            picture.rgb[i * 3 + 1] = bgra[i * 4 + 1];
            picture.rgb[i * 3 + 2] = bgra[i * 4];
        }
        // Without a text painter the stamp uses the built-in figures.
        if (stamps != nullptr && !stamped) {
            const StampPlacement at = StampPositions(w, h);
            for (std::size_t i = 0; i < 3; ++i)
                DrawStampText(picture, at.x[i], at.y, (*stamps)[i], stampColour);
        }
        const std::string path = SnapshotFileName(prefix, ch, jpeg);
        if (jpeg ? SaveJpeg(path, picture) : SaveBmp(path, picture)) {
            // The file name keeps the computer's clock; the file itself says what it shows.
            const int shown = m_state.presentationTime[static_cast<std::size_t>(ch)].load();
            const SnapshotInfo info = SnapshotInfoFromRecord(
                record.data(), ch, shown > 0 ? std::optional<std::int64_t>(shown) : std::nullopt);
            const bool described = jpeg ? AddExifToJpeg(path, info) : WriteSnapshotInfoJson(path, info);
            if (written != nullptr) {
                written->push_back(path);
                if (described && !jpeg) written->push_back(SnapshotInfoJsonPath(path));
            }
        }
    }
    return true;
}

}  // namespace vembra
