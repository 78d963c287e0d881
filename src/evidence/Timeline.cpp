/*
 * Builds a span's Timeline from chunks handed over one at a time in recording order.
 * CTimelineBuilder::Add compares each chunk with the previous one to record gaps, keeps
 * per-channel state to count pictures in the video bytes and to follow damage and camera loss,
 * hashes the chunk and collects GPS clock readings from the position text. Finish, called after
 * the last Add, assembles the channel lines, their start offsets and the clock summary.
 * ForEachChunkInSpan picks chunks by time or by sequence range, and BuildTimeline joins the two
 * for callers that want only the timeline.
 */
#include "evidence/Timeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "storage/CardLayout.h"
#include "storage/ChunkRange.h"
#include "vehicle/GpsClock.h"

namespace vembra {

namespace {

// Trailer bytes the storage layer leaves unnamed.
constexpr std::size_t kFrameRateByte = 20;
constexpr std::size_t kNoVideoByte = 24;

// A unit whose start lies this close to the end of the bytes at hand is scanned with the next
// chunk of its channel: a time record needs its 16 digits after the start code.
constexpr std::size_t kUnitLookahead = 20;

}  // namespace

// Text for people, while GapCauseKey gives the key for JSON; a value outside the enumerators gives
// an empty string in both.
const char* GapCauseText(GapCause cause) {
    switch (cause) {
        case GapCause::Damaged:
            return "damaged chunks";
        case GapCause::CameraLost:
            return "camera lost";
        case GapCause::SequenceJump:
            return "chunk sequence jump";
        case GapCause::ClockForward:
            return "recorder clock jump forward";
        case GapCause::ClockBack:
            return "recorder clock jump back";
        case GapCause::Restart:
            return "recorder restart";
    }
    return "";
}

const char* GapCauseKey(GapCause cause) {
    switch (cause) {
        case GapCause::Damaged:
            return "damaged";
        case GapCause::CameraLost:
            return "camera_lost";
        case GapCause::SequenceJump:
            return "sequence_jump";
        case GapCause::ClockForward:
            return "clock_forward";
        case GapCause::ClockBack:
            return "clock_back";
        case GapCause::Restart:
            return "restart";
    }
    return "";
}

// A picture counts in the second of the channel's latest time record when one was seen, else in
// the chunk's recorder second; pictures in the same second add to the last perSecond entry, and a
// second that comes back after another one starts a new entry.
void CTimelineBuilder::CountPicture(Channel& c, std::int64_t chunkSeconds) {
    const std::int64_t second = c.streamMicros ? *c.streamMicros / 1000000 : chunkSeconds;
    auto& per = c.line.perSecond;
    if (!per.empty() && per.back().second == second)
        ++per.back().pictures;
    else
        per.push_back({second, 1});
    ++c.line.pictures;
    if (c.streamMicros) {
        if (!c.line.firstMicros) c.line.firstMicros = c.streamMicros;
        c.line.lastMicros = c.streamMicros;
    }
}

void CTimelineBuilder::Scan(Channel& c, const std::uint8_t* payload, std::int64_t chunkSeconds) {
    // Units start at 4-byte offsets of the channel's stream and run across chunks; payloads
    // are whole multiples of 4, so the carried bytes keep that alignment.
    std::vector<std::uint8_t>& buf = c.carry;
    // The payload is appended to what was carried from the channel's previous chunk, so a start
    // code split across two chunks is still found.
    buf.insert(buf.end(), payload, payload + kChunkPayloadSize);
    std::size_t p = 0;
    // Positions stop kUnitLookahead bytes short of the end so each checked start code has its
    // following bytes at hand. With an empty carry and 1000 bytes, p stops at 980 and 20 bytes
    // wait for the next chunk.
    for (; p + 4 + kUnitLookahead <= buf.size(); p += 4) {
        // Only three zero bytes followed by a value below 5 go on; of those, only 1 and 3 are
        // acted on.
        if (buf[p] != 0 || buf[p + 1] != 0 || buf[p + 2] != 0 || buf[p + 3] >= 5) continue;
        if (buf[p + 3] == 1) {
            // A coded slice whose first macroblock is 0 (ue(v) 0 is the single bit 1) starts a picture.
            const int type = buf[p + 4] & 0x1F;
            // Types 1 and 5 are H.264 coded slices; a set top bit in the next byte means
            // first_mb_in_slice is 0, so each picture counts once however many slices it has.
            if ((type == 1 || type == 5) && (buf[p + 5] & 0x80) != 0) CountPicture(c, chunkSeconds);
        } else if (buf[p + 3] == 3) {
            std::uint64_t micros = 0;
            // The low four bits of each of the 16 bytes are taken as one hex digit, most
            // significant first, giving the stream time in microseconds.
            for (std::size_t i = 0; i < 16; ++i) micros = micros << 4 | (buf[p + 4 + i] & 0x0F);
            c.streamMicros = static_cast<std::int64_t>(micros);
        }
    }
    // Bytes before p are done; erasing them leaves the carried tail starting at a 4-byte boundary
    // of the stream.
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(p));
}

