# What the shell adapter m_filter (for a patched daemon) is built from:
# where the host keeps its files, where the programs are installed, the
# statistics directory and its lock. The PG adapter tallyman, the server
# adapter sizesrv and the companion fbb-traffic are C++ programs and use
# none of this.
#
# The daemon runs every adapter as "cd DIR/ ; ./name args" with standard input
# /dev/null and SIGPIPE ignored, and waits for it: nothing here reads standard
# input, pipes into a reader that may stop early, or waits without a bound.

cr=$(printf '\r')
nl='
'

# Tells the sysop: the daemon's standard error is the sysop's log.
say() { printf '%s: %s\n' "$adapter" "$*" >&2; }

# One setting of the host's configuration, read the way the daemon reads it:
# fbbgetconf knows the file that FBBCONF names and the daemon's defaults.
# Without fbbgetconf, the "key = value" line of that file.
host_setting() {
  getconf=$(command -v fbbgetconf 2>/dev/null) || getconf=/usr/sbin/fbbgetconf
  if [ -x "$getconf" ]; then
    value=$("$getconf" "$1" 2>/dev/null) || return 1
  else
    value=$(sed -n "s/^[[:space:]]*$1[[:space:]]*=[[:space:]]*//p" "${FBBCONF:-/etc/ax25/fbb/fbb.conf}") || return 1
  fi
  value=${value%%"$nl"*}
  # trailing blanks (a CR included) and slashes are not part of the path
  value=$(printf '%s' "$value" | sed 's/[[:space:]]*$//; s#\(.\)/*$#\1#')
  [ -n "$value" ] || return 1
  printf '%s\n' "$value"
}

# The installed programs, found from this adapter's own place (links
# followed), so that the installation works wherever its prefix lies.
program_dir() {
  self=$(readlink -f -- "$0") || return 1
  (cd -- "${self%/*}/@ADAPTER_TO_PROGRAMS@" 2>/dev/null && pwd -P)
}

# The statistics directory, in the host's data directory (given): the
# traffic log, PG.LOG, SERVER.IN and the reply file live there.
statistics_dir() {
  mkdir -p -- "$1/stat" 2>/dev/null && [ -d "$1/stat" ] && [ -w "$1/stat" ] || return 1
  printf '%s\n' "$1/stat"
}

# Takes the statistics directory's lock on descriptor 9, so that no two runs
# share the files presented to a program (DirMes.SYS, SERVER.IN, the reply
# file). The daemon waits for each run anyway, so the wait is short; it is
# bounded all the same.
lock_statistics_dir() {
  command -v flock >/dev/null 2>&1 || return 0
  # "command": a failed redirection ends only this function, not the shell
  command exec 9>>"$1/.adapters.lock" || return 1
  flock -w 30 9
}

# An entry of a directory by the rule the programs use: the exact name if it
# exists, else an entry equal to it ignoring letter case (ASCII letters only,
# as the programs compare them).
entry_ignoring_case() {
  if [ -e "$1/$2" ] || [ -L "$1/$2" ]; then
    printf '%s\n' "$2"
    return 0
  fi
  want=$(printf '%s' "$2" | tr 'A-Z' 'a-z')
  for entry in "$1"/*; do
    name=${entry##*/}
    [ "$(printf '%s' "$name" | tr 'A-Z' 'a-z')" = "$want" ] || continue
    printf '%s\n' "$name"
    return 0
  done
  return 1
}

# The mail server reads TRAFLOG.LOG and the PG program BYTELOG.LOG: a link
# makes them one log, the logger's. A TRAFLOG.LOG of the sysop's own stays.
link_server_log() {
  entry_ignoring_case "$1" TRAFLOG.LOG >/dev/null && return 0
  log=$(entry_ignoring_case "$1" BYTELOG.LOG) || return 0
  ln -s -- "$log" "$1/TRAFLOG.LOG" 2>/dev/null || say "cannot link TRAFLOG.LOG to $log"
}
