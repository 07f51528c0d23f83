#include "services/host_info.h"

#include <cstring>

#include "services/product_services.h"

CHostInfoEx::CHostInfoEx() { std::memset(&m_NLEVersion, 0, sizeof m_NLEVersion); }

void CHostInfoEx::SetHostInfo(const HostInfo& info) {
    m_HostName = QxString(info.pHostName, QxString::maxLen);
    m_HelpFile = QxString(info.pHelpFile, QxString::maxLen);
    m_dwCaps = info.dwCaps;
    m_InstanceID = info.dwInstanceID;
}

bool CHostInfoEx::SetHostInfoEx(const HostInfoEx* info) {
    if (info == nullptr || info->nSize < kHostInfoExMinSize) return false;
    SetHostInfo(HostInfo{info->pHostName, info->pHelpFile, info->dwCaps, info->dwInstanceID});
    // A record this object filled points at our own copyright buffer: then
    // the text is already the one kept.
    if (info->NLEVersion.pCopyRight != m_CopyRight.Data()) {
        m_CopyRight = QxString(info->NLEVersion.pCopyRight, QxString::maxLen);
    }
    std::memcpy(&m_NLEVersion, &info->NLEVersion, sizeof m_NLEVersion);
    m_NLEVersion.pCopyRight = m_CopyRight.Data();
    return true;
}

void CHostInfoEx::GetHostInfoEx(HostInfoEx* info) const {
    if (info == nullptr || info->nSize < kHostInfoExMinSize) return;
    info->pHostName = m_HostName.ConstData();
    info->pHelpFile = m_HelpFile.ConstData();
    info->dwCaps = m_dwCaps;
    info->dwInstanceID = m_InstanceID;
    std::memcpy(&info->NLEVersion, &m_NLEVersion, sizeof info->NLEVersion);
    info->nReserved = 0;
}

bool CProductServices::SetHostInfo(HostInfo info) {
    std::lock_guard<CCritSect> lock(m_CritSect);
    m_HostInfo.SetHostInfo(info);
    // Lock order: the critical region, then the usage record's lock inside.
    m_UsageStatistics.SetHostName(m_HostInfo.m_HostName);
    return true;
}

void CProductServices::SetHostInfoEx(const HostInfoEx* info) {
    std::lock_guard<CCritSect> lock(m_CritSect);
    // The record is read once: a record that GetHostInfoEx filled points
    // into the kept strings, which a first replacement would free before a
    // second read.
    if (!m_HostInfo.SetHostInfoEx(info)) return;
    m_UsageStatistics.SetHostName(m_HostInfo.m_HostName);
}

void CProductServices::GetHostInfoEx(HostInfoEx* info) {
    std::lock_guard<CCritSect> lock(m_CritSect);
    m_HostInfo.GetHostInfoEx(info);
}

const char* CProductServices::GetHostName() {
    std::lock_guard<CCritSect> lock(m_CritSect);
    return m_HostInfo.m_HostName.ConstData();
}

QxString CProductServices::GetHelpLocation() {
    std::lock_guard<CCritSect> lock(m_CritSect);
    return m_HostInfo.m_HelpFile;
}
