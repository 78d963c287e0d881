/*
 * Asks the UDisks2 service on the system D-Bus to open, rescan or format block devices for a user
 * without direct access, and turns its failures into advice for the user. Each call that reaches
 * the service opens its own connection, with interactive authorisation allowed. It maps the path
 * to the service's block object through the Manager's ResolveDevice, then calls a method on that
 * object; CallOnBlock shares this sequence for methods whose answer is empty. RAII wrappers
 * release the bus, messages and errors on every return. AccessOf prefers direct access over the
 * service.
 */
#include "platform/DiskService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "storage/StoReader.h"

namespace vembra {
namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kManagerPath = "/org/freedesktop/UDisks2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.UDisks2.Manager";
constexpr const char* kBlockInterface = "org.freedesktop.UDisks2.Block";
// Short for questions that need no one; long for an open, where polkit may wait for a password.
constexpr std::uint64_t kQuickTimeoutUs = 10'000'000;
// 300'000'000 µs is five minutes, against 10 s for the quick questions.
constexpr std::uint64_t kAuthorisationTimeoutUs = 300'000'000;

struct BusUnref {
    // Queued messages are flushed before the connection closes, so a message that was sent is not
    // dropped with it.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// Owns an sd_bus_error for the length of one call.
struct BusError {
    // SD_BUS_ERROR_NULL leaves name and message null until a failed call fills them; the
    // destructor frees whatever was filled.
    sd_bus_error e = SD_BUS_ERROR_NULL;
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&e); }
};

const char* ServiceMissingHelp() {
    return "the disk service UDisks2 is not running (install it with \"sudo apt install udisks2\"), "
           "so reading a card needs root or the \"disk\" group (\"sudo usermod -aG disk $USER\", then "
           "log in again)";
}

BusPtr OpenBus(std::string& problem) {
    sd_bus* raw = nullptr;
    const int r = sd_bus_open_system(&raw);
    if (r < 0) {
        problem = std::string("no system bus to reach the disk service (") + std::strerror(-r) + "): " +
                  "reading a card needs root or the \"disk\" group (\"sudo usermod -aG disk $USER\", then "
                  "log in again)";
        return nullptr;
    }
    BusPtr bus(raw);
    // A desktop's polkit agent may ask the user for a password while the call waits.
    sd_bus_set_allow_interactive_authorization(bus.get(), 1);
    return bus;
}

