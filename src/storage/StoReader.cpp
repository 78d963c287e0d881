/*
 * Wraps a POSIX file descriptor for a medium. OpenFile and OpenPhysicalDrive both go through
 * OpenMedium, which retries an open refused for permission through a process-wide fallback. Read,
 * ReadAt and Write then loop until the exact byte count has moved, and each failure records errno
 * in m_lastError. The fallback is shared across threads under a mutex, while its failure text is
 * kept per thread. AlignedBuffer supplies the page-aligned, zeroed memory that raw reads use.
 */
#include "storage/StoReader.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "storage/DriveTable.h"

namespace vembra {

namespace {

std::mutex g_fallbackLock;
MediumOpenFallback g_fallback;  // guarded by g_fallbackLock
// Kept per thread, so one thread's open cannot overwrite a reason that another thread is about to
// read.
thread_local std::string t_fallbackProblem;

}  // namespace

void SetMediumOpenFallback(MediumOpenFallback fallback) {
    const std::lock_guard<std::mutex> lock(g_fallbackLock);
    g_fallback = std::move(fallback);
}

const std::string& LastMediumFallbackProblem() {
    return t_fallbackProblem;
}

int OpenMedium(const std::string& path, int flags, unsigned mode) {
    // Cleared first so that a problem reported earlier is never attributed to this open.
    t_fallbackProblem.clear();
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) return fd;
    // Saved because the fallback call may change errno; it is restored before failing.
    const int refused = errno;
    // Only what exists is opened the other way, and as it stands: a truncation is never
    // handed to someone else to carry out.
    if ((refused != EACCES && refused != EPERM) || (flags & O_TRUNC) != 0) return -1;
    MediumOpenFallback fallback;
    {
        const std::lock_guard<std::mutex> lock(g_fallbackLock);
        // The function is copied under the lock and called outside it, so a slow fallback never
        // blocks SetMediumOpenFallback.
        fallback = g_fallback;
    }
    if (!fallback) return -1;
    std::string problem;
    // O_CREAT is removed, so the fallback only opens what already exists.
    const int other = fallback(path, flags & ~O_CREAT, problem);
    if (other >= 0) return other;
    t_fallbackProblem = problem;  // empty: not a medium the other way knows
    errno = refused;
    return -1;
}

CStoReader::~CStoReader() {
    Close();
}

bool CStoReader::OpenFile(const std::string& path, StoAccess access) {
    Close();
    // ReadWrite adds O_CREAT, so a missing output file is created with mode 0644, as filtered by
    // the umask.
    const int flags = O_CLOEXEC | (access == StoAccess::ReadWrite ? (O_RDWR | O_CREAT) : O_RDONLY);
    const int fd = OpenMedium(path, flags, 0644);
    if (fd < 0) {
        m_lastError = errno;
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_lastError = 0;
    return true;
}

bool CStoReader::OpenPhysicalDrive(int drive, StoAccess access) {
    Close();
    // A drive number with no drive-table entry fails with ENOENT before any open is tried.
    const auto info = CDriveTable::Instance().Drive(drive);
    if (!info) {
        m_lastError = ENOENT;
        return false;
    }
    // A drive must exist: never create a file in its place.
    const int flags = O_CLOEXEC | (access == StoAccess::ReadWrite ? O_RDWR : O_RDONLY);
    const int fd = OpenMedium(info->path, flags);
    if (fd < 0) {
        m_lastError = errno;
        return false;
    }
    m_fd = fd;
    m_path = info->path;
    m_lastError = 0;
    return true;
}

bool CStoReader::Seek(std::int64_t offset, StoOrigin origin, std::uint64_t* newPosition) {
    if (m_fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    const off_t pos =
        ::lseek(m_fd, static_cast<off_t>(offset), origin == StoOrigin::Begin ? SEEK_SET : SEEK_CUR);
    if (pos < 0) {
        m_lastError = errno;
        return false;
    }
    if (newPosition) *newPosition = static_cast<std::uint64_t>(pos);
    return true;
}

bool CStoReader::Read(void* buffer, std::size_t count) {
    if (m_fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd, p + done, count - done);
        if (n < 0) {
            // A signal interruption retries the same remaining bytes instead of failing.
            if (errno == EINTR) continue;
            m_lastError = errno;
            return false;
        }
        // Zero bytes means the medium ended early; a LastError of 0 tells this apart from a system
        // error.
        if (n == 0) {
            m_lastError = 0;  // end of the medium
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool CStoReader::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
    if (m_fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // Each call reads at the offset plus what is already done, so partial reads continue where
        // they stopped, and the descriptor's file position is untouched.
        const ssize_t n = ::pread(m_fd, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            m_lastError = errno;
            return false;
        }
        if (n == 0) {
            m_lastError = 0;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void CStoReader::AdviseSequential() {
    if (m_fd >= 0) ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool CStoReader::Write(const void* buffer, std::size_t count) {
    if (m_fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            m_lastError = errno;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool CStoReader::Truncate(std::uint64_t size) {
    if (m_fd < 0 || ::ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
        // errno is used only when ftruncate was actually called; a closed reader reports EBADF.
        m_lastError = m_fd < 0 ? EBADF : errno;
        return false;
    }
    return true;
}

bool CStoReader::Sync() {
    if (m_fd < 0 || ::fsync(m_fd) != 0) {
        m_lastError = m_fd < 0 ? EBADF : errno;
        return false;
    }
    return true;
}

void CStoReader::Close() {
    if (m_fd >= 0) ::close(m_fd);
    // Reset even when already closed, so Close can be called repeatedly, as the destructor does.
    m_fd = -1;
    m_path.clear();
}

bool CStoReader::IsBlockDevice() const {
    struct stat st {};
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISBLK(st.st_mode);
}

std::uint64_t CStoReader::DiskSize() const {
    if (m_fd < 0) return 0;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return 0;
    if (S_ISBLK(st.st_mode)) {
        std::uint64_t size = 0;
        // For a block device st_size is not the capacity, so the kernel is asked for the size in
        // bytes.
        return ::ioctl(m_fd, BLKGETSIZE64, &size) == 0 ? size : 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

void AlignedBuffer::Free::operator()(std::uint8_t* p) const {
    std::free(p);
}

bool AlignedBuffer::Resize(std::size_t size) {
    if (size != m_size || !m_data) {
        m_data.reset();
        m_size = 0;
        if (size == 0) return true;
        // Rounded up to a whole page: a request for 5000 bytes allocates 8192, while size() still
        // reports 5000.
        const std::size_t rounded = (size + kPageSize - 1) / kPageSize * kPageSize;
        void* p = nullptr;
        if (::posix_memalign(&p, kPageSize, rounded) != 0) return false;
        m_data.reset(static_cast<std::uint8_t*>(p));
        m_size = size;
        // Only the requested bytes are zeroed; the rounded tail beyond m_size is not.
        std::memset(m_data.get(), 0, m_size);
    }
    return true;
}

}  // namespace vembra
