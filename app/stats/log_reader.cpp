// Access logs read line by line in constant memory, gzip or plain, from a file or stdin.
#include "app/stats/log_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace xpromo::app {

namespace {

// Splits a stream into lines with one fixed read buffer and a carry string for a line that the
// buffer's end cuts. Open turns the name into a zlib handle; ReadLogLines reads blocks from it,
// looks for line breaks and calls one of the two callbacks per line. The text handed over is a
// view into the buffer or the carry, so a callback must copy what it wants to keep.
constexpr unsigned kReadBytes = 1u << 20;

struct GzCloser {
    void operator()(gzFile f) const { gzclose(f); }
};
using GzHandle = std::unique_ptr<gzFile_s, GzCloser>;

GzHandle Open(const std::string& name) {
    const std::string shown = name == "-" ? "standard input" : "'" + name + "'";
    int fd = -1;
    if (name == "-") {
        // A duplicate, because gzclose closes the descriptor it was given and standard input
        // itself should stay open.
        fd = ::dup(STDIN_FILENO);
    } else {
        // A FIFO waits here for its writer, as with any reader of a pipe.
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0)
        throw std::runtime_error(shown + ": cannot open: " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || (name == "-" && !S_ISDIR(st.st_mode)))) {
        ::close(fd);
        throw std::runtime_error(shown + ": not a file or a pipe");
    }
    // On success the handle owns the descriptor and gzclose closes it; until then each failure has
    // to close it by hand.
    gzFile f = gzdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        throw std::runtime_error(shown + ": cannot read");
    }
    gzbuffer(f, 256 * 1024);
    return GzHandle(f);
}

}  // namespace

void ReadLogLines(const std::string& name, const std::function<void(std::string_view)>& line,
                  const std::function<void()>& overlong) {
    GzHandle file = Open(name);
    std::vector<char> buffer(kReadBytes);
    std::string carry;  // the start of a line the buffer cut; never past the line limit
    bool skipping = false;
    auto emit = [&](std::string_view text) {
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        if (text.size() > kMaxLogLineBytes) {
            overlong();
        } else {
            line(text);
        }
    };
    int n = 0;
    while ((n = gzread(file.get(), buffer.data(), kReadBytes)) > 0) {
        const char* p = buffer.data();
        const char* const end = p + n;
        while (p < end) {
            const auto* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (!nl) {
                if (!skipping) {
                    // The extra byte leaves room for a CR: 65536 bytes plus a CR are kept and pass
                    // once emit drops it, while 65537 bytes without one are refused there.
                    if (carry.size() + static_cast<std::size_t>(end - p) > kMaxLogLineBytes + 1) {
                        // The rest of this line is dropped block by block, and overlong is called
                        // once, when its end is found.
                        skipping = true;
                        carry.clear();
                        carry.shrink_to_fit();
                    } else {
                        carry.append(p, end);
                    }
                }
                break;
            }
            if (skipping) {
                skipping = false;
                overlong();
            } else if (!carry.empty()) {
                if (carry.size() + static_cast<std::size_t>(nl - p) > kMaxLogLineBytes + 1) {
                    overlong();
                } else {
                    carry.append(p, nl);
                    emit(carry);
                }
                carry.clear();
            } else {
                emit(std::string_view(p, static_cast<std::size_t>(nl - p)));
            }
            p = nl + 1;
        }
    }
    int code = Z_OK;
    const char* why = gzerror(file.get(), &code);
    // A cut gzip stream ends in Z_BUF_ERROR ("unexpected end of file") without a failed read.
    if (n < 0 || code != Z_OK) {
        throw std::runtime_error((name == "-" ? std::string("standard input") : "'" + name + "'") +
                                 ": broken gzip data (" + (why ? why : "read error") +
                                 "); the lines before it were counted");
    }
    // The last line may lack a line break; after a final break the carry is empty and nothing more
    // is emitted.
    if (skipping) {
        overlong();
    } else if (!carry.empty()) {
        emit(carry);
    }
}

}  // namespace xpromo::app
