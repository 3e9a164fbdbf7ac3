#pragma once
// Option checks shared by the subcommands of `xpromo`: seconds, base addresses, link schemes,
// sample paths.
#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace xpromo::app {

// Seconds from 1 ms to an hour; NaN and infinities are refused (a plain range lets NaN pass).
CLI::Validator SecondsValidator();
// A base address option, refused at parse time when it is not one (see CheckedBaseUrl, and
// CheckedPublishedBaseUrl for the base a published catalogue is written for).
enum class BaseUse { Server, Published };
CLI::Validator BaseUrlValidator(BaseUse use = BaseUse::Server);
// --link-schemes a,b,c: the link schemes the game's board opens (its board.link_schemes).
void AddLinkSchemes(CLI::App& command, std::vector<std::string>& schemes);
// An option's transform that replaces a path found only below the samples folder by that path
// and says so on `notes` ("COMMAND: PATH is not in the current folder; using FOUND"); a path
// found neither way is left for the option's own check to refuse.
CLI::Validator SamplePath(std::ostream& notes, std::string command);

}  // namespace xpromo::app
