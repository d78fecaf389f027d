// The text files the variables file lives in. Failures carry the message of a
// Windows-style error code (see IoMessage), mapped from POSIX errors as a
// Windows user would see them.
//
// Sharing: a file being read may be read by others but not written; a file
// being written may be read by others. Running editors see each other through
// advisory locks (flock): a reader takes a shared lock, a writer an exclusive
// one, and a lock that cannot be had is error 32.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/status.h"
#include "runtime/text_sink.h"

namespace runtime {

// Reads the first line of an existing file: its bytes up to, not including,
// the first CR (0x0D) or 0x1A, or to the end of the file. LF is an ordinary
// byte. No length limit; a line the memory cannot hold fails with "Mémoire
// insuffisante". A FIFO, a pipe or a character device is read as a pipe: the
// read waits for its writer and its data, up to the end or the first CR or
// 0x1A.
Result<std::string> ReadFirstLine(const std::string& path);
// The same from a descriptor already open (standard input), from its current
// position; the descriptor stays open.
Result<std::string> ReadFirstLineFrom(int fd);

// The first line in memory of its own, which a reader may decode in place
// and keep: `owner` holds the bytes at `data`.
struct LineBytes {
    std::shared_ptr<void> owner;
    char* data = nullptr;
    size_t size = 0;
};
// ReadFirstLine, the same line with the same failures; a large regular file
// is read by several threads at once, each its part of the file.
Result<LineBytes> ReadFirstLineBytes(const std::string& path);
// Reads the first `size` bytes of the regular file `fd` into `into`, in
// parts at once on the process's threads; `done(begin, end)`, when given,
// runs on a part's thread as soon as bytes [begin, end) are in. False when a
// part could not be read whole or the file holds more than `size` bytes (it
// changed meanwhile), with a failed read's errno in `err`, else 0.
bool ReadInParts(int fd, size_t size, char* into, int& err,
                 const std::function<void(size_t begin, size_t end)>& done = {});

// Writes `text` as the whole content of the file, with no line terminator.
// A regular file (or a new one) is replaced atomically: the text goes to a
// temporary file in the same folder, which is flushed to disk and then takes
// the target's name; the old file's permission bits (and, for root, its owner)
// are kept, a new file follows the umask, and a symbolic link stays while
// what it points to is replaced. A link is followed only where a kernel that
// protects links would let this user follow it: in a sticky folder every
// user may write to, only a link of the user's own or of the folder's owner;
// any other fails with "Accès au fichier refusé" before anything is written.
// In a sticky folder others may write to, a file that is neither the user's
// nor the folder owner's is neither written into nor replaced, by root
// neither (see save_names.h, MayWriteInto): SharedFolderWriteMessage for a
// FIFO, a socket or a device, SharedFolderMessage for a regular file; each
// file the save opens is checked again once open.
// The temporary file has no name until it is complete (O_TMPFILE), so a
// killed save leaves nothing behind, but for the two calls that take an old
// file's place through a hidden name (see save_names.h), random and made
// exclusively and recorded on the old file meanwhile, which the next save of
// the file looks up and removes when it is the user's; on file systems
// without unnamed files the temporary file has such a name from the start.
// Anything else (a device, a pipe) is written in place; a pipe whose reader
// has gone fails with EPIPE ("Erreur E/S 109"), without SIGPIPE. On failure
// the old file is intact and no temporary file is left.
Status WriteTextFile(const std::string& path, std::string_view text);
// The same for a text made as it is written: `write` hands it to the sink
// piece by piece, and each piece goes to the file at once, so that no more
// than a piece is ever in memory. A failure of `write` abandons the save as
// a failed write would.
using TextWriter = std::function<Status(const TextSink& sink)>;
Status WriteTextFileFrom(const std::string& path, const TextWriter& write);

// A save begun before its text is made, so that the room of its temporary
// file is reserved while the caller still reads its input: while the object
// lives, the next WriteTextFileFrom of the same `path` in this process takes
// over the temporary file it made. On a thread of its own it reaches the
// path and, for a new file or a regular one the user may replace, opens an
// unnamed temporary file in its folder and reserves in it room for the old
// file's size (`sizeHint` bytes for a new or empty one), a few megabytes at
// a time, until the save hands its first piece of text. It locks nothing,
// names nothing and fails in nothing: the save walks the path, checks, locks
// and fails exactly as it would without it, takes the temporary file only
// when it is in the folder it reaches, writes over the room, and gives back
// what its text does not take, so that the file holds exactly the text; a
// reservation the disk refuses is given up, and the text written as it
// would be. Nothing is begun for a hint below 8 MiB or on one processor
// (see WorkersFor), where a thread would only cost. One is begun at a time.
// Destroyed untaken, it leaves nothing.
class SaveAhead {
public:
    SaveAhead(const std::string& path, size_t sizeHint);
    ~SaveAhead();
    SaveAhead(const SaveAhead&) = delete;
    SaveAhead& operator=(const SaveAhead&) = delete;

    struct Room;

private:
    std::weak_ptr<Room> room_;  // until a save takes it
};

// Waits until the last descriptors of the files saves have replaced are
// closed: a save leaves that close, which may take the kernel a while, to a
// thread of its own. For whoever counts the descriptors the process holds.
void WaitForReplacedFilesClosed();

// After a read or a write on `fd` failed with EAGAIN (a descriptor its owner
// left in non-blocking mode, such as standard input or output): waits until
// `fd` is ready for output (or input) and returns true. Any other failure
// returns false at once.
bool WaitedForDescriptor(int fd, bool output);

// The Windows-style error code nearest to a POSIX errno value (ENOENT is 2,
// "file not found"; the callers above make it 3 when the folder is missing).
int WindowsErrorCode(int posix_errno);

}  // namespace runtime
