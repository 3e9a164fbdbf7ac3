// Routines awaiting the real client, driven by the engine's real-clock loop.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net_fixture.h"
#include "xpromo/host/engine/engine.h"
#include "xpromo/platform/component.h"

namespace xpromo {
namespace {

using nettest::Site;

// Runs a coroutine that awaits an HTTP reply inside the engine, with the curl client talking to a
// content server on loopback. Each test builds a Site and a RealWorld, starts Download on the
// component and runs the engine until a condition holds. The reply lands in result, which stays
// empty until the routine has resumed.
class Fetcher : public platform::Component {
public:
    static void Describe(platform::TypeInfo<Fetcher>& t) { t.Name("NetTestFetcher"); }

    platform::Routine Download(std::string url) {
        // The request lives in the routine's frame across the co_await, so it goes when the frame
        // does; the stop test depends on that to end the transfer.
        auto request = Http().Get(std::move(url));
        const platform::HttpResponse& response = co_await *request;
        result = response;
    }

    std::optional<platform::HttpResponse> result;
};

host::EngineOptions RealClock() {
    host::EngineOptions options;
    options.clock = host::ClockKind::Real;
    return options;
}

struct RealWorld {
    host::Engine engine{RealClock()};
    host::CurlHttpClient* client = nullptr;
    Fetcher* fetcher = nullptr;

    RealWorld() {
        auto http = std::make_unique<host::CurlHttpClient>();
        // Taken before the move, which leaves http empty; the engine owns the client from then on.
        client = http.get();
        engine.SetHttp(std::move(http), client);
        fetcher = &engine.CreateObject("Fetcher").AddComponent<Fetcher>();
    }
};

TEST(EngineHttp, RoutineResumesWithTheResponse) {
    Site site;
    site.folder.Write("moregames/ver.html", "12\n");
    RealWorld world;

    world.engine.StartRoutine(*world.fetcher,
                              world.fetcher->Download(site.Url("/moregames/ver.html")));
    ASSERT_TRUE(world.engine.RunUntil([&] { return world.fetcher->result.has_value(); }, 10.0));
    EXPECT_EQ(world.fetcher->result->status, 200);
    EXPECT_EQ(world.fetcher->result->Text(), "12\n");
    EXPECT_FALSE(world.client->Busy());
}

TEST(EngineHttp, StoppingTheRoutineCancelsItsRequest) {
    Site site;
    site.server->SetFault("/moregames/ver.html", host::ContentFault::NeverAnswer());
    RealWorld world;

    const auto handle = world.engine.StartRoutine(
        *world.fetcher, world.fetcher->Download(site.Url("/moregames/ver.html")));
    // Waits until the server has the request, so the stop hits a transfer in flight.
    ASSERT_TRUE(world.engine.RunUntil([&] { return !site.server->Requests().empty(); }, 10.0));
    EXPECT_TRUE(world.client->Busy());

    world.engine.StopRoutine(handle);
    EXPECT_FALSE(world.engine.RoutineRunning(handle));
    EXPECT_FALSE(world.client->Busy());
    // Runs on for a while, so that a late completion would show up in result.
    world.engine.RunFor(0.05);
    EXPECT_FALSE(world.fetcher->result.has_value());
}

}  // namespace
}  // namespace xpromo