std::string CallProblem(const sd_bus_error& e, int r) {
    // When nobody owns the service name, UDisks2 is not running, so the advice covers installing
    // it or using group access.
    if (sd_bus_error_has_names(&e, SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
        return ServiceMissingHelp();
    const std::string name = e.name ? e.name : "";
    // A reply without a message falls back to the errno text of the negative return code.
    const std::string text = e.message ? e.message : std::strerror(-r);
    // rfind at position 0 is a prefix test, so any error name beginning with this one matches.
    if (name.rfind("org.freedesktop.UDisks2.Error.NotAuthorized", 0) == 0)
        return "the disk service refused (" + text +
               "): the system's policy does not let you open this disk; ask an administrator, run as root, "
               "or add your user to the \"disk\" group (\"sudo usermod -aG disk $USER\", then log in again)";
    return "the disk service failed (" + text + ")";
}

// The disk service's object for the block device at path; empty (and problem) when it has none.
std::string BlockObject(sd_bus* bus, const std::string& path, std::string& problem) {
    std::error_code ec;
    // Resolves links such as /dev/disk/by-id names to the node itself; when that fails, the path
    // is sent as given.
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    const std::string device = ec ? path : real.string();
    MessagePtr call;
    sd_bus_message* raw = nullptr;
    int r =
        sd_bus_message_new_method_call(bus, &raw, kService, kManagerPath, kManagerInterface, "ResolveDevice");
    call.reset(raw);
    // ResolveDevice takes a device-spec dictionary with one "path" string entry, followed by an
    // empty options dictionary.
    if (r >= 0) r = sd_bus_message_append(call.get(), "a{sv}", 1, "path", "s", device.c_str());
    if (r >= 0) r = sd_bus_message_append(call.get(), "a{sv}", 0);
    if (r < 0) {
        problem = std::string("cannot ask the disk service: ") + std::strerror(-r);
        return {};
    }
    BusError error;
    sd_bus_message* reply = nullptr;
    // The reply is adopted into answer even on failure, so it is released on every return.
    r = sd_bus_call(bus, call.get(), kQuickTimeoutUs, &error.e, &reply);
    const MessagePtr answer(reply);
    if (r < 0) {
        problem = CallProblem(error.e, r);
        return {};
    }
    const char* object = nullptr;
    // The answer is an array of object paths and the first one is taken; an empty array means the
    // service does not know the device.
    if (sd_bus_message_enter_container(answer.get(), 'a', "o") < 0 ||
        sd_bus_message_read(answer.get(), "o", &object) <= 0 || !object) {
        // Cleared so that callers can tell "not managed" (empty problem) from a failure to ask.
        problem.clear();  // not its device: the refusal stands on its own
        return {};
    }
    return object;
}

}  // namespace

int DiskServiceOpen(const std::string& path, int flags, std::string& problem) {
    problem.clear();
    const BusPtr bus = OpenBus(problem);
    // Without a bus, problem already holds OpenBus's advice and no object is asked for.
    const std::string object = bus ? BlockObject(bus.get(), path, problem) : std::string();
    if (object.empty()) {
        // A service out of reach matters for a disk; for a file it does not, and the plain
        // refusal stands.
        struct stat st {};
        // The service's absence is reported only for a block device; for image files and missing
        // paths problem is emptied, so the caller's own error stands.
        if (!(::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode))) problem.clear();
        return -1;
    }

    // Only the access bits choose the mode: O_RDWR gives "rw", O_WRONLY gives "w" and anything
    // else gives "r".
    const int accessMode = flags & O_ACCMODE;
    const char* mode = accessMode == O_RDWR ? "rw" : accessMode == O_WRONLY ? "w" : "r";
    // Of the other flags, only these four are passed in the options; bits such as O_CREAT are
    // dropped.
    const int passed = flags & (O_EXCL | O_SYNC | O_DIRECT | O_NONBLOCK);
    MessagePtr call;
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus.get(), &raw, kService, object.c_str(), kBlockInterface,
                                           "OpenDevice");
    call.reset(raw);
    if (r >= 0) r = sd_bus_message_append(call.get(), "s", mode);
    if (r >= 0) r = sd_bus_message_append(call.get(), "a{sv}", 1, "flags", "i", passed);
    if (r < 0) {
        problem = std::string("cannot ask the disk service: ") + std::strerror(-r);
        return -1;
    }
    BusError error;
    sd_bus_message* reply = nullptr;
    // The long timeout leaves polkit time to wait for the user's password.
    r = sd_bus_call(bus.get(), call.get(), kAuthorisationTimeoutUs, &error.e, &reply);
    const MessagePtr answer(reply);
    if (r < 0) {
        problem = CallProblem(error.e, r);
        return -1;
    }
    int received = -1;
    // A reply that cannot be read as a descriptor, or that carries a negative one, counts as a
    // fault of the service.
    if (sd_bus_message_read(answer.get(), "h", &received) <= 0 || received < 0) {
        problem = "the disk service answered without a file descriptor";
        return -1;
    }
    // The descriptor belongs to the message; ours is a copy that outlives it.
    const int fd = ::fcntl(received, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) problem = std::string("cannot keep the disk service's descriptor: ") + std::strerror(errno);
    return fd;
}

namespace {

// Calls a method of the block device's object whose arguments fill(call) appends and whose
// answer is empty; true on success, else problem.
template <typename Fill>
bool CallOnBlock(const std::string& path, const char* method, Fill fill, std::string& problem) {
    problem.clear();
    const BusPtr bus = OpenBus(problem);
    if (!bus) return false;
    const std::string object = BlockObject(bus.get(), path, problem);
    if (object.empty()) {
        // An empty problem from BlockObject means the service answered but has no such device;
        // that is still a failure here, so it gets its own message.
        if (problem.empty()) problem = "the disk service does not manage " + path;
        return false;
    }
    MessagePtr call;
    sd_bus_message* raw = nullptr;
    int r =
        sd_bus_message_new_method_call(bus.get(), &raw, kService, object.c_str(), kBlockInterface, method);
    call.reset(raw);
    // fill returns an sd-bus result code; a negative one stops before anything is sent.
    if (r >= 0) r = fill(call.get());
    if (r < 0) {
        problem = std::string("cannot ask the disk service: ") + std::strerror(-r);
        return false;
    }
    BusError error;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call(bus.get(), call.get(), kAuthorisationTimeoutUs, &error.e, &reply);
    const MessagePtr answer(reply);
    if (r < 0) {
        problem = CallProblem(error.e, r);
        return false;
    }
    return true;
}

}  // namespace

