"""Writing an output file as the oskelt tool does.

A regular file (or a new name) is written to a temporary file beside it and
put in place only when complete: renamed over it with its mode (and, run as
root, its owner) kept, or, when the file has other hard links, copied into
it so every name sees the new contents. A symbolic link is followed to its
target. A device, a FIFO or a socket is written through once the contents
are complete (from a temporary file in the temporary directory), never
replaced by a file. A directory is refused.
"""
import errno
import os
import shutil
import stat
import tempfile
import uuid


def write_file(destination, write):
    """Calls write(binary_file) and puts what it wrote at `destination`.
    Nothing changes there when write raises."""
    try:
        found = os.stat(destination)
    except FileNotFoundError:
        found = None
    if found is not None and stat.S_ISDIR(found.st_mode):
        raise IsADirectoryError(errno.EISDIR, "it is a directory", destination)
    if found is not None and not stat.S_ISREG(found.st_mode):
        target, folder = destination, tempfile.gettempdir()
    else:
        target = os.path.realpath(destination)
        folder = os.path.dirname(target)
    # Opened like any new file, so the umask decides a new file's permissions.
    temporary = os.path.join(folder, f".{os.path.basename(target)}.{uuid.uuid4().hex}.tmp")
    try:
        with open(temporary, "xb") as out:
            write(out)
        _put_in_place(temporary, target)
    finally:
        if os.path.lexists(temporary):
            os.unlink(temporary)


def _copy_into(temporary, target):
    with open(temporary, "rb") as source, open(target, "wb") as out:
        shutil.copyfileobj(source, out, 1 << 20)


def _put_in_place(temporary, target):
    try:
        old = os.stat(target)
    except FileNotFoundError:
        os.replace(temporary, target)
        return
    if not stat.S_ISREG(old.st_mode) or old.st_nlink > 1:
        _copy_into(temporary, target)
        return
    try:  # the owner only root may give; the group the owner may
        os.chown(temporary, old.st_uid if os.geteuid() == 0 else -1, old.st_gid)
    except OSError:
        pass
    os.chmod(temporary, stat.S_IMODE(old.st_mode))  # after chown, which clears set-ID bits
    os.replace(temporary, target)
