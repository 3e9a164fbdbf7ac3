// The table of figures with their targets, built from the benchmarks' medians.
#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/bench_env.h"
#include "bench/figures.h"

namespace xpromo::bench {

// Rounds for display. The verdicts below compare the raw doubles, so a ratio of 1.1004 prints as
// 1.100 and still misses a target of 1.10. snprintf cuts a text longer than 63 characters instead
// of running past the buffer.
std::string Fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

namespace {

std::string Verdict(bool ok) {
    return ok ? "yes" : "NO";
}

}  // namespace

// Turns the medians into table rows and, beside them, one history value per column. allMet falls
// when a figure misses its target or goes through missing(); complete falls through missing() or a
// benchmark error. Rows marked (reported) have no target and change neither flag. The order of the
// additions to r.history is the column order WriteResults prints, and rows of earlier runs are
// kept as text, so moving or adding a column shifts what old rows seem to say.
Report BuildReport(const MedianCollector& c, const Memory& memory) {
    Report r;
    // Stands in for a figure that could not be built. The dash keeps the history column in place,
    // so the values after it still line up with the header.
    auto missing = [&](const std::string& what, const std::string& column) {
        r.rows.push_back({what, "not measured", "", "", "", "NO"});
        r.history.emplace_back(column, "-");
        r.allMet = false;
        r.complete = false;
    };

    // Used twice: for the flush share of each fresh pass and for the row on a single cached write.
    // If either is absent those rows are left out and no flag changes.
    auto durable = c.Get("cache_write/durable");
    auto plain = c.Get("cache_write/plain");
    for (const auto& [entries, server] : Env().freshServers) {
        const std::string n = std::to_string(entries);
        const std::string what = "Fresh pass, " + n + " entries, ShowAds to Shown (" +
                                 std::to_string(Env().replyDelayMs) + " ms a reply)";
        auto pass = c.Get("fresh_pass/" + n);
        auto loop = c.Get("curl_loop/" + n);
        if (!pass || !loop) {
            missing(what, "fresh " + n + " ratio");
            continue;
        }
        // Both medians are in seconds over the same URLs, so the ratio is the pass's overhead over
        // the plain curl loop: 0.54 s against 0.50 s gives 1.08 and meets 1.10.
        const double ratio = pass->seconds / loop->seconds;
        const bool ok = ratio <= 1.10;
        r.allMet = r.allMet && ok;
        r.rows.push_back({what, Fixed(pass->seconds * 1e3, 1) + " ms",
                          "curl loop, same " + Fixed(loop->counters["requests"], 0) +
                              " URLs: " + Fixed(loop->seconds * 1e3, 1) + " ms",
                          Fixed(ratio, 3), "<= 1.10", Verdict(ok)});
        const double client = pass->counters["client_connections"];
        const double served = pass->counters["server_connections"];
        // Small whole numbers are exact in a double, so comparing with 1 works. Client and server
        // must both report one: a second connection seen by either side fails the row.
        const bool oneConnection = client == 1 && served == 1;
        r.allMet = r.allMet && oneConnection;
        r.rows.push_back({"Connections per fresh pass, " + n + " entries (one host)",
                          Fixed(client, 0) + " opened by the client, " + Fixed(served, 0) +
                              " accepted by the server",
                          Fixed(pass->counters["requests"], 0) + " requests", "", "1 per host",
                          Verdict(oneConnection)});
        r.history.emplace_back("fresh " + n + " ratio", Fixed(ratio, 3));
        if (durable && plain) {
            // Images are cached without flushes; the catalogue is the one durable write.
            const double flushes = durable->seconds - plain->seconds;
            // With a durable write of 4 ms, a plain one of 1 ms, a pass of 53 ms and a loop of 50
            // ms, the flushes cost 3 ms and the ratio cell shows (53 - 3) / 50 = 1.000, what the
            // pass would reach without them.
            r.rows.push_back({"Of which durable cache writes, " + n + " entries",
                              Fixed(flushes * 1e3, 1) + " ms (the catalogue)",
                              "the pass over the loop: " +
                                  Fixed((pass->seconds - loop->seconds) * 1e3, 1) + " ms",
                              Fixed((pass->seconds - flushes) / loop->seconds, 3) + " without",
                              "(reported)", ""});
        }
    }

    const std::string warmWhat = "Warm pass, " + std::to_string(Env().warmEntries) +
                                 " entries, ShowAds to Shown (0 ms a reply)";
    auto warm = c.Get("warm_pass");
    auto yardstick = c.Get("warm_yardstick");
    if (warm && yardstick) {
        const double ratio = warm->seconds / yardstick->seconds;
        const double requests = warm->counters["requests"];
        const bool ok = ratio <= 1.10;
        // The target is the version request alone, so a second request means something was fetched
        // again. That clears allMet even when the time ratio is within its limit.
        const bool oneRequest = requests == 1;
        r.allMet = r.allMet && ok && oneRequest;
        r.rows.push_back({warmWhat, Fixed(warm->seconds * 1e3, 2) + " ms",
                          "version GET on a kept connection, catalogue read and parsed, the nine "
                          "decoded cold into kept buffers: " +
                              Fixed(yardstick->seconds * 1e3, 2) + " ms",
                          Fixed(ratio, 3), "<= 1.10", Verdict(ok)});
        r.rows.push_back({"Requests per warm pass", Fixed(requests, 0),
                          Fixed(warm->counters["client_connections"], 0) + " connection(s)", "",
                          "1", Verdict(oneRequest)});
        r.history.emplace_back("warm ms", Fixed(warm->seconds * 1e3, 2));
        r.history.emplace_back("warm ratio", Fixed(ratio, 3));
    } else {
        // This figure feeds two history columns and missing() fills one, so the second dash is
        // added by hand.
        missing(warmWhat, "warm ms");
        r.history.emplace_back("warm ratio", "-");
    }

    if (durable && plain) {
        r.rows.push_back(
            {"Writing one cached image (temporary file, file and folder flushed, "
             "rename)",
             Fixed(durable->seconds * 1e6, 0) + " us",
             "the same without flushes: " + Fixed(plain->seconds * 1e6, 0) + " us",
             Fixed(durable->seconds / plain->seconds, 1), "(reported)", ""});
    }

    for (const char* format : {"jpeg", "png"}) {
        // format is a const char*, so comparing it with a literal directly would compare
        // addresses; the std::string makes it a comparison of text.
        const bool jpeg = format == std::string("jpeg");
        const std::string what =
            std::string(jpeg ? "JPEG" : "PNG") + " decode of the sample images, per image";
        const std::string column = std::string(format) + " ratio";
        auto paired = c.Get(std::string("decode_") + format);
        // One benchmark times both sides in alternation and reports them as counters, so its own
        // seconds are not used. A direct_s of zero counts as not measured, which also keeps the
        // division below valid.
        if (!paired || paired->counters["direct_s"] <= 0) {
            missing(what, column);
            continue;
        }
        const double ours = paired->counters["host_s"];
        const double direct = paired->counters["direct_s"];
        const double ratio = ours / direct;
        const bool ok = ratio <= 1.05;
        r.allMet = r.allMet && ok;
        r.rows.push_back({what, Fixed(ours * 1e6, 1) + " us",
                          std::string("direct ") + (jpeg ? "libturbojpeg" : "libspng") +
                              " call, alternating: " + Fixed(direct * 1e6, 1) + " us",
                          Fixed(ratio, 3), "<= 1.05", Verdict(ok)});
        r.history.emplace_back(column, Fixed(ratio, 3));
    }

    // Previews: the whole warm command against the command's own start-up, and one panel.
    {
        const std::string what = "Warm `xpromo board` with both previews";
        auto board = c.Get("board_command");
        auto version = c.Get("version_command");
        if (board && version) {
            // Dividing by the start-up of the same program takes much of the machine's speed out
            // of the figure: 60 ms against 12 ms gives 5.00, within 6.
            const double ratio = board->seconds / version->seconds;
            const bool ok = ratio <= 6.0;
            r.allMet = r.allMet && ok;
            r.rows.push_back({what, Fixed(board->seconds * 1e3, 1) + " ms",
                              "`xpromo --version`: " + Fixed(version->seconds * 1e3, 1) + " ms",
                              Fixed(ratio, 2), "<= 6", Verdict(ok)});
            r.history.emplace_back("board/version", Fixed(ratio, 2));
        } else {
            missing(what, "board/version");
        }
    }
    {
        const std::string what = "Drawing and writing one 1080x1920 panel (nine slots)";
        auto panel = c.Get("panel_write");
        // As in the decode rows, both sides come from one benchmark's counters. ours_bytes is
        // divided by 1024, so 512000 bytes print as 500 KiB.
        if (panel && panel->counters["direct_s"] > 0) {
            const double ours = panel->counters["ours_s"], direct = panel->counters["direct_s"];
            const double ratio = ours / direct;
            const bool ok = ratio <= 1.30;
            r.allMet = r.allMet && ok;
            r.rows.push_back({what,
                              Fixed(ours * 1e3, 1) + " ms, " +
                                  Fixed(panel->counters["ours_bytes"] / 1024, 0) + " KiB",
                              "libspng encoding the same RGB pixels (up filter, level 1): " +
                                  Fixed(direct * 1e3, 1) + " ms",
                              Fixed(ratio, 3), "<= 1.30", Verdict(ok)});
            r.history.emplace_back("panel ratio", Fixed(ratio, 3));
        } else {
            missing(what, "panel ratio");
        }
    }

    // play: every sample scene's frame against an empty scene's.
    {
        auto empty = c.Get("play_frame/empty");
        double worst = 0;
        // Stays true only while the empty scene and each named scene have a median. One gap turns
        // the history value into a dash, since a worst ratio taken over part of the scenes could
        // look better than it is.
        bool all = empty.has_value();
        for (const std::string& scene : PlaySceneNames()) {
            const std::string what = "play frame, " + scene + " scene";
            auto frame = c.Get("play_frame/" + scene);
            if (!frame || !empty || empty->seconds <= 0) {
                // An empty column name, because the scenes share the one history column "play
                // worst"; the placeholders this leaves are removed after the loop.
                missing(what, "");
                all = false;
                continue;
            }
            const double ratio = frame->seconds / empty->seconds;
            worst = std::max(worst, ratio);
            const bool ok = ratio <= 2.0;
            r.allMet = r.allMet && ok;
            r.rows.push_back({what,
                              Fixed(frame->seconds * 1e6, 3) + " us, " +
                                  Fixed(frame->counters["virtual_per_wall"], 0) +
                                  " virtual s a wall s",
                              "empty scene: " + Fixed(empty->seconds * 1e6, 3) + " us",
                              Fixed(ratio, 2), "<= 2", Verdict(ok)});
        }
        if (!empty)
            missing("play frame, empty scene", "");
        r.history.emplace_back("play worst", all ? Fixed(worst, 2) : "-");
        // Takes out the entries missing() added with an empty name. Left in, each would print as a
        // nameless column and push the later values out of line with earlier runs.
        r.history.erase(std::remove_if(r.history.begin(), r.history.end(),
                                       [](const auto& h) { return h.first.empty(); }),
                        r.history.end());
    }
    {
        const std::string what = "play --quiet peak memory, utilities scene, 30000 virtual s";
        auto shortRun = c.Get("play_memory/3000");
        auto longRun = c.Get("play_memory/30000");
        if (shortRun && longRun && shortRun->counters["peak_kib"] > 0) {
            // The long run covers ten times the virtual time, so memory that grew in step with it
            // would push the ratio towards 10, while 30 MiB against 25 MiB gives 1.20 and counts
            // as flat.
            const double ratio = longRun->counters["peak_kib"] / shortRun->counters["peak_kib"];
            const bool ok = ratio <= 1.25;
            r.allMet = r.allMet && ok;
            r.rows.push_back(
                {what, Fixed(longRun->counters["peak_kib"] / 1024, 1) + " MiB",
                 "3000 virtual s: " + Fixed(shortRun->counters["peak_kib"] / 1024, 1) + " MiB",
                 Fixed(ratio, 2), "<= 1.25 (flat)", Verdict(ok)});
            r.history.emplace_back("play MiB", Fixed(longRun->counters["peak_kib"] / 1024, 1));
        } else {
            missing(what, "play MiB");
        }
    }

    // The console: a headless frame early and late in the log, and the frames of a screenshot.
    {
        const std::string what = "console --headless frame, after 1200 virtual s of log";
        auto frames = c.Get("console_frame");
        if (frames && frames->counters["early_s"] > 0) {
            const double early = frames->counters["early_s"], late = frames->counters["late_s"];
            // A frame whose cost grew with the length of the log would show here; 30 us late over
            // 25 us early gives 1.20.
            const double ratio = late / early;
            const bool ok = ratio <= 1.5;
            r.allMet = r.allMet && ok;
            r.rows.push_back({what, Fixed(late * 1e6, 1) + " us",
                              "after 60 s: " + Fixed(early * 1e6, 1) + " us", Fixed(ratio, 2),
                              "<= 1.5", Verdict(ok)});
            r.history.emplace_back("console us", Fixed(late * 1e6, 1));
        } else {
            missing(what, "console us");
        }
    }
    {
        const std::string what =
            "console --headless --screenshot, per frame before the written one";
        auto with = c.Get("console_screenshot/with");
        auto without = c.Get("console_screenshot/without");
        if (with && without && without->seconds > 0) {
            const double ratio = with->seconds / without->seconds;
            const bool ok = ratio <= 1.5;
            r.allMet = r.allMet && ok;
            r.rows.push_back({what, Fixed(with->seconds * 1e6, 1) + " us",
                              "without --screenshot: " + Fixed(without->seconds * 1e6, 1) + " us",
                              Fixed(ratio, 2), "<= 1.5", Verdict(ok)});
            r.history.emplace_back("screenshot ratio", Fixed(ratio, 2));
        } else {
            missing(what, "screenshot ratio");
        }
    }

    // The stats command streams: lines a second over a million-line log, on one core.
    {
        const std::string what =
            "`xpromo stats --by slot`, a million-line access log, lines a second (one core)";
        auto plainLog = c.Get("stats/plain");
        auto gzipLog = c.Get("stats/gzip");
        if (plainLog && plainLog->seconds > 0) {
            // A rate, so larger is better and the comparison turns round: 1,000,000 lines in 0.8 s
            // are 1.25 M lines/s. The gzip figure has no target; without it the cell stays empty
            // and the verdict is the plain log's.
            const double rate = plainLog->counters["lines"] / plainLog->seconds;
            const bool ok = rate >= 1e6;
            r.allMet = r.allMet && ok;
            r.rows.push_back(
                {what, Fixed(rate / 1e6, 2) + " M lines/s",
                 gzipLog && gzipLog->seconds > 0
                     ? "the same log gzip-compressed: " +
                           Fixed(gzipLog->counters["lines"] / gzipLog->seconds / 1e6, 2) +
                           " M lines/s"
                     : "",
                 "", ">= 1 M lines/s", Verdict(ok)});
            r.history.emplace_back("stats M lines/s", Fixed(rate / 1e6, 2));
        } else {
            missing(what, "stats M lines/s");
        }
    }

    // The pass figure is required although it has no target: without it missing() clears both
    // flags. The floor figure is optional and its absence leaves a blank cell.
    if (memory.passMiB) {
        r.rows.push_back(
            {"Peak memory, fresh 100-entry pass (`xpromo board --fresh`)",
             Fixed(*memory.passMiB, 1) + " MiB",
             memory.floorMiB ? "`xpromo --help`: " + Fixed(*memory.floorMiB, 1) + " MiB" : "", "",
             "(reported)", ""});
        r.history.emplace_back("peak MiB", Fixed(*memory.passMiB, 1));
    } else {
        missing("Peak memory, fresh 100-entry pass", "peak MiB");
    }
    // An error clears complete and leaves allMet alone, so a report can meet its targets and still
    // be incomplete.
    for (const std::string& f : c.Failures()) {
        r.notes.push_back("benchmark error: " + f);
        r.complete = false;
    }
    return r;
}

}  // namespace xpromo::bench