bool DiskServiceRescan(const std::string& path, std::string& problem) {
    return CallOnBlock(
        path, "Rescan", [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 0); }, problem);
}

bool DiskServiceFormatFat(const std::string& path, const std::vector<std::string>& mkfsArgs,
                          std::string& problem) {
    return CallOnBlock(
        path, "Format",
        [&mkfsArgs](sd_bus_message* m) {
            // Format takes the file system type, then an options dictionary.
            int r = sd_bus_message_append(m, "s", "vfat");
            // a{sv}: {"mkfs-args": as, "update-partition-type": false}
            if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
            if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
            if (r >= 0) r = sd_bus_message_append(m, "s", "mkfs-args");
            if (r >= 0) r = sd_bus_message_open_container(m, 'v', "as");
            if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
            // Each append is skipped once r is negative, so the first error is the one returned.
            for (const std::string& a : mkfsArgs)
                if (r >= 0) r = sd_bus_message_append(m, "s", a.c_str());
            // These three closes end the string array, the variant and the dictionary entry, in
            // reverse order of opening; the final close below ends the dictionary.
            if (r >= 0) r = sd_bus_message_close_container(m);
            if (r >= 0) r = sd_bus_message_close_container(m);
            if (r >= 0) r = sd_bus_message_close_container(m);
            // A false value asks the service to leave the partition's type as it is.
            if (r >= 0) r = sd_bus_message_append(m, "{sv}", "update-partition-type", "b", 0);
            if (r >= 0) r = sd_bus_message_close_container(m);
            return r;
        },
        problem);
}

bool DiskServicePassesMkfsOptions() {
    std::string problem;
    const BusPtr bus = OpenBus(problem);
    if (!bus) return false;
    BusError error;
    char* raw = nullptr;
    // Any failure, including no service, answers false.
    if (sd_bus_get_property_string(bus.get(), kService, kManagerPath, kManagerInterface, "Version", &error.e,
                                   &raw) < 0 ||
        !raw)
        return false;
    const std::string version(raw);
    // The property string is allocated by sd-bus with malloc, so it is freed here after being
    // copied.
    std::free(raw);
    int major = 0, minor = 0;
    // Only major and minor are parsed: "2.10.1" gives true, "2.9.4" gives false, and a version
    // without a dot gives false.
    if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) != 2) return false;
    return major > 2 || (major == 2 && minor >= 10);
}

bool DiskServiceManages(const std::string& path) {
    std::string problem;
    const BusPtr bus = OpenBus(problem);
    // Only ResolveDevice is asked, which needs no authorisation; problem is discarded.
    return bus && !BlockObject(bus.get(), path, problem).empty();
}

void InstallDiskService() {
    SetMediumOpenFallback(DiskServiceOpen);
}

DriveAccess AccessOf(const std::string& path) {
    // Direct access is tried first, so the service is consulted only for paths this user cannot
    // read at all.
    if (::access(path.c_str(), R_OK | W_OK) == 0) return DriveAccess::ReadWrite;
    if (::access(path.c_str(), R_OK) == 0) return DriveAccess::ReadOnly;
    return DiskServiceManages(path) ? DriveAccess::DiskService : DriveAccess::None;
}

const char* AccessName(DriveAccess access) {
    switch (access) {
        case DriveAccess::ReadWrite:
            return "read-write";
        case DriveAccess::ReadOnly:
            return "read-only";
        case DriveAccess::DiskService:
            return "disk service";
        case DriveAccess::None:
            break;
    }
    // Reached for None and for any value outside the enum.
    return "no access";
}

}  // namespace vembra
