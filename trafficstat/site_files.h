// The folder of the site: its pages are put in place whole, each written
// to a temporary file in the folder and renamed over its name, so that a
// reader (a web server) never sees half a page; a page whose file holds the
// same bytes already is left as it is, its modification time with it. A
// file of the folder is only read or replaced as a regular file reached
// through no symbolic link.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace traffic::stat {

// A page made ready to be put in place: found the same as its file, or
// written whole to a temporary file beside it, or what stopped it. Making
// pages ready touches no file a reader sees and ends no run, so that it can
// be done for many pages at once.
struct ReadyPage {
  std::string name;
  bool unchanged = false;    // the file holds the page's bytes already
  std::string temporary;     // else the page written whole, to be renamed over the name
  std::string_view failure;  // what stopped it ("cannot read"); empty when nothing did
  int error = 0;             // its errno; 0 for a refusal
};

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

  // PutPage in two steps, for many pages: Ready compares a page with its
  // file and, when they differ, writes it whole to a temporary file; it may
  // run in several threads at once, for different names. PutInPlace then
  // renames the ready pages' temporary files over their names, in order,
  // and returns how many it renamed. A page that could not be made ready
  // or renamed ends the run as PutPage does, with the pages before it in
  // place and those after it as they were, their temporary files removed.
  ReadyPage Ready(std::string_view name, std::string_view bytes) const;
  int PutInPlace(std::span<ReadyPage> pages);
  // Removes the temporary files of pages that are not to be put in place.
  void Discard(std::span<ReadyPage> pages) const;

 private:
  // Whether `name` holds exactly `bytes`; false when it does not exist. A
  // failure is told in `page`.
  bool Holds(const std::string& name, std::string_view bytes, ReadyPage& page) const;
  [[noreturn]] void Fail(const std::string& name, std::string_view what, int error);

  std::string path_;
  int fd_ = -1;
};

}  // namespace traffic::stat
