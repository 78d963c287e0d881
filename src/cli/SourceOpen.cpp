/*
 * Resolves a SOURCE argument to an opened medium index and provides helpers that format times and
 * kinds for the recording commands. OpenRecordingSource classifies the text and checks a drive
 * number, or probes the card header of an image or block device and attaches it to the drive
 * table. It then loads the index over the reader kept in the same OpenedSource. Every failure ends
 * in CannotOpen or a CommandError whose exit code names the kind of failure.
 */
#include "cli/SourceOpen.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cli/Command.h"
#include "storage/CardFunctions.h"
#include "storage/CivilTime.h"
#include "storage/DriveTable.h"
#include "storage/StoReader.h"

namespace vembra::cli {

namespace {

[[noreturn]] void CannotOpen(const std::string& what, int err, bool blockDevice) {
    // An errno of 0 is reported as ENOENT so the message always gives a reason. Only permission
    // errors get a hint, and the disk service's own problem text wins over the block-device or
    // file advice.
    std::string msg = "cannot open " + what + ": " + std::strerror(err != 0 ? err : ENOENT);
    if (err == EACCES || err == EPERM) {
        // The disk service was asked too; its answer says what is left to do.
        const std::string& other = LastMediumFallbackProblem();
        if (!other.empty())
            msg += "; " + other;
        else if (blockDevice)
            msg +=
                " (reading a card needs access to its block device: run as root, or add your user to "
                "the 'disk' group with 'sudo usermod -aG disk $USER' and log in again)";
        else
            msg += " (check the file's permissions)";
    }
    throw CommandError(msg, kExitCannotOpen);
}

bool IsBlockDevicePath(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

}  // namespace

const char* KindName(int kind) {
    switch (kind) {
        case kSourceCard:
            return "recorder card";
        case kSourceBackup:
            return "backup file";
        case kSourceStreamFile:
            return "stream file";
        case kSourceIndexFile:
            return "index file";
        default:
            return "not playable";
    }
}

std::string FormatRecorderTime(const std::optional<std::int64_t>& seconds) {
    return seconds ? FormatUtc(*seconds) : "-";
}

std::string FormatDuration(std::int64_t s) {
    return FormatSpan(s);
}

std::unique_ptr<OpenedSource> OpenRecordingSource(const std::string& given, bool allowEmpty, bool salvage) {
    auto src = std::make_unique<OpenedSource>();
    src->given = given;
    src->address = ClassifySource(given);
    bool blockDevice = false;

    if (src->address.kind == kSourceCard) {
        const int drive = src->address.drive;
        const auto info = CDriveTable::Instance().Drive(drive);
        if (!info)
            throw CommandError("cannot open " + given + ": there is no drive " + std::to_string(drive) +
                                   " (see 'vembra2 drives')",
                               kExitCannotOpen);
        // A numbered drive is only checked for existence here; a drive that is not an image counts
        // as a block device for the permission hint.
        blockDevice = !info->isImage;
    } else if (!IsPlayableKind(src->address.kind)) {
        // A card image file or a block device: it must carry a valid card header pair.
        const std::string& path = src->address.address;
        blockDevice = IsBlockDevicePath(path);
        CStoReader probe;
        if (!probe.OpenFile(path, StoAccess::Read)) CannotOpen(path, probe.LastError(), blockDevice);
        CardHeader header;
        const HeaderStatus hs = ReadCardHeader(probe, header);
        // A salvage reads the image as a card whatever its header says.
        if (hs != HeaderStatus::Ok && !salvage) {
            throw CommandError(
                std::string("not a recorder card: ") + path +
                    (hs == HeaderStatus::CopyAInvalid ? " (no valid card header at 0x6000000)"
                                                      : " (card header copy B at 0x7000000 is invalid)"),
                kExitNotACard);
        }
        const int drive = CDriveTable::Instance().Attach(path);
        if (drive < 0)
            throw CommandError("cannot open " + path + ": the drive table is full (10 drives)",
                               kExitCannotOpen);
        src->address = ClassifySource("car2://" + std::to_string(drive));
    }
    // This is set after the reclassification above, which replaces the whole address.
    src->address.salvage = salvage;

    src->index = std::make_unique<CMediumIndex>(src->reader);
    if (src->index->Load(src->address)) {
        if (salvage)
            for (const std::string& note : src->index->Salvage().notes)
                std::fprintf(stderr, "salvage: %s\n", note.c_str());
        return src;
    }
    const IndexLoadResult& r = src->index->Result();
    // A salvage load that found nothing is handled before the switch, with its own "no recordings
    // found" message; allowEmpty still turns it into an empty result.
    if (salvage && r.status == IndexStatus::NoRecordings) {
        if (allowEmpty) {
            src->empty = true;
            return src;
        }
        throw CommandError("no recordings found on " + given, kExitNoRecordings);
    }
    switch (r.status) {
        case IndexStatus::OpenFailed:
            // CannotOpen never returns, so this case does not run into the next.
            CannotOpen(given, r.osError, blockDevice);
        case IndexStatus::HeaderInvalid:
            throw CommandError("not a recorder card: " + given + " (" + r.detail + ")", kExitNotACard);
        case IndexStatus::NoRecordings:
            if (allowEmpty) {
                src->empty = true;
                return src;
            }
            throw CommandError("no recordings on " + given, kExitNoRecordings);
        case IndexStatus::NotPlayable:
            throw CommandError("cannot open " + given + ": not a recording source", kExitCannotOpen);
        default:
            throw CommandError("card unreadable: " + given + ": " + r.detail, kExitUnreadable);
    }
}

}  // namespace vembra::cli
