#include "pipeline/BackwardGopPlayer.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace vembra {

namespace {
// Smaller GOPs are held whole: splitting them saves a picture or two for a second pass.
constexpr int kSmallestSplitGop = 4;
}  // namespace

void BackwardGopPlayer::GopPass::Clear() {
    bytes.clear();
    units.clear();
    pictures.clear();
    held.clear();
    split = 0;
    keeping = false;
    given = 0;
    queued = 0;
    cut = false;
}

bool BackwardGopPlayer::KeyFrame(const FrameDesc& key, std::int64_t timeRecordClock, int queuedPictures,
                                 int measuredGopLength) {
    // The GOP before it is complete: its second half is shown next while its first half is
    // decoded again; this key frame waits until then.
    if (FinishGopPass(timeRecordClock)) {
        m_waitingUnit = key;
        m_haveWaitingUnit = true;
        return false;
    }
    StartGopPass(queuedPictures, measuredGopLength);
    ++m_pass.given;
    KeepUnit(key);
    return true;
}

void BackwardGopPlayer::DeltaFrame(const FrameDesc& delta) {
    ++m_pass.given;
    KeepUnit(delta);
}

BackwardGopPlayer::Bound BackwardGopPlayer::AtBound(std::int64_t clock, std::int64_t bound, int rate) {
    GopPass& g = m_pass;
    if (bound == 0 || clock == 0) return Bound::Decode;
    if (g.cut) return Bound::LeaveOut;
    rate = std::abs(rate);
    const int out = static_cast<int>(g.pictures.size());
    const std::int64_t period = rate > 0 ? 1000000 / rate : 0;
    if (period > 0 && out == 1 && g.given == 1) {
        // The GOP's first delta frame: the key frame came one picture period before it.
        const std::int64_t keyClock = clock - period;
        if (keyClock >= bound) {
            for (HeldPicture& p : g.held) GiveBack(p);
            g.Clear();
            g.cut = true;
            return Bound::LeaveOut;
        }
        // Only the pictures before the bound are shown: hold the last half of them.
        const auto before = static_cast<int>((bound - keyClock + period - 1) / period);
        const int split = std::max(1, (before + 1) / 2);
        if (split < g.split) g.split = split;
    }
    if (clock < bound) return Bound::Decode;
    // This picture and the rest of its GOP are past the bound. Once every picture given came
    // out of the decoder, the ones before the bound are complete.
    Bound result = Bound::LeaveOut;
    if (out > 0 && out == g.given) {
        FinishGopPass(period > 0 ? clock - period : 0);
        result = Bound::Finished;
    }
    m_pass.cut = true;
    return result;
}

bool BackwardGopPlayer::EndMarker(const FrameDesc& end, std::int64_t timeRecordClock) {
    // The oldest GOP has no older key frame to release it.
    if (!FinishGopPass(timeRecordClock) && !m_againActive && m_show.empty()) return false;
    m_waitingUnit = end;
    m_haveWaitingUnit = true;
    return true;
}

bool BackwardGopPlayer::TakeWaitingUnit(FrameDesc* unit) {
    if (!m_haveWaitingUnit) return false;
    *unit = m_waitingUnit;
    m_haveWaitingUnit = false;
    return true;
}

void BackwardGopPlayer::GiveBack(HeldPicture& p) {
    if (p.buffer.capacity() != 0) {
        m_free.push_back(std::move(p.buffer));
        p.buffer = {};
        --m_held;
    }
}

void BackwardGopPlayer::Clear() {
    for (HeldPicture& p : m_show) GiveBack(p);
    m_show.clear();
    for (GopPass* g : {&m_pass, &m_again}) {
        for (HeldPicture& p : g->held) GiveBack(p);
        g->Clear();
    }
    m_againActive = false;
    m_haveWaitingUnit = false;
    m_passQuota = m_passHint = m_passShown = 0;
}

void BackwardGopPlayer::DropHeldPictures() {
    for (HeldPicture& p : m_show) GiveBack(p);
    m_show.clear();
    for (HeldPicture& p : m_pass.held) GiveBack(p);
    m_pass.held.clear();
    m_free.clear();
}

int BackwardGopPlayer::ShowsDue(int decoded) const {
    if (m_passQuota <= 0) return 0;
    if (m_passHint <= 0 || decoded >= m_passHint) return m_passQuota;
    return (decoded * m_passQuota + m_passHint - 1) / m_passHint;
}

bool BackwardGopPlayer::ShowHeld(HeldPicture& p) {
    const bool shown = m_host->ShowPicture(p);
    GiveBack(p);
    return shown;
}

bool BackwardGopPlayer::HoldPicture(const IDecodedPicture& pic, int index, std::vector<HeldPicture>& into) {
    HeldPicture p;
    if (!m_free.empty()) {
        p.buffer = std::move(m_free.back());
        m_free.pop_back();
    }
    if (!pic.CopyTo(p.buffer, &p.w, &p.h)) {
        // The picture is skipped.
        if (p.buffer.capacity() != 0) m_free.push_back(std::move(p.buffer));
        return false;
    }
    p.index = index;
    into.push_back(std::move(p));
    if (++m_held > m_peakHeld) m_peakHeld = m_held;
    return true;
}

void BackwardGopPlayer::StartGopPass(int queuedPictures, int measuredGopLength) {
    m_pass.Clear();
    // The whole GOP is queued behind its key frame; without that count the last GOP's
    // length, or the one forward play measured, stands in.
    int n = queuedPictures;
    if (n <= 1) n = m_lastGopPictures;
    if (n <= 0 && measuredGopLength > 0) n = measuredGopLength + 1;
    // Holding the second half decoded and decoding the first half again: the first half
    // takes the odd picture, so the second pass shows one held picture per frame it decodes
    // and ends with the first half's last picture.
    m_pass.split = n >= kSmallestSplitGop ? (n + 1) / 2 : 0;
    m_pass.keeping = m_pass.split > 0;
    m_pass.queued = queuedPictures > 1 ? queuedPictures : 0;
    m_passQuota = static_cast<int>(m_show.size());
    m_passHint = n;
    m_passShown = 0;
}

