// The save: a regular file is replaced whole by a new one, a device or a
// pipe is written in place. Every name is looked up from a descriptor of the
// folder reached so far, so that nobody can change where the save writes
// between the walk that checks a path's links and the calls that write; and
// every file the save opens is checked again once open, so that nothing
// swapped in at its name meanwhile receives anything.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/file_access.h"
#include "runtime/messages.h"
#include "runtime/parallel.h"
#include "runtime/save_names.h"
#include "runtime/text_file.h"

namespace runtime {

using namespace file_access;

// What a save begun ahead made (see SaveAhead): the thread that reserves,
// and the temporary file until a save takes it.
struct SaveAhead::Room {
    Room(std::string to, size_t size) : path(std::move(to)), hint(size) {}
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;
    ~Room() { End(); }

    // The thread's work: reaches the path, makes the temporary file and
    // reserves its room a part at a time until told to stop.
    void Reserve();
    // Stops the reservation at the end of its current part and waits for
    // the thread. Called by whoever owns the room, never at once by two.
    void End() {
        stop.store(true, std::memory_order_relaxed);
        if (thread.joinable()) thread.join();
    }

    const std::string path;
    const size_t hint;
    std::mutex mutex;
    std::condition_variable settled;
    bool ready = false;  // the temporary file is made, or will not be
    Fd file;             // until a save takes it
    dev_t device = 0;    // the folder it is in
    ino_t folder = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
};

namespace {

// A part of the room reserved at a time: about a millisecond's work, the
// most the save waits for when its text comes.
constexpr off_t kReservedPart = off_t{4} << 20;

constexpr int kMaxLinks = 40;  // as the kernel, before ELOOP
// Tries at a hidden name nobody has: a random name is taken only by chance.
constexpr int kNameTries = 64;

Status WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrnoFailure(errno);
        }
        if (n == 0) return ErrnoFailure(ENOSPC);
        text.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// Writes what `write` hands on, piece by piece as it makes them: the first
// failed write stops it and is the result. Each 8 MiB written are handed to
// the disk at once, without waiting, so that the flush that ends a save
// waits for the last ones only; where that cannot be, nothing changes.
// `reserved`: the file is a save begun ahead's, whose room is reserved up
// to its first piece and given back beyond its last, so that the file is
// the text's size.
Status WriteFrom(int fd, const TextWriter& write, SaveAhead::Room* reserved) {
    Status failed;
    off_t written = 0;
    off_t handed = 0;
    bool reserving = reserved != nullptr;
    const Status made = write([&](std::string_view piece) {
        if (reserving) {
            reserved->End();
            reserving = false;
        }
        failed = WriteAll(fd, piece);
        written += static_cast<off_t>(piece.size());
#if defined(SYNC_FILE_RANGE_WRITE)
        if (failed.ok() && written - handed >= (off_t{8} << 20)) {
            (void)::sync_file_range(fd, handed, written - handed, SYNC_FILE_RANGE_WRITE);
            handed = written;
        }
#endif
        return failed.ok();
    });
    if (!failed.ok()) return failed;
    if (!made.ok()) return made;
    if (reserved) {
        reserved->End();
        if (::ftruncate(fd, written) != 0) return ErrnoFailure(errno);
    }
    return {};
}

// A pipe whose reader has gone raises SIGPIPE, which would end the whole
// program: while `write` runs the signal is held back, and one it raised is
// taken off again, so that the write fails with EPIPE like any other error.
template <class Write>
Status WithoutSigpipe(Write write) {
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (::pthread_sigmask(SIG_BLOCK, &pipe, &previous) != 0) return write();
    sigset_t pending;
    sigemptyset(&pending);
    const bool wasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    Status written = write();
    if (!wasPending) {
        const timespec now{0, 0};
        (void)::sigtimedwait(&pipe, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

// fsync, where the file supports it.
Status Flush(int fd) {
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
        return ErrnoFailure(errno);
    }
    return {};
}

std::uint64_t RandomNumber() {
    std::uint64_t number = 0;
    if (::getrandom(&number, sizeof number, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof number)) return number;
    // No entropy to be had yet (early at boot): still a name no one can
    // compute ahead, and another on every try.
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t mix = now ^ (static_cast<std::uint64_t>(::getpid()) << 40) ^ (counter++ * 0x9E3779B97F4A7C15ull);
    mix ^= mix >> 31;
    return mix * 0xBF58476D1CE4E5B9ull;
}

// Where a path leads: a descriptor of the folder the walk reached, which
// stays that folder whatever happens to its names meanwhile, and the name in
// it.
struct Place {
    Fd folder;  // O_PATH
    std::string name;
    bool exists = false;
    struct stat st {};  // of the name itself, when it exists
    // A link of the kernel's own (/proc/self/fd/1 to "pipe:[…]") whose
    // text is no path: what it leads to is opened through the kernel.
    bool kernelLink = false;
};

Result<Fd> OpenFolder(int at, const char* name) {
    Fd fd(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return ErrnoFailure(errno == ENOENT ? ENOTDIR : errno);
    return fd;
}

bool OnProc(int folder) {
    struct statfs fs {};
    return ::fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The text of a link. The size a link reports may be short of its text (the
// kernel's own links in /proc report 64 bytes), so a text that fills the
// room is read again with more.
Result<std::string> ReadLink(int folder, const std::string& name, const struct stat& st) {
    std::string text(std::max<size_t>(static_cast<size_t>(st.st_size), 255) + 1, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name.c_str(), text.data(), text.size());
        if (n < 0) return ErrnoFailure(errno);
        if (static_cast<size_t>(n) < text.size()) {
            text.resize(static_cast<size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// Walks `path` one name at a time, following a link only where a kernel that
// protects links lets this user follow it: a link someone else planted in a
// shared folder such as /tmp is refused, whatever the machine's setting.
Result<Place> Reach(const std::string& path) {
    save_names::Walk walk = save_names::WalkOf(path);
    auto start = OpenFolder(AT_FDCWD, walk.fromRoot ? "/" : ".");
    if (!start) return start.status();
    Fd folder = std::move(start).value();
    walk.fromRoot = false;
    int links = 0;
    while (!walk.names.empty()) {
        const std::string name = std::move(walk.names.front());
        walk.names.pop_front();
        const bool last = walk.names.empty();
        if (name == ".") {
            if (last) return IoFailure(kAccessDenied);  // a folder is no file to write
            continue;
        }
        struct stat st {};
        if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last) return Place{std::move(folder), name};
            return ErrnoFailure(errno == ENOENT ? ENOTDIR : errno);
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) return ErrnoFailure(ELOOP);
            struct stat where {};
            if (::fstat(folder.get(), &where) != 0) return ErrnoFailure(errno);
            if (!save_names::MayFollowLink({st.st_uid, where.st_uid, where.st_mode}, ::geteuid())) {
                return IoFailure(kAccessDenied);
            }
            auto read = ReadLink(folder.get(), name, st);
            if (!read) return read.status();
            const std::string& text = read.value();
            if (last && !text.starts_with("/") && OnProc(folder.get())) {
                Place place{std::move(folder), name, true, st};
                place.kernelLink = true;
                return place;
            }
            save_names::FollowLink(walk, text);
            if (walk.fromRoot) {
                auto root = OpenFolder(AT_FDCWD, "/");
                if (!root) return root.status();
                folder = std::move(root).value();
                walk.fromRoot = false;
            }
            continue;
        }
        if (last) return Place{std::move(folder), name, true, st};
        if (!S_ISDIR(st.st_mode)) return ErrnoFailure(ENOTDIR);
        auto next = OpenFolder(folder.get(), name.c_str());
        if (!next) return next.status();
        folder = std::move(next).value();
    }
    return IoFailure(kPathNotFound);
}

save_names::EntryPlace PlaceOf(const struct stat& file, const struct stat& folder) {
    return {file.st_uid, folder.st_uid, folder.st_mode};
}

// A device or a pipe. `follow`: the name is a link of the kernel's own. In a
// shared sticky folder someone else's FIFO, socket or device is refused
// before it is opened, and what the open reached is checked again: a FIFO's
// reader gets nothing from a save that does not write into it.
Status WriteInPlace(const Place& place, bool follow, const TextWriter& write) {
    struct stat folder {};
    if (::fstat(place.folder.get(), &folder) != 0) return ErrnoFailure(errno);
    const uid_t user = ::geteuid();
    if (!follow && !save_names::MayWriteInto(PlaceOf(place.st, folder), user)) {
        return Status::Fail(SharedFolderWriteMessage());
    }
    // Not blocking on a pipe nobody reads. O_TRUNC, which a device or a pipe
    // ignores, would empty a regular file swapped in at the name.
    Fd fd(::openat(place.folder.get(), place.name.c_str(),
                   O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW)));
    if (!fd) return ErrnoFailure(errno);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return ErrnoFailure(errno);
    if (!save_names::MayWriteInto(PlaceOf(opened, folder), user)) return Status::Fail(SharedFolderWriteMessage());
    if (S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode)) return IoFailure(kSharingViolation);  // changed meanwhile
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    RUNTIME_TRY(Lock(fd.get(), LOCK_EX));
    RUNTIME_TRY(WithoutSigpipe([&] { return WriteFrom(fd.get(), write, nullptr); }));
    RUNTIME_TRY(Flush(fd.get()));
    if (const int err = fd.reset()) return ErrnoFailure(err);
    return {};
}

// The folder as a save that replaces a file sees it.
struct Folder {
    int fd;  // O_PATH
    struct stat st;
};

// The file a save replaces: what it is, and a descriptor open for writing,
// which holds the lock other instances look for and, where the file system
// keeps extended attributes, the record of the hidden name the save gives
// its new file.
struct OldFile {
    struct stat st;
    int fd;
};

// The words of a failure to create a file in the folder: one that has gone
// is an incorrect name, and one where the old file may be written but no
// new one created says so.
Status CreateFailure(int err, const OldFile* old) {
    if (err == ENOENT) return IoFailure(kPathNotFound);
    if (err == EACCES && old) return Status::Fail(FolderClosedMessage());
    return ErrnoFailure(err);
}

// A failure of the rename that replaces the old file: a sticky folder lets
// only the file's owner, or its own, replace it.
Status RenameFailure(int err, const Folder& folder) {
    if ((err == EPERM || err == EACCES) && (folder.st.st_mode & S_ISVTX)) return Status::Fail(SharedFolderMessage());
    return ErrnoFailure(err);
}

// The new file's content and attributes, before it takes the target's name:
// the old file's permission bits and, where the user may give it, its owner.
Status FillTemporary(int fd, const OldFile* old, const TextWriter& write, SaveAhead::Room* reserved = nullptr) {
    if (old) {
        if (::fchmod(fd, old->st.st_mode & 07777) != 0) return ErrnoFailure(errno);
        if (old->st.st_uid != ::geteuid() || old->st.st_gid != ::getegid()) {
            // Only a privileged user can give the file back to its owner;
            // anyone else writes it as their own, as a plain save would.
            (void)::fchown(fd, old->st.st_uid, old->st.st_gid);
        }
    }
    RUNTIME_TRY(WriteFrom(fd, write, reserved));
    return Flush(fd);
}

// The rename, and a link made in the folder, must reach the disk too.
void FlushFolder(const Folder& folder) {
    Fd dir(::openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) (void)Flush(dir.get());
}

// The hidden name a save gives its new file is written on the old file
// before the name is made, and taken off again once the save is over: a
// save killed in between leaves it there, and the next save of the file
// finds its leftover at once, whatever other names the folder holds. Only
// those who may write the file can change the record, and the name it holds
// is removed only when it is one of the file's hidden names and a leftover.
constexpr char kHiddenNameRecord[] = "user.ondrelle.hidden-name";

// Records `hidden` on the old file. A full disk fails the save, as it would
// fail it a moment later; any other refusal leaves the save without a
// record, so that what it leaves if killed at its rename stays, rather than
// refusing a save that may be made. A file system without extended
// attributes keeps none, and the next save looks for leftovers in the whole
// folder.
Status RecordHiddenName(const OldFile* old, const std::string& hidden) {
    if (!old) return {};
    if (::fsetxattr(old->fd, kHiddenNameRecord, hidden.data(), hidden.size(), 0) == 0) return {};
    if (errno == ENOSPC || errno == EDQUOT) return ErrnoFailure(errno);
    return {};
}

// Takes the record off the old file where its inode outlives the save: its
// other hard links, or a failed save.
void ForgetHiddenName(const OldFile* old, bool replaced) {
    if (old && (!replaced || old->st.st_nlink > 1)) (void)::fremovexattr(old->fd, kHiddenNameRecord);
}

// Removes `entry` when it is what a killed save left: the user's own
// regular file with no other name. Anyone else's file, folder or link is
// left as it is.
void RemoveIfLeftover(const Folder& folder, const char* entry) {
    struct stat st {};
    if (::fstatat(folder.fd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1) (void)::unlinkat(folder.fd, entry, 0);
}

// Removes what saves of `name` killed before their rename left in the
// folder: the hidden name recorded on the old file, or, where no record can
// be read (a file system without extended attributes, a file the user may
// write but not read), every hidden name of the file in the folder.
// Called with the old file's lock held, which keeps every other save of it
// away.
void RemoveLeftovers(const Folder& folder, const std::string& name, const OldFile& old) {
    char recorded[256];
    const ssize_t size = ::fgetxattr(old.fd, kHiddenNameRecord, recorded, sizeof recorded);
    if (size >= 0) {
        const std::string hidden(recorded, static_cast<size_t>(size));
        if (save_names::IsHiddenNameOf(hidden, name)) RemoveIfLeftover(folder, hidden.c_str());
        return;
    }
    // No record, or one no save made: no leftover.
    if (errno != ENOTSUP && errno != EACCES && errno != EPERM) return;
    const int fd = ::openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // a folder that may not be listed keeps them
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (save_names::IsHiddenNameOf(entry->d_name, name)) RemoveIfLeftover(folder, entry->d_name);
    }
    ::closedir(listing);
}

// Where a kernel cannot link an unnamed file: no /proc, and no privilege for
// AT_EMPTY_PATH.
constexpr int kCannotLink = -1;

// Gives the unnamed file `fd` the name `name` in the folder: 0, an errno
// value, or kCannotLink.
int Link(int fd, const Folder& folder, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder.fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int err = errno;
    if (err != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return err;
    if (::linkat(fd, "", folder.fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno == EPERM || errno == ENOENT ? kCannotLink : errno;
}

// A new file's name that another file took since the walk: a regular file
// the rules let the user replace is replaced, as an old file would be;
// anything else is left as it is and the save refused.
Status TakenMeanwhile(const Folder& folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return ErrnoFailure(EEXIST);
    if (!S_ISREG(st.st_mode)) return ErrnoFailure(EEXIST);
    if (!save_names::MayReplace(PlaceOf(st, folder.st), ::geteuid())) return Status::Fail(SharedFolderMessage());
    return {};
}

#if defined(O_TMPFILE)
// A new file with no name in `folder`, or -1 with errno.
int OpenUnnamedFile(int folder) { return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666); }

// The temporary file the save begun ahead made, when it is in `folder`;
// its room may still be being reserved, up to Room::End.
Fd TakeTemporary(SaveAhead::Room& room, const struct stat& folder) {
    std::unique_lock<std::mutex> lock(room.mutex);
    room.settled.wait(lock, [&] { return room.ready; });
    if (!room.file || room.device != folder.st_dev || room.folder != folder.st_ino) return Fd();
    return std::move(room.file);
}

// Ends the reservation in a temporary file taken from a save begun ahead
// before the file may be closed, whose number the reserving thread uses.
struct ReservationEnd {
    SaveAhead::Room* room;
    explicit ReservationEnd(SaveAhead::Room* reserving) : room(reserving) {}
    ReservationEnd(const ReservationEnd&) = delete;
    ReservationEnd& operator=(const ReservationEnd&) = delete;
    ~ReservationEnd() {
        if (room) room->End();
    }
};
#endif

// The text goes into a file with no name (O_TMPFILE), which is named only once
// it is complete and flushed: a save killed before that leaves nothing in the
// folder. Returns false, having changed nothing, where the folder's file
// system has no unnamed files. `begun`: a save begun ahead of this one,
// whose temporary file is taken when it is in the folder.
Result<bool> ReplaceThroughUnnamedFile(const Folder& folder, const std::string& name, const OldFile* old,
                                       const TextWriter& write, SaveAhead::Room* begun) {
#if defined(O_TMPFILE)
    Fd fd = begun ? TakeTemporary(*begun, folder.st) : Fd();
    SaveAhead::Room* const reserved = fd ? begun : nullptr;
    const ReservationEnd ends{reserved};  // after `fd`, so ended before it closes
    if (!fd) fd = Fd(OpenUnnamedFile(folder.fd));
    if (!fd) {
        // EISDIR: a kernel that does not know the flag; EOPNOTSUPP: a file
        // system that does not offer it.
        if (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL) return false;
        return CreateFailure(errno, old);
    }
    RUNTIME_TRY(FillTemporary(fd.get(), old, write, reserved));
    // A new file is linked under its own name at once. No system call links
    // over an existing name, so an old file is replaced by a rename from a
    // hidden name, which lives only between the two calls.
    int err = old ? EEXIST : Link(fd.get(), folder, name);
    if (err == EEXIST) {
        if (!old) RUNTIME_TRY(TakenMeanwhile(folder, name));
        std::string hidden;
        for (int attempt = 0; attempt < kNameTries && err == EEXIST; ++attempt) {
            hidden = save_names::HiddenName(name, RandomNumber());
            const Status recorded = RecordHiddenName(old, hidden);
            if (!recorded.ok()) {
                ForgetHiddenName(old, false);
                return recorded;
            }
            err = Link(fd.get(), folder, hidden);
        }
        if (err == 0 && ::renameat(folder.fd, hidden.c_str(), folder.fd, name.c_str()) != 0) {
            err = errno;
            ::unlinkat(folder.fd, hidden.c_str(), 0);
            ForgetHiddenName(old, false);
            return RenameFailure(err, folder);
        }
        ForgetHiddenName(old, err == 0);
    }
    if (err == kCannotLink) return false;
    if (err != 0) return CreateFailure(err, old);
    if (const int closed = fd.reset()) return ErrnoFailure(closed);
    FlushFolder(folder);
    return true;
#else
    (void)folder, (void)name, (void)old, (void)write, (void)begun;
    return false;
#endif
}

// Where unnamed files are not available: a file under a hidden name from the
// start, removed when the save fails. Only a save killed before its rename
// leaves it behind.
Status ReplaceThroughNamedFile(const Folder& folder, const std::string& name, const OldFile* old,
                               const TextWriter& write) {
    std::string hidden;
    Fd fd;
    for (int attempt = 0; attempt < kNameTries && !fd; ++attempt) {
        hidden = save_names::HiddenName(name, RandomNumber());
        const Status recorded = RecordHiddenName(old, hidden);
        if (!recorded.ok()) {
            ForgetHiddenName(old, false);
            return recorded;
        }
        fd = Fd(
            ::openat(folder.fd, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
        if (!fd && errno != EEXIST) {
            const int err = errno;
            ForgetHiddenName(old, false);
            return CreateFailure(err, old);
        }
    }
    if (!fd) {
        ForgetHiddenName(old, false);
        return ErrnoFailure(EEXIST);
    }

    auto finish = [&]() -> Status {
        RUNTIME_TRY(FillTemporary(fd.get(), old, write));
        if (const int err = fd.reset()) return ErrnoFailure(err);
        if (::renameat(folder.fd, hidden.c_str(), folder.fd, name.c_str()) != 0) return RenameFailure(errno, folder);
        return {};
    };
    Status written = finish();
    if (!written.ok()) {
        fd.reset();
        ::unlinkat(folder.fd, hidden.c_str(), 0);
        ForgetHiddenName(old, false);
        return written;
    }
    ForgetHiddenName(old, true);
    FlushFolder(folder);
    return {};
}

// The replaced files whose last descriptor a thread of its own still closes.
// Never destroyed: such a thread may outlive the program's static objects.
struct Releases {
    std::mutex mutex;
    std::condition_variable done;
    size_t pending = 0;
};
Releases& PendingReleases() {
    static Releases* releases = new Releases;
    return *releases;
}

void Released() {
    Releases& releases = PendingReleases();
    const std::lock_guard<std::mutex> lock(releases.mutex);
    if (--releases.pending == 0) releases.done.notify_all();
}

// Closes the last descriptor of a file that has lost its name. The kernel
// frees the file's pages and blocks in that close, tens of milliseconds for
// a large file: it is done on a thread of its own, which the save does not
// wait for. Nothing is written through the descriptor, so its close has no
// failure to report; a program that ends first has the kernel close it at
// its exit.
void ReleaseReplaced(Fd replaced) {
    if (!replaced) return;
    const int fd = replaced.get();
    {
        Releases& releases = PendingReleases();
        const std::lock_guard<std::mutex> lock(releases.mutex);
        ++releases.pending;
    }
    try {
        std::thread([fd] {
            ::close(fd);
            Released();
        }).detach();
        (void)replaced.release();
    } catch (const std::system_error&) {
        // No thread to be had: closed here, when `replaced` goes.
        Released();
    }
}

Status ReplaceAtomically(const Place& place, const TextWriter& write, SaveAhead::Room* begun) {
    Folder folder{place.folder.get(), {}};
    if (::fstat(folder.fd, &folder.st) != 0) return ErrnoFailure(errno);
    const uid_t user = ::geteuid();
    // A sticky folder lets nobody but its owner and the file's replace the
    // file, and in one others may write to nobody, root included, takes the
    // place of someone else's file: refused before anything is opened.
    if (place.exists && !save_names::MayReplace(PlaceOf(place.st, folder.st), user)) {
        return Status::Fail(SharedFolderMessage());
    }
    // The old file stays untouched until the new one is complete on disk.
    // Opening it for writing checks that we may replace it, and holds the
    // lock other instances look for, up to the rename, after which the name
    // leads to the new file. What the open reached is checked again: a FIFO
    // swapped in meanwhile neither blocks the open nor passes.
    Fd guard;
    OldFile old{};
    if (place.exists) {
        guard = Fd(::openat(folder.fd, place.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!guard) return ErrnoFailure(errno);
        if (::fstat(guard.get(), &old.st) != 0) return ErrnoFailure(errno);
        if (!S_ISREG(old.st.st_mode)) return IoFailure(kSharingViolation);  // changed meanwhile
        if (!save_names::MayReplace(PlaceOf(old.st, folder.st), user)) return Status::Fail(SharedFolderMessage());
        old.fd = guard.get();
        RUNTIME_TRY(Lock(guard.get(), LOCK_EX));
        RemoveLeftovers(folder, place.name, old);
    }
    const OldFile* replacing = place.exists ? &old : nullptr;
    auto unnamed = ReplaceThroughUnnamedFile(folder, place.name, replacing, write, begun);
    if (!unnamed) return unnamed.status();
    Status replaced = unnamed.value() ? Status{} : ReplaceThroughNamedFile(folder, place.name, replacing, write);
    // The guard is the old file's last descriptor once it is replaced.
    if (replaced.ok()) ReleaseReplaced(std::move(guard));
    return replaced;
}

// The save begun ahead that no save has taken yet, which this holds: one at
// a time. Never destroyed, as the releases above.
struct BegunSaves {
    std::mutex mutex;
    std::shared_ptr<SaveAhead::Room> room;
};
BegunSaves& Begun() {
    static BegunSaves* const begun = new BegunSaves;
    return *begun;
}

// The save begun ahead for `path`, which the caller now owns, or none.
std::shared_ptr<SaveAhead::Room> TakeBegun(const std::string& path) {
    BegunSaves& begun = Begun();
    const std::lock_guard<std::mutex> lock(begun.mutex);
    if (!begun.room || begun.room->path != path) return nullptr;
    return std::move(begun.room);
}

}  // namespace

void SaveAhead::Room::Reserve() {
    int fd = -1;
    off_t size = 0;
#if defined(O_TMPFILE)
    try {
        // What the save checks before it makes its temporary file, looked at
        // once here: only a file it could replace gets one.
        auto reached = Reach(path);
        struct stat where {};
        if (reached && !reached.value().kernelLink && ::fstat(reached.value().folder.get(), &where) == 0) {
            const Place& place = reached.value();
            if (!place.exists ||
                (S_ISREG(place.st.st_mode) && save_names::MayReplace(PlaceOf(place.st, where), ::geteuid()))) {
                Fd made(OpenUnnamedFile(place.folder.get()));
                if (made) {
                    fd = made.get();
                    size = place.exists && place.st.st_size > 0
                               ? place.st.st_size
                               : static_cast<off_t>(std::min<size_t>(hint, std::numeric_limits<off_t>::max()));
                    const std::lock_guard<std::mutex> lock(mutex);
                    file = std::move(made);
                    device = where.st_dev;
                    folder = where.st_ino;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // Nothing made: the save makes its own.
    }
#endif
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ready = true;
    }
    settled.notify_all();
    // The file takes the room's size as it is reserved; the save writes over
    // it from its start and cuts it to the text. A part the disk refuses
    // ends the reservation: the text is then written as it would be.
    for (off_t at = 0; fd >= 0 && at < size && !stop.load(std::memory_order_relaxed);) {
        const off_t part = std::min(kReservedPart, size - at);
        if (::fallocate(fd, 0, at, part) != 0) break;
        at += part;
    }
}

SaveAhead::SaveAhead(const std::string& path, size_t sizeHint) {
#if defined(O_TMPFILE)
    if (path.empty() || WorkersFor(sizeHint) < 2) return;
    BegunSaves& begun = Begun();
    const std::lock_guard<std::mutex> lock(begun.mutex);
    if (begun.room) return;
    try {
        auto room = std::make_shared<Room>(path, sizeHint);
        room->thread = std::thread([made = room.get()] { made->Reserve(); });
        room_ = room;
        begun.room = std::move(room);
    } catch (const std::bad_alloc&) {
        // No save begun ahead: the save does all of it, as it would.
    } catch (const std::system_error&) {
    }
#else
    (void)path, (void)sizeHint;
#endif
}

SaveAhead::~SaveAhead() {
    // Untaken, the room is dropped here: its thread ends and what it made is
    // closed. A save that took it drops it as it returns.
    std::shared_ptr<Room> untaken;
    {
        BegunSaves& begun = Begun();
        const std::lock_guard<std::mutex> lock(begun.mutex);
        if (begun.room && begun.room == room_.lock()) {
            untaken = std::move(begun.room);
        }
    }
}

void WaitForReplacedFilesClosed() {
    Releases& releases = PendingReleases();
    std::unique_lock<std::mutex> lock(releases.mutex);
    releases.done.wait(lock, [&] { return releases.pending == 0; });
}

Status WriteTextFile(const std::string& path, std::string_view text) {
    return WriteTextFileFrom(path, [text](const TextSink& sink) {
        sink(text);
        return Status{};
    });
}

Status WriteTextFileFrom(const std::string& path, const TextWriter& write) {
    if (path.empty()) return IoFailure(kPathNotFound);
    // A save of the path begun ahead: its temporary file is taken below, or
    // it is dropped, with all it made, when the save returns.
    const std::shared_ptr<SaveAhead::Room> begun = TakeBegun(path);
    auto reached = Reach(path);
    if (!reached) return reached.status();
    const Place& place = reached.value();
    if (place.kernelLink) return WriteInPlace(place, true, write);
    if (place.exists && S_ISDIR(place.st.st_mode)) return IoFailure(kAccessDenied);
    if (place.exists && !S_ISREG(place.st.st_mode)) return WriteInPlace(place, false, write);
    return ReplaceAtomically(place, write, begun.get());
}

}  // namespace runtime
