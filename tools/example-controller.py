#!/usr/bin/env python3
"""An example robot controller for Zentrik, to adapt for a real robot.

Usage:
    python3 tools/example-controller.py [--host ADDR] [--port N]

It listens on TCP port 3900 and serves any number of clients, one after
another or at once. It listens on 127.0.0.1 only, unless --host says
otherwise: whoever reaches this port moves the motors, so open it only on
the network the Zentrik PC is on, with the robot's own address there
(--host 192.168.1.10), rather than on every interface (--host 0.0.0.0).
The Zentrik client sends each command as its bare 10 characters, with no
line end:

    *ROBOT*TL1   turn left
    *ROBOT*TR1   turn right

A command may come split over several reads, or several in one read, so the
bytes are collected until a whole command is there. Each command is printed,
handed to drive_motors() below, and answered with one short line ("OK TL\n").
The client waits for that answer before its next cycle, without limit, so
answer only once the motors have done their step, and always answer, even
when the step could not be done. Anything else is printed and ignored.

To drive a real robot, replace the body of drive_motors(). Python 3 standard
library only. Stop it with Ctrl+C or SIGTERM.
"""

import argparse
import signal
import socketserver
import sys

TURN_LEFT = b"*ROBOT*TL1"
TURN_RIGHT = b"*ROBOT*TR1"
PREFIX = b"*ROBOT*T"  # what both commands start with
COMMAND_LENGTH = 10


def drive_motors(direction):
    """Turns the robot one step; direction is "left" or "right".

    A stub: put the code that drives the motors here (a serial port, GPIO, a
    motor board's library). Return once the step is done.
    """
    print(f"  motors: one step {direction}", flush=True)


def take_commands(pending):
    """Splits the bytes received so far into commands and the rest.

    Returns (commands, ignored, kept): the commands found in order, the bytes
    that belong to no command, and a tail that a later read may complete.
    """
    commands = []
    ignored = bytearray()
    position = 0
    while True:
        start = pending.find(PREFIX, position)
        if start < 0:
            # Keep a tail that could still become the start of a command.
            kept = 0
            for length in range(min(len(PREFIX) - 1, len(pending) - position), 0, -1):
                if pending.endswith(PREFIX[:length]):
                    kept = length
                    break
            ignored += pending[position:len(pending) - kept]
            return commands, bytes(ignored), pending[len(pending) - kept:]
        ignored += pending[position:start]
        if len(pending) - start < COMMAND_LENGTH:
            return commands, bytes(ignored), pending[start:]
        candidate = pending[start:start + COMMAND_LENGTH]
        if candidate in (TURN_LEFT, TURN_RIGHT):
            commands.append(candidate)
            position = start + COMMAND_LENGTH
        else:
            # Not a command after all; a real one may begin inside it.
            ignored += pending[start:start + 1]
            position = start + 1


class CommandHandler(socketserver.BaseRequestHandler):
    """One client: reads its commands until it disconnects."""

    def handle(self):
        peer = "%s:%d" % self.client_address[:2]
        print(f"{peer} connected", flush=True)
        pending = b""
        while True:
            try:
                received = self.request.recv(4096)
            except ConnectionError:
                break
            if not received:
                break
            commands, ignored, pending = take_commands(pending + received)
            if ignored:
                print(f"{peer} ignored {ignored!r}", flush=True)
            for command in commands:
                turn = "TL" if command == TURN_LEFT else "TR"
                print(f"{peer} {command.decode()} ({turn})", flush=True)
                drive_motors("left" if command == TURN_LEFT else "right")
                try:
                    self.request.sendall(f"OK {turn}\n".encode())
                except ConnectionError:
                    return
        print(f"{peer} disconnected", flush=True)


class ControllerServer(socketserver.ThreadingTCPServer):
    allow_reuse_address = True  # restart at once after Ctrl+C
    daemon_threads = True


def stop_on_sigterm(signal_number, frame):
    raise KeyboardInterrupt  # end as on Ctrl+C, closing the listening socket


def main():
    signal.signal(signal.SIGTERM, stop_on_sigterm)
    parser = argparse.ArgumentParser(description="An example robot controller for Zentrik.")
    parser.add_argument("--host", default="127.0.0.1",
                        help="address to listen on (default 127.0.0.1, this machine only); "
                             "on the robot, its address on the Zentrik PC's network")
    parser.add_argument("--port", type=int, default=3900, help="TCP port (default 3900)")
    arguments = parser.parse_args()
    try:
        server = ControllerServer((arguments.host, arguments.port), CommandHandler)
    except OSError as error:
        print(f"example-controller: cannot listen on {arguments.host}:{arguments.port}: "
              f"{error.strerror}; pick another with --port", file=sys.stderr)
        return 1
    with server:
        print(f"listening on {arguments.host}:{server.server_address[1]}", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
