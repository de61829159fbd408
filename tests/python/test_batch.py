"""Batch conversion: one LocalCluster run over good and broken files, and the
per-file step alone. Outputs are read back with Pillow's PNG/WebP readers."""
import os
import shutil
import stat
import subprocess
import sys

import numpy
import pytest
from PIL import Image, ImageSequence

import oskelt
from oskelt import batch
from reference import FIXTURE_DIR, SAMPLES_DIR, reference_frames

GOOD = {
    "still.oskelt": os.path.join(SAMPLES_DIR, "still.oskelt"),
    "deep/er/animated_alpha.oskelt": os.path.join(FIXTURE_DIR, "images", "animated_alpha.oskelt"),
    "odd.OSKELT": os.path.join(FIXTURE_DIR, "images", "odd_still.oskelt"),
}


def _frames_of(path):
    with Image.open(path) as im:
        return [numpy.asarray(frame.copy()) for frame in ImageSequence.Iterator(im)]


@pytest.fixture
def tree(tmp_path):
    source = tmp_path / "in"
    for name, original in GOOD.items():
        (source / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(original, source / name)
    data = open(GOOD["deep/er/animated_alpha.oskelt"], "rb").read()
    broken = {"cut.oskelt": data[:len(data) * 2 // 3],   # ends inside a frame
              "deep/garbage.oskelt": b"OSKELT" + bytes(40),
              "empty.oskelt": b""}
    for name, content in broken.items():
        (source / name).write_bytes(content)
    (source / "notes.txt").write_text("not an image")
    return source, tmp_path / "out", broken


@pytest.fixture(scope="module")
def cluster():
    """The one cluster of this suite: what the command starts by default
    (here with two worker processes), shut down when the module is done."""
    with batch.local_cluster(2) as local:
        yield local


def test_cluster_listens_on_loopback_only(cluster):
    from distributed import Client

    with Client(cluster) as client:
        client.wait_for_workers(2)
        workers = list(client.scheduler_info()["workers"])
    assert len(workers) == 2
    for address in [cluster.scheduler_address] + workers:
        assert address.startswith("tcp://127.0.0.1:"), address


def test_converts_good_files_and_reports_broken_ones(tree, cluster):
    source, destination, broken = tree
    run = subprocess.run(
        [sys.executable, "-m", "oskelt.batch", str(source), str(destination),
         "--size", "40x40", "--scheduler", cluster.scheduler_address],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=240)
    assert run.returncode == 1, run.stderr
    for name in broken:
        assert f"{source / name}: " in run.stderr
    assert "STATUS_TRUNCATED" in run.stderr
    assert f"converted {len(GOOD)} of {len(GOOD) + len(broken)} files" in run.stdout
    written = sorted(os.path.relpath(os.path.join(folder, name), destination)
                     for folder, _, names in os.walk(destination) for name in names)
    # Nothing of the broken files, no temporary files left behind.
    assert written == sorted(os.path.splitext(name)[0] + ".png" for name in GOOD)
    umask = os.umask(0)
    os.umask(umask)
    for name in written:  # permissions as for any new file, not a private temporary's
        assert os.stat(destination / name).st_mode & 0o777 == 0o666 & ~umask
    for name, original in GOOD.items():
        with oskelt.open(original) as image:
            size = batch.fit(image.size, (40, 40))
            mode = "RGBA" if image.has_alpha else "RGB"
        expected = reference_frames(original, mode, size)
        frames = _frames_of(destination / (os.path.splitext(name)[0] + ".png"))
        assert len(frames) == len(expected)
        for got, want in zip(frames, expected):
            assert got.shape[:2] == (size[1], size[0])
            assert numpy.array_equal(got.reshape(-1), want)


@pytest.mark.parametrize("arguments", [["missing", "out"], [".", "out", "--size", "10"],
                                       [".", "out", "--size", "0x5"],
                                       [".", "out", "--format", "gif"],
                                       [".", "out", "--workers", "0"]])
def test_command_line_errors(tmp_path, monkeypatch, arguments):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(SystemExit) as caught:
        batch.main(arguments)
    assert caught.value.code == 2


def test_nothing_to_convert(tmp_path, capsys):
    assert batch.main([str(tmp_path), str(tmp_path / "out")]) == 0
    assert "no .oskelt files" in capsys.readouterr().out


@pytest.mark.parametrize("fmt", ["png", "webp"])
def test_one_file_at_full_size(tmp_path, fmt):
    original = os.path.join(FIXTURE_DIR, "images", "animated.oskelt")
    target = tmp_path / f"a.{fmt}"
    # (animated_alpha.oskelt goes through the cluster test: alpha-only changes)
    assert batch.convert_one(original, str(target), None, fmt) is None
    with Image.open(target) as im:
        assert im.format == fmt.upper() and im.n_frames == 3
        durations = []
        for frame in ImageSequence.Iterator(im):
            frame.load()  # the WebP reader tells the duration once decoded
            durations.append(frame.info["duration"])
            if fmt == "png":  # lossless: the same pixels
                index = frame.tell()
                want = reference_frames(original, "RGB")[index]
                assert numpy.array_equal(numpy.asarray(frame.convert("RGB")).reshape(-1), want)
    assert durations == [10, 20, 30]


def test_failed_write_leaves_nothing(tmp_path):
    original = os.path.join(FIXTURE_DIR, "images", "still.oskelt")
    target = tmp_path / "x.png"
    # An unknown output format fails inside the save, after the temporary file exists.
    error = batch.convert_one(original, str(target), None, "nosuchformat")
    assert error is not None and "nosuchformat" in error.lower()
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("size, box, fitted", [((4000, 3000), (256, 256), (256, 192)),
                                               ((64, 64), (256, 100), (64, 64)),
                                               ((101, 75), (40, 40), (40, 30)),
                                               ((1, 1000), (10, 10), (1, 10))])
def test_fit(size, box, fitted):
    assert batch.fit(size, box) == fitted


def _read_fifo(path, into):
    with open(path, "rb") as f:
        into.append(f.read())


def test_special_destinations_are_written_through(tmp_path):
    import threading

    original = os.path.join(FIXTURE_DIR, "images", "animated.oskelt")
    assert batch.convert_one(original, str(tmp_path / "plain.png"), None, "png") is None
    expected = (tmp_path / "plain.png").read_bytes()
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    os.symlink("pipe", tmp_path / "link_to_pipe.png")
    for name in ("pipe", "link_to_pipe.png"):
        got = []
        reader = threading.Thread(target=_read_fifo, args=(fifo, got))
        reader.start()
        error = batch.convert_one(original, str(tmp_path / name), None, "png")
        if error is not None:  # release the reader
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        reader.join()
        assert error is None
        assert got == [expected]
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode)
    assert os.path.islink(tmp_path / "link_to_pipe.png")
    assert sorted(os.listdir(tmp_path)) == ["link_to_pipe.png", "pipe", "plain.png"]


def test_replaced_files_keep_mode_owner_links_and_link_targets(tmp_path):
    original = os.path.join(FIXTURE_DIR, "images", "still.oskelt")
    (tmp_path / "private.png").write_bytes(b"old")
    os.chmod(tmp_path / "private.png", 0o600)
    root = os.geteuid() == 0
    if root:
        os.chown(tmp_path / "private.png", 12345, 23456)
    (tmp_path / "linked.png").write_bytes(b"old")
    os.link(tmp_path / "linked.png", tmp_path / "other_name")
    os.mkdir(tmp_path / "real")
    os.symlink("real/target.png", tmp_path / "symlink.png")
    for name in ("private.png", "linked.png", "symlink.png"):
        assert batch.convert_one(original, str(tmp_path / name), None, "png") is None
    private = os.stat(tmp_path / "private.png")
    assert stat.S_IMODE(private.st_mode) == 0o600
    if root:
        assert (private.st_uid, private.st_gid) == (12345, 23456)
    assert (tmp_path / "other_name").read_bytes() == (tmp_path / "linked.png").read_bytes()
    assert os.stat(tmp_path / "linked.png").st_nlink == 2
    assert os.path.islink(tmp_path / "symlink.png")
    for name in ("private.png", "linked.png", "real/target.png"):
        with Image.open(tmp_path / name) as im:
            assert im.format == "PNG"
    assert sorted(os.listdir(tmp_path)) == ["linked.png", "other_name", "private.png", "real",
                                            "symlink.png"]


def test_a_directory_in_the_way_is_reported(tmp_path):
    original = os.path.join(FIXTURE_DIR, "images", "still.oskelt")
    os.mkdir(tmp_path / "x.png")
    error = batch.convert_one(original, str(tmp_path / "x.png"), None, "png")
    assert error is not None and "directory" in error
    assert os.listdir(tmp_path / "x.png") == []


def test_an_unreachable_scheduler_is_one_line(tmp_path):
    source = tmp_path / "in"
    source.mkdir()
    shutil.copy(os.path.join(FIXTURE_DIR, "images", "still.oskelt"), source)
    # A port nothing listens on (bound, never listening).
    import socket
    with socket.socket() as unused:
        unused.bind(("127.0.0.1", 0))
        address = f"tcp://127.0.0.1:{unused.getsockname()[1]}"
        run = subprocess.run([sys.executable, "-m", "oskelt.batch", str(source),
                              str(tmp_path / "out"), "--scheduler", address],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             timeout=120)
    assert run.returncode == 1
    lines = [line for line in run.stderr.splitlines() if line.strip()]
    assert len(lines) == 1 and lines[0].startswith(f"cannot reach the scheduler at {address}")
    assert not (tmp_path / "out").exists()


def test_a_malformed_scheduler_address_is_one_line(tmp_path):
    source = tmp_path / "in"
    source.mkdir()
    shutil.copy(os.path.join(FIXTURE_DIR, "images", "still.oskelt"), source)
    run = subprocess.run([sys.executable, "-m", "oskelt.batch", str(source),
                          str(tmp_path / "out"), "--scheduler", "tcp://127.0.0.1:::x"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    assert run.returncode == 2
    lines = [line for line in run.stderr.splitlines() if line.strip()]
    assert len(lines) == 1 and lines[0].startswith("python -m oskelt.batch: error: --scheduler: ")
    assert not (tmp_path / "out").exists()


def test_no_progress_bar_off_a_terminal(tree, cluster):
    source, destination, _ = tree
    run = subprocess.run([sys.executable, "-m", "oskelt.batch", str(source), str(destination),
                          "--scheduler", cluster.scheduler_address],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=240)
    assert "[" not in run.stdout and "\r" not in run.stdout, run.stdout


def _output_on_a_terminal(arguments):
    """Standard output of the command with a pseudo-terminal as its standard
    output, as a user at a shell sees it."""
    import pty
    controller, terminal = pty.openpty()
    with subprocess.Popen([sys.executable, "-m", "oskelt.batch", *arguments],
                          stdout=terminal, stderr=subprocess.DEVNULL) as command:
        os.close(terminal)
        seen = b""
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal is gone once the command has ended
                break
            if not chunk:
                break
            seen += chunk
        command.wait(timeout=240)
    os.close(controller)
    return seen.decode()


def test_progress_bar_on_a_terminal_unless_quiet(tree, cluster):
    source, destination, _ = tree
    arguments = [str(source), str(destination), "--scheduler", cluster.scheduler_address]
    shown = _output_on_a_terminal(arguments)
    assert "100% Completed" in shown and "converted" in shown, shown
    quiet = _output_on_a_terminal(arguments + ["--quiet"])
    assert "Completed" not in quiet and "converted" in quiet, quiet
