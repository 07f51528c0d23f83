// The library's version record and the build number derived from the date
// the bundle was built.
#pragma once

#include "effect_interfaces.h"

// Version 3.0; nBuild is 0 until the bundle's first static initialiser sets it
// from g_QxGetCurrentBuildNumber().
extern QxProductVersion g_VersionInf;

// The build date of this code as yymmdd (141105 for 5 November 2014).
int g_QxGetCurrentBuildNumber();

// Reads a compiler date text "Mmm dd yyyy" (day blank-padded) as
// (year mod 100) * 10000 + month * 100 + day. An unknown month counts as 0;
// a null text or one shorter than 11 characters gives 0.
int QxParseBuildDate(const char* text);
