// Which effects rendered since the host last announced its effect list.
// Lives in memory only; guarded by its own lock, which is always taken after
// (inside) the services' critical region, never before it.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "common/qx_string.h"
#include "effect_interfaces.h"

class UsageStatistics {
public:
    // Marks `name` as rendered (1), adding it when missing. `frame` is not read.
    void AddUsageStatistics(QxString name, FrameParams* frame);
    // Keeps `list` and resets the map to exactly its distinct names, each 0.
    void SetEffectList(const std::vector<QxString>& list);
    void SetHostName(QxString name);

    // Copies of the fields, for inspection.
    std::map<QxString, int> Uses() const;
    QxString HostName() const;
    std::vector<QxString> EffectsList() const;

private:
    mutable std::mutex m_Lock;
    std::map<QxString, int> m_uses;
    QxString m_hostName;
    std::vector<QxString> m_effectsList;
};
