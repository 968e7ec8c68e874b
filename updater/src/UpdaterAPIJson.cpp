/*
 * Talks to the update service over HTTP: it fetches the list of update servers and a server's file
 * list for a product, version and branch, downloads single files under size, stall and cancel
 * limits, and times a server's reply. The JSON requests go through the shared client and fetch(),
 * which record a failure text in requestFailure_; formatChanged() overwrites that text when a
 * reply lacks the expected members. Each download uses a fresh libcurl handle. Its write and
 * progress callbacks share one DownloadSink on the stack and leave the outcome in
 * downloadFailure_. A cancel flag given at construction stops both kinds of transfer once it is
 * set.
 */
#include "updater/UpdaterAPIJson.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>

#include "core/LogLine.h"
#include "webapi/ClientAPIJson.h"
#include "webapi/LogObjectLiveTime.h"
#include "webapi/ProxySettings.h"
#include "webapi/RequestParams.h"

namespace updater {
const char* const kUpdateProduct = "player-win";
const char* const kProgramVersion = "0.0.33-2-gc4ebe4b";
}  // namespace updater

namespace {

// Used when the environment names no server; getDefaultUpdateServer trims trailing slashes from
// either source.
const char* const kDefaultUpdateServer = "https://update.nimbrosta.com";

// libcurl's progress callback: a non-zero answer aborts the transfer.
int abortWhenCancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // flag is the pointer handed over by watchCancelFlag; a null flag never aborts.
    const auto* cancel = static_cast<const std::atomic<bool>*>(flag);
    return cancel && cancel->load() ? 1 : 0;
}

// Progress reports must be switched on (NOPROGRESS 0) or libcurl never calls the callback; with a
// null handle or flag nothing is set.
void watchCancelFlag(CURL* handle, const std::atomic<bool>* cancel) {
    if (!handle || !cancel) return;
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &abortWhenCancelled);
    // libcurl takes a plain void pointer, so constness is cast away here; abortWhenCancelled only
    // reads the flag.
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
}

// One file download under way: where its body goes, its limits and how it ended.
struct DownloadSink {
    // Queried on the first body chunk for the status and the announced length.
    CURL* handle;
    // Points at the caller's callback; the sink lives on requestDownloadFile's stack, so the
    // callback outlives the transfer.
    const std::function<bool(const char*, std::size_t)>* receive;
    const UpdaterAPIJson::DownloadLimits* limits;
    const std::atomic<bool>* cancel;
    bool started = false;
    bool isFile = false;  // the reply is the file (status 200), not an error page
    // Counts every body byte, error pages included, so the size limit covers those as well.
    std::size_t received = 0;
    bool tooLarge = false;
    bool stalled = false;
    // The low-speed window: when it began and how many bytes had arrived then.
    std::chrono::steady_clock::time_point windowStart = std::chrono::steady_clock::now();
    // Byte total reported by libcurl at windowStart; both start when the sink is built.
    curl_off_t windowBytes = 0;
};

// libcurl write callback: any return other than n makes libcurl stop with a write error, which is
// how the size limit and a refusing receive callback end a download.
std::size_t receiveFileBody(char* data, std::size_t size, std::size_t count, void* userData) {
    auto* sink = static_cast<DownloadSink*>(userData);
    const std::size_t n = size * count;
    if (!sink->started) {
        // The body of an error reply is not the file; an announced length beyond the limit
        // ends the transfer before any of it is written.
        sink->started = true;
        long code = 0;
        curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &code);
        sink->isFile = code == 200;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0 && static_cast<std::uint64_t>(announced) > sink->limits->maxBytes) {
            sink->tooLarge = true;
            return 0;
        }
    }
    // Written as a subtraction so it cannot overflow; received never passes maxBytes, so the
    // difference cannot wrap. With maxBytes 100, received 90 and n 16, 16 > 10 refuses the chunk.
    if (n > sink->limits->maxBytes - sink->received) {
        sink->tooLarge = true;
        return 0;
    }
    sink->received += n;
    // An error page is counted and swallowed but never handed to receive.
    if (!sink->isFile) return n;
    // A false from receive aborts the transfer.
    return (*sink->receive)(data, n) ? n : 0;
}

