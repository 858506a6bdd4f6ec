// The HTTP and FTP client behind DownloadFile and UploadFile: one engine that opens the
// connections, speaks the protocol and moves the body to or from a file or memory.
#pragma once

#include "io/network/transfer.h"

#include <cstdint>
#include <string>
#include <vector>

struct FormPart {
    std::string name;
    std::string fileName;    // file parts only
    std::string contentType; // file parts only; empty for a plain field
    std::string bytes;       // the content when there is no file
    std::string path;        // a file to send, or empty
    int64_t size = 0;
};

struct TransferRequest {
    int upload = 0;
    std::string url;
    int transferMode = 105;
    std::string file; // empty: none
    int encoded = 0;
    int protocol = 1;
    int ssl = 0;
    std::string adapter;
    int hasAdapter = 0;
    std::string proxy;
    int hasProxy = 0;
    std::string customHeaders;
    int fail404 = 0;
    int redirect = 1;
    std::string post;
    int hasPost = 0;
    std::string postType = "application/x-www-form-urlencoded";
    std::string userAgent = "Veltrixon 8.0";
    std::string data;
    int hasData = 0;
    std::vector<FormPart> parts;
    int userData = 0; // the progress callback gets user data
    int callback = 0; // a progress callback is given
};

struct TransferResult {
    GrowBuffer body;   // a body that went to memory
    int64_t count = 0; // bytes of the body
    int toFile = 0;
};

// 0, or an error code with the context's "%s"/"%d" set. A progress callback that asks to
// stop (1003 without a quit request) ends the transfer as a success.
int TransferUrl(NetContext &context, const TransferRequest &request, TransferResult *result);
