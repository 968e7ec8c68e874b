#pragma once
// Client of the update faces: the service's list of update servers, an update server's
// version check with its file list, file downloads and the timing of a server. A fresh
// object serves one task run.

#include "webapi/BaseAPIJson.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "updater/UpdateFileInfo.h"

// The update server used when none has been selected: a fixed HTTPS base URL, replaced by
// NIMBROSTA_UPDATE_URL when that is set (trailing "/" removed).
std::string getDefaultUpdateServer();

namespace updater {
// The product and version the version check reports.
extern const char* const kUpdateProduct;   // "player-win"
extern const char* const kProgramVersion;  // "0.0.33-2-gc4ebe4b"
}  // namespace updater

class UpdaterAPIJson : public BaseAPIJson {
public:
    // Downloads larger than this are refused while they arrive.
    static constexpr std::size_t kMaxDownloadBytes = std::size_t(1) << 30;

    // What a file download may take.
    struct DownloadLimits {
        int timeoutSeconds = 900;  // the whole transfer
        // A transfer that brings fewer than lowSpeedBytesPerSecond bytes a second, on
        // average over lowSpeedSeconds seconds, is given up: a server that stalls fails
        // the try instead of holding it for the whole time-out.
        long lowSpeedBytesPerSecond = 1024;
        int lowSpeedSeconds = 30;
        std::size_t maxBytes = kMaxDownloadBytes;  // a larger body is refused as it arrives
    };

    // cancel, when given, aborts a transfer under way once it is set.
    explicit UpdaterAPIJson(const std::atomic<bool>* cancel = nullptr);

    // Appends the servers of the service's list, in its order.
    bool requestGetUpdateServersList(std::vector<std::string>& servers);
    bool requestCheckVersionGetUpdateList(const std::string& server, const std::string& product,
                                          const std::string& version, const std::string& branch,
                                          bool& updateRequired, std::vector<UpdateFileInfo>& files);
    // GETs url and hands the body to receive piece by piece as it arrives (false from
    // receive ends the transfer, which then fails). True when the whole body arrived with
    // HTTP status 200; otherwise downloadFailure() says why.
    bool requestDownloadFile(const std::string& url, const std::function<bool(const char*, std::size_t)>& receive,
                             const DownloadLimits& limits);
    // The whole body of url into bytes (emptied on failure).
    bool requestDownloadFile(const std::string& url, std::vector<char>& bytes, const DownloadLimits& limits);
    bool requestDownloadFile(const std::string& url, std::vector<char>& bytes) {
        return requestDownloadFile(url, bytes, DownloadLimits());
    }
    // The time a GET of the server took, in whole milliseconds, whether or not it succeeded;
    // true when it answered 200 within the probe's 2 seconds.
    bool measureServer(const std::string& server, std::int64_t& ms);

    // Why the last file download failed, in a few words a user can read (a stall, a file
    // too large, libcurl's text, the HTTP status); empty after a success.
    const std::string& downloadFailure() const { return downloadFailure_; }
    // Why the last server-list or version-check request failed, in the client's own words:
    // libcurl's text, the HTTP status, a reply that is not JSON or not in the expected form.
    // Empty after a success and when the service refused the request: its error and message
    // texts are never handed on to be shown.
    const std::string& requestFailure() const { return requestFailure_; }

private:
    // GETs url and checks the reply's envelope into doc; otherwise logs "failed" under the
    // caller's function name.
    bool fetch(const char* function, const std::string& url, rapidjson::Document& doc);
    // errorJsonFormatChanged, with the reason kept for requestFailure.
    bool formatChanged();

    const std::atomic<bool>* cancel_;
    std::string downloadFailure_;
    std::string requestFailure_;
};
