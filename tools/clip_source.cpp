#include "clip_source.h"

#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <utility>

namespace tool {

namespace {

FrameParams PackedFrame(uint8_t* bytes, int width, int height) {
    FrameParams frame{};
    frame.pBuffer = bytes;
    frame.nWidth = width;
    frame.nHeight = height;
    frame.nByteSpan = width * 4;
    frame.nDepth = 4;
    frame.pfPixelFormat = PixelFormat_BGRA8;
    return frame;
}

class MemorySource : public ClipSource {
public:
    explicit MemorySource(std::vector<host::Image> frames) : m_Frames(std::move(frames)) {
        if (!m_Frames.empty()) m_nWidth = m_Frames[0].Width(), m_nHeight = m_Frames[0].Height();
    }
    bool Advance(int) override { return true; }
    bool Frame(int index, FrameParams& frame) override {
        if (index < 0 || index >= Count()) return false;
        frame = m_Frames[static_cast<size_t>(index)].Params();
        return true;
    }
    int Count() const override { return static_cast<int>(m_Frames.size()); }
    std::vector<int> Held() const override {
        std::vector<int> all(m_Frames.size());
        for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
        return all;
    }
    void Keep(int) override {}

private:
    std::vector<host::Image> m_Frames;
};

// A regular file, mapped read-only. The pages of the frames handed out are
// handed back at the next advance (the page cache keeps them, so a frame
// asked for again maps back in cheaply), so the process holds no more of the
// file than the frames one render uses.
class MappedSource : public ClipSource {
public:
    MappedSource(const uint8_t* map, size_t mapLength, size_t firstFrame, int count, int width, int height, Reach reach)
        : m_pMap(map), m_nMapLength(mapLength), m_nFirstFrame(firstFrame), m_nCount(count), m_Reach(reach) {
        m_nWidth = width;
        m_nHeight = height;
        m_nFrameBytes = static_cast<size_t>(width) * height * 4;
    }
    ~MappedSource() override { munmap(const_cast<uint8_t*>(m_pMap), m_nMapLength); }

    bool Advance(int current) override {
        m_nCurrent = current;
        if (m_nTouchedEnd > m_nTouchedStart) HandBack(m_nTouchedStart, m_nTouchedEnd);
        m_nTouchedStart = m_nTouchedEnd = 0;
        return true;
    }
    // A neighbour the effect has measured, or taken as the replacement, is
    // not needed in memory until it is asked for again.
    void Returned(int index) override {
        if (index >= 0 && index < m_nCount) HandBack(FrameStart(index), FrameStart(index) + m_nFrameBytes);
    }
    bool Frame(int index, FrameParams& frame) override {
        if (!Holds(index)) return false;
        const size_t start = FrameStart(index);
        m_nTouchedStart = m_nTouchedEnd > m_nTouchedStart ? std::min(m_nTouchedStart, start) : start;
        m_nTouchedEnd = std::max(m_nTouchedEnd, start + m_nFrameBytes);
        // The mapping is read-only: a plug-in that wrote its source would fault.
        frame = PackedFrame(const_cast<uint8_t*>(m_pMap) + start, m_nWidth, m_nHeight);
        return true;
    }
    int Count() const override { return m_nCount; }
    std::vector<int> Held() const override {
        std::vector<int> held;
        if (m_nKept >= 0 && m_nKept < m_nCurrent - m_Reach.behind) held.push_back(m_nKept);
        for (int i = std::max(0, m_nCurrent - m_Reach.behind); i < m_nCount && i <= m_nCurrent + m_Reach.ahead; ++i)
            held.push_back(i);
        return held;
    }
    void Keep(int index) override { m_nKept = index; }

private:
    size_t FrameStart(int index) const { return m_nFirstFrame + static_cast<size_t>(index) * m_nFrameBytes; }
    // Unmaps whole pages over [start, end); touching them again maps them
    // back from the page cache.
    void HandBack(size_t start, size_t end) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t first = start / page * page;
        madvise(const_cast<uint8_t*>(m_pMap) + first, end - first, MADV_DONTNEED);
    }
    bool Holds(int index) const {
        if (index < 0 || index >= m_nCount) return false;
        return index == m_nKept || (index >= m_nCurrent - m_Reach.behind && index <= m_nCurrent + m_Reach.ahead);
    }

    const uint8_t* m_pMap;
    size_t m_nMapLength;
    size_t m_nFirstFrame;  // offset of frame 0 in the mapping
    size_t m_nFrameBytes = 0;
    int m_nCount;
    Reach m_Reach;
    int m_nCurrent = 0;
    int m_nKept = -1;
    size_t m_nTouchedStart = 0, m_nTouchedEnd = 0;  // the bytes handed out since the last advance
};

// A stream read frame by frame into reused buffers: the frames in reach of
// the current one, and the kept one.
class StreamSource : public ClipSource {
public:
    StreamSource(int fd, int width, int height, Reach reach) : m_nFd(fd), m_Reach(reach) {
        m_nWidth = width;
        m_nHeight = height;
        m_nFrameBytes = static_cast<size_t>(width) * height * 4;
    }

