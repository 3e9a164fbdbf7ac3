// One line of a web server's access log in the combined format, read as a board report or set
// aside as something else. Written for speed: no allocation and no copy per line.
#include "app/stats/access_line.h"

#include <cstring>

#include "xpromo/board/board_ads_vesmora.h"
#include "xpromo/board/board_limits.h"

namespace xpromo::app {

namespace {

// Turns one log line into a LineKind and, for a board report, the fields of a ReportLine.
// ParseAccessLine cuts the line at its delimiters, tests method and path, and hands the query to
// ParseQuery, which collects the parameters before it checks them. ParseDay adds the day as a
// number, which DayText turns back into text. The pieces are views into the caller's line, while
// the finished report holds plain values.
constexpr std::string_view kPixel = board::BoardAdsVesmora::kReportPath;

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int32_t DaysFromCivil(int y, unsigned m, unsigned d) {
    // Years are counted from March here, so that the leap day comes last: January and February
    // belong to the year before.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of that year, from 0: 1 March gives (153 * 0 + 2) / 5 + 1 - 1 = 0, and 1 January gives
    // (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468;
}

bool Digits(std::string_view text, int& value) {
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// "24/Dec/2026:16:58:52 +0000" -> days; false when it is not such a time.
bool ParseDay(std::string_view t, std::int32_t& day) {
    // The length test comes first, as the fixed indexes depend on it. The clock time and zone are
    // not read, since just the day is kept.
    if (t.size() < 20 || t[2] != '/' || t[6] != '/' || t[11] != ':')
        return false;
    static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // A match must start at a multiple of three: "Dec" is found at 33 and gives month 12, while
    // "anF" is found at 1 and is refused.
    const std::size_t m = kMonths.find(t.substr(3, 3));
    int d = 0;
    int y = 0;
    if (m == std::string_view::npos || m % 3 != 0 || !Digits(t.substr(0, 2), d) ||
        !Digits(t.substr(7, 4), y) || d < 1 || d > 31)
        return false;
    day = DaysFromCivil(y, static_cast<unsigned>(m / 3 + 1), static_cast<unsigned>(d));
    return true;
}

// A decimal integer of at most ten digits and an optional minus, within [lo, hi].
bool Int32In(std::string_view text, std::int64_t lo, std::int64_t hi, std::int32_t& out) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Ten digits fit in 64 bits, so the sum cannot overflow before the range test: 2147483648 is
    // read whole and then refused for a 32-bit range. A lone minus is empty by now and fails.
    if (text.empty() || text.size() > 10)
        return false;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (negative)
        v = -v;
    if (v < lo || v > hi)
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// A query value with %2C (and the like) undone into `buffer`; false for a bad escape.
bool Decoded(std::string_view value, char* buffer, std::size_t capacity, std::string_view& out) {
    if (value.find('%') == std::string_view::npos) {
        out = value;
        return true;
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '%') {
            if (i + 2 >= value.size())
                return false;
            auto hex = [](char h) -> int {
                if (h >= '0' && h <= '9')
                    return h - '0';
                if (h >= 'a' && h <= 'f')
                    return h - 'a' + 10;
                if (h >= 'A' && h <= 'F')
                    return h - 'A' + 10;
                return -1;
            };
            const int hi = hex(value[i + 1]);
            const int lo = hex(value[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (n == capacity)
            return false;
        buffer[n++] = c;
    }
    out = std::string_view(buffer, n);
    return true;
}

// The report in a query; false when it is not one the board writes.
bool ParseQuery(std::string_view query, ReportLine& r) {
    std::string_view e, v, o, k, s;
    bool seenE = false, seenV = false, seenO = false, seenK = false, seenS = false;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t eq = field.find('=');
        if (eq != 1)
            continue;  // a parameter the board does not write (a CDN's, say)
        std::string_view* slot = nullptr;
        bool* seen = nullptr;
        switch (field[0]) {
            case 'e':
                slot = &e, seen = &seenE;
                break;
            case 'v':
                slot = &v, seen = &seenV;
                break;
            case 'o':
                slot = &o, seen = &seenO;
                break;
            case 'k':
                slot = &k, seen = &seenK;
                break;
            case 's':
                slot = &s, seen = &seenS;
                break;
            default:
                continue;
        }
        if (*seen)
            return false;
        *seen = true;
        *slot = field.substr(2);
    }
    // s is not required here because it depends on e: a show must lack it and a tap must have it.
    if (!seenE || !seenV || !seenO || !seenK)
        return false;
    // k may become a view into this buffer, so the buffer has to live until the keys are read
    // below.
    char kBuffer[160];
    if (!Decoded(k, kBuffer, sizeof kBuffer, k))
        return false;
    if (!Int32In(v, INT32_MIN, INT32_MAX, r.version))
        return false;
    if (o == "portrait") {
        r.orientation = Orientation::Portrait;
    } else if (o == "landscape") {
        r.orientation = Orientation::Landscape;
    } else {
        return false;
    }
    constexpr std::int64_t kMaxKey = static_cast<std::int64_t>(board::kMaxCatalogueEntries) - 1;
    if (e == "show") {
        if (seenS)
            return false;
        r.tap = false;
        r.keyCount = 0;
        while (true) {
            const std::size_t comma = k.find(',');
            // Tested before the write, so a tenth key is refused instead of running past the
            // array. An empty item, as in "4,,7" or after a trailing comma, fails in Int32In.
            if (r.keyCount == r.keys.size())
                return false;
            if (!Int32In(k.substr(0, comma), 0, kMaxKey, r.keys[r.keyCount]))
                return false;
            ++r.keyCount;
            if (comma == std::string_view::npos)
                break;
            k.remove_prefix(comma + 1);
        }
        return true;
    }
    if (e == "tap") {
        std::int32_t slotPosition = 0;
        // A tap carries one key: a comma is no digit, so a list in k fails here.
        if (!seenS || !Int32In(k, 0, kMaxKey, r.keys[0]) ||
            !Int32In(s, 0, static_cast<std::int64_t>(board::kSlotCount) - 1, slotPosition))
            return false;
        r.tap = true;
        r.keyCount = 1;
        r.slot = static_cast<std::uint8_t>(slotPosition);
        return true;
    }
    return false;
}

}  // namespace

LineKind ParseAccessLine(std::string_view line, ReportLine& report) {
    // ADDR IDENT USER [TIME] "REQUEST" STATUS BYTES "REFERER" "AGENT"
    const std::size_t open = line.find(" [");
    if (open == std::string_view::npos || open == 0)
        return LineKind::Malformed;
    const std::size_t close = line.find("] \"", open + 2);
    if (close == std::string_view::npos)
        return LineKind::Malformed;
    const std::string_view time = line.substr(open + 2, close - open - 2);
    const std::size_t requestAt = close + 3;
    // Quotes inside are written escaped, so the next one ends the request.
    const std::size_t requestEnd = line.find('"', requestAt);
    // After the closing quote there must be a space and three status characters, up to requestEnd
    // + 4; the indexing and substr below rely on that.
    if (requestEnd == std::string_view::npos || requestEnd + 5 > line.size() ||
        line[requestEnd + 1] != ' ')
        return LineKind::Malformed;
    int status = 0;
    const std::string_view statusText = line.substr(requestEnd + 2, 3);
    if (!Digits(statusText, status) ||
        (requestEnd + 5 < line.size() && line[requestEnd + 5] != ' '))
        return LineKind::Malformed;
    const std::string_view request = line.substr(requestAt, requestEnd - requestAt);

    // "GET /base/moregames/r.gif?QUERY HTTP/1.1"
    const std::size_t space = request.find(' ');
    const std::size_t lastSpace = request.rfind(' ');
    if (space == std::string_view::npos)
        return LineKind::NotReport;  // "-" and other requests without a target
    if (request.substr(0, space) != "GET")
        return LineKind::NotReport;
    const std::string_view target =
        request.substr(space + 1, (lastSpace == space ? request.size() : lastSpace) - space - 1);
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    // A suffix test, so the board may be served under any base folder.
    if (path.size() < kPixel.size() || path.substr(path.size() - kPixel.size()) != kPixel)
        return LineKind::NotReport;
    // The request is known to be for the report path by now, so a missing or bad query is
    // Malformed and not NotReport.
    if (question == std::string_view::npos || !ParseQuery(target.substr(question + 1), report))
        return LineKind::Malformed;
    // Read after the path test, so other requests stay NotReport whatever their time looks like.
    if (!ParseDay(time, report.day))
        return LineKind::Malformed;
    return status >= 200 && status <= 299 ? LineKind::Report : LineKind::Failed;
}

std::array<char, 10> DayText(std::int32_t day) {
    // Civil date from days (the inverse of DaysFromCivil).
    const std::int32_t z = day + 719468;
    const std::int32_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing. The last day of an era, 146096, gives (146096 - 100
    // + 4 - 1) / 365 = 399; without the final term it would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int y = static_cast<int>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    std::array<char, 10> out{};
    // Fills from the right, pads with zeros and drops digits beyond the width, so the year must be
    // 0 to 9999, as ParseDay's four digits ensure.
    auto put = [&](std::size_t at, unsigned value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            out[at + width - 1 - i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, static_cast<unsigned>(y), 4);
    out[4] = '-';
    put(5, m, 2);
    out[7] = '-';
    put(8, d, 2);
    return out;
}

}  // namespace xpromo::app