// Called by libcurl while data flows and about once a second while nothing arrives.
int watchDownload(void* userData, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    // now is libcurl's running total of bytes downloaded. Cancel is checked first, so it works
    // even when the stall check is off.
    auto* sink = static_cast<DownloadSink*>(userData);
    if (sink->cancel && sink->cancel->load()) return 1;
    const int window = sink->limits->lowSpeedSeconds;
    // A window or rate of zero or less turns the stall check off.
    if (window <= 0 || sink->limits->lowSpeedBytesPerSecond <= 0) return 0;
    const auto clock = std::chrono::steady_clock::now();
    // Nothing is judged until a whole window has passed.
    if (clock - sink->windowStart < std::chrono::seconds(window)) return 0;
    // With a window of 30 s and 1000 bytes a second, 30000 new bytes are needed since windowStart;
    // 20000 marks the download stalled and aborts it. The product is taken in curl_off_t so it
    // cannot overflow int.
    if (now - sink->windowBytes < curl_off_t(sink->limits->lowSpeedBytesPerSecond) * window) {
        sink->stalled = true;
        return 1;
    }
    // Enough arrived, so a fresh window starts here and each window is judged only on its own
    // bytes.
    sink->windowStart = clock;
    sink->windowBytes = now;
    return 0;
}

}  // namespace

