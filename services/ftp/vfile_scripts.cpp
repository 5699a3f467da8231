// The client scripts of the FTP server's directory: spooler back ends for AIX, BSD and
// System V print queues that send each job to a printer of the print server with the
// system's ftp client. Each is its spooler's own head, argument handling and exit status
// around one shared body, put together once.
#include "services/ftp/vfile.h"

#include <cstring>
#include <string>

namespace {

// Settings and functions every script shares; the spooler part below them sets script,
// fail_status, printer and user and collects the data.
constexpr const char* SHARED_FUNCTIONS = R"SH(
# Settings. Replace _HOST_ with the print server's host name or address; set PASSWORD
# when the print server has a password (and keep this file readable by the spooler only).
HOST="_HOST_"
PASSWORD=""
PRINTERS="lp1,lp2,lp3,lp4,lp5,lp6,lp7,lp8"
FTP="ftp"
RETRIES=10

umask 077
PATH=/bin:/usr/bin:/usr/sbin:/usr/local/bin:$PATH
export PATH

# True for one of the print server's printer names.
valid_printer() {
    case $1 in
    "" | *,*) return 1 ;;
    esac
    case ",$PRINTERS," in
    *",$1,"*) return 0 ;;
    esac
    return 1
}

# The user name as the ftp client may send it: letters, digits, ".", "_" and "-" only.
safe_user() {
    case $1 in
    "" | -* | *[!A-Za-z0-9._-]*) echo anonymous ;;
    *) echo "$1" ;;
    esac
}

# The log: a file per printer in a directory of this user's own under /tmp.
log_file() {
    dir="${TMPDIR:-/tmp}/ftpprint.$(id -u)"
    if mkdir -m 700 "$dir" 2>/dev/null ||
        { [ -d "$dir" ] && [ ! -h "$dir" ] && [ -O "$dir" ]; }; then
        echo "$dir/$1.log"
    else
        echo /dev/null
    fi
}

log() {
    printf '%s %s[%s] %s: %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$script" "$$" \
        "$printer" "$*" >>"$log" 2>/dev/null
}

# One try: log in, binary type, put the data to the printer, quit. Printed when the
# server confirmed the transfer.
send_once() {
    "$FTP" -n -v "$HOST" >"$reply" 2>&1 <<EOF
user $user $PASSWORD
bin
put "$data" $printer
quit
EOF
    grep -q '226 Transfer complete\.' "$reply"
}

# Tells the user (when the system can send mail) that the job did not print.
notify() {
    command -v mail >/dev/null 2>&1 || return 0
    {
        echo "Your print job for printer $printer at $HOST could not be printed."
        echo "The print server's last answer was:"
        echo
        cat "$reply"
    } | mail -s "print job for $printer at $HOST failed" "$user" >/dev/null 2>&1 || :
}
)SH";

// The part every script runs last: the job is in "$data".
constexpr const char* SHARED_MAIN = R"SH(
user=$(safe_user "$user")
if ! valid_printer "$printer"; then
    log=$(log_file ftpprint)
    log "no printer of the print server has this name"
    exit "$fail_status"
fi
log=$(log_file "$printer")

wait=1
try=0
while :; do
    if send_once; then
        log "printed for $user"
        exit 0
    fi
    reason=$(grep '^[45][0-9][0-9] ' "$reply" | head -n 1)
    log "try $((try + 1)) failed: ${reason:-$(tail -n 1 "$reply")}"
    [ "$try" -ge "$RETRIES" ] && break
    try=$((try + 1))
    sleep "$wait"
    wait=$((wait * 2))
done
log "not printed for $user after $((RETRIES + 1)) tries"
notify
exit "$fail_status"
)SH";

// Reading the data into a temporary file of its own, removed when the script ends.
constexpr const char* COLLECT = R"SH(
data=$(mktemp "${TMPDIR:-/tmp}/ftpprint.XXXXXX") || exit "$fail_status"
reply=$(mktemp "${TMPDIR:-/tmp}/ftpprint.XXXXXX") || { rm -f "$data"; exit "$fail_status"; }
trap 'rm -f "$data" "$reply"' EXIT
trap 'exit "$fail_status"' HUP INT TERM
if [ $# -gt 0 ]; then
    cat -- "$@" >"$data" || exit "$fail_status"
else
    cat >"$data" || exit "$fail_status"
fi
)SH";

// The text begins right after the opening delimiter because "#!" must be the file's first two
// bytes for the system to find the interpreter. The parts that follow may begin with a line break,
// which only leaves a blank line between them.
constexpr const char* AIX_HEAD = R"SH(#!/bin/sh
# aix.sh: a print queue back end for AIX that prints each job on a printer of a network
# print server through its FTP server.
#
#     aix.sh [-p PRINTER] [-u USER] [FILE...]
#
# The job is the files named, or standard input without them. PRINTER is one of the print
# server's printers, lp1 to lp8 (default: the script's own name when it is one of them,
# else lp1); USER is the job's owner (default: the caller). In /etc/qconfig, for example:
#     lp1:
#             device = lp1dev
#     lp1dev:
#             backend = /usr/local/bin/aix.sh -p lp1
# Each try is logged under /tmp; after the last one the owner gets a mail.
)SH";

