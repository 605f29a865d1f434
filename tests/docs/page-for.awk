# Prints a manual page's roff source as one platform's page holds it, for the
# tests that read a page's examples. A page of docs/man is one text for every
# platform: the blocks under ".if \n[dos] \{\" are DOS's own, those under
# ".if !\n[dos] \{\" the page's for Linux and Windows. Each block's lines are
# kept or dropped; its first and last line (".\}") are left out.
#   awk -v platform=dos -f tests/docs/page-for.awk docs/man/bytelog.1
#   awk -v platform=linux -f tests/docs/page-for.awk docs/man/bytelog.1
BEGIN {
  if (platform != "dos" && platform != "linux") {
    print "page-for.awk: platform=dos or platform=linux" >"/dev/stderr"
    failed = 1
    exit 2
  }
}
/^\.if \\n\[dos\] \\\{\\$/ { inside = 1; keep = platform == "dos"; next }
/^\.if !\\n\[dos\] \\\{\\$/ { inside = 1; keep = platform != "dos"; next }
inside && /^\.\\\}$/ { inside = 0; next }
!inside || keep { print }
END { if (!failed && inside) { print "page-for.awk: " FILENAME ": a block without its end" >"/dev/stderr"; exit 1 } }