void CTimelineBuilder::Add(const ChunkVisit& v) {
    const ChunkTrailer& tr = *v.trailer;
    const std::uint32_t seq = tr.Sequence();
    const std::int64_t t = v.seconds;
    // Every chunk is hashed whole, whatever its channel, so the SHA-256 covers exactly the chunks
    // walked in the order walked.
    m_hash.Update(v.chunk, kChunkSize);
    // A new gap ends at the current chunk unless changed later; its index is returned rather than
    // a reference because later push_backs can move the vector's elements.
    auto gap = [&](GapCause cause, int channel, std::int64_t start, std::uint32_t after,
                   std::int64_t amount) {
        m_t.gaps.push_back({cause, channel, start, t, after, seq, amount});
        return static_cast<int>(m_t.gaps.size() - 1);
    };

    if (!m_any) {
        m_t.from = t;
        m_t.firstChunk = seq;
    } else {
        // Chunks absent between the previous and this one: previous 7 and this 10 give 2; a
        // sequence that does not rise gives 0.
        const std::int64_t missing = seq > m_prevChunk + 1 ? std::int64_t{seq} - m_prevChunk - 1 : 0;
        // The checks exclude each other: a start flag is a restart whatever else changed, a
        // sequence break is judged before the clock, and clock jumps are looked for only between
        // consecutive chunks.
        if (tr.StartFlag() != 0) {
            gap(GapCause::Restart, -1, m_prevSeconds, m_prevChunk, t - m_prevSeconds);
        } else if (seq != m_prevChunk + 1) {
            // An empty mask marks a plain sequence jump and all eight bits a damage gap across
            // every channel; a partial mask opens one damage gap per lost channel from that
            // channel's last chunk, left open until the channel's next chunk.
            if (v.lostChannels == 0 || v.lostChannels == 0xFF) {
                gap(v.lostChannels ? GapCause::Damaged : GapCause::SequenceJump, -1, m_prevSeconds,
                    m_prevChunk, missing);
            } else {
                for (int c = 0; c < 8; ++c) {
                    if ((v.lostChannels >> c & 1) == 0) continue;
                    Channel& ch = m_ch[c];
                    const int i = gap(GapCause::Damaged, c, ch.seen ? ch.lastSeconds : m_prevSeconds,
                                      ch.seen ? ch.lastChunk : m_prevChunk, missing);
                    // It ends where the channel's stream goes on.
                    m_t.gaps[static_cast<std::size_t>(i)].beforeChunk = 0;
                    ch.openDamage = i;
                }
            }
        } else if (t - m_prevSeconds > kClockStepSeconds) {
            gap(GapCause::ClockForward, -1, m_prevSeconds, m_prevChunk, t - m_prevSeconds);
        } else if (t < m_prevSeconds) {
            gap(GapCause::ClockBack, -1, m_prevSeconds, m_prevChunk, t - m_prevSeconds);
        }
    }

    const int channel = tr.Channel();
    // Channel numbers of 8 and above have no per-channel state; such chunks still count for gaps,
    // hash and clock.
    if (channel < 8) {
        Channel& c = m_ch[channel];
        if (!c.seen) {
            c.seen = true;
            c.line.channel = channel;
        }
        if (c.openDamage >= 0) {
            TimelineGap& g = m_t.gaps[static_cast<std::size_t>(c.openDamage)];
            g.end = t;
            g.beforeChunk = seq;
            c.openDamage = -1;
        }
        ++c.line.chunks;
        // Each chunk overwrites the rate, so the line holds the last chunk's announced rate.
        c.line.frameRate = tr.U8(kFrameRateByte);
        // A no-video chunk opens one camera-lost gap, starting at the channel's last video chunk
        // or at this chunk when none came yet; each further one adds one to its amount and moves
        // its end, and beforeChunk stays 0 until video returns. Carried bytes are dropped since no
        // stream runs through these chunks.
        if (tr.U8(kNoVideoByte) != 0) {
            if (c.openLoss < 0)
                c.openLoss = gap(GapCause::CameraLost, channel, c.lastVideoChunk ? c.lastVideoSeconds : t,
                                 c.lastVideoChunk, 0);
            TimelineGap& g = m_t.gaps[static_cast<std::size_t>(c.openLoss)];
            ++g.amount;
            g.end = t;
            g.beforeChunk = 0;
            c.carry.clear();
        } else {
            // Video again closes the open loss at this chunk.
            if (c.openLoss >= 0) {
                TimelineGap& g = m_t.gaps[static_cast<std::size_t>(c.openLoss)];
                g.end = t;
                g.beforeChunk = seq;
                c.openLoss = -1;
            }
            // After lost bytes the carried part of a unit belongs to another picture.
            if ((v.lostChannels >> channel & 1) != 0 || tr.StartFlag() != 0) c.carry.clear();
            Scan(c, v.chunk, t);
            c.lastVideoSeconds = t;
            c.lastVideoChunk = seq;
        }
        c.lastSeconds = t;
        c.lastChunk = seq;
    }

    // The GPS clock: each sentence once (a recorder may repeat the last one in every record).
    const char* text = reinterpret_cast<const char*>(tr.data() + trailer_off::kPositionText);
    const std::string position(text, strnlen(text, trailer_off::kPositionTextSize));
    // Text equal to the previous one is skipped, and a reading is kept only if its UTC differs
    // from the last kept one, so a sentence repeated across records gives one ClockSample.
    if (!position.empty() && position != m_prevText) {
        m_prevText = position;
        if (const auto reading = ReadGpsClock(position)) {
            if (m_clock.empty() || m_clock.back().utc != reading->utcSeconds)
                m_clock.push_back({seq, reading->recorderSeconds, reading->utcSeconds, 0});
        }
    }

    // Set last so the comparisons above saw the previous chunk.
    m_any = true;
    m_prevSeconds = t;
    m_prevChunk = seq;
    m_t.to = t;
    m_t.lastChunk = seq;
    ++m_t.chunks;
}

