#!/usr/bin/env python3
# The host's end of the system test's serial line: a pseudo-terminal pair
# whose slave is kept open here (raw, 9600 bit/s, root:dialout 0660) while the
# container binds it in as its port. Prints the slave's path, then copies
# whatever is written into the FIFO (argv[1]) to the master, one writer after
# another, until it is ended; what the other side writes is drained.
import grp
import os
import sys
import termios
import threading
import tty

meister, sklave = os.openpty()
tty.setraw(sklave)
a = termios.tcgetattr(sklave)
a[4] = a[5] = termios.B9600
termios.tcsetattr(sklave, termios.TCSANOW, a)
pfad = os.ttyname(sklave)
os.chown(pfad, 0, grp.getgrnam("dialout").gr_gid)
os.chmod(pfad, 0o660)
print(pfad, flush=True)


def ablassen():
    while True:
        try:
            if not os.read(meister, 4096):
                return
        except OSError:
            # No reader on the slave's side just now: nothing to drain.
            threading.Event().wait(0.2)


threading.Thread(target=ablassen, daemon=True).start()
while True:
    with open(sys.argv[1], "rb", buffering=0) as f:
        while True:
            b = f.read(4096)
            if not b:
                break
            os.write(meister, b)
