// The folder of the site: its pages are put in place whole, each written
// to a temporary file in the folder and renamed over its name, so that a
// reader (a web server) never sees half a page; a page whose file holds the
// same bytes already is left as it is, its modification time with it. A
// file of the folder is only read or replaced as a regular file reached
// through no symbolic link.
#pragma once

#include <string>
#include <string_view>

namespace traffic::stat {

class SiteDirectory {
 public:
  // Opens the folder the sysop names, making it when it does not exist
  // (its parent must); a failure ends the run with exit code 1.
  explicit SiteDirectory(std::string path);
  ~SiteDirectory();
  SiteDirectory(const SiteDirectory&) = delete;
  SiteDirectory& operator=(const SiteDirectory&) = delete;

  // Puts the page in place as `name` unless that file holds exactly these
  // bytes; true when it was written. A name that is a symbolic link or no
  // regular file, or a page that cannot be written, ends the run with exit
  // code 1 and leaves the file as it was.
  bool PutPage(std::string_view name, std::string_view bytes);

 private:
  // Whether `name` holds exactly `bytes`; false when it does not exist.
  bool Holds(const std::string& name, std::string_view bytes);
  [[noreturn]] void Fail(const std::string& name, std::string_view what, int error);

  std::string path_;
  int fd_ = -1;
};

}  // namespace traffic::stat