    bool Advance(int current) override {
        m_nCurrent = current;
        for (auto it = m_Held.begin(); it != m_Held.end() && it->first < current - m_Reach.behind;) {
            if (it->first == m_nKept) {
                ++it;
                continue;
            }
            m_Spare.push_back(std::move(it->second));
            it = m_Held.erase(it);
        }
        while (!m_bEnded && m_nNext <= current + m_Reach.ahead)
            if (!ReadNext()) return false;
        return true;
    }
    bool Frame(int index, FrameParams& frame) override {
        const auto found = m_Held.find(index);
        if (found == m_Held.end()) return false;
        frame = found->second.Params();
        return true;
    }
    int Count() const override { return m_bEnded ? m_nNext : -1; }
    std::vector<int> Held() const override {
        std::vector<int> held;
        for (const auto& entry : m_Held) held.push_back(entry.first);
        return held;
    }
    void Keep(int index) override { m_nKept = index; }

private:
    // Reads frame m_nNext; at the end of the stream marks the clip ended.
    bool ReadNext() {
        PixelBuffer buffer = m_Spare.empty() ? PixelBuffer(m_nWidth, m_nHeight) : std::move(m_Spare.back());
        if (!m_Spare.empty()) m_Spare.pop_back();
        size_t got = 0;
        while (got < m_nFrameBytes) {
            const ssize_t n = read(m_nFd, buffer.Bytes() + got, m_nFrameBytes - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                m_Error = std::string("cannot read the raw stream: ") + std::strerror(errno);
                return false;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        if (got == 0) {
            m_bEnded = true;
            m_Spare.push_back(std::move(buffer));
            return true;
        }
        if (got != m_nFrameBytes) {
            m_Error = "the raw stream ends inside a frame";
            return false;
        }
        m_Held.emplace(m_nNext++, std::move(buffer));
        return true;
    }

    int m_nFd;
    Reach m_Reach;
    size_t m_nFrameBytes = 0;
    int m_nCurrent = 0;
    int m_nNext = 0;  // the next frame the stream delivers
    int m_nKept = -1;
    bool m_bEnded = false;
    std::map<int, PixelBuffer> m_Held;
    std::vector<PixelBuffer> m_Spare;
};

}  // namespace

std::unique_ptr<ClipSource> MemoryClip(std::vector<host::Image> frames) {
    return std::make_unique<MemorySource>(std::move(frames));
}

std::unique_ptr<ClipSource> OpenRawClip(int fd, int width, int height, Reach reach, std::string& error) {
    const size_t frameBytes = static_cast<size_t>(width) * height * 4;
    struct stat info {};
    const off_t position = lseek(fd, 0, SEEK_CUR);
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && position >= 0) {
        const size_t size = static_cast<size_t>(info.st_size);
        const size_t start = std::min(size, static_cast<size_t>(position));
        if (size == start) {
            error = "the raw stream is empty";
            return nullptr;
        }
        if ((size - start) % frameBytes != 0) {
            error = "the raw stream ends inside a frame";
            return nullptr;
        }
        // Mapped from the page that holds the current position.
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t mapStart = start / page * page;
        void* map = mmap(nullptr, size - mapStart, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(mapStart));
        if (map != MAP_FAILED) {
            const int count = static_cast<int>(std::min<size_t>((size - start) / frameBytes, 0x7fffffff));
            return std::make_unique<MappedSource>(static_cast<const uint8_t*>(map), size - mapStart, start - mapStart,
                                                  count, width, height, reach);
        }
        // A file that cannot be mapped is read like a stream.
    }
    auto stream = std::make_unique<StreamSource>(fd, width, height, reach);
    if (!stream->Advance(0)) {
        error = stream->Error();
        return nullptr;
    }
    if (stream->Count() == 0) {
        error = "the raw stream is empty";
        return nullptr;
    }
    return stream;
}

PixelBuffer::PixelBuffer(int width, int height) : PixelBuffer(static_cast<size_t>(width) * height * 4) {
    m_Params = PackedFrame(m_pBytes, width, height);
}

PixelBuffer::PixelBuffer(size_t bytes) : m_nSize(bytes) {
    // Whole huge pages where the system offers them, so a frame costs a few
    // page faults rather than thousands; the pages are not cleared again.
    constexpr size_t kHugePage = size_t{2} << 20;
    m_nMapped = (std::max<size_t>(m_nSize, 1) + kHugePage - 1) / kHugePage * kHugePage;
    void* map = mmap(nullptr, m_nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    madvise(map, m_nMapped, MADV_HUGEPAGE);
    m_pBytes = static_cast<uint8_t*>(map);
}

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : m_pBytes(std::exchange(other.m_pBytes, nullptr)),
      m_nSize(other.m_nSize),
      m_nMapped(std::exchange(other.m_nMapped, 0)),
      m_Params(other.m_Params) {}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
    std::swap(m_pBytes, other.m_pBytes);
    std::swap(m_nSize, other.m_nSize);
    std::swap(m_nMapped, other.m_nMapped);
    std::swap(m_Params, other.m_Params);
    return *this;
}

PixelBuffer::~PixelBuffer() {
    if (m_pBytes != nullptr) munmap(m_pBytes, m_nMapped);
}

bool SamePixels(const FrameParams& a, const FrameParams& b) {
    if (a.nWidth != b.nWidth || a.nHeight != b.nHeight || a.nDepth != b.nDepth) return false;
    const size_t used = static_cast<size_t>(a.nWidth) * a.nDepth;
    for (int y = 0; y < a.nHeight; ++y)
        if (std::memcmp(a.pBuffer + static_cast<ptrdiff_t>(y) * a.nByteSpan,
                        b.pBuffer + static_cast<ptrdiff_t>(y) * b.nByteSpan, used) != 0)
            return false;
    return true;
}

}  // namespace tool
