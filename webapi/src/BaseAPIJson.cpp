/*
 * Parses a reply held in the HTTP client's buffer as JSON and turns it into a status code plus
 * error and message texts, which the caller reads afterwards. parseResponse resets status and
 * error, parses, and on success hands the document to checkResponseStatus, which reads "status"
 * and the texts at the top level and under "response". failureText and getErrorText then build the
 * text for the user from those fields, falling back to the transport's own failure text.
 */
#include "webapi/BaseAPIJson.h"

#include "core/LogLine.h"

#include <rapidjson/error/en.h>

bool BaseAPIJson::parseResponse(rapidjson::Document& doc) {
    status = 0;
    error.clear();
    if (!parseJsonText(doc, client.getBuffer())) {
        // Status stays 0; the text tells the user (and the log) what came instead of a reply.
        error = kErrorNotJson;
        LogLine(50, "BaseAPIJson::parseResponse", __LINE__).stream()
            << "Json parse error: " << rapidjson::GetParseError_En(doc.GetParseError()) << " at offset "
            << doc.GetErrorOffset() << " of a " << client.getBuffer().size() << "-byte reply";
        return false;
    }
    return checkResponseStatus(doc);
}

bool BaseAPIJson::checkResponseStatus(const rapidjson::Value& doc) {
    status = kStatusNoStatus;
    const rapidjson::Value* statusValue = findMember(doc, "status");
    if (!statusValue) return false;
    if (statusValue->IsString()) {
        // Only a one-character string is taken as a digit, e.g. "1" gives 1; a longer string such
        // as "10" or "-1" leaves the no-status value.
        if (statusValue->GetStringLength() == 1) status = statusValue->GetString()[0] - '0';
    } else if (statusValue->IsNumber()) {
        // A status outside the 32-bit range is no usable status: it stays -66 and fails.
        if (statusValue->IsInt()) {
            status = statusValue->GetInt();
        } else if (statusValue->IsDouble()) {
            const double d = statusValue->GetDouble();
            // The open bounds keep the truncated value inside int32, e.g. 3.9 gives 3 and
            // -2147483648.5 gives -2147483648.
            if (d > -2147483649.0 && d < 2147483648.0) status = static_cast<std::int32_t>(d);
        }
    } else {
        return false;
    }
    // Only a positive status counts as success; 0, negative and the no-status value all fail.
    const bool failed = status <= 0;
    readJsonString(doc, "error", error);
    readJsonString(doc, "message", message);
    if (const rapidjson::Value* response = findMember(doc, "response")) {
        readJsonString(*response, "error", error);
        readJsonString(*response, "message", message);
    }
    if (failed) LogLine(50, "BaseAPIJson::checkResponseStatus", __LINE__).stream() << "Request status: " << status;
    if (!error.empty()) LogLine(50, "BaseAPIJson::checkResponseStatus", __LINE__).stream() << "Request error: " << error;
    if (!message.empty()) LogLine(0, "BaseAPIJson::checkResponseStatus", __LINE__).stream() << "Request message: " << message;
    return !failed;
}

bool BaseAPIJson::errorJsonFormatChanged() {
    status = kStatusFormatChanged;
    error = "Error: response have unknown format";
    LogLine(50, "BaseAPIJson::errorJsonFormatChanged", __LINE__).stream() << "Json parse error: " << error;
    return false;
}

std::string BaseAPIJson::failureText() const {
    // Picks the first non-empty text: error, then message, then the transport's text, then a
    // generic line with the status number.
    if (!error.empty()) return error;
    if (!message.empty()) return message;
    const std::string transport = client.failureText();
    if (!transport.empty()) return transport;
    return "The service refused the request (status " + std::to_string(status) + ")";
}

std::string BaseAPIJson::getErrorText() const {
    std::string text;
    if (client.getHttpCode() != 200) text += "HTTP error occurred!\n";
    if (client.getCurlResult() != 0) text += "Network error occurred!\n";
    return text + failureText();
}
