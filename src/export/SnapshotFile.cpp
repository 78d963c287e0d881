/*
 * Makes snapshot files from an RGB picture: folders for a file-name prefix, names numbered by
 * channel, and a three-part position and speed stamp drawn with a built-in 5 x 7 font. The picture
 * is then saved as a 24-bit BMP or as a JPEG through FFmpeg's MJPEG encoder. Pictures are packed
 * RGB, three bytes per pixel, top row first, so the stamp is drawn into the same buffer the savers
 * read.
 */
#include "export/SnapshotFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

namespace vembra {

namespace {

// This is the fixed quantiser of SaveJpeg; lower values mean finer quantisation.
constexpr int kJpegQuality = 2;  // FFmpeg's quantiser scale: 2 is the best

// The stamp font: 5 x 7 cells, one byte per row, bit 4 leftmost.
const std::map<char, std::array<std::uint8_t, 7>>& Glyphs() {
    static const std::map<char, std::array<std::uint8_t, 7>> glyphs{
        {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
        {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
        {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
        {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
        {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
        {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
        {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
        {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},
        {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}}, {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    };
    return glyphs;
}

void PutLe(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

}  // namespace

// Makes each folder along the prefix up to its last separator; the part after that separator
// starts a file name and is not created. A folder that already exists is fine. A non-folder of
// that name, or any other mkdir failure, gives false.
bool CreatePrefixFolders(const std::string& prefix) {
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    // Separators in the first three characters never end a folder, so a drive part such as "C:\"
    // is not made. A separator right after another is skipped, so doubled separators make one
    // folder.
    for (std::size_t i = 3; i < prefix.size(); ++i) {
        if (!separator(prefix[i]) || separator(prefix[i - 1])) continue;
        const std::string folder = prefix.substr(0, i);
        if (::mkdir(folder.c_str(), 0777) == 0) continue;
        if (errno != EEXIST) return false;
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

std::string SnapshotFileName(const std::string& prefix, int channel, bool jpeg) {
    // Channels are numbered from 0 but named from 1: prefix "snap-", channel 0 and jpeg give
    // "snap-1.jpg".
    return prefix + std::to_string(channel + 1) + (jpeg ? ".jpg" : ".bmp");
}

StampPlacement StampPositions(int width, int height) {
    StampPlacement p;
    // The three columns are one sixth of the width apart and end one sixth from the right edge.
    // Width 1920 gives x = 960, 1280 and 1600, and height 1080 gives y = 1080 - 45 = 1035.
    const int step = width / 6;
    p.x = {width - 3 * step, width - 2 * step, width - step};
    p.y = height - height / 24;
    return p;
}

std::array<std::string, 3> StampTexts(double latitude, double longitude, double speedKmh) {
    char lat[64], lon[64], speed[64];
    // The sign becomes a letter: latitude -33.5 gives "   33.500000 S", padded to twelve
    // characters before the letter.
    std::snprintf(lat, sizeof lat, "%12f %c", std::fabs(latitude), latitude >= 0 ? 'N' : 'S');
    std::snprintf(lon, sizeof lon, "%12f %c", std::fabs(longitude), longitude >= 0 ? 'E' : 'W');
    // A speed of 42 gives "  42.0 Km/h".
    std::snprintf(speed, sizeof speed, "%6.1f Km/h", speedKmh);
    return {lat, lon, speed};
}

void DrawStampText(SnapshotPicture& picture, int x, int y, const std::string& text, std::uint32_t colour) {
    // The font grows with the picture so that the stamp stays readable.
    const int scale = std::max(1, picture.height / 480);
    // The colour's low byte is red, then green, then blue, which is the byte order of the picture.
    const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                 static_cast<std::uint8_t>(colour >> 16)};
    for (char c : text) {
        const auto glyph = Glyphs().find(c);
        if (glyph != Glyphs().end()) {
            for (int row = 0; row < 7 * scale; ++row) {
                for (int col = 0; col < 5 * scale; ++col) {
                    // row / scale and col / scale pick the font cell, and only set bits are
                    // painted. Each pixel outside the picture is skipped, so a stamp may run off
                    // the edge.
                    if ((glyph->second[static_cast<std::size_t>(row / scale)] >> (4 - col / scale) & 1) == 0)
                        continue;
                    const int px = x + col, py = y + row;
                    if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
                    std::memcpy(&picture.rgb[(static_cast<std::size_t>(py) * picture.width + px) * 3], rgb,
                                3);
                }
            }
        }
        // Characters missing from the font, such as the space, still advance one cell.
        x += 6 * scale;
    }
}

bool SaveBmp(const std::string& path, const SnapshotPicture& picture) {
    const int w = picture.width, h = picture.height;
    if (w <= 0 || h <= 0) return false;
    // Each row is padded to a multiple of four bytes: width 101 gives 303 bytes, rounded up to
    // 304.
    const std::uint32_t row = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
    std::string out;
    out += "BM";
    // The file size is the 14-byte file header and the 40-byte info header, followed by the rows.
    PutLe(out, 54 + row * static_cast<std::uint32_t>(h), 4);
    PutLe(out, 0, 4);
    PutLe(out, 54, 4);
    PutLe(out, 40, 4);
    PutLe(out, static_cast<std::uint32_t>(w), 4);
    PutLe(out, static_cast<std::uint32_t>(h), 4);  // bottom row first
    PutLe(out, 1, 2);
    PutLe(out, 24, 2);
    PutLe(out, 0, 4);
    PutLe(out, row * static_cast<std::uint32_t>(h), 4);
    PutLe(out, 2835, 4);  // 72 dots per inch
    PutLe(out, 2835, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    std::string line(row, '\0');
    for (int y = h - 1; y >= 0; --y) {
        const std::uint8_t* src = &picture.rgb[static_cast<std::size_t>(y) * w * 3];
        for (int x = 0; x < w; ++x) {  // BMP stores blue, green, red
            line[static_cast<std::size_t>(x) * 3] = static_cast<char>(src[x * 3 + 2]);
            line[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>(src[x * 3 + 1]);
            line[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>(src[x * 3]);
        }
        out += line;
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    f.flush();
    return static_cast<bool>(f);
}

bool SaveJpeg(const std::string& path, const SnapshotPicture& picture) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr || picture.width <= 0 || picture.height <= 0) return false;
    std::unique_ptr<AVCodecContext, CodecFree> enc(avcodec_alloc_context3(codec));
    enc->width = picture.width;
    enc->height = picture.height;
    // Full-range YUV 4:2:0 is the form MJPEG encodes for JPEG files.
    enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    enc->time_base = {1, 25};
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    // With QSCALE set, global_quality in lambda units fixes the quantiser for every picture.
    enc->global_quality = FF_QP2LAMBDA * kJpegQuality;
    if (avcodec_open2(enc.get(), codec, nullptr) < 0) return false;
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    frame->width = picture.width;
    frame->height = picture.height;
    frame->format = AV_PIX_FMT_YUVJ420P;
    frame->quality = enc->global_quality;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
    SwsContext* sws =
        sws_getContext(picture.width, picture.height, AV_PIX_FMT_RGB24, picture.width, picture.height,
                       AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (sws == nullptr) return false;
    const std::uint8_t* src[1] = {picture.rgb.data()};
    const int stride[1] = {picture.width * 3};
    sws_scale(sws, src, stride, 0, picture.height, frame->data, frame->linesize);
    sws_freeContext(sws);
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    // The null frame flushes the encoder, so its one packet can be received at once.
    if (avcodec_send_frame(enc.get(), frame.get()) < 0 || avcodec_send_frame(enc.get(), nullptr) < 0 ||
        avcodec_receive_packet(enc.get(), packet.get()) < 0)
        return false;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(packet->data), packet->size);
    f.flush();
    return static_cast<bool>(f);
}

}  // namespace vembra
