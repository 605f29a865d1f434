// The companion service's settings file, /etc/default/fbb-traffic, where a
// sysop names the board daemon's configuration once (FBBCONF=...): the init
// script sources it, the systemd units read it as their EnvironmentFile=,
// and trafficstat reads it too when neither --conf nor FBBCONF in its
// environment names the file, so that a run by hand or from cron finds the
// same board as the service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace traffic::stat {

inline constexpr std::string_view kServiceSettingsPath = "/etc/default/fbb-traffic";

// The value of the file's last FBBCONF assignment, as the shell and
// systemd's EnvironmentFile= both read a plain one: "FBBCONF=value",
// optionally after "export ", the value bare (trailing blanks dropped) or
// in single or double quotes; comments (#) and other lines ignored. None
// when there is no assignment or the last one is empty, which the init
// script takes for no setting too.
std::optional<std::string> FbbconfOfSettings(std::string_view text);

// Reads the settings file at `path`. True with `fbbconf` set (or empty for
// no setting) when it was read or does not exist; false, with `problem`
// naming the file, when it exists and cannot be read or is no regular
// file.
bool ReadServiceFbbconf(const std::string& path, std::string& fbbconf, std::string& problem);

}  // namespace traffic::stat
