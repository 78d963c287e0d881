/*
 * Wraps one Xvid encoder instance. The library is set up once per process, Create opens an encoder
 * of a fixed picture size, and Encode turns each I420 picture into one bitstream buffer. The
 * destructor destroys the instance. Encode returns false until Create has succeeded.
 */
#include "export/CXvidEncoder.h"

#include <xvid.h>

#include <cstring>
#include <mutex>

namespace vembra {

namespace {

// Frame rate the encoder is set up with (the AVI timing is corrected from the stream clock).
constexpr int kEncoderFps = 25;
// This is 250 pictures at the set-up rate of 25, so a key frame is forced at least every ten
// seconds of stream.
constexpr int kMaxKeyInterval = 10 * kEncoderFps;
constexpr int kBQuantRatio = 150;
constexpr int kBQuantOffset = 100;
// Half-pixel, four vectors per macroblock, trellis quantisation, high-quality AC prediction.
constexpr int kVopFlags = XVID_VOP_HALFPEL | XVID_VOP_INTER4V | XVID_VOP_TRELLISQUANT | XVID_VOP_HQACPRED;
// The library's quality-6 motion search.
constexpr int kMotionFlags = XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_ADVANCEDDIAMOND8 | XVID_ME_HALFPELREFINE16 |
                             XVID_ME_HALFPELREFINE8 | XVID_ME_EXTSEARCH16 | XVID_ME_EXTSEARCH8 |
                             XVID_ME_CHROMA_PVOP | XVID_ME_CHROMA_BVOP;
// The flag sets are pinned to these values, so a change in the library's flag constants stops the
// build.
static_assert(kVopFlags == 0x8E && kMotionFlags == 0x3C53);

bool GlobalInit() {
    // The lambda runs once, on the first call from any thread, and its result is kept for every
    // later call, failure included.
    static const bool ok = [] {
        xvid_gbl_init_t init;
        std::memset(&init, 0, sizeof init);
        init.version = XVID_VERSION;
        init.cpu_flags = 0;  // detect, assembler allowed
        init.debug = 0;
        return xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr) >= 0;
    }();
    return ok;
}

}  // namespace

CXvidEncoder::~CXvidEncoder() {
    if (m_handle != nullptr) xvid_encore(m_handle, XVID_ENC_DESTROY, nullptr, nullptr);
}

bool CXvidEncoder::Create(int width, int height) {
    // A second Create on the same object fails rather than replacing the handle it already holds.
    if (m_handle != nullptr || width <= 0 || height <= 0 || !GlobalInit()) return false;
    xvid_enc_create_t create;
    std::memset(&create, 0, sizeof create);
    create.version = XVID_VERSION;
    create.profile = XVID_PROFILE_AS_L4;
    create.width = width;
    create.height = height;
    create.num_zones = 0;
    create.num_plugins = 0;
    create.num_threads = 0;
    create.max_bframes = 0;
    // fincr over fbase gives a time step of 1/25 s.
    create.fincr = 1;
    create.fbase = kEncoderFps;
    create.max_key_interval = kMaxKeyInterval;
    create.frame_drop_ratio = 0;
    create.bquant_ratio = kBQuantRatio;
    create.bquant_offset = kBQuantOffset;
    create.global = 0;
    if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) < 0) return false;
    m_handle = create.handle;
    m_width = width;
    m_height = height;
    return true;
}

bool CXvidEncoder::Encode(const std::uint8_t* i420, std::vector<std::uint8_t>& out, bool& key) {
    if (m_handle == nullptr) return false;
    // An encoded picture never exceeds the raw one by much; leave generous room.
    out.resize(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 3 + 4096);
    xvid_enc_frame_t frame;
    std::memset(&frame, 0, sizeof frame);
    frame.version = XVID_VERSION;
    frame.bitstream = out.data();
    frame.length = -1;
    frame.input.csp = XVID_CSP_I420;
    frame.input.plane[0] = const_cast<std::uint8_t*>(i420);
    // Only the first plane and stride are given, so the chroma planes must follow the luma plane
    // in the same buffer.
    frame.input.stride[0] = m_width;
    frame.vol_flags = 0;
    frame.vop_flags = kVopFlags;
    frame.motion = kMotionFlags;
    frame.type = XVID_TYPE_AUTO;
    frame.quant = 0;
    xvid_enc_stats_t stats;
    std::memset(&stats, 0, sizeof stats);
    stats.version = XVID_VERSION;
    const int n = xvid_encore(m_handle, XVID_ENC_ENCODE, &frame, &stats);
    if (n < 0) return false;
    // The vector shrinks to the bytes written, which is zero when the encoder holds the picture
    // back.
    out.resize(static_cast<std::size_t>(n));
    key = (frame.out_flags & XVID_KEYFRAME) != 0;
    return true;
}

}  // namespace vembra