// Takes the environment's value when it is set and non-empty, else the built-in server. Every
// trailing slash is removed, so callers can append paths that begin with '/'.
std::string getDefaultUpdateServer() {
    const char* overridden = std::getenv("NIMBROSTA_UPDATE_URL");
    std::string url = overridden && *overridden ? overridden : kDefaultUpdateServer;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// The flag is only pointed at, not owned; client's handle keeps the pointer, so the flag must
// outlive this object.
UpdaterAPIJson::UpdaterAPIJson(const std::atomic<bool>* cancel) : cancel_(cancel) {
    watchCancelFlag(client.getHandle(), cancel_);
}

// Returns true only when the GET succeeds and the reply parses into doc. requestFailure_ is
// cleared first, so a success leaves it empty, and a transport failure stores the client's text.
bool UpdaterAPIJson::fetch(const char* function, const std::string& url, rapidjson::Document& doc) {
    requestFailure_.clear();
    if (!client.get(url)) {
        requestFailure_ = client.failureText();
    } else if (!parseResponse(doc)) {
        // A refusal's error and message are the service's words, which the updater never
        // shows: only a reply that is not JSON at all keeps a reason.
        if (doc.HasParseError()) requestFailure_ = kErrorNotJson;
    } else {
        return true;
    }
    // Informational: the caller tries again, and its last failure is what the user sees.
    LogLine(0, function, __LINE__).stream() << "failed";
    return false;
}

// Copies the error text set by errorJsonFormatChanged into requestFailure_, so callers can return
// the result directly.
bool UpdaterAPIJson::formatChanged() {
    const bool result = errorJsonFormatChanged();
    requestFailure_ = error;
    return result;
}

bool UpdaterAPIJson::requestGetUpdateServersList(std::vector<std::string>& servers) {
    const char* const function = "UpdaterAPIJson::requestGetUpdateServersList";
    try {
        rapidjson::Document doc;
        if (!fetch(function, getServiceBaseUrl() + "/api/v1/update_servers_list.json", doc)) return false;
        const rapidjson::Value* response = findMember(doc, "response");
        const rapidjson::Value* list = response ? findMember(*response, "servers") : nullptr;
        // A reply whose response.servers is missing or not an array counts as a changed format,
        // not as an empty list.
        if (!list || !list->IsArray()) return formatChanged();
        // Entries are appended; servers is not cleared here.
        for (const rapidjson::Value& item : list->GetArray()) {
            if (!item.IsString()) {
                LogLine(40, function, __LINE__).stream() << "server entry that is not a text, skipped";
                continue;
            }
            servers.emplace_back(item.GetString(), item.GetStringLength());
        }
        return true;
    } catch (const JsonAssertionError& e) {
        LogLine(50, function, __LINE__).stream() << e.what();
        return formatChanged();
    }
}

bool UpdaterAPIJson::requestCheckVersionGetUpdateList(const std::string& server, const std::string& product,
                                                      const std::string& version, const std::string& branch,
                                                      bool& updateRequired, std::vector<UpdateFileInfo>& files) {
    const char* const function = "UpdaterAPIJson::requestCheckVersionGetUpdateList";
    RequestParams params(client, false);
    params.add("product", product, true);
    params.add("version", version, true);
    params.add("branch", branch, true);
    try {
        rapidjson::Document doc;
        if (!fetch(function, server + "/updater/check_update.json" + params.toQueryString(), doc)) return false;
        const rapidjson::Value* response = findMember(doc, "response");
        if (!response) return formatChanged();
        readJsonBool(*response, "update_required", updateRequired);
        const rapidjson::Value* list = findMember(*response, "files");
        // A missing response, or files that are missing or not an array, fails the request;
        // update_required is only read.
        if (!list || !list->IsArray()) return formatChanged();
        for (const rapidjson::Value& item : list->GetArray()) {
            if (!item.IsObject()) {
                LogLine(40, function, __LINE__).stream() << "file entry that is not an object, skipped";
                continue;
            }
            // Each record starts from UpdateFileInfo's defaults, and the reads below fill in what
            // the entry provides.
            UpdateFileInfo record;
            readJsonBool(item, "may_be_modified", record.may_be_modified);
            readJsonBool(item, "may_be_removed", record.may_be_removed);
            readJsonBool(item, "should_be_removed", record.should_be_removed);
            readJsonString(item, "url", record.url);
            readJsonString(item, "filename", record.filename);
            readJsonString(item, "md5", record.md5);
            files.push_back(record);
        }
        return true;
    } catch (const JsonAssertionError& e) {
        LogLine(50, function, __LINE__).stream() << e.what();
        return formatChanged();
    }
}

bool UpdaterAPIJson::requestDownloadFile(const std::string& url,
                                         const std::function<bool(const char*, std::size_t)>& receive,
                                         const DownloadLimits& limits) {
    const char* const function = "UpdaterAPIJson::requestDownloadFile";
    LogObjectLiveTime timer("CURL Get " + HttpClient::urlForLog(url));
    // A separate handle per download keeps these limits and callbacks out of client's own handle.
    CURL* handle = curl_easy_init();
    if (!handle) {
        downloadFailure_ = HttpClient::failureText(CURLE_FAILED_INIT, 0);
        return false;
    }
    // Set up as the service client is (proxy, trusted roots, time-outs), with limits of its
    // own: a file may be far larger than any reply of the web API.
    ConfigureProxyServer(handle);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, HttpClient::kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(limits.timeoutSeconds));
    // The built-in CA file and path are unset, so certificates come only through the SSL context
    // callback below.
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &HttpClient::sslContextCallback);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    // NOSIGNAL stops libcurl from using signals for its time-outs, as transfers running on worker
    // threads require.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_off_t announced = -1;
    // Both callbacks point at sink, so it must stay alive until curl_easy_perform returns.
    DownloadSink sink{handle, &receive, &limits, cancel_};
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &receiveFileBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    // Progress reports are switched on so that watchDownload is called.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &watchDownload);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &sink);

    const CURLcode result = curl_easy_perform(handle);
    long code = 0;
    // The status is read only after a completed transfer; an aborted one leaves code at 0.
    if (result == CURLE_OK) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    // Read even after a failure, for the stall message's byte count.
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    curl_easy_cleanup(handle);
    const std::string shown = HttpClient::urlForLog(url);
    if (sink.tooLarge)
        LogLine(50, function, __LINE__).stream() << "larger than " << limits.maxBytes << " bytes, refused: " << shown;
    // A warning: the download is tried again, and only its last failure is an error.
    if (sink.stalled)
        LogLine(40, function, __LINE__).stream()
            << "stalled: fewer than " << limits.lowSpeedBytesPerSecond << " bytes a second for "
            << limits.lowSpeedSeconds << " s after " << sink.received << " of "
            << (announced >= 0 ? std::to_string(announced) : std::string("?")) << " bytes, given up: " << shown;
    // The order matters: a stall or a size refusal also makes curl_easy_perform fail, and the
    // specific cause is preferred over libcurl's generic text.
    if (sink.stalled)
        downloadFailure_ = "the download stalled";
    else if (sink.tooLarge)
        downloadFailure_ = "the file is larger than " +
                           (limits.maxBytes >= (1u << 20) ? std::to_string(limits.maxBytes >> 20) + " MiB"
                                                           : std::to_string(limits.maxBytes) + " bytes");
    else if (result != CURLE_OK)
        downloadFailure_ = HttpClient::failureText(result, 0);
    else if (code != 200)
        downloadFailure_ = HttpClient::failureText(0, static_cast<std::int32_t>(code));
    else
        downloadFailure_.clear();
    return result == CURLE_OK && code == 200;
}

bool UpdaterAPIJson::requestDownloadFile(const std::string& url, std::vector<char>& bytes,
                                         const DownloadLimits& limits) {
    // The buffer is collected in memory through the streaming overload.
    bytes.clear();
    const std::function<bool(const char*, std::size_t)> append = [&bytes](const char* data, std::size_t n) {
        bytes.insert(bytes.end(), data, data + n);
        return true;
    };
    // On failure both the data and its capacity are released, so no partial file is kept.
    if (requestDownloadFile(url, append, limits)) return true;
    bytes.clear();
    bytes.shrink_to_fit();
    return false;
}

// Times a call to client.dummy on the server; ms is set even when that call fails.
bool UpdaterAPIJson::measureServer(const std::string& server, std::int64_t& ms) {
    LogObjectLiveTime timer("measuring " + server);
    const bool ok = client.dummy(server);
    ms = timer.elapsedMilliseconds();
    return ok;
}
