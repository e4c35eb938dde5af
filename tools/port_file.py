"""The port file of the loopback test peers: written once the peer listens, through a rename,
so a caller that sees the file always reads a whole port number."""
import os


def write_port_file(path, port):
    temporary = f"{path}.tmp"
    with open(temporary, "w", encoding="ascii") as file:
        file.write(f"{port}\n")
    os.replace(temporary, path)
