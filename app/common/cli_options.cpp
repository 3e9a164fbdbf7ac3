// Option checks shared by the subcommands of `xpromo`: seconds, base addresses, link schemes,
// sample paths.
#include "app/common/cli_options.h"

#include <cctype>
#include <cmath>
#include <stdexcept>

#include "app/common/samples.h"
#include "app/common/server_url.h"
#include "app/common/terminal_text.h"

namespace xpromo::app {

namespace {

constexpr double kMaxTimeoutSeconds = 3600;

}  // namespace

// Seconds from 1 ms to an hour; NaN and infinities are refused (a plain range lets NaN pass).
CLI::Validator SecondsValidator() {
    return CLI::Validator(
        [](const std::string& text) {
            double v = 0;
            try {
                std::size_t used = 0;
                v = std::stod(text, &used);
                if (used != text.size())
                    throw std::invalid_argument(text);
            } catch (const std::exception&) {
                return "expected a number of seconds, got '" + text + "'";
            }
            if (!std::isfinite(v) || v < 0.001 || v > kMaxTimeoutSeconds)
                return "expected seconds from 0.001 to 3600, got '" + text + "'";
            return std::string();
        },
        "SECONDS");
}

// A base address option: refused at parse time when it is not one (see CheckedBaseUrl).
CLI::Validator BaseUrlValidator(BaseUse use) {
    return CLI::Validator(
        [use](const std::string& url) {
            try {
                if (use == BaseUse::Published)
                    CheckedPublishedBaseUrl(url);
                else
                    CheckedBaseUrl(url);
                return std::string();
            } catch (const std::invalid_argument& e) {
                return std::string(e.what());
            }
        },
        "URL");
}

// "http,https,market": the link schemes the game's board opens (its board.link_schemes).
void AddLinkSchemes(CLI::App& command, std::vector<std::string>& schemes) {
    command
        .add_option("--link-schemes", schemes,
                    "Link schemes the game's board opens (its board.link_schemes setting)")
        ->delimiter(',')
        ->transform([](std::string s) {
            for (char& c : s)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        })
        ->capture_default_str();
}

CLI::Validator SamplePath(std::ostream& notes, std::string command) {
    return CLI::Validator(
        [&notes, command](std::string& value) {
            const std::optional<FoundSample> found = FindSample(value);
            if (found && found->inSamplesFolder) {
                notes << command << ": " << TerminalText(value)
                      << " is not in the current folder; using " << found->path.string()
                      << std::endl;
                value = found->path.string();
            }
            return std::string();
        },
        "", "in the samples folder");
}

}  // namespace xpromo::app
