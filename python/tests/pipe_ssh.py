# SPDX-License-Identifier: MIT
"""Stands in for ssh where no sshd can be started: drops ssh's options and
the host, and runs the remote command with sh -c on its own standard input
and output, as sshd would have the remote shell run it."""
import os
import sys

args = sys.argv[1:]
while args and args[0].startswith("-"):
    takes_value = args[0] in ("-p", "-i", "-F", "-o", "-l")
    args = args[2:] if takes_value else args[1:]
if len(args) != 2:
    sys.exit("pipe_ssh: usage: pipe_ssh.py [OPTIONS] HOST COMMAND")
os.execvp("sh", ["sh", "-c", args[1]])