void BackwardGopPlayer::KeepUnit(const FrameDesc& d) {
    GopPass& g = m_pass;
    if (!g.keeping) return;
    // Frames are kept until the first half's pictures came out (a decoder that delays
    // pictures needs a few more frames for them).
    if (static_cast<int>(g.pictures.size()) >= g.split) {
        g.keeping = false;
        return;
    }
    if (d.data == nullptr || g.bytes.size() + d.size > m_keptBytesLimit) {
        // The store is full: the pictures from here on are held decoded, the ones before
        // are decoded again from what was kept.
        g.split = static_cast<int>(g.pictures.size());
        g.keeping = false;
        return;
    }
    try {
        g.units.emplace_back(g.bytes.size(), d.size);
        g.bytes.insert(g.bytes.end(), d.data, d.data + d.size);
    } catch (const std::bad_alloc&) {
        g.units.pop_back();
        g.split = static_cast<int>(g.pictures.size());
        g.keeping = false;
    }
}

bool BackwardGopPlayer::FinishGopPass(std::int64_t timeRecordClock) {
    GopPass& g = m_pass;
    if (g.pictures.empty()) return false;
    // The GOP's key frame has its time record before it in the stream, so backward reading
    // delivers that record only after the older GOP's pictures: at the key frame's decoding
    // the clock was still the newer GOP's, which would hide it as later than the pictures
    // shown before it. It is one picture period before the GOP's second picture; alone in
    // its GOP, it takes the time record that came last.
    FrameDesc& key = g.pictures.front();
    const int rate = std::abs(key.rate);
    if (g.pictures.size() > 1 && rate > 0 && g.pictures[1].clockLow != 0) {
        key.clockLow = g.pictures[1].clockLow - static_cast<std::uint32_t>(1000000 / rate);
    } else if (timeRecordClock != 0) {
        key.clockLow = static_cast<std::uint32_t>(timeRecordClock);
    }
    m_lastGopPictures = static_cast<int>(g.pictures.size());
    // The second half first, from its end.
    for (auto it = g.held.rbegin(); it != g.held.rend(); ++it) {
        it->d = g.pictures[static_cast<std::size_t>(it->index)];
        m_show.push_back(std::move(*it));
    }
    g.held.clear();
    const int first = std::min(g.split, static_cast<int>(g.pictures.size()));
    const bool again = first > 0 && !g.units.empty();
    if (again) {
        std::swap(m_again, m_pass);
        m_again.split = first;
        m_againActive = true;
        m_againRestarted = false;
        m_againNext = 0;
        m_againOut = 0;
    }
    m_pass.Clear();
    return again;
}

bool BackwardGopPlayer::DecodeAgainStep(FrameDesc* shown) {
    GopPass& g = m_again;
    bool done = m_againOut >= g.split;
    if (!done) {
        // A GOP starts at a key frame: the decoder forgets the older GOP's pictures.
        if (!m_againRestarted) {
            m_host->RestartDecoder();
            m_againRestarted = true;
        }
        const auto hold = [this, &g](const IDecodedPicture& pic) {
            const int index = m_againOut++;
            if (index < g.split) HoldPicture(pic, index, g.held);
        };
        bool drained = false;
        if (m_againNext < g.units.size()) {
            const auto [offset, size] = g.units[m_againNext++];
            m_host->DecodeAgain(g.bytes.data() + offset, size, hold);
        } else {
            m_host->DrainDecoder(hold);
            drained = true;
        }
        done = drained || m_againOut >= g.split;
    }
    if (done) {
        // The first half, from its end, after what is still to be shown.
        for (auto it = g.held.rbegin(); it != g.held.rend(); ++it) {
            it->d = g.pictures[static_cast<std::size_t>(it->index)];
            m_show.push_back(std::move(*it));
        }
        g.Clear();
        m_againActive = false;
    }
    return ShowNext(shown);
}

bool BackwardGopPlayer::ShowNext(FrameDesc* shown) {
    if (m_show.empty()) return false;
    HeldPicture p = std::move(m_show.front());
    m_show.pop_front();
    const FrameDesc cur = p.d;
    if (!ShowHeld(p)) return false;
    *shown = cur;
    return true;
}

bool BackwardGopPlayer::FirstPassPicture(const FrameDesc& d, std::int64_t timeRecordClock,
                                         const IDecodedPicture& pic, FrameDesc* shown) {
    const int index = static_cast<int>(m_pass.pictures.size());
    FrameDesc own = d;
    own.data = nullptr;
    own.clockLow = static_cast<std::uint32_t>(timeRecordClock);
    m_pass.pictures.push_back(own);
    // The picture due goes out first, so that its buffer can take the picture just decoded.
    bool wasShown = false;
    if (!m_show.empty() && m_passShown < ShowsDue(index + 1)) {
        HeldPicture p = std::move(m_show.front());
        m_show.pop_front();
        ++m_passShown;
        const FrameDesc cur = p.d;
        wasShown = ShowHeld(p);
        if (wasShown) *shown = cur;
    }
    if (index >= m_pass.split) HoldPicture(pic, index, m_pass.held);
    if (m_pass.queued > 0 && index + 1 == m_pass.queued && m_pass.given == m_pass.queued)
        FinishGopPass(timeRecordClock);
    return wasShown;
}

}  // namespace vembra