Timeline CTimelineBuilder::Finish() {
    // The builder's timeline is copied, and the channels that delivered chunks are added in
    // channel order 0 to 7.
    Timeline t = m_t;
    for (Channel& c : m_ch) {
        if (!c.seen) continue;
        t.channels.push_back(c.line);
    }
    std::optional<std::int64_t> earliest;
    // Offsets are against the earliest first picture of any channel: first pictures at 5,000,000
    // and 5,400,000 µs give 0 and 0.4 seconds; channels without a time record get none.
    for (const ChannelTimeline& c : t.channels)
        if (c.firstMicros && (!earliest || *c.firstMicros < *earliest)) earliest = c.firstMicros;
    for (ChannelTimeline& c : t.channels)
        if (c.firstMicros && earliest) c.startOffset = static_cast<double>(*c.firstMicros - *earliest) / 1e6;

    GpsClockSummary& g = t.gps;
    g.fixes = m_clock.size();
    if (!m_clock.empty()) {
        // Offsets are recorder minus UTC, and residuals measure each fix against the first, so the
        // first fix's residual is 0.
        const double offset0 = static_cast<double>(m_clock.front().recorder) - m_clock.front().utc;
        for (ClockSample& s : m_clock) {
            s.residual = static_cast<double>(s.recorder) - s.utc - offset0;
            if (std::fabs(s.residual) > kClockTolerance) g.disagreements.push_back(s);
        }
        g.first = m_clock.front();
        g.last = m_clock.back();
        g.startOffset = offset0;
        g.endOffset = static_cast<double>(g.last->recorder) - g.last->utc;
        g.drift = g.endOffset - offset0;
        // Jumps between consecutive residuals above the tolerance count as the clock being set and
        // are summed into steps; the rest of the drift is the clock's rate. A drift of 3602 s,
        // 3600 of it in one step, over 43200 s of UTC gives driftPerDay 2 / 43200 × 86400 = 4 s.
        for (std::size_t i = 1; i < m_clock.size(); ++i) {
            const double step = m_clock[i].residual - m_clock[i - 1].residual;
            if (std::fabs(step) > kClockTolerance) g.steps += step;
        }
        const double span = g.last->utc - g.first->utc;
        // One fix, or fixes with no UTC span, give 0 rather than dividing by zero.
        g.driftPerDay = span > 0 ? (g.drift - g.steps) / span * 86400.0 : 0;
        g.samples = m_clock;
        g.zoneMinutes = ZoneMinutesFor(offset0);
        // The start offset less the implied zone: 3630 s against a 60-minute zone leaves 30 s;
        // with no zone it is the whole offset.
        g.clockError = g.zoneMinutes ? offset0 - *g.zoneMinutes * 60.0 : offset0;
    }
    t.sha256 = m_hash.Hex();
    return t;
}

void ForEachChunkInSpan(CMediumIndex& index, const SpanBounds& span,
                        const std::function<bool(const ChunkVisit&)>& visit) {
    // firstChunk 0 selects by recorder time; otherwise the medium is walked with both time bounds
    // 0 and chunks are kept by sequence, skipping those below firstChunk and stopping at the first
    // above lastChunk.
    if (span.firstChunk == 0) {
        ForEachChunkInRange(index, span.from, span.to, visit);
        return;
    }
    ForEachChunkInRange(index, 0, 0, [&](const ChunkVisit& v) {
        const std::uint32_t seq = v.trailer->Sequence();
        if (seq < span.firstChunk) return true;
        if (seq > span.lastChunk) return false;
        return visit(v);
    });
}

// Every chunk of the span is added, with no progress report and no way to stop early.
Timeline BuildTimeline(CMediumIndex& index, const SpanBounds& span) {
    CTimelineBuilder builder;
    ForEachChunkInSpan(index, span, [&](const ChunkVisit& v) {
        builder.Add(v);
        return true;
    });
    return builder.Finish();
}

}  // namespace vembra
