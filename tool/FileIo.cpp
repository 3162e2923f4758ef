/*
 * Reads whole files or standard input, and writes output so that a regular file is replaced in one
 * step by a rename. A write picks a temporary name beside the target, registers it, fills and
 * syncs the file, then renames it. The registrations live in a fixed table shared by all writes
 * and by the signal handler, which unlinks whatever is still registered.
 * RemoveTemporaryFilesOnSignals has to be called before that cleanup takes effect.
 */
#include "FileIo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Failure.h"
#include "files/WholeFiles.h"

namespace PvrTool {

namespace {

std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Names of the temporary files being written, for the signal handler: it may
// only read plain memory and call unlink, so each name sits in a fixed slot
// that is published and withdrawn through an atomic flag.
struct TemporarySlot {
    // Reserves the slot for one write, from before `path` is filled until after it is disarmed.
    std::atomic<bool> taken{false};
    // Set only while `path` holds a complete name, so the handler tests this flag and not `taken`.
    std::atomic<bool> armed{false};
    char path[4096];
};

TemporarySlot temporarySlots[256];

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flags");

// Keeps one temporary name in the table for the lifetime of the object, so leaving a write by
// return or by exception withdraws it.
class TemporaryRegistration {
public:
    // An empty path registers nothing.
    explicit TemporaryRegistration(const std::string& path)
    {
        if (path.empty() || path.size() >= sizeof(TemporarySlot::path)) return;
        for (TemporarySlot& slot : temporarySlots) {
            bool expected = false;
            // The exchange lets one thread win a free slot; the others move on to the next.
            if (slot.taken.compare_exchange_strong(expected, true)) {
                std::memcpy(slot.path, path.c_str(), path.size() + 1);
                // Armed after the copy, so that the handler cannot unlink a half-written name.
                slot.armed.store(true);
                this->slot = &slot;
                return;
            }
        }
        // All slots busy: the write still works, an interrupt may leave the temporary file.
    }

    ~TemporaryRegistration()
    {
        if (slot == nullptr) return;
        // Disarmed before the slot is given up. The other way round, another write could claim and
        // arm the slot in between, and this store would then hide its file from the handler.
        slot->armed.store(false);
        slot->taken.store(false);
    }

    TemporaryRegistration(const TemporaryRegistration&) = delete;
    TemporaryRegistration& operator=(const TemporaryRegistration&) = delete;

private:
    TemporarySlot* slot = nullptr;
};

extern "C" void RemoveTemporariesAndDie(int signalNumber)
{
    for (TemporarySlot& slot : temporarySlots) {
        if (slot.armed.load()) unlink(slot.path);
    }
    // With the default action restored, the raised signal ends the process, and the parent sees a
    // death by that signal and not a normal exit.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

std::string TemporaryNameBeside(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path target(path);
    // The process id keeps two running processes apart and the counter keeps writes within one
    // apart: out/a.png may become out/.a.png.tmp-123-0. Staying in the target's directory keeps
    // the later rename within one file system.
    std::filesystem::path name = "." + target.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" +
                                 std::to_string(counter.fetch_add(1));
    return (target.parent_path() / name).string();
}

bool WriteAll(int fd, const unsigned char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            // Interrupted before a byte was written: the same call is repeated.
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part of the bytes, as pipes often do; the loop goes on with the
        // rest.
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::vector<unsigned char> ReadStandardInput()
{
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count == 0) return bytes;
        if (count < 0) {
            if (errno == EINTR) continue;
            throw Failure(DisplayName(STANDARD_STREAM, false), "cannot read: " + ErrnoText(errno));
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
}

}  // namespace

bool IsStandardStream(const std::string& path) { return path == STANDARD_STREAM; }

std::string DisplayName(const std::string& path, bool writing)
{
    if (!IsStandardStream(path)) return path;
    return writing ? "standard output" : "standard input";
}

std::vector<unsigned char> ReadWholeFile(const std::string& path)
{
    if (IsStandardStream(path)) return ReadStandardInput();
    std::vector<unsigned char> bytes;
    std::string reason;
    if (!Files::ReadWholeFile(path.c_str(), bytes, reason)) throw Failure(path, reason);
    return bytes;
}

void WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes)
{
    if (IsStandardStream(path)) {
        if (!WriteAll(STDOUT_FILENO, bytes.data(), bytes.size())) {
            throw Failure(DisplayName(path, true), "cannot write: " + ErrnoText(errno));
        }
        return;
    }
    // A link is followed: the file it names is replaced, the link stays.
    std::string target = path;
    std::error_code linkError;
    if (std::filesystem::is_symlink(path, linkError)) {
        const std::filesystem::path resolved = std::filesystem::canonical(path, linkError);
        if (!linkError) target = resolved.string();
    }
    // A device or pipe (/dev/null, /dev/stdout) cannot be replaced, only written to.
    struct stat status;
    // A path that does not exist fails stat and takes the temporary route. So does a directory,
    // where the rename then reports the error.
    const bool inPlace = stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);

    const std::string temporary = inPlace ? target : TemporaryNameBeside(target);
    // Registered before the file is created, so a signal right after open still finds the name.
    TemporaryRegistration registration(inPlace ? std::string() : temporary);
    // O_EXCL refuses a name that already exists rather than overwriting that file; the umask
    // narrows the 0666.
    const int fd = inPlace ? open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)
                           : open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw Failure(path, "cannot create file: " + ErrnoText(errno));

    // Synced before the rename, so that the final name does not come to stand for data not yet on
    // disk. Pipes and many devices reject fsync, so it is skipped for them.
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && (inPlace || fsync(fd) == 0);
    // Saved at once, since close and unlink below may change errno.
    int error = errno;
    // close can report a write error that was held back; an earlier error is kept in preference to
    // it.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && !inPlace && rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        if (!inPlace) unlink(temporary.c_str());
        throw Failure(path, "cannot write file: " + ErrnoText(error));
    }
}

void RemoveTemporaryFilesOnSignals()
{
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = RemoveTemporariesAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

std::string LowercaseExtension(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    // tolower is undefined for negative values other than EOF, which a plain char above 127 may
    // be, hence the cast through unsigned char.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    if (IsStandardStream(a) || IsStandardStream(b)) return false;
    std::error_code error;
    // This overload reports trouble through `error` and returns false, so a missing file counts as
    // not the same.
    return std::filesystem::equivalent(a, b, error);
}

}  // namespace PvrTool
