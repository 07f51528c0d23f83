// Context help: a numbered topic opened as a page of the bundle's help map,
// or as a web address completed with the query keys the help server expects.
#pragma once

#include "common/qx_string.h"

namespace services {

// Web help when the location begins with "http" in any case.
bool IsWebHelpLocation(const QxString& location);

// Completes a web-help address in this order: "?dummy=0" when it holds no
// '?'; "&collection=" and the web-help name (when the name is not empty),
// "&platform=Mac", "&nle=FinalCut" and "&language=" with `language`, each
// only when the address does not hold that key yet (any case, anywhere);
// then always "&id=" and the topic.
QxString CompleteWebHelpAddress(const QxString& location, const char* webHelpName, const char* language,
                                unsigned topic);

}  // namespace services
