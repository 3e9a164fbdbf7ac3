#pragma once
// Option checks shared by the subcommands of `xpromo`: seconds, base addresses, link schemes.
#include <CLI/CLI.hpp>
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

}  // namespace xpromo::app
