// The host's description of itself, as the product services keep it:
// name, help location, capability word, instance id and, from the extended
// record, the editor's version and copyright text.
#pragma once

#include <cstdint>

#include "common/qx_string.h"
#include "effect_interfaces.h"

// Records shorter than this are ignored, on input and on output.
inline constexpr uint32_t kHostInfoExMinSize = 56;

class CHostInfoEx {
public:
    CHostInfoEx();

    void SetHostInfo(const HostInfo& info);
    // False, with nothing changed, for a null record or one below 56 bytes.
    bool SetHostInfoEx(const HostInfoEx* info);
    // Fills a record of at least 56 bytes (never its size field); the texts
    // handed out are this object's buffers, valid until the next change.
    void GetHostInfoEx(HostInfoEx* info) const;

    QxString m_HostName;
    QxString m_HelpFile;
    uint32_t m_dwCaps = 0;
    uint32_t m_InstanceID = 0;
    QxProductVersion m_NLEVersion;  // pCopyRight points into m_CopyRight or is null
    QxString m_CopyRight;
};
