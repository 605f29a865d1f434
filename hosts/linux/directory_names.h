// Names in a directory the service holds open: the sorted listing, a file
// found as the programs find it (ignoring letter case), and paths joined for
// the sysop's messages. Every lookup goes through the held descriptor, never
// through the directory's path again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace traffic {

// The names in an open directory, sorted, leaving out those that begin
// with "." (temporary files on their way in) unless `hidden` asks for those
// alone.
std::vector<std::string> ListNames(int directory, bool hidden = false);

// Whether `name` is there (any kind of file; a symbolic link is not followed).
bool Exists(int directory, const std::string& name);

// A file of the directory as the programs find it: the exact name, else the
// first in byte order equal to it ignoring letter case, else the name itself.
std::string FindIgnoringCase(int directory, std::string_view name);

// Removes `name` from the open directory; a name already gone is no fault.
void RemoveName(int directory, const std::string& name);

// `directory` + "/" + `name`, for the messages.
std::string JoinPath(const std::string& directory, std::string_view name);

}  // namespace traffic
