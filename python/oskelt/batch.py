"""Converts a tree of Oskelt files to PNG or WebP on a Dask cluster.

    /usr/bin/python3 -m oskelt.batch SRC_DIR DST_DIR [--size WxH] [--format png|webp]
                                    [--scheduler ADDRESS] [--workers N]

Without --scheduler a LocalCluster of worker processes on this machine
(listening on the loopback interface only) does the work; with it, the
scheduler at ADDRESS does, so the same command spreads over many machines
(every worker must see SRC_DIR and DST_DIR under the same paths and have
this package). Animations become animated PNG or WebP with their delays as
milliseconds. --size WxH decodes each image straight to the largest size
that fits in WxH with its aspect ratio kept. A file that fails is reported
with its error and the others carry on; nothing is written partially (each
output goes to a temporary file put in place when complete; see
oskelt.output for links, special files and kept permissions). Frames are
decoded as they are written, so memory holds a frame or two. Images of more
than twice Pillow's Image.MAX_IMAGE_PIXELS fail as Pillow's own formats do.
Exit status: 0 when every file converted, 1 when any failed, 2 for a bad
command line.
"""
import argparse
import os
import sys
import time
import uuid

FORMATS = {"png": ".png", "webp": ".webp"}
SOURCE_SUFFIX = ".oskelt"
PROGRAM = "python -m oskelt.batch"
# Seconds to wait for a --scheduler that does not answer.
SCHEDULER_TIMEOUT = 10


def fit(size, box):
    """The largest size within box (w, h) with the aspect ratio of size,
    never larger than size itself."""
    width, height = size
    scale = min(box[0] / width, box[1] / height, 1.0)
    return max(1, round(width * scale)), max(1, round(height * scale))


def metadata(info, fmt):
    """The keyword arguments of Pillow's writer for `fmt` that keep the EXIF,
    ICC profile and XMP the plugin read (info["exif"], ...), as the oskelt
    tool keeps them: WebP takes all three as they are, PNG the XMP as iTXt."""
    from PIL import PngImagePlugin

    kept = {key: info[key] for key in ("exif", "icc_profile") if info.get(key)}
    if fmt == "webp" and info.get("xmp"):
        kept["xmp"] = info["xmp"]
    elif fmt == "png" and info.get("xmp"):
        text = PngImagePlugin.PngInfo()
        text.add_itxt("XML:com.adobe.xmp", info["xmp"].decode("utf-8", "replace"))
        kept["pnginfo"] = text
    return kept


def convert_one(source, destination, box=None, fmt="png"):
    """Converts one file. Returns None, or the error as text. Runs on a worker.

    Frames are decoded one at a time as the encoder takes them, so memory
    holds a frame or two whatever the animation's length."""
    from PIL import Image

    from oskelt import apng, output, pillow

    try:
        with Image.open(source, formats=[pillow.FORMAT]) as image:
            count = image.n_frames
            if box is not None:
                image.decode_at(fit(image.size, box))
            delays = image.oskelt_image.delays
            os.makedirs(os.path.dirname(destination) or ".", exist_ok=True)

            def frames():
                for index in range(count):
                    image.seek(index)
                    image.load()
                    yield image

            kept = metadata(image.info, fmt)

            def write(out):
                if count > 1 and fmt == "png":
                    apng.write(out, frames(), delays, count=count, metadata=kept)
                elif count > 1:  # Pillow's WebP writer seeks through the frames itself
                    image.save(out, format=fmt.upper(), save_all=True, duration=delays, loop=0,
                               **kept)
                else:
                    image.save(out, format=fmt.upper(), **kept)

            output.write_file(destination, write)
    except Exception as error:  # reported per file; the batch goes on
        return f"{type(error).__name__}: {error}"
    return None


def plan(source_dir, destination_dir, fmt):
    """(source, destination) for every Oskelt file under source_dir, sorted."""
    jobs = []
    for folder, _, names in os.walk(source_dir):
        for name in names:
            if name.lower().endswith(SOURCE_SUFFIX):
                source = os.path.join(folder, name)
                relative = os.path.relpath(source, source_dir)
                target = os.path.splitext(relative)[0] + FORMATS[fmt]
                jobs.append((source, os.path.join(destination_dir, target)))
    return sorted(jobs)


def run(client, jobs, box=None, fmt="png", show_progress=True):
    """Converts every job on the client's cluster; returns {source: error}
    for the files that failed."""
    from distributed import progress

    futures = [client.submit(convert_one, source, destination, box, fmt, pure=False)
               for source, destination in jobs]
    if show_progress and futures and sys.stdout.isatty():
        progress(futures)
        sys.stdout.write("\n")
    failures = {}
    for (source, _), future in zip(jobs, futures):
        try:
            error = future.result()
        except Exception as lost:  # the worker itself died on this file
            error = f"{type(lost).__name__}: {lost}"
        if error is not None:
            failures[source] = error
    return failures


def local_cluster(workers):
    """Worker processes on this machine, reachable on loopback only."""
    from distributed import LocalCluster

    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                        host="127.0.0.1", dashboard_address=None)


def _size(text):
    try:
        width, height = (int(part) for part in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"not WxH: {text!r}") from None
    if width <= 0 or height <= 0:
        raise argparse.ArgumentTypeError(f"not a positive size: {text!r}")
    return width, height


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog=PROGRAM,
                                     description="Convert a tree of Oskelt files on Dask.")
    parser.add_argument("source", help="folder searched for *.oskelt files")
    parser.add_argument("destination", help="folder receiving the same tree as PNG/WebP")
    parser.add_argument("--size", type=_size, metavar="WxH",
                        help="fit every image within WxH (decoded straight to that size)")
    parser.add_argument("--format", choices=sorted(FORMATS), default="png")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running Dask scheduler, e.g. tcp://10.0.0.5:8786")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--quiet", action="store_true",
                        help="no progress bar (there is none unless standard output is a"
                             " terminal)")
    arguments = parser.parse_args(argv)
    if not os.path.isdir(arguments.source):
        parser.error(f"not a folder: {arguments.source}")
    if arguments.workers < 1:
        parser.error("--workers must be at least 1")
    return arguments


def main(argv=None):
    arguments = parse_arguments(argv)
    jobs = plan(arguments.source, arguments.destination, arguments.format)
    if not jobs:
        print(f"no {SOURCE_SUFFIX} files under {arguments.source}")
        return 0
    from distributed import Client

    start = time.monotonic()
    if arguments.scheduler:
        try:
            cluster, client = None, Client(arguments.scheduler, timeout=SCHEDULER_TIMEOUT)
        except ValueError as error:  # an address Dask cannot parse
            print(f"{PROGRAM}: error: --scheduler: {error}", file=sys.stderr)
            return 2
        except (OSError, TimeoutError) as error:
            print(f"cannot reach the scheduler at {arguments.scheduler}: {error}",
                  file=sys.stderr)
            return 1
    else:
        cluster = local_cluster(arguments.workers)
        client = Client(cluster)
    try:
        failures = run(client, jobs, arguments.size, arguments.format, not arguments.quiet)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    elapsed = time.monotonic() - start
    for source, error in sorted(failures.items()):
        print(f"failed: {source}: {error}", file=sys.stderr)
    done = len(jobs) - len(failures)
    print(f"converted {done} of {len(jobs)} files in {elapsed:.1f} s"
          f" ({len(failures)} failed)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
