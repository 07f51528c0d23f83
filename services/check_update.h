// The update check: fetches the update description of a product from the
// maker's web server, keeps the entries newer than the running build that
// apply to the host editor, and turns them into one message for the user
// and, when there is an update, a download address.
//
// The update window creates one CCheckUpdate, runs ReadDataFromInternet once
// and reads the first three fields. A download address is outside input:
// open it only through platform::OpenWebURL, which accepts http and https
// addresses and nothing else.
#pragma once

#include <string>

#include "common/multilingual.h"
#include "common/qx_string.h"

class CCheckUpdate {
public:
    bool m_bUpdateAvailable = false;
    QxString m_Message;
    QxString m_DownloadPath;                            // empty when no description gave one
    TranslationHelper* m_pTranslationHelper = nullptr;  // not owned; null: the built-in texts

    explicit CCheckUpdate(TranslationHelper* helper);
    ~CCheckUpdate();
    CCheckUpdate(const CCheckUpdate&) = delete;
    CCheckUpdate& operator=(const CCheckUpdate&) = delete;

    // Fetches <update server>/downloads/Mac/<urlName>.xml and processes it;
    // afterwards the fields hold the outcome. Blocks for up to the HTTP
    // time-out. Without a URL name (null or empty) there is no description
    // to ask for: no request is made and the message says the update data
    // could not be had.
    void ReadDataFromInternet(const char* urlName, const char* hostName, int build);
    // The same against the server at `serverAddress` (scheme and host, e.g.
    // "http://127.0.0.1:8080"). The whole address is cut at 511 characters.
    void ReadDataFromServer(const char* serverAddress, const char* urlName, const char* hostName, int build);

    // Builds the outcome from a description text (NUL-terminated; null
    // allowed). `urlName` is not used.
    void ProcessXML(const char* data, const char* urlName, const char* hostName, int build);

    // True when `nleName` is "All" or `hostName`, both in any case.
    bool CompareNLENames(const QxString& hostName, const QxString& nleName) const;

    // The address a check asks for: `serverAddress`, "/downloads/Mac/",
    // `urlName` and ".xml", cut at 511 characters.
    static std::string DescriptionAddress(const char* serverAddress, const char* urlName);

private:
    QxString Text(int message) const;
};

// The update server the product asks (scheme and host): the build setting
// unless tests replaced it. Setting an empty address restores the build
// setting; returns the previous replacement (empty when none).
std::string GetUpdateServerAddress();
std::string SetUpdateServerAddress(std::string address);
