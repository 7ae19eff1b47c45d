#!/usr/bin/python3
"""A real SMTP server on 127.0.0.1 for the end-to-end tests and the benchmark.

Each accepted message is stored as DIR/N.eml (the bytes after DATA, dots
un-stuffed, as the server received them) and DIR/N.env (the envelope: "from"
line, then one "to" line per recipient).

  --maildir DIR        where messages go (required)
  --cert F --key F     offer STARTTLS with this certificate
  --login USER:PASS    require AUTH (PLAIN or LOGIN) with these credentials, after
                       STARTTLS when a certificate is given
  --refuse ADDRESS     answer RCPT TO for ADDRESS with 550
  --forward ADDRESS    answer RCPT TO for ADDRESS with 251 (not local, forwarded)
  --strict-helo        refuse an EHLO/HELO name that is neither a fully qualified
                       host name nor the address literal of the client's own
                       address, as common MTA rules do; the name given is kept
                       in DIR/N.helo
  --silent-quit        never answer QUIT; touch DIR/quit.N when it arrives
Prints its port on stdout, then serves until killed.
"""
import argparse
import asyncio
import ipaddress
import itertools
import os
import re
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


FQDN = re.compile(r"(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?\.)+[A-Za-z][A-Za-z0-9-]*[A-Za-z0-9]$")


def helo_acceptable(name, peer):
    """A fully qualified name, or the literal of the address the client connects from."""
    if FQDN.match(name):
        return True
    literal = re.fullmatch(r"\[(IPv6:)?([0-9A-Fa-f.:]+)\]", name)
    if not literal:
        return False
    try:
        named = ipaddress.ip_address(literal.group(2))
        actual = ipaddress.ip_address(peer)
    except ValueError:
        return False
    if isinstance(actual, ipaddress.IPv6Address) and actual.ipv4_mapped:
        actual = actual.ipv4_mapped
    return named == actual and (literal.group(1) is not None) == (named.version == 6)


class Store:
    def __init__(self, args):
        self.maildir = args.maildir
        self.refused = set(args.refuse or [])
        self.forwarded = set(args.forward or [])
        self.strict_helo = args.strict_helo
        self.silent_quit = args.silent_quit
        self.data_delay = args.data_delay
        self.counter = itertools.count(1)
        self.quits = itertools.count(1)

    def helo_refusal(self, session, hostname):
        if self.strict_helo and not helo_acceptable(hostname, session.peer[0]):
            return "550 5.7.1 <%s>: Helo command rejected: need fully-qualified hostname" % hostname
        session.qova_helo = hostname
        return None

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        refusal = self.helo_refusal(session, hostname)
        if refusal:
            return [refusal]
        session.host_name = hostname
        return responses

    async def handle_HELO(self, server, session, envelope, hostname):
        refusal = self.helo_refusal(session, hostname)
        if refusal:
            return refusal
        session.host_name = hostname
        return "250 %s" % server.hostname

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 <%s>: no such user here" % address
        envelope.rcpt_tos.append(address)
        if address in self.forwarded:
            return "251 2.1.5 not local; will forward"
        return "250 2.1.5 OK"

    async def handle_QUIT(self, server, session, envelope):
        if not self.silent_quit:
            return "221 Bye"
        open(os.path.join(self.maildir, "quit.%d" % next(self.quits)), "w").close()
        await asyncio.sleep(3600)
        return "221 Bye"

    async def handle_DATA(self, server, session, envelope):
        n = next(self.counter)
        base = os.path.join(self.maildir, str(n))
        with open(base + ".env.tmp", "w") as f:
            f.write("from %s\n" % envelope.mail_from)
            for to in envelope.rcpt_tos:
                f.write("to %s\n" % to)
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".helo", "w") as f:
            f.write(getattr(session, "qova_helo", ""))
        # The envelope first, the message last: a test that sees N.eml sees both.
        os.rename(base + ".env.tmp", base + ".env")
        os.rename(base + ".eml.tmp", base + ".eml")
        await asyncio.sleep(self.data_delay)
        return "250 2.0.0 queued as %d" % n


def make_authenticator(login):
    user, _, password = login.partition(":")

    def authenticate(server, session, envelope, mechanism, auth_data):
        if (isinstance(auth_data, LoginPassword)
                and auth_data.login == user.encode()
                and auth_data.password == password.encode()):
            return AuthResult(success=True)
        # handled=False lets the server answer 535 itself.
        return AuthResult(success=False, handled=False)

    return authenticate


async def serve(args):
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    store = Store(args)

    def factory():
        options = {"hostname": "mx.qova.test"}
        if args.login:
            options.update(authenticator=make_authenticator(args.login), auth_required=True,
                           auth_require_tls=context is not None)
        if context is not None:
            options.update(tls_context=context, require_starttls=bool(args.login))
        return SMTP(store, **options)

    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--maildir", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--login")
    parser.add_argument("--refuse", action="append")
    parser.add_argument("--forward", action="append")
    parser.add_argument("--strict-helo", action="store_true")
    parser.add_argument("--silent-quit", action="store_true")
    # Seconds before the reply to the message: a slow server.
    parser.add_argument("--data-delay", type=float, default=0.0)
    args = parser.parse_args()
    try:
        asyncio.run(serve(args))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
