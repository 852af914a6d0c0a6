/*
 * Holds the whole help screen as one constant text, with no code that builds or formats it. The
 * commands, defaults and exit statuses in it are typed by hand, so a change to the parsers or to
 * ExitCode does not show up here by itself and has to be made in both places. The include is
 * needed for more than tidiness: a const object at namespace scope is local to its source file
 * unless an extern declaration was seen first, and without the one in the header other files could
 * not link to this text.
 */
#include "HelpText.h"

// In a raw string every character up to the closing parenthesis and quote is printed as it stands:
// line breaks and indentation are the layout, and the backslash in 40\% needs no doubling. The
// text must therefore never hold a closing parenthesis directly followed by a double quote, which
// would end the literal early; the reverse order, as after device=SINK, does no harm. It starts
// right after the opening parenthesis, so no blank line comes first, and it ends with a line break
// of its own. The view refers to a literal, which lives as long as the program.
const std::string_view HelpText = R"(usage: sonvexctl [options] command [arguments]
       sonvexctl --broker HOST[:PORT] [broker options] fleet ...
       sonvexctl zone add|list|remove ...

A command-line remote for the Sonvex background-music service.

commands:
  status                   track, state, folder, volume, shuffle, crossfade, sound output,
                           versions
                           (and hours, volume steps); status 4 when it should play but is not heard
  play | pause | stop      change the transport state
  next | prev              skip to the next or the previous track
  vol N|+N|-N              set the volume 0..65535, or step it; N% for percent (vol 40%);
                           a bare level 1..99 needs --raw (in crontab write 40\%)
  shuffle on|off           switch random order
  crossfade SECONDS        start the next track that long before the current one ends,
                           0..10 (2.5 allowed); 0 switches it off
  folders                  list the playlist folders, the current one marked with *
  folder NAME              play the folder NAME
  schedule                 list the schedule in number order, each entry with its number
  schedule add DAY HH:MM HH:MM FOLDER
                           add a window; DAY is 0 (Sunday)..6, mon..sun or пн..вс;
                           a window that overlaps or touches one of the same day is refused
  schedule del N           delete entry number N (the later ones move up: delete from the end)
  schedule del DAY HH:MM HH:MM
                           delete the entry of that day and times, whatever its number
  schedule set [DAY HH:MM HH:MM FOLDER]...
                           make the week exactly these windows (none: an empty week)
  hours                    list the opening hours, Monday first
  hours DAY HH:MM-HH:MM|closed|open
                           set one weekday's hours (open: all day); a close before
                           the open runs past midnight
  steps                    list the volume steps
  steps add [DAY] HH:MM N|N%
                           at that minute the volume becomes N; every day without DAY
  steps del [DAY] HH:MM    delete that volume step
  dates                    list the special days
  dates add DATE VALUE     DATE is YYYY-MM-DD, YYYY-MM-DD..YYYY-MM-DD (both days included)
                           or --MM-DD (every year); VALUE is closed, HHMM-HHMM (that day's
                           hours), folder=NAME (that folder instead of the schedule) or
                           HHMM-HHMM;folder=NAME; a date over a range over a yearly date
  dates del DATE           delete that special day
  announce                 list the announcements, the one that plays marked
  announce add NAME file=FILE every_tracks=N|every_minutes=M|at=HH:MM [KEY=VALUE...]
                           add an announcement, or change the one of that name; more
                           keys: days=mon,tue,.. mode=between|duck duck_db=N latest=S
  announce del NAME        delete it
  announce play NAME       play it now, over the music
  watch                    print the state, then each change as it happens, until Ctrl-C;
                           reconnects when the service restarts
  history [FROM [TO]]      the play history as CSV: today, FROM up to today, or FROM to TO
                           (dates YYYY-MM-DD, the service's local days; CSV also with --json)

fleet commands (the shops of a chain through its MQTT broker):
  fleet status [--group G] every shop the broker knows: online, state, track, folder, volume,
                           last seen
  fleet watch [--group G]  each shop's state, then each change, until Ctrl-C
  fleet --shop S|--group G|--all [--expires SECONDS] COMMAND [ARGUMENTS]
                           a change command (play .. announce play) to those shops; one line
                           per shop: applied, refused, no answer, or offline (the broker keeps
                           it until the shop returns or it expires, default 600 s)
  fleet history --from D [--to D] [--group G|--shop S]
                           the shops' play history as one CSV with a shop column
  (S: a shop SHOP, a zone SHOP/ZONE, or SHOP/+ for every zone of the shop; a group reaches
   every zone of its shops, and each zone is a row SHOP/ZONE of its own)

zone commands (the zones of this machine: one service each, sonvex@NAME, in
/var/lib/sonvex/zones/NAME, or in $SONVEX_ZONES/NAME when that is set):
  zone add NAME --output PIPELINE [--port N]
                           make the zone from the package's defaults with that sound output
                           (e.g. "pulsesink device=SINK") and the next free port (above every
                           zone's and the service's own), then enable and start it (and its
                           link when sonvex-link is installed with a broker); status 5 when it
                           is made but could not be started (no systemd)
  zone list                each zone: port, state (from systemd), whether its port answers,
                           output
  zone remove NAME         stop and disable it, and move its directory (music, history) to
                           /var/lib/sonvex/zones-removed/NAME-YYYYmmdd-HHMMSS

options (long ones also after the command, and as --opt=value):
  -h, --host HOST          the service's host (else $SONVEX_HOST, else 127.0.0.1)
  -p, --port PORT          its port (else $SONVEX_PORT, else 775)
  -z, --zone NAME          the zone NAME of this machine: 127.0.0.1 and the port of its
                           settings.ini (else $SONVEX_ZONE); not with -p or -h
  -t, --timeout SECONDS    wait this long to connect and for the service's answer (5;
                           fleet 10)
      --broker HOST[:PORT] the chain's MQTT broker (else $SONVEX_BROKER); 1883, 8883 with TLS
      --user NAME          its account (else $SONVEX_BROKER_USER)
      --password-file FILE the password, in a file only its owner may read
                           (else $SONVEX_BROKER_PASSWORD_FILE)
      --tls-ca FILE        TLS, the broker checked against this CA (else $SONVEX_BROKER_TLS_CA)
      --prefix PREFIX      the chain's topic prefix (else $SONVEX_BROKER_PREFIX, else sonvex/v1)
      --json               one JSON object per line instead of text (errors too, on stderr)
      --raw                take a bare vol level 1..99 as it is
      --version            print the version
      --help               this text

A change waits until the service reports it to every client, then prints what it reports.
Exit status: 0 done; 1 bad arguments or a change the service would not take (nothing sent);
2 the service cannot be reached or closed the connection; 3 no answer within the timeout;
4 (status) the service should play, but its sound output is lost.
zone: 0 done; 1 bad arguments, an unknown or existing zone, a port another zone has;
5 zone add: made but not started (no systemd, or systemd failed); zone remove: systemd did
not stop it, nothing moved.
fleet: 0 all applied; 1 bad arguments (nothing sent) or some shop refused (named; wins over 3);
2 no broker; 3 some shop did not answer in time or is offline (named).
)";
