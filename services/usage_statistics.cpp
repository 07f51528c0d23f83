/*
 * Entry points through which the services object records effect use: the host's effect list resets
 * every name to 0, and each rendered effect sets its name to 1. Every UsageStatistics method holds
 * m_Lock for its whole body, and the getters return copies, so callers never see a half-done
 * update.
 */
#include "services/usage_statistics.h"

#include <cstring>

#include "services/product_services.h"

void UsageStatistics::AddUsageStatistics(QxString name, FrameParams* /*frame*/) {
    std::lock_guard<std::mutex> lock(m_Lock);
    // A name missing from the effect list is added as well, and repeated renders keep the value at
    // 1 rather than counting.
    m_uses[std::move(name)] = 1;
}

void UsageStatistics::SetEffectList(const std::vector<QxString>& list) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_effectsList = list;
    m_uses.clear();
    for (const QxString& name : m_effectsList) m_uses[name] = 0;
}

void UsageStatistics::SetHostName(QxString name) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_hostName = std::move(name);
}

std::map<QxString, int> UsageStatistics::Uses() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_uses;
}

QxString UsageStatistics::HostName() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_hostName;
}

std::vector<QxString> UsageStatistics::EffectsList() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_effectsList;
}

void CProductServices::UpdateUsageStatistics(const char* effect, FrameParams* frame) {
    if (effect == nullptr) return;
    m_UsageStatistics.AddUsageStatistics(QxString(effect, std::strlen(effect)), frame);
}

void CProductServices::SetEffectsList(const char** names, int count) {
    if (names == nullptr || count == 0) return;
    std::vector<QxString> list;
    for (int i = 0; i < count; ++i) {
        if (names[i] != nullptr) list.emplace_back(names[i], QxString::maxLen);
    }
    m_UsageStatistics.SetEffectList(list);
}
