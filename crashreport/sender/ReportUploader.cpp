/*
 * Builds one multipart POST from an UploadRequest with libcurl, sends it with fixed timeouts and
 * turns the transfer result and the HTTP status into true or false with an error text. The form,
 * the easy handle and libcurl's global state are set up and released within each call, so nothing
 * is kept between uploads.
 */
#include "ReportUploader.h"

#include <cstdlib>
#include <curl/curl.h>

namespace {

// A sender runs on its own after the crashed process has ended: an upload that hangs gives
// up after these.
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTotalTimeoutSeconds = 30;

// Takes the server's reply body and throws it away; returning size * count tells libcurl every
// byte was handled, where a shorter count would end the transfer with a write error.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

bool uploadReport(const UploadRequest& request, std::string& error) {
    curl_global_init(CURL_GLOBAL_ALL);
    CURL* curl = curl_easy_init();
    if (!curl) {
        error = "no HTTP client";
        return false;
    }
    curl_mime* form = curl_mime_init(curl);
    const std::pair<const char*, const std::string*> fields[] = {
        {"app", &request.application}, {"version", &request.version}, {"crash_id", &request.crashId}};
    // Text fields are read from the request's own strings; CURL_ZERO_TERMINATED makes libcurl
    // measure their length itself.
    for (const auto& field : fields) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, field.first);
        curl_mime_data(part, field.second->c_str(), CURL_ZERO_TERMINATED);
    }
    const std::pair<const char*, const std::string*> files[] = {{"crashdump", &request.dumpPath},
                                                                {"crashinfo", &request.infoPath}};
    for (const auto& file : files) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, file.first);
        curl_mime_filedata(part, file.second->c_str());
    }
    for (const std::string& path : request.attachmentPaths) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, "attachment");
        curl_mime_filedata(part, path.c_str());  // also names the part after the file
    }
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
    // Keeps libcurl from using signals for its timeouts, such as during name resolution.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    // When the variable is set and not empty, its path becomes the CA bundle libcurl verifies
    // against, in place of the default one.
    if (const char* ca = std::getenv("NIMBROSTA_EXTRA_ROOT_CA"); ca && *ca) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // The status is read before the handle is freed; it stays 0 when no answer came.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_mime_free(form);
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    // A transfer error is reported first with libcurl's own text; only a completed transfer
    // reaches the status check, where a delivered 404 or 500 still counts as a failure.
    if (rc != CURLE_OK) {
        error = curl_easy_strerror(rc);
        return false;
    }
    if (status < 200 || status >= 300) {
        error = "HTTP status " + std::to_string(status);
        return false;
    }
    return true;
}