// Run as lp3 or lp3.sh the script defaults to printer lp3; as aix.sh the name "aix" is no printer,
// so lp1 is used. Each option drops its value with its own shift and itself with the shift at the
// loop's end: "-p lp2 -u ann a.ps" leaves just a.ps for COLLECT to read. A printer given with -p
// isn't checked here but in SHARED_MAIN, which exits with fail_status for an unknown one.
constexpr const char* AIX_ARGUMENTS = R"SH(
script=aix.sh
fail_status=1
printer=$(basename -- "$0")
printer=${printer%.sh}
valid_printer "$printer" || printer=lp1
user=${LOGNAME:-$(id -un)}
while [ $# -gt 0 ]; do
    case $1 in
    -p) [ $# -gt 1 ] || break; printer=$2; shift ;;
    -u) [ $# -gt 1 ] || break; user=$2; shift ;;
    --) shift; break ;;
    *) break ;;
    esac
    shift
done
)SH";

// The usage line shows what lpd passes, not what the script needs: BSD_ARGUMENTS takes only the
// login from it. In the printcap example the filter's path ends in lp1, and that is how the script
// learns its printer.
constexpr const char* BSD_HEAD = R"SH(#!/bin/sh
# bsd.sh: an input filter for BSD lpd (and LPRng) that prints each job on a printer of a
# network print server through its FTP server. lpd runs it with the job on standard input:
#
#     bsd.sh [-c] -w WIDTH -l LENGTH -i INDENT -n LOGIN -h HOST [ACCOUNTING-FILE]
#
# The printer is the script's own name when it is one of the print server's printers, lp1
# to lp8 (install it once per queue under that name), else $PRINTER, else lp1. In
# /etc/printcap, for example:
#     lp1:lp=/dev/null:sd=/var/spool/lpd/lp1:if=/usr/local/libexec/lp1:sh:sf:
# Each try is logged under /tmp; after the last one the job's owner gets a mail.
)SH";

// Exit status 2 makes lpd drop the job, where 1 would make it run the filter again after the
// script has already used up its own tries. The login is accepted as "-n ann" and as "-nann";
// other words are skipped one at a time, so the 132 of "-w 132" simply falls through. Without a
// login the user stays empty, and safe_user turns that into "anonymous". The final "set --" clears
// what is left, so COLLECT sees no file names and reads the job from standard input.
constexpr const char* BSD_ARGUMENTS = R"SH(
script=bsd.sh
fail_status=2
printer=$(basename -- "$0")
printer=${printer%.sh}
valid_printer "$printer" || printer=${PRINTER:-lp1}
user=""
while [ $# -gt 0 ]; do
    case $1 in
    -n) [ $# -gt 1 ] || break; user=$2; shift ;;
    -n?*) user=${1#-n} ;;
    esac
    shift
done
set --
)SH";

// The five operands before the files are the ones SYS5_ARGUMENTS shifts away, so this usage line
// and that count must change together.
constexpr const char* SYS5_HEAD = R"SH(#!/bin/sh
# sys5.sh: an interface script for System V lp that prints each request on a printer of a
# network print server through its FTP server. lp runs it as
#
#     sys5.sh REQUEST-ID USER TITLE COPIES OPTIONS [FILE...]
#
# and the request is the files named, or standard input without them. The printer is the
# script's own name when it is one of the print server's printers, lp1 to lp8 (install it
# as the interface of a destination of that name), else $PRINTER, else lp1:
#     lpadmin -p lp1 -v /dev/null -i /usr/local/lib/sys5.sh
# Each try is logged under /tmp; after the last one the request's owner gets a mail.
)SH";

// The user is read before the shift, which would otherwise discard it. With "lp1-7 ann report 1
// opts a.ps b.ps" the user is ann, and a.ps and b.ps remain for COLLECT. A call with fewer than
// five operands can't be shifted by five, so its operands are cleared and the job is read from
// standard input.
constexpr const char* SYS5_ARGUMENTS = R"SH(
script=sys5.sh
fail_status=1
printer=$(basename -- "$0")
printer=${printer%.sh}
valid_printer "$printer" || printer=${PRINTER:-lp1}
user=${2-}
if [ $# -ge 5 ]; then
    shift 5
else
    set --
fi
)SH";

// The order matters because the shell runs the text from top to bottom. The functions come before
// the arguments part, which already calls valid_printer; COLLECT needs fail_status and the file
// names that part leaves; SHARED_MAIN needs the printer, the user and the two temporary files.
// Each part ends with a line break, so none runs into the next.
std::string compose(const char* head, const char* arguments) {
    std::string text = head;
    text += SHARED_FUNCTIONS;
    text += arguments;
    text += COLLECT;
    text += SHARED_MAIN;
    return text;
}

} // namespace

std::string_view vfile_script(const char* name) {
    // The first call builds all three texts, whichever name it asks for, and later calls reuse
    // them. They live until the program ends, so the returned views stay valid and callers need no
    // copy.
    static const std::string aix = compose(AIX_HEAD, AIX_ARGUMENTS);
    static const std::string bsd = compose(BSD_HEAD, BSD_ARGUMENTS);
    static const std::string sys5 = compose(SYS5_HEAD, SYS5_ARGUMENTS);
    if (strcmp(name, "aix.sh") == 0) return aix;
    if (strcmp(name, "bsd.sh") == 0) return bsd;
    if (strcmp(name, "sys5.sh") == 0) return sys5;
    return {};
}
