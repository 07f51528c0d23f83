// Pictures for the imaging kernel tests: storage with its own row step and
// a lead before the first row, inputs that never hold the prefill byte, and
// a row that ends at an inaccessible page.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace imaging_test {

constexpr uint8_t kUnwritten = 0xCD;  // never produced by the inputs below

// A picture inside a larger storage: `lead` bytes before row 0, `pad` bytes
// after each row.
struct Picture {
    Picture(int rowBytes, int height, int pad, int leadBytes) : step(rowBytes + pad), lead(leadBytes) {
        storage.assign(static_cast<size_t>(leadBytes + step * height + 16), kUnwritten);
    }
    uint8_t* data() { return storage.data() + lead; }
    float* floats() { return reinterpret_cast<float*>(data()); }
    uint8_t* at(int x, int y, int bpp) { return data() + y * step + x * bpp; }
    std::vector<uint8_t> storage;
    int step;
    int lead;
};

// Inputs: 8-bit samples avoid kUnwritten; floats are values in [0, 1] whose
// bytes never equal the fill pattern of a whole sample, with some outside
// it (-0.25 .. 1.25) where `wide` is set, for clamps.
inline void FillInput(Picture& p, bool floats, unsigned seed, bool wide = false) {
    std::mt19937 rng(seed);
    if (floats) {
        for (size_t i = 0; i + 4 <= p.storage.size(); i += 4) {
            float v = static_cast<float>(rng() % 1000) / 999.0f;
            if (wide) v = v * 1.5f - 0.25f;
            std::memcpy(&p.storage[i], &v, 4);
        }
    } else {
        for (auto& b : p.storage) {
            b = static_cast<uint8_t>(rng());
            if (b == kUnwritten) b = 0;
        }
    }
}

// `bytes` bytes whose last is the last readable byte before an inaccessible
// page: a kernel that touches anything past them faults, in every build.
class RowBeforeGuardPage {
public:
    explicit RowBeforeGuardPage(size_t bytes) : m_nPage(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        m_nBytes = (bytes + m_nPage - 1) / m_nPage * m_nPage + m_nPage;
        void* map = mmap(nullptr, m_nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_pMap = map == MAP_FAILED ? nullptr : static_cast<uint8_t*>(map);
        if (m_pMap == nullptr) return;
        mprotect(m_pMap + m_nBytes - m_nPage, m_nPage, PROT_NONE);
        m_pRow = m_pMap + m_nBytes - m_nPage - bytes;
        for (size_t i = 0; i < bytes; ++i) m_pRow[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    ~RowBeforeGuardPage() {
        if (m_pMap != nullptr) munmap(m_pMap, m_nBytes);
    }
    RowBeforeGuardPage(const RowBeforeGuardPage&) = delete;
    RowBeforeGuardPage& operator=(const RowBeforeGuardPage&) = delete;
    uint8_t* row() { return m_pRow; }

private:
    size_t m_nPage;
    size_t m_nBytes = 0;
    uint8_t* m_pMap = nullptr;
    uint8_t* m_pRow = nullptr;
};

}  // namespace imaging_test
