#include "services/host_info.h"

#include <cstring>

#include "services/product_services.h"

CHostInfoEx::CHostInfoEx() { std::memset(&m_NLEVersion, 0, sizeof m_NLEVersion); }

void CHostInfoEx::SetHostInfo(const HostInfo& info) {
    // Both texts are copied before either is replaced: a record filled by
    // GetHostInfoEx points into the kept strings, the help pointer perhaps
    // at the host name.
    QxString hostName(info.pHostName, QxString::maxLen);
    QxString helpFile(info.pHelpFile, QxString::maxLen);
    m_HostName = std::move(hostName);
    m_HelpFile = std::move(helpFile);
    m_dwCaps = info.dwCaps;
    m_InstanceID = info.dwInstanceID;
}

bool CHostInfoEx::SetHostInfoEx(const HostInfoEx* info) {
    if (info == nullptr || info->nSize < kHostInfoExMinSize) return false;
    // The copyright text is copied before the host texts are replaced, since
    // it may point into one of them. A record this object filled points at
    // our own copyright buffer: then the text is already the one kept.
    const bool newCopyRight = info->NLEVersion.pCopyRight != m_CopyRight.Data();
    QxString copyRight = newCopyRight ? QxString(info->NLEVersion.pCopyRight, QxString::maxLen) : QxString();
    QxProductVersion version;
    std::memcpy(&version, &info->NLEVersion, sizeof version);
    SetHostInfo(HostInfo{info->pHostName, info->pHelpFile, info->dwCaps, info->dwInstanceID});
    if (newCopyRight) m_CopyRight = std::move(copyRight);
    std::memcpy(&m_NLEVersion, &version, sizeof m_NLEVersion);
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

QxString CProductServices::HostName() {
    std::lock_guard<CCritSect> lock(m_CritSect);
    return m_HostInfo.m_HostName;
}

QxString CProductServices::GetHelpLocation() {
    std::lock_guard<CCritSect> lock(m_CritSect);
    return m_HostInfo.m_HelpFile;
}
