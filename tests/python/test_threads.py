"""Threads decode different images in parallel with the same results, and
one image's decoder with threads of its own (threads= on open) gives the
single-threaded pictures."""
import concurrent.futures
import functools

import numpy
import pytest

import oskelt
from reference import LARGE_STILL, file_id, flat, image_files, reference_frames

THREADS = 8


def _decode_all(path):
    with oskelt.open(path) as image:
        return [frame.copy() for mode in ("RGBA", "RGB") for frame in image.frames(mode)]


def test_eight_threads_give_the_arrays_of_one():
    files = (image_files() * 2)[:16]
    alone = [_decode_all(path) for path in files]
    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        together = list(pool.map(_decode_all, files))
    for path, one, many in zip(files, alone, together):
        assert len(one) == len(many)
        for a, b in zip(one, many):
            assert numpy.array_equal(a, b), path


def test_one_image_shared_by_threads_is_serialised():
    path = image_files()[0]
    with oskelt.open(path) as image:
        expected = image.decode(0)
        with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
            results = list(pool.map(lambda _: image.decode(0), range(32)))
    assert all(numpy.array_equal(r, expected) for r in results)


@functools.lru_cache(maxsize=None)
def _single_threaded(path, mode):
    return reference_frames(path, mode)


@pytest.mark.parametrize("threads", [0, 2, 4, 8])
@pytest.mark.parametrize("path", image_files() + [LARGE_STILL], ids=file_id)
def test_threads_on_open_give_the_single_threaded_pictures(path, threads):
    for mode in ("RGBA", "RGB", "I420"):
        expected = _single_threaded(path, mode)
        with oskelt.open(path, threads=threads) as image:
            # Backwards: every frame decoded again from the start or a restart point.
            got = {index: flat(image.decode(index, mode=mode))
                   for index in reversed(range(image.n_frames))}
        assert len(got) == len(expected)
        for index, pixels in enumerate(expected):
            assert numpy.array_equal(got[index], pixels), (mode, index)


@pytest.mark.parametrize("threads", [-1, 1.5, "4", True, None])
def test_thread_counts_must_be_whole_numbers_from_zero(threads):
    with pytest.raises(ValueError):
        oskelt.open(image_files()[0], threads=threads)
