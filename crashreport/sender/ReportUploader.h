#pragma once
// Sends a written report to the upload address: one multipart POST with the fields "app",
// "version" and "crash_id", the files "crashdump" and "crashinfo", and every other file of the
// report (screenshot, video, the listed files, registry exports) as an "attachment" under its
// name in the report. The system's trusted roots are used, or only the PEM file named by
// NIMBROSTA_EXTRA_ROOT_CA when it is set.

#include <string>
#include <vector>

struct UploadRequest {
    std::string url;
    std::string application;
    std::string version;
    std::string crashId;
    std::string dumpPath;
    std::string infoPath;
    std::vector<std::string> attachmentPaths;
};

// True when the server answered 2xx; error then describes any failure.
bool uploadReport(const UploadRequest& request, std::string& error);
