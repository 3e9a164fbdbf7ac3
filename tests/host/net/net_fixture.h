#pragma once
// A content folder in a fresh temporary directory, and a bounded loop that drives the real
// client without an engine.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "xpromo/host/net/content_server.h"
#include "xpromo/host/net/http_client.h"

namespace xpromo::nettest {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::random_device seed;
        path_ = fs::temp_directory_path() / ("xpromo-net-" + std::to_string(seed()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& Path() const { return path_; }

    fs::path Write(const std::string& relative, const std::string& content) const {
        const fs::path file = path_ / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    fs::path path_;
};

// Polls and waits until `done` holds or `seconds` of real time pass; returns done().
inline bool PumpUntil(host::CurlHttpClient& client, const std::function<bool()>& done,
                      double seconds = 10.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    client.Poll(0);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        client.Wait(0.05);
        client.Poll(0);
    }
    return true;
}

// Sends a GET and pumps until its callback ran; the response, or nullopt on time-out.
inline std::optional<platform::HttpResponse> Fetch(host::CurlHttpClient& client,
                                                   const std::string& url) {
    auto request = client.Get(url);
    int calls = 0;
    request->Send([&calls] { ++calls; });
    if (!PumpUntil(client, [&] { return calls > 0; })) {
        ADD_FAILURE() << "no reply in time from " << url;
        return std::nullopt;
    }
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(request->IsDone());
    return request->Response();
}

// A site with a content folder and a server on it.
struct Site {
    TempFolder folder;
    std::unique_ptr<host::ContentServer> server;

    Site() : server(std::make_unique<host::ContentServer>(folder.Path())) {}
    std::string Url(const std::string& path) const { return server->BaseUrl() + path; }
};

}  // namespace xpromo::nettest
