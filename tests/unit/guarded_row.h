// A row of bytes whose last byte is the last readable byte before an
// inaccessible page: a kernel that touches anything past the row faults,
// in every build.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace tavrin_test {

class GuardedRow {
public:
    explicit GuardedRow(std::size_t bytes) : m_nPage(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        m_nBytes = (bytes + m_nPage - 1) / m_nPage * m_nPage + m_nPage;
        void* map = mmap(nullptr, m_nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_pMap = map == MAP_FAILED ? nullptr : static_cast<uint8_t*>(map);
        if (m_pMap == nullptr) return;
        mprotect(m_pMap + m_nBytes - m_nPage, m_nPage, PROT_NONE);
        m_pRow = m_pMap + m_nBytes - m_nPage - bytes;
        for (std::size_t i = 0; i < bytes; ++i) m_pRow[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    ~GuardedRow() {
        if (m_pMap != nullptr) munmap(m_pMap, m_nBytes);
    }
    GuardedRow(const GuardedRow&) = delete;
    GuardedRow& operator=(const GuardedRow&) = delete;
    uint8_t* row() { return m_pRow; }

private:
    std::size_t m_nPage;
    std::size_t m_nBytes = 0;
    uint8_t* m_pMap = nullptr;
    uint8_t* m_pRow = nullptr;
};

}  // namespace tavrin_test
