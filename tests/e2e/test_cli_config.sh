#!/usr/bin/env bash
# qova-cli config: list, get and set with the dialogs' checks, in a throwaway store.
source "$(dirname "$0")/lib.sh"

expect "defaults" 0 "^10000\$" -- "$CLI" config get SMTPWarn
expect "name without case" 0 "^QOVA\$" -- "$CLI" config get smtpname
expect "log path default" 0 "^$XDG_DATA_HOME/Halvorind/QOVA/access.log\$" -- "$CLI" config get AccessLogFile
expect "set threshold" 0 "^SMTPWarn = 2500\$" -- "$CLI" config set SMTPWarn 2500
expect "threshold stored" 0 "^2500\$" -- "$CLI" config get SMTPWarn
expect "threshold range" 3 "Please enter an integer between 0 and 999999\." -- "$CLI" config set SMTPWarn 1000000
expect "threshold not a number" 3 "Please enter an integer\.\$" -- "$CLI" config set SMTPWarn fast
expect "refused keeps old" 0 "^2500\$" -- "$CLI" config get SMTPWarn
expect "blank server" 3 "Please enter the host name or IP of your SMTP server" -- "$CLI" config set SMTP "  "
expect "blank alert" 3 "recipient of QOVA alerts" -- "$CLI" config set SMTPAlert ""
expect "server trimmed" 0 "^SMTP = 127.0.0.1:2525\$" -- "$CLI" config set SMTP " 127.0.0.1:2525 "
expect "header injection" 3 "control characters" -- "$CLI" config set SMTPAlert $'a@b\r\nBcc: c@d'
expect "password set masked" 0 "^SMTPPassword = \*+\$" -- "$CLI" config set SMTPPassword hunter2
expect "password listed masked" 0 "^SMTPPassword += \*{8} " -- "$CLI" config list
expect "password nowhere in list" 1 "^\$" -- bash -c "\"$CLI\" config list | grep hunter2"
expect "hidden start told" 0 "^Hid += 0 +integer, default 0: not 0: the window starts hidden" -- "$CLI" config list
expect "friend body built in" 0 '^Hey,\\r\\n\\r\\nCheck out this new website monitor\..*See ya!$' -- "$CLI" config get LastFriendBody
expect "friend body listed" 0 '^LastFriendBody += Hey,\\r\\n' -- "$CLI" config list
expect "unknown name" 3 "Known settings: SMTP SMTPAlert" -- "$CLI" config set SMTPServer x
expect "bad usage" 3 "usage: qova-cli config" -- "$CLI" config set SMTP
expect "help" 0 "usage: qova-cli config" -- "$CLI" config --help

# A store whose header is good but whose pages are damaged is moved aside with
# one line on the terminal, and the command goes on with a fresh store.
damaged="$E2E_TMP/damaged.db"
/usr/bin/python3 - "$damaged" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("PRAGMA journal_mode=WAL")
db.execute("CREATE TABLE profile(section TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
           " kind INTEGER NOT NULL, value, PRIMARY KEY(section, name)) WITHOUT ROWID")
db.executemany("INSERT INTO profile VALUES(?, 'allTimeMin', 1, ?)",
               [("http://site%d/" % i, b"%0100d" % i) for i in range(300)])
db.commit()
db.close()
with open(sys.argv[1], "r+b") as f:
    f.seek(2 * 4096)
    f.write(b"Z" * (len(open(sys.argv[1], "rb").read()) - 2 * 4096))
PY
expect "damaged store told" 0 "^qova-cli: The settings store $damaged was damaged: it was moved to $damaged\.damaged-" -- \
    env QOVA_SETTINGS="$damaged" "$CLI" config set SMTPWarn 3000
expect "fresh store written" 0 "^3000\$" -- env QOVA_SETTINGS="$damaged" "$CLI" config get SMTPWarn
finish
