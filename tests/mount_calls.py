#!/usr/bin/env python3
"""The system calls of a traced run that reach a mount, one a line.

Usage: mount_calls.py TRACE MOUNT

TRACE is `strace -f -o TRACE -e trace=%file,%desc` output; a call reaches
the mount when it names a path on it or works on a descriptor opened there.
Each is printed as "WHAT NAME": WHAT one of open, look-up (a status, an
O_PATH open), lock, xattr, size (statx), seek, write, flush, close, and NAME
the file's name, FOLDER for the mount's folder itself. Calls the kernel
answers alone (F_GETFL, F_SETFL, a descriptor's statx with
AT_STATX_DONT_SYNC, the close of an O_PATH descriptor) are left out. A call this script cannot
classify is printed as "unknown SYSCALL NAME", so that a check fails on it.
"""
import re
import sys

STAMP = r"(?:[\d:.]+\s+)?"  # with -t or -tt
CALL = re.compile(r"^(\d+)\s+" + STAMP + r"(\w+)\((.*)\)\s+=\s+(-?\d+|\?)")
UNFINISHED = re.compile(r"^(\d+)\s+" + STAMP + r"(.*) <unfinished \.\.\.>$")
RESUMED = re.compile(r"^(\d+)\s+" + STAMP + r"<\.\.\. \w+ resumed>(.*)$")


def joined_lines(trace):
    """Lines of whole calls, each unfinished call joined with its resumption."""
    pending = {}
    for line in trace:
        line = line.rstrip("\n")
        if m := UNFINISHED.match(line):
            pending[m.group(1)] = m.group(2)
        elif m := RESUMED.match(line):
            yield f"{m.group(1)} {pending.pop(m.group(1), '')}{m.group(2)}"
        else:
            yield line


def quoted(args):
    return re.findall(r'"((?:[^"\\]|\\.)*)"', args)


def first_int(args):
    m = re.match(r"\s*(-?\d+|AT_FDCWD)", args)
    return m.group(1) if m else None


def classify(lines, mount):
    fds = {}  # descriptor on the mount -> its name
    path_only = set()  # those opened O_PATH: their close asks no server
    on_mount = mount.rstrip("/") + "/"
    for line in lines:
        m = CALL.match(line)
        if not m:
            continue
        _, name, args, result = m.groups()
        fd = first_int(args)
        paths = quoted(args)
        path = paths[0] if paths else ""
        if name in ("open", "openat", "openat2", "newfstatat", "statx", "stat", "lstat",
                    "statfs", "access", "faccessat", "faccessat2", "readlink", "readlinkat"):
            if fd in fds and path:
                target = path.split("/")[-1]
            elif fd in fds:
                target = fds[fd]
            elif (path + "/").startswith(on_mount):
                target = path.split("/")[-1] if path.rstrip("/") != mount.rstrip("/") else "FOLDER"
            else:
                continue
            if name.startswith("open"):
                directory = "O_DIRECTORY" in args
                what = "open" if not directory and "O_PATH" not in args else \
                    "open" if directory else "look-up"
                if directory:
                    target = "FOLDER"
                if result.isdigit():
                    fds[result] = target
                    if "O_PATH" in args:
                        path_only.add(result)
                yield f"{what} {target}"
            elif name == "statx" and fd in fds and not path:
                if "AT_STATX_DONT_SYNC" not in args:  # else the kernel's own answer
                    yield f"size {target}"
            elif name in ("statx", "newfstatat", "stat", "lstat"):
                yield f"look-up {target}"
            else:
                yield f"unknown {name} {target}"
            continue
        if fd not in fds:
            continue
        target = fds[fd]
        if name == "fcntl":
            if "F_GETFL" in args or "F_SETFL" in args:
                continue
            yield f"lock {target}" if "LK" in args else f"unknown fcntl {target}"
        elif name in ("fgetxattr", "fsetxattr"):
            yield f"xattr {target}"
        elif name == "lseek":
            yield f"seek {target}"
        elif name in ("write", "pwrite64", "writev", "pwritev"):
            yield f"write {target}"
        elif name in ("read", "pread64"):
            yield f"read {target}"
        elif name in ("fsync", "fdatasync"):
            yield f"flush {target}"
        elif name == "close":
            del fds[fd]
            if fd in path_only:
                path_only.discard(fd)
            else:
                yield f"close {target}"
        else:
            yield f"unknown {name} {target}"


def main():
    trace, mount = sys.argv[1], sys.argv[2]
    with open(trace, encoding="utf-8", errors="replace") as lines:
        for call in classify(joined_lines(lines), mount):
            print(call)


if __name__ == "__main__":
    main()
