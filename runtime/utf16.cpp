/*
 * Decodes the first line of a UTF-16 file into UTF-8 held in memory of its own. Both readers first
 * gather the bytes up to the end of the input, then pass them without the mark to the one decoder,
 * which stops at the line's end or at the first fault. The named-file reader drops the mark
 * itself, while the descriptor reader expects it already consumed. Running out of memory becomes a
 * failed status in both.
 */
#include "runtime/utf16.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "runtime/codepage.h"
#include "runtime/file_access.h"
#include "runtime/messages.h"

namespace runtime {

using namespace file_access;

Result<std::string> Utf16LineToUtf8(std::string_view bytes, bool bigEndian) {
    const auto unit = [&](size_t at) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
        return bigEndian ? char32_t{a} << 8 | b : char32_t{b} << 8 | a;
    };
    // Offsets in messages count from the start of the file, mark included.
    const auto fault = [](const std::string& what, size_t at) {
        return Status::Fail("Le fichier UTF-16 n'est pas du texte UTF-16 : " + what + " à l'octet " +
                            std::to_string(at + 2));
    };
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); i += 2) {
        // Tested before `unit(i)`, which reads two bytes and would run past the end here.
        if (i + 1 == bytes.size()) return fault("un octet seul", i);
        char32_t cp = unit(i);
        // Leaving here means that nothing after the line's end is checked, so a fault there goes
        // unreported.
        if (cp == 0x0D || cp == 0x1A) break;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fault("une seconde moitié de paire de substitution seule", i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A missing second half becomes 0, which the range test below refuses.
            const char32_t low = i + 3 < bytes.size() ? unit(i + 2) : 0;
            if (low < 0xDC00 || low > 0xDFFF) return fault("une première moitié de paire de substitution seule", i);
            // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

namespace {

// Appends what is left to read of `fd`, to its end.
Status AppendToEnd(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR || WaitedForDescriptor(fd, false)) continue;
            return ErrnoFailure(errno);
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

Result<LineBytes> Decoded(std::string_view afterMark, bool bigEndian) {
    auto text = Utf16LineToUtf8(afterMark, bigEndian);
    if (!text) return text.status();
    // The string reaches its final place on the heap before `data()` is taken, since moving a
    // short string afterwards could leave that pointer dangling.
    auto owned = std::make_shared<std::string>(std::move(text).value());
    return LineBytes{owned, owned->data(), owned->size()};
}

}  // namespace

Result<LineBytes> ReadUtf16FirstLineFrom(int fd, bool bigEndian) try {
    std::string rest;
    RUNTIME_TRY(AppendToEnd(fd, rest));
    return Decoded(rest, bigEndian);
} catch (const std::bad_alloc&) {
    return Status::Fail(OutOfMemoryMessage());
}

Result<LineBytes> ReadUtf16FirstLine(const std::string& path, bool bigEndian) try {
    if (path.empty()) return IoFailure(kPathNotFound);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return ErrnoFailure(errno);
    RUNTIME_TRY(Lock(fd.get(), LOCK_SH));
    std::string whole;
    RUNTIME_TRY(AppendToEnd(fd.get(), whole));
    if (const int err = fd.reset()) return ErrnoFailure(err);
    // `substr` throws when its start is past the end, so a file under two bytes gives an empty
    // line instead.
    return Decoded(std::string_view(whole).substr(std::min<size_t>(2, whole.size())), bigEndian);
} catch (const std::bad_alloc&) {
    return Status::Fail(OutOfMemoryMessage());
}

}  // namespace runtime
